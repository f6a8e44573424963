"""Mountains over a still lake on a warm evening."""
import math
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, noise1d, rgb_buffer, smooth, write_jpeg

W, H = 1774, 887
WL = int(H * 0.64)  # water line


def mountain_layer(seed, count, base, hmin, hmax, detail):
    """Peaks as noisy triangles; returns ridge heights, owner peak per column, peaks."""
    rnd = random.Random(seed)
    peaks = []
    x = rnd.uniform(-150, 50)
    while x < W + 200:
        h = rnd.uniform(hmin, hmax)
        peaks.append((x, base - h, rnd.uniform(0.45, 0.8), rnd.uniform(0.5, 0.95), rnd.uniform(-0.25, 0.25)))
        x += rnd.uniform(W / count * 0.6, W / count * 1.4)
    n = noise1d(W, 60, 5, seed + 1, gain=0.55)
    ridge, owner = [], []
    for x in range(W):
        best, bi = 1e9, 0
        for i, (px, py, sl, sr, lean) in enumerate(peaks):
            y = py + (px - x) * sl if x < px else py + (x - px) * sr
            if y < best:
                best, bi = y, i
        ridge.append(min(base, best + n[x] * detail))
        owner.append(bi)
    return ridge, owner, peaks


def main(out):
    rnd = random.Random(5)
    sun = (W * 0.24, WL - H * 0.10)
    top, mid, low = hexrgb('#41507A'), hexrgb('#B98394'), hexrgb('#F2B877')
    glow_col = hexrgb('#FFE0A6')
    specs = [  # seed, peaks, base, hmin, hmax, detail, lit, shadow, haze
        (31, 5, WL - 40, 170, 290, 14, '#D7A894', '#A48BA6', 0.50),
        (32, 4, WL - 20, 120, 230, 18, '#C98E78', '#6A5D7E', 0.20),
        (33, 6, WL - 8, 50, 120, 12, '#9A6E66', '#3F3C58', 0.08),
    ]
    layers = []
    for seed, cnt, base, hmin, hmax, det, lit, shd, hz in specs:
        ridge, owner, peaks = mountain_layer(seed, cnt, base, hmin, hmax, det)
        layers.append((ridge, owner, peaks, hexrgb(lit), hexrgb(shd), hz))
    wig = noise1d(H, 30, 4, 91)
    trees = noise1d(W, 120, 4, 77)
    shore = [WL - 5.0 - 4 * (trees[x] * 0.5 + 0.5) for x in range(W)]
    trnd = random.Random(78)
    tx = 0.0
    while tx < W:
        dens = trees[int(tx)] * 0.5 + 0.5
        th = trnd.uniform(5, 12) + 22 * dens * trnd.random()
        half = th * trnd.uniform(0.22, 0.32)
        for x in range(max(0, int(tx - half)), min(W, int(tx + half) + 1)):
            y = WL - 5 - th + abs(x - tx) / half * th
            if y < shore[x]:
                shore[x] = y
        tx += trnd.uniform(2.0, 9.0) * (1.4 - dens)
    tex = fbm(W, H, 24, 4, 9)
    cloud = fbm(W, H, 180, 5, 10, stretch=(6.0, 0.4))
    img = [None] * (WL * W)
    for y in range(WL):
        ty = y / WL
        sky = mix(top, mid, smooth(0.0, 0.62, ty)) if ty < 0.62 else mix(mid, low, smooth(0.62, 0.95, ty))
        row = y * W
        for x in range(W):
            dx = (x - sun[0]) / W
            dy = (y - sun[1]) / W
            d = math.sqrt(dx * dx + dy * dy * 3)
            glow = math.exp(-d * 4.0) * 0.8
            c = mix(sky, glow_col, glow)
            cv = cloud[row + x]
            band = smooth(0.62, 0.8, cv) * smooth(0.15, 0.3, ty) * smooth(0.6, 0.4, ty)
            if band > 0:
                cc = mix((226, 150, 140), (255, 210, 170), clamp(glow * 1.5))
                c = mix(c, cc, band * 0.4)
            for ridge, owner, peaks, lit, shd, hz in layers:
                a = y - ridge[x] + 0.5
                if a <= 0:
                    continue
                a = 1.0 if a > 1 else a
                px, py, sl, sr, lean = peaks[owner[x]]
                crest = px + (y - py) * lean + wig[y] * 10 + (tex[row + x] - 0.5) * 60
                t = tex[row + x]
                if x < crest:
                    lc = mix(lit, shd, 0.15 + 0.35 * smooth(0.3, 0.8, t))
                else:
                    lc = mix(shd, lit, 0.12 * smooth(0.4, 0.9, t))
                depth = y - ridge[x]
                lc = mix(lc, (255, 214, 160), math.exp(-depth / 4.0) * 0.4 * (1 if x < crest else 0.3))
                # haze thickens toward the foot of each range
                lc = mix(lc, mix(mix(low, mid, 0.55), glow_col, glow * 0.5), clamp(hz + 0.45 * smooth(0, WL - py, depth) * (0.4 + hz)))
                c = mix(c, lc, a)
            a = y - shore[x] + 0.5
            if a > 0:
                c = mix(c, (34, 38, 50), 1.0 if a > 1 else a)
            img[row + x] = c
    ripple = fbm(W, H, 60, 4, 12, stretch=(8.0, 0.25))
    buf = rgb_buffer(W, H)
    for y in range(H):
        row = y * W
        for x in range(W):
            if y < WL:
                c = img[row + x]
            else:
                dd = y - WL
                t = smooth(0, H - WL, dd)
                amp = 2 + 28 * t
                ox = (ripple[row + x] - 0.5) * amp * 2
                oy = (ripple[row + (x + 37) % W] - 0.5) * amp * 0.3
                sy = max(0, min(WL - 1, int(WL - 1 - dd + oy)))
                sx = int(x + ox) % W
                c = img[sy * W + sx]
                c = mix(c, (34, 44, 66), 0.18 + 0.5 * t)
                hl = smooth(0.62, 0.72, ripple[row + x])
                c = mix(c, (250, 206, 150), hl * 0.18 * (1 - t) * (0.5 + glow_col[0] / 510))
            g = (rnd.random() - 0.5) * 3.0
            j = (row + x) * 3
            for k in range(3):
                v = c[k] + g
                buf[j + k] = 0 if v < 0 else 255 if v > 255 else int(v)
    write_jpeg(W, H, buf, out, quality=80, pre=['-blur', '0x0.6'])


if __name__ == '__main__':
    main(sys.argv[1])
