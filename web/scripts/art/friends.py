"""Soft rolling hills under a light, warm sky; two small planes draw curved
contrails toward each other."""
import math
import os
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, noise1d, ramp, rgb_buffer, smooth, write_jpeg

SC = float(os.environ.get('ART_SCALE', '1'))  # < 1 renders a quick small preview
W, H = int(1774 * SC), int(887 * SC)

# soft cumulus: centre x, centre y, radius x, radius y (full-size pixels)
CLOUDS = [(150, 250, 210, 46), (330, 215, 120, 32), (1530, 190, 230, 44), (1700, 240, 120, 30),
          (420, 520, 260, 34), (760, 560, 200, 26), (1220, 540, 300, 36), (1620, 560, 180, 28),
          (980, 120, 150, 22)]

# the planes: where each one is now, where its contrail begins, and the
# control point of the quadratic curve between them (full-size pixels)
PLANES = [((788, 262), (120, 640), (330, 140)),
          ((990, 248), (1680, 610), (1450, 110))]


def cloud_blobs():
    """Each cloud becomes a few overlapping round puffs over a flat base."""
    rnd = random.Random(71)
    out = []
    for bx, by, rx, ry in CLOUDS:
        base = (by + ry * 0.35) * SC
        puffs = [(bx * SC, by * SC, rx * 0.7 * SC, ry * SC)]
        for _ in range(6):
            r = rx * rnd.uniform(0.25, 0.45)
            puffs.append(((bx + rx * rnd.uniform(-0.8, 0.8)) * SC,
                          (by - ry * rnd.uniform(0.0, 0.6)) * SC, r * SC, r * 0.8 * SC))
        out.append((base, puffs, (bx - rx * 2) * SC, (bx + rx * 2) * SC, (by - ry * 3) * SC, (by + ry * 2) * SC))
    return out


def bez(p0, p1, p2, t):
    u = 1 - t
    return (u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
            u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])


def contrail_alpha(fluff):
    """Soft contrails splatted along each curve into an alpha buffer."""
    alpha = [0.0] * (W * H)
    heads = []
    for plane, start, ctrl in PLANES:
        p0 = (start[0] * SC, start[1] * SC)
        p1 = (ctrl[0] * SC, ctrl[1] * SC)
        p2 = (plane[0] * SC, plane[1] * SC)
        # arc length table
        pts = [bez(p0, p1, p2, i / 2000.0) for i in range(2001)]
        L = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(pts, pts[1:]))
        dx, dy = p2[0] - pts[-2][0], p2[1] - pts[-2][1]
        heads.append((p2, math.atan2(dy, dx)))
        acc = 0.0
        step = 0.8 * SC
        nxt = 0.0
        for a, b in zip(pts, pts[1:]):
            seg = math.hypot(b[0] - a[0], b[1] - a[1])
            acc += seg
            if acc < nxt:
                continue
            nxt = acc + step
            age = 1 - acc / L                      # 0 at the plane, 1 at the far end
            behind = (L - acc) / SC                # pixels behind the plane
            if behind < 16:
                continue
            w = (1.6 + 24.0 * age ** 1.2) * SC
            op = 0.9 * (1 - age) ** 0.6 * smooth(16, 60, behind) * smooth(1.0, 0.8, age)
            # two engine trails that merge as they spread
            tx, ty = (b[0] - a[0]) / seg, (b[1] - a[1]) / seg
            sep = 2.6 * SC * (1 - smooth(0.0, 0.12, age))
            for side in ((-1, 1) if sep > 0.2 * SC else (0,)):
                cx, cy = b[0] - ty * sep * side, b[1] + tx * sep * side
                r = int(w * 2.2) + 1
                k = 1.0 / (w * w)
                for y in range(max(0, int(cy) - r), min(H, int(cy) + r + 2)):
                    ddy = (y - cy) ** 2
                    row = y * W
                    for x in range(max(0, int(cx) - r), min(W, int(cx) + r + 2)):
                        d2 = (x - cx) ** 2 + ddy
                        v = op * math.exp(-d2 * k)
                        if v > alpha[row + x]:
                            alpha[row + x] = v
    # older parts break up and turn puffy
    for i in range(W * H):
        if alpha[i] > 0:
            alpha[i] *= 0.65 + 0.7 * fluff[i]
    return alpha, heads


