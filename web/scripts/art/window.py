"""The view through a cabin window on a fresh morning: a green coast, a turquoise
sea, soft clouds and the aircraft's wing."""
import math
import os
import random
import sys

from artlib import Octaves, clamp, fbm, hexrgb, mix, noise1d, ramp, rbox, rgb_buffer, smooth, write_jpeg

SC = float(os.environ.get('ART_SCALE', '1'))  # < 1 renders a quick small preview
W, H = int(1024 * SC), int(1536 * SC)
CX, CY = W / 2.0, H / 2.0
PANE = (392 * SC, 636 * SC, 330 * SC)     # half width, half height, corner radius
BEZEL = (468 * SC, 718 * SC, 410 * SC)
HZ = 575 * SC                               # horizon height at the centre
TILT = math.radians(-2.0)                   # the aircraft banks a touch
K = 900 * SC                                # ground plane: depth = K / (y - horizon)
F = 900 * SC


class Ground:
    def __init__(self):
        self.coast = Octaves(1024, 4, 7, 41, gain=0.5, contrast=1.6)
        self.land = Octaves(1024, 8, 7, 42, gain=0.55, contrast=1.8)
        self.fields = Octaves(1024, 32, 4, 43, gain=0.5, contrast=2.0)
        self.sea = Octaves(1024, 8, 6, 44, gain=0.55, contrast=1.7)
        self.cloud = Octaves(1024, 4, 7, 45, gain=0.55, contrast=1.9)
        self.grass = [(0.0, hexrgb('#2E6A3A')), (0.35, hexrgb('#3F8443')), (0.6, hexrgb('#5E9C48')),
                      (0.8, hexrgb('#86B25A')), (1.0, hexrgb('#A9C479'))]
        self.water = [(0.0, hexrgb('#BDEBD9')), (0.05, hexrgb('#72D8CB')), (0.25, hexrgb('#2FBAC0')),
                      (0.6, hexrgb('#1C93B5')), (1.0, hexrgb('#1A73A6'))]
        self.haze = hexrgb('#D6E9F0')
        self.canopy = Octaves(1024, 32, 5, 47, gain=0.6, contrast=1.8)
        self.wiggle = Octaves(1024, 8, 5, 46, gain=0.5, contrast=1.6)
        self.patches = [hexrgb(h) for h in ('#6FA34C', '#8DB55E', '#5C9446', '#A7BF6C', '#7AAA50',
                                            '#B4C27E', '#64993F', '#93B866', '#4F8A3E')]
        self.patch_mean = tuple(sum(c[k] for c in self.patches) / len(self.patches) for k in range(3))

    def coast_field(self, U, V, fp):
        """Positive on land, negative at sea, roughly in world units."""
        n1 = self.coast.at(U / 30.0, V / 30.0, fp / 30.0) - 0.5
        n2 = self.wiggle.at(U / 4.0, V / 4.0, fp / 4.0) - 0.5
        return (-0.5 + 0.2 * V - U) * 0.9 + n1 * (3.2 + 0.08 * V) + n2 * 0.7

    def at(self, U, V, fp):
        g = self.coast_field(U, V, fp)
        aa = max(fp * 1.2, 0.004)
        if g > -0.25:
            t = self.land.at(U / 7.0, V / 7.0, fp / 7.0)
            # farmland: a skewed grid of plots, each with its own crop colour
            fa = U * 0.94 + V * 0.34
            fb = -U * 0.34 + V * 0.94
            gb = fb / 0.085
            ib = math.floor(gb)
            hr = math.sin(ib * 39.3467 + 11.1) * 24634.6345
            hr -= math.floor(hr)
            wa = 0.07 + 0.12 * hr          # every strip of plots has its own plot width
            ga = fa / wa + hr * 7.0
            ia = math.floor(ga)
            h = math.sin(ia * 12.9898 + ib * 78.233) * 43758.5453
            h -= math.floor(h)
            pal = self.patches
            fc = pal[int(h * len(pal))]
            far = smooth(0.1, 0.35, fp / 0.085)
            ea = min(ga - ia, 1 - ga + ia) * wa
            eb = min(gb - ib, 1 - gb + ib) * 0.085
            hedge = smooth(0.004 + aa, 0.0015, min(ea, eb)) * (1 - far)
            fc = mix(fc, hexrgb('#3F7437'), hedge * 0.6)
            fc = mix(fc, self.patch_mean, far + (1 - far) * 0.25)
            fields = smooth(0.56, 0.62, self.wiggle.at(U / 9.0 + 0.7, V / 9.0 + 0.3, fp / 9.0))
            fc = mix(ramp(self.grass, clamp(t * 1.2)), fc, fields)
            forest = smooth(0.46, 0.38, t)
            c = mix(fc, ramp(self.grass, clamp(t * 1.4 - 0.2)), forest)
            # tree canopy and crops grain, faded out where it would shimmer
            cn = self.canopy.at(U / 1.5, V / 1.5, fp / 1.5) - 0.5
            c = mix(c, (c[0] * (1 + cn * 0.7), c[1] * (1 + cn * 0.6), c[2] * (1 + cn * 0.5)), 1 - fields * 0.6)
            # a little relief shading from the same texture
            t2 = self.land.at((U - 0.05) / 7.0, (V + 0.05) / 7.0, fp / 7.0)
            sh = clamp(0.5 + (t - t2) * 8.0)
            c = mix(c, (c[0] * 0.7, c[1] * 0.78, c[2] * 0.8), (1 - sh) * 0.8)
            c = mix(c, (c[0] * 1.08 + 10, c[1] * 1.06 + 10, c[2] * 1.02), sh * 0.4)
            # sandy beach along the shore
            sand = smooth(0.035 + aa, 0.01, g)
            c = mix(c, hexrgb('#EEE2BE'), sand)
            land = c
        if g < 0.25:
            d = clamp(-g / 1.4)
            s = self.sea.at(U / 5.0, V / 5.0, fp / 5.0)
            c = ramp(self.water, clamp(d ** 0.7 + (s - 0.5) * 0.35 * smooth(0.0, 0.15, d)))
            # reef shallows
            c = mix(c, hexrgb('#7EDCCB'), smooth(0.62, 0.8, s) * 0.45 * smooth(0.9, 0.2, d))
            # surf line
            surf = math.exp(-max(0.0, -g - 0.012) / max(aa, 0.006)) * 0.55
            c = mix(c, (246, 252, 250), surf)
            sea = c
        if g >= 0.25:
            c = land
        elif g <= -0.25:
            c = sea
        else:
            c = mix(sea, land, smooth(-aa, aa, g))
        haze = 1 - math.exp(-V / 22.0)
        return mix(c, self.haze, clamp(haze * 0.92 + 0.05))


