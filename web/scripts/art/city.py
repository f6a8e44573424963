"""A city skyline at night with lit windows, reflected in still water."""
import math
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, rgb_buffer, smooth, write_jpeg

W, H = 1200, 800
WL = 610  # waterline


def main(out):
    rnd = random.Random(2024)
    top, low = hexrgb('#0A1424'), hexrgb('#2A3552')
    glow = hexrgb('#C98A5A')
    # buildings per layer: list of (x0, x1, top, colour, window colour weight)
    layers = []
    for li, (count, hmin, hmax, col, lit) in enumerate([
            (26, 90, 260, '#27324A', 0.12), (20, 120, 380, '#172033', 0.18), (14, 60, 200, '#0C121D', 0.16)]):
        bl = []
        x = rnd.uniform(-40, 0)
        while x < W:
            w = rnd.uniform(30, 90) if li < 2 else rnd.uniform(50, 120)
            h = rnd.uniform(hmin, hmax) * (0.6 + 0.8 * math.exp(-((x - W * 0.55) / (W * 0.3)) ** 2))
            bl.append((x, x + w, WL - h, hexrgb(col), lit, rnd.random(), rnd.random() < 0.25))
            x += w * rnd.uniform(0.55, 1.05)
        layers.append(bl)
    # per column lookup of the front-most building per layer
    cols = []
    for bl in layers:
        arr = [None] * W
        for b in bl:
            for x in range(max(0, int(b[0])), min(W, int(b[1]))):
                if arr[x] is None or b[2] < arr[x][2]:
                    arr[x] = b
        cols.append(arr)
    stars = fbm(W, H, 2, 1, 5)
    haze = fbm(W, H, 160, 3, 6, stretch=(3, 1))
    win_rnd = [random.Random(100 + i).random() for i in range(1)]
    img = [None] * (WL * W)
    for y in range(WL):
        t = y / WL
        sky = mix(top, low, smooth(0.1, 1.0, t))
        sky = mix(sky, glow, smooth(0.55, 1.0, t) * 0.45)
        for x in range(W):
            c = sky
            s = stars[y * W + x]
            if s > 0.93 and t < 0.6:
                c = mix(c, (220, 226, 240), (s - 0.93) * 8)
            c = mix(c, (150, 120, 130), smooth(0.55, 0.9, haze[y * W + x]) * 0.12 * smooth(0.2, 0.8, t))
            for li, arr in enumerate(cols):
                b = arr[x]
                if b is None or y < b[2]:
                    continue
                x0, x1, ty, col, lit, seed, antenna = b
                bc = mix(col, glow, 0.10 * (2 - li) / 2 * smooth(WL - 200, WL, y))
                # windows on a grid; a deterministic hash decides which are lit
                gx, gy = 4 + li, 6 + li
                lx, ly = int((x - x0) // gx), int((y - ty) // gy)
                fx, fy = (x - x0) % gx, (y - ty) % gy
                if 1 <= fx < gx - 1 and 2 <= fy < gy - 1 and x - x0 > 4 and x1 - x > 4 and y - ty > 6:
                    hsh = math.sin(lx * 12.9898 + ly * 78.233 + seed * 437.0) * 43758.5453
                    hsh -= math.floor(hsh)
                    if hsh < lit:
                        k = (hsh / lit)
                        wc = (255, 206, 130) if k < 0.7 else ((200, 230, 235) if k < 0.85 else (120, 210, 190))
                        bc = mix(bc, wc, (0.35 + 0.5 * k) * (0.75 if li == 0 else 1.0))
                c = bc
            img[y * W + x] = c
    # antenna beacons
    beacons = []
    for bl in layers[1:2]:
        for b in bl:
            if b[6] and b[2] < WL - 220:
                beacons.append(((b[0] + b[1]) / 2, b[2] - 14))
    buf = rgb_buffer(W, H)
    ripple = fbm(W, H, 40, 3, 8, stretch=(12, 0.2))
    for y in range(H):
        for x in range(W):
            if y < WL:
                c = img[y * W + x]
                for bx, by in beacons:
                    if abs(x - bx) < 1.2 and by < y < by + 14:
                        c = (60, 66, 80)
                    d = math.hypot(x - bx, y - by)
                    if d < 12:
                        c = mix(c, (255, 90, 80), math.exp(-d / 2.2))
            else:
                dd = y - WL
                t = smooth(0, H - WL, dd)
                ox = (ripple[y * W + x] - 0.5) * (3 + 16 * t)
                sy = max(0, min(WL - 1, int(WL - 1 - dd * 1.0)))
                sx = int(x + ox) % W
                c0 = img[sy * W + sx]
                c1 = img[max(0, sy - 3 - int(dd * 0.05)) * W + sx]
                c = mix(c0, c1, 0.5)
                c = mix(c, (8, 14, 26), 0.35 + 0.35 * t)
            g = (rnd.random() - 0.5) * 4
            j = (y * W + x) * 3
            for k in range(3):
                v = c[k] + g
                buf[j + k] = 0 if v < 0 else 255 if v > 255 else int(v)
    write_jpeg(W, H, buf, out, quality=84, pre=['-blur', '0x0.6', '(', '+clone', '-blur', '0x7', '-evaluate', 'multiply', '0.45', ')',
                                                       '-compose', 'screen', '-composite'])


if __name__ == '__main__':
    main(sys.argv[1])