def plane_sdf(lx, ly):
    """Distance to a small airliner silhouette seen from below, nose along +x."""
    parts = [((-14.0, 0.0), (15.0, 0.0), 2.3, 1.7),
             ((3.0, 0.0), (-6.0, 17.0), 2.6, 0.9), ((3.0, 0.0), (-6.0, -17.0), 2.6, 0.9),
             ((-10.0, 0.0), (-15.0, 6.5), 1.4, 0.6), ((-10.0, 0.0), (-15.0, -6.5), 1.4, 0.6)]
    best = 1e9
    for (ax, ay), (bx, by), ra, rb in parts:
        vx, vy = bx - ax, by - ay
        t = clamp(((lx - ax) * vx + (ly - ay) * vy) / (vx * vx + vy * vy))
        d = math.hypot(lx - ax - vx * t, ly - ay - vy * t) - (ra + (rb - ra) * t)
        if d < best:
            best = d
    return best


def main(out):
    rnd = random.Random(12)
    sun = (W * 0.5, H * 0.66)
    sky = [(0.0, hexrgb('#A7C6DA')), (0.35, hexrgb('#CFDDE2')), (0.62, hexrgb('#F2E6D4')),
           (0.75, hexrgb('#F8DDBC'))]
    glow_col = hexrgb('#FFF1D8')
    # hill layers: base y, amplitude, feature size, colour near the top, colour below, mist
    specs = [(0.66, 0.035, 300, '#D2CACB', '#E4D8CC', 0.3),
             (0.71, 0.045, 380, '#C3C6AE', '#D8D0BA', 0.22),
             (0.78, 0.05, 460, '#AFBE8E', '#C4C39C', 0.14),
             (0.87, 0.055, 560, '#9CB57A', '#B0B886', 0.08),
             (0.97, 0.05, 700, '#8AAA6A', '#9FAE74', 0.03)]
    layers = []
    for i, (by, amp, cell, top, bot, mist) in enumerate(specs):
        n = noise1d(W, cell * SC, 2, 300 + i, gain=0.3)
        ridge = [H * by - H * amp * (v * 1.8 + 0.4) for v in n]
        slope = [0.0] * W
        for x in range(W):
            slope[x] = (ridge[min(W - 1, x + 3)] - ridge[max(0, x - 3)]) / (6.0 * SC)
        layers.append((ridge, hexrgb(top), hexrgb(bot), mist, slope))
    puff = fbm(W, H, int(70 * SC), 5, 61, gain=0.55)
    wisp = fbm(W, H, int(260 * SC), 5, 62, gain=0.55, stretch=(3.0, 0.5))
    tex = fbm(W, H, int(40 * SC), 4, 63)
    fluff = fbm(W, H, int(24 * SC), 3, 64)
    trail, heads = contrail_alpha(fluff)
    blobs = cloud_blobs()
    buf = rgb_buffer(W, H)
    nl = len(layers)
    for y in range(H):
        ty = y / H
        base = ramp(sky, ty)
        row = y * W
        for x in range(W):
            i = row + x
            dx = (x - sun[0]) / W
            dy = (y - sun[1]) / W
            d = math.sqrt(dx * dx + dy * dy * 3.0)
            glow = math.exp(-d * 3.2) * 0.75
            c = mix(base, glow_col, glow)
            # high thin veils
            c = mix(c, (253, 247, 238), smooth(0.55, 0.85, wisp[i]) * 0.35 * smooth(0.6, 0.2, ty))
            # soft cumulus
            e, below = 0.0, 0.0
            for cb, puffs, x0, x1, y0, y1 in blobs:
                if x < x0 or x > x1 or y < y0 or y > y1:
                    continue
                flat = smooth(cb + 8 * SC, cb - 4 * SC, y)
                for bx, by, rx, ry in puffs:
                    q = math.exp(-(((x - bx) / rx) ** 2 + ((y - by) / ry) ** 2)) * flat
                    if q > e:
                        e, below = q, (y - (cb - 2.0 * ry)) / (2.0 * ry)
            v = e * 0.95 + ((puff[i] - 0.5) * 0.9 + (wisp[i] - 0.5) * 0.3) * smooth(0.03, 0.3, e)
            a = smooth(0.42, 0.64, v)
            if a > 0:
                lit = clamp(1.1 - below * 0.5 + (v - 0.62) * 0.7)
                cc = mix((222, 214, 214), (255, 250, 240), lit)
                cc = mix(cc, glow_col, glow * 0.6)
                c = mix(c, cc, a * (0.85 - 0.25 * smooth(0.45, 0.65, ty)))
            # contrails
            t = trail[i]
            if t > 0:
                c = mix(c, (255, 253, 250), t)
            # hills, far to near
            for li in range(nl):
                ridge, top, bot, mist, slope = layers[li]
                a = y - ridge[x] + 0.5
                if a <= 0:
                    continue
                a = 1.0 if a > 1 else a
                depth = (y - ridge[x]) / (H * 0.25)
                lc = mix(top, bot, smooth(0.0, 1.0, depth))
                # warm light along the crest
                lc = mix(lc, (252, 234, 198), math.exp(-depth * 24) * 0.45)
                # slopes facing the low sun (centre) are lighter, the others a touch cooler
                face = slope[x] * math.tanh((sun[0] - x) / (220.0 * SC))
                sh = math.exp(-depth * 3.0)
                lc = mix(lc, (250, 236, 205), clamp(face * 1.5) * 0.25 * sh)
                lc = mix(lc, (120, 140, 130), clamp(-face * 1.5) * 0.12 * sh)
                # soft texture of grass and copses
                tt = 1 + (tex[i] - 0.5) * 0.02 * (li + 1)
                lc = (lc[0] * tt, lc[1] * tt, lc[2] * tt)
                # mist in the valleys and light scattering near the sun
                lc = mix(lc, mix((240, 228, 210), glow_col, glow), clamp(mist * smooth(0.0, 0.6, depth) + glow * 0.3 * (1 - li / nl)))
                c = mix(c, lc, a)
            g = (rnd.random() - 0.5) * 4.0
            j = i * 3
            for k in range(3):
                v2 = c[k] + g
                buf[j + k] = 0 if v2 < 0 else 255 if v2 > 255 else int(v2)
    # the planes themselves
    s = 1.35 * SC
    for (hx, hy), ang in heads:
        ca, sa = math.cos(ang), math.sin(ang)
        for y in range(int(hy - 26 * s), int(hy + 27 * s)):
            for x in range(int(hx - 26 * s), int(hx + 27 * s)):
                px, py = (x - hx) / s, (y - hy) / s
                lx, ly = px * ca + py * sa, -px * sa + py * ca
                d = plane_sdf(lx, ly) * s
                a = clamp(0.5 - d)
                if a <= 0:
                    continue
                # pale body with a slightly darker rim so it reads on a light sky
                col = mix((248, 246, 242), (136, 144, 158), clamp(1.0 + d / (1.0 * s)) * 0.85)
                j = (y * W + x) * 3
                for k in range(3):
                    buf[j + k] = int(buf[j + k] + (col[k] - buf[j + k]) * a)
    write_jpeg(W, H, buf, out, quality=86, pre=['-blur', '0x0.4'])


if __name__ == '__main__':
    main(sys.argv[1])