CLOUDS = [(170, 330, 200, 44), (330, 300, 120, 34), (760, 250, 200, 40), (900, 300, 110, 30),
          (560, 430, 160, 26), (260, 470, 130, 20), (850, 470, 140, 18)]


def sky_colour(yr, x, clouds_hi, clouds_lo, top_y):
    t = clamp((yr - top_y) / (HZ - top_y))
    c = ramp([(0.0, hexrgb('#5FA5D8')), (0.45, hexrgb('#8EC3E6')), (0.8, hexrgb('#C7E2EF')),
              (1.0, hexrgb('#EAF2F0'))], t)
    # morning warmth low on the left, where the sun is
    warm = math.exp(-((x / W) / 0.55)) * smooth(0.45, 1.0, t)
    c = mix(c, hexrgb('#FBE9CF'), warm * 0.5)
    # soft, broken morning cumulus in a few loose clusters
    d = 0.0
    below = 0.0
    for bx, by, rx, ry in CLOUDS:
        e = math.exp(-(((x - bx * SC) / (rx * SC)) ** 2 + ((yr - by * SC) / (ry * SC)) ** 2))
        if e > d:
            d, below = e, (yr - by * SC) / (ry * SC)
    v = d * 0.95 + (clouds_lo - 0.5) * 0.9 + (clouds_hi - 0.5) * 0.3
    a = smooth(0.42, 0.62, v)
    if a > 0:
        lit = clamp(0.75 - below * 0.45 + (v - 0.62) * 0.8)
        cc = mix((196, 212, 226), (255, 254, 250), lit)
        c = mix(c, cc, a * 0.95)
    return c


