"""Skies above a sea of clouds: the boarding-pass sky and the dusk airplane window."""
import math
import random
import sys

from artlib import clamp, hexrgb, mix, rgb_buffer, smooth, tile_fbm, write_jpeg

TS = 1024


class CloudSea:
    """Perspective cloud deck below a horizon line, lit from a given side."""

    def __init__(self, seed, horizon, cx, scale, lit, shadow, gap, sun_u=0.0, haze_depth=60.0):
        self.tex = tile_fbm(TS, 8, 7, seed, gain=0.6)
        self.horizon, self.cx, self.scale = horizon, cx, scale
        self.lit, self.shadow, self.gap = lit, shadow, gap
        self.haze_depth = haze_depth
        self.sun_u = sun_u

    def at(self, x, y):
        dy = y - self.horizon
        if dy <= 0.5:
            return None, 0.0
        z = self.scale / dy
        u = (x - self.cx) * z * 0.0025 + 37.0
        v = z * 1.4
        t = self.tex
        fx, fy = u * TS % TS, v * TS % TS
        x0, y0 = int(fx), int(fy)
        ax, ay = fx - x0, fy - y0
        x1, y1 = (x0 + 1) % TS, (y0 + 1) % TS
        r0, r1 = y0 * TS, y1 * TS
        a = t[r0 + x0] + (t[r0 + x1] - t[r0 + x0]) * ax
        b = t[r1 + x0] + (t[r1 + x1] - t[r1 + x0]) * ax
        n = a + (b - a) * ay
        # a sample toward the light tells whether this spot faces it
        j = int((fy + 14) % TS) * TS + int((fx + self.sun_u * 10) % TS)
        n2 = t[j]
        dens = smooth(0.30, 0.70, n)
        light = clamp(0.55 + (n - n2) * 4.0)
        col = mix(self.shadow, self.lit, clamp(light * (0.3 + 0.8 * dens)))
        col = mix(self.gap, col, smooth(0.0, 0.6, dens))
        hz = clamp(math.exp(-dy / self.haze_depth))
        return col, hz


def boarding_sky(out):
    W, H = 1200, 800
    rnd = random.Random(3)
    horizon = H * 0.64
    sea = CloudSea(17, horizon, W * 0.5, 90.0, hexrgb('#FFFFFF'), hexrgb('#AFC2D2'), hexrgb('#7E9AB4'), sun_u=1, haze_depth=95)
    top, mid, low = hexrgb('#2C639B'), hexrgb('#6FA0C8'), hexrgb('#DCE9F0')
    sun = (W * 0.82, H * 0.12)
    # contrails: start (head) and end points, width at the tail
    trails = [((W * 0.70, H * 0.16), (-W * 0.10, H * 0.50), 14.0, 0.85),
              ((W * 1.10, H * 0.30), (W * 0.30, H * -0.05), 10.0, 0.55),
              ]
    prepared = []
    for (hx, hy), (tx, ty), wd, op in trails:
        L = math.hypot(tx - hx, ty - hy)
        prepared.append((hx, hy, (tx - hx) / L, (ty - hy) / L, L, wd, op))
    buf = rgb_buffer(W, H)
    for y in range(H):
        ty = y / horizon
        sky = mix(top, mid, smooth(0, 0.6, ty)) if ty < 0.6 else mix(mid, low, smooth(0.6, 1.0, ty))
        for x in range(W):
            d = math.hypot(x - sun[0], y - sun[1]) / W
            c = mix(sky, (255, 255, 246), clamp(math.exp(-d * 7) * 0.55 + math.exp(-d * 40) * 0.5))
            if y < horizon + 2:
                for hx, hy, ux, uy, L, wd, op in prepared:
                    px, py = x - hx, y - hy
                    s = px * ux + py * uy
                    if s < -2 or s > L:
                        continue
                    q = s / L
                    dist = abs(-px * uy + py * ux + math.sin(s * 0.01) * 3 * q)
                    w = 1.2 + wd * q
                    inten = math.exp(-(dist / w) ** 2) * op * smooth(-2, 30, s) * (1 - q) ** 0.7
                    c = mix(c, (255, 255, 255), clamp(inten))
            col, hz = sea.at(x, y)
            if col is not None:
                col = mix(col, low, clamp(hz))
                c = mix(c, col, smooth(horizon, horizon + 1.5, y))
            g = (rnd.random() - 0.5) * 3
            j = (y * W + x) * 3
            for k in range(3):
                v = c[k] + g
                buf[j + k] = 0 if v < 0 else 255 if v > 255 else int(v)
    write_jpeg(W, H, buf, out, quality=86, pre=['-blur', '0x0.9'])


def rbox(px, py, bx, by, r):
    """Signed distance to a rounded box centred at the origin."""
    qx = abs(px) - bx + r
    qy = abs(py) - by + r
    ox, oy = max(qx, 0.0), max(qy, 0.0)
    return math.sqrt(ox * ox + oy * oy) + min(max(qx, qy), 0.0) - r