def main(out):
    rnd = random.Random(9)
    ground = Ground()
    top_y = CY - PANE[1]
    hi = fbm(W, H, int(200 * SC), 6, 51, gain=0.55, stretch=(2.6, 0.7))
    puff = fbm(W, H, int(60 * SC), 5, 52, gain=0.55)
    bank_top = noise1d(W, 90 * SC, 5, 53, gain=0.55)
    grain = fbm(W, H, 3, 2, 54)
    cs, sn = math.cos(TILT), math.sin(TILT)

    # the wing: a tapered, swept shape entering from the right, low in the window
    def L(p, q):
        (x0, y0), (x1, y1) = p, q
        return (x0 * SC, y0 * SC, x1 * SC, y1 * SC)
    le = L((1040, 985), (330, 880))     # leading edge, root to tip
    te = L((1040, 1400), (402, 920))    # trailing edge
    tipl = L((330, 880), (402, 920))    # tip chord
    wl_front = L((330, 880), (296, 768))  # winglet
    wl_back = L((402, 920), (324, 762))
    wl_top = L((296, 768), (324, 762))

    def line_y(l, x):
        x0, y0, x1, y1 = l
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0)

    def line_x(l, y):
        x0, y0, x1, y1 = l
        return x0 + (x1 - x0) * (y - y0) / (y1 - y0)

    tip_x0 = le[2]
    buf = rgb_buffer(W, H)
    for y in range(H):
        py = y - CY
        for x in range(W):
            px = x - CX
            i = y * W + x
            dp = rbox(px, py, *PANE)
            db = rbox(px, py, *BEZEL)
            view = None
            if dp < 1.5:
                # camera frame, rolled slightly
                xr = CX + px * cs - py * sn
                yr = CY + px * sn + py * cs
                if yr < HZ + 1:
                    c = sky_colour(yr, xr, hi[i], puff[i], top_y)
                    # cumulus bank: puffy tops over the horizon
                    ctop = HZ - (34 + 26 * bank_top[int(xr) % W]) * SC
                    edge = ctop + (puff[i] - 0.5) * 40 * SC
                    if yr > edge - 2:
                        a = smooth(edge - 2, edge + 6 * SC, yr)
                        k = smooth(edge, HZ, yr)
                        cc = mix((255, 253, 246), (205, 220, 232), k * 0.8 + (0.5 - puff[i]) * 0.4)
                        c = mix(c, cc, a * 0.9)
                    view = c
                if yr > HZ - 1:
                    dy = max(yr - HZ, 0.5)
                    z = K / dy
                    U = (xr - CX) * z / F
                    fp = math.sqrt(z / F * z * z / K) * 0.8
                    g = ground.at(U, z, fp)
                    view = g if view is None else mix(view, g, smooth(HZ - 0.5, HZ + 1.0, yr))
                # the wing
                if x > tip_x0 - 60 * SC:
                    yle = line_y(le, x)
                    yte = line_y(te, x)
                    tx0, ty0, tx1, ty1 = tipl
                    tl = math.hypot(tx1 - tx0, ty1 - ty0)
                    inside_tip = -((tx1 - tx0) * (y - ty0) - (ty1 - ty0) * (x - tx0)) / tl
                    a = clamp(y - yle + 0.5) * clamp(yte - y + 0.5) * (clamp(inside_tip + 0.5) if x < tx1 + 2 else 1.0)
                    # winglet
                    if te[3] + 2 > y > wl_front[3] - 4 and x < tipl[2] + 2:
                        xf = line_x(wl_front, y)
                        xb = line_x(wl_back, y)
                        aw = clamp(x - xf + 0.5) * clamp(xb - x + 0.5) * clamp(y - line_y(wl_top, x) + 0.5) \
                            * clamp(line_y(tipl, x) - y + 1.0)
                        if aw > 0:
                            s = clamp((x - xf) / max(1.0, xb - xf))
                            wc = mix((214, 220, 228), (176, 186, 198), s)
                            wc = mix(wc, (244, 246, 248), math.exp(-(x - xf) / (3 * SC)) * 0.6)
                            view = mix(view, wc, aw)
                    if a > 0:
                        s = clamp((y - yle) / (yte - yle))       # across the chord
                        span = clamp((x - tip_x0) / (W - tip_x0))  # 0 at the tip, 1 at the root
                        wc = mix((230, 234, 239), (192, 200, 210), s ** 0.8)
                        wc = mix(wc, (208, 216, 228), (1 - span) * 0.3)
                        # a soft spanwise sheen where the surface faces the sky
                        wc = mix(wc, (246, 249, 252), math.exp(-((s - 0.24) / 0.13) ** 2) * 0.35)
                        # morning sun from the left warms the outer wing
                        wc = mix(wc, (255, 244, 226), (1 - span) * 0.12)
                        # rounded leading edge: a bright band, then a faint shade
                        le_d = (y - yle) / SC
                        wc = mix(wc, (252, 252, 252), math.exp(-le_d / 4.0) * 0.85)
                        wc = mix(wc, (176, 184, 196), math.exp(-((le_d - 11) / 5.0) ** 2) * 0.18 * span)
                        # flaps and aileron: a slightly darker strip behind a seam
                        wc = mix(wc, (182, 190, 201), smooth(0.74, 0.76, s) * 0.6)
                        wc = mix(wc, (128, 136, 148), math.exp(-abs(s - 0.745) * (yte - yle) / (1.1 * SC)) * 0.7)
                        # aileron near the tip
                        ail = smooth(0.06, 0.08, span) * smooth(0.3, 0.28, span) * smooth(0.76, 0.78, s)
                        wc = mix(wc, (172, 180, 192), ail * 0.5)
                        wc = mix(wc, (120, 128, 140), smooth(0.95, 1.0, s) * 0.55)
                        # spanwise panel seams and flap breaks
                        for pl in (0.3, 0.52, 0.74):
                            wc = mix(wc, (170, 178, 190), math.exp(-abs(span - pl) * (W - tip_x0) / (0.8 * SC))
                                     * 0.3 * (smooth(0.74, 0.78, s) if pl != 0.52 else smooth(0.05, 0.15, s)))
                        view = mix(view, wc, a)
                    # flap-track fairings poking out behind the trailing edge
                    if yle < y < yte + 40 * SC:
                        s = (y - yle) / (yte - yle)
                        span = (x - tip_x0) / (W - tip_x0)
                        for fsp in (0.42, 0.6, 0.79):
                            half = (3.0 + 6.0 * fsp) * SC
                            off = (x - (tip_x0 + fsp * (W - tip_x0)) + (s - 0.8) * 22 * SC * fsp) / half
                            if abs(off) < 1.3 and 0.74 < s < 1.16:
                                end = 1.0 + 0.14 * fsp
                                fa = clamp((1 - abs(off)) * half + 0.5) * smooth(0.74, 0.8, s) * clamp((end - s) * (yte - yle) / 3.0)
                                fc = mix((218, 223, 230), (150, 158, 170), abs(off) ** 1.5)
                                fc = mix(fc, (126, 134, 146), smooth(end - 0.04, end, s) * 0.6)
                                view = mix(view, fc, fa)
                    # red navigation light on the wing tip
                    dl = math.hypot(x - (le[2] + 6 * SC), y - (le[3] + 6 * SC)) / SC
                    if dl < 12:
                        view = mix(view, (228, 60, 62), math.exp(-(dl / 3.0) ** 2) * 0.9)
                # glass: faint sheen and inner shadow along the pane edge
                sheen = smooth(0.0, 1.0, 1 - abs((px * 0.7 + py * 0.45) / (300 * SC) + 0.35)) * 0.07
                view = mix(view, (255, 255, 255), sheen)
                view = mix(view, (70, 80, 92), smooth(-40.0 * SC, 0.0, dp) ** 2 * 0.5)
            if dp > -1.5:
                # cabin: a deep liner reveal around the pane, then the wall
                if db < 1.0:
                    depth = clamp(-db / (BEZEL[0] - PANE[0]))
                    up = smooth(-PANE[1], PANE[1], py)
                    bc = mix((168, 166, 164), (236, 234, 230), smooth(0.0, 0.95, depth) * (0.75 + 0.25 * up))
                    # the lower lip is lit by the sky
                    bc = mix(bc, (246, 248, 250), 0.35 * smooth(0.3, 1.0, depth) * smooth(0, PANE[1], py))
                    # a crisp edge where the liner meets the pane
                    bc = mix(bc, (120, 124, 130), smooth(0.9, 1.0, depth) * 0.45)
                    if db > 0:
                        bc = mix(bc, (214, 211, 205), db)
                    cab = bc
                else:
                    wl = math.exp(-db / (300 * SC))
                    cw = mix((176, 173, 168), (222, 219, 213), wl)
                    cw = mix(cw, (150, 146, 142), math.exp(-db / (9 * SC)) * 0.35)
                    cab = cw
                c = cab if view is None else mix(view, cab, clamp(dp + 0.5))
            else:
                c = view
            vg = 1 - 0.22 * smooth(0.5, 1.0, math.hypot(px / W, py / H) * 1.45)
            gr = (grain[i] - 0.5) * 4 + (rnd.random() - 0.5) * 3
            j = i * 3
            for k in range(3):
                v = c[k] * vg + gr
                buf[j + k] = 0 if v < 0 else 255 if v > 255 else int(v)
    write_jpeg(W, H, buf, out, quality=88, pre=['-blur', '0x0.6'])


if __name__ == '__main__':
    main(sys.argv[1])