def signin_window(out):
    W, H = 1024, 1536
    rnd = random.Random(9)
    cx, cy = 512.0, 760.0
    pane = (250.0, 430.0, 245.0)
    bezel = (338.0, 540.0, 330.0)
    horizon = 930.0
    shade_y = cy - 430 + 150  # the window blind is pulled a little way down
    sea = CloudSea(23, horizon, 600.0, 70.0, hexrgb('#F7B98C'), hexrgb('#6A587E'), hexrgb('#3F3A5E'),
                   sun_u=0.6, haze_depth=70)
    sky_stops = [(0.0, hexrgb('#16223F')), (0.35, hexrgb('#3A3B68')), (0.62, hexrgb('#8A5E7E')),
                 (0.82, hexrgb('#E18A62')), (1.0, hexrgb('#F7C47F'))]
    from artlib import ramp
    sun = (640.0, horizon + 6)
    tex = None
    buf = rgb_buffer(W, H)
    from artlib import fbm
    grain = fbm(W, H, 3, 2, 31)
    wall_n = fbm(W, H, 200, 3, 32)
    top_y = cy - 430
    for y in range(H):
        py = y - cy
        t_sky = clamp((y - top_y) / (horizon - top_y))
        sky = ramp(sky_stops, t_sky)
        for x in range(W):
            px = x - cx
            dp = rbox(px, py, *pane)
            db = rbox(px, py, *bezel)
            i = y * W + x
            # light from the window falls on the cabin wall
            dist_win = max(0.0, db)
            wall_light = math.exp(-dist_win / 260.0)
            if dp < 1.0:
                d = math.hypot(x - sun[0], (y - sun[1]) * 1.6) / W
                c = mix(sky, (255, 214, 150), clamp(math.exp(-d * 5.5) * 0.7))
                col, hz = sea.at(x, y)
                if col is not None:
                    col = mix(col, (246, 176, 118), clamp(hz))
                    c = mix(c, col, smooth(horizon, horizon + 1.5, y))
                c = mix(c, (255, 226, 170), math.exp(-abs(y - horizon) / 28.0) * 0.45
                        * math.exp(-abs(x - sun[0]) / 420.0))
                # glass: a faint diagonal sheen
                sheen = smooth(0.0, 1.0, 1 - abs((px * 0.8 + py * 0.5) / 260.0 + 0.3)) * 0.06
                c = mix(c, (255, 255, 255), sheen)
                # the blind
                if y < shade_y:
                    c = mix((198, 186, 170), (182, 168, 152), smooth(top_y, shade_y, y))
                    c = mix(c, (120, 104, 96), smooth(shade_y - 10, shade_y, y) * 0.5)
                # inner shadow along the pane edge
                c = mix(c, (20, 18, 28), smooth(-40.0, 0.0, dp) * 0.55)
                if dp > 0:
                    inner_c = c
                    c = None
                else:
                    inner_c = None
            else:
                inner_c = None
                c = None
            if c is None:
                if db < 1.0:
                    # bezel: a deep plastic reveal, brighter toward the window
                    depth = clamp(-db / (bezel[0] - pane[0]))
                    k = 1 - depth
                    bc = mix((112, 100, 94), (222, 210, 192), smooth(0.0, 0.9, depth) * (0.6 + 0.4 * wall_light))
                    # the lower lip catches light from the sky
                    if py > 0:
                        bc = mix(bc, (238, 196, 160), 0.25 * smooth(0.2, 1.0, depth) * smooth(0, 500, py))
                    bc = mix(bc, (60, 52, 56), smooth(0.85, 1.0, k) * 0.45 * (1 if py < 0 else 0.6))
                    c2 = bc
                    if db > 0:
                        cw = mix((88, 78, 74), (204, 190, 172), wall_light)
                        c2 = mix(bc, cw, db)
                else:
                    cw = mix((70, 62, 62), (206, 192, 174), wall_light * (0.85 + 0.15 * wall_n[i]))
                    # soft contact shadow around the bezel rim
                    cw = mix(cw, (40, 34, 36), math.exp(-db / 10.0) * 0.35)
                    c2 = cw
                c = c2 if inner_c is None else mix(inner_c, c2, clamp(dp))
            vg = 1 - 0.35 * smooth(0.45, 1.0, math.hypot(px / W, py / H) * 1.5)
            g = (grain[i] - 0.5) * 6 + (rnd.random() - 0.5) * 3
            j = i * 3
            for k in range(3):
                v = c[k] * vg + g
                buf[j + k] = 0 if v < 0 else 255 if v > 255 else int(v)
    write_jpeg(W, H, buf, out, quality=86, pre=['-blur', '0x0.8'])


if __name__ == '__main__':
    {'boarding-sky': boarding_sky, 'signin-window': signin_window}[sys.argv[1]](sys.argv[2])
