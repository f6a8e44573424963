"""Wide calm landscape at sunrise: layered misty hills, warm sky, soft sun."""
import math
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, noise1d, rgb_buffer, smooth, write_jpeg

W, H = 2000, 667


def main(out):
    rnd = random.Random(11)
    sun = (W * 0.66, H * 0.40)
    sky_top, sky_mid, sky_low = hexrgb('#9DBBC0'), hexrgb('#E6E2D2'), hexrgb('#F6CF98')
    haze = hexrgb('#F1DFC2')
    sun_col = hexrgb('#FFF4DA')
    # hill layers: (base y, amplitude, feature size, octaves, colour, mist strength, mist depth)
    specs = [
        (0.52, 0.05, 420, 5, '#B7C6BC', 0.55, 60),
        (0.58, 0.06, 360, 5, '#9BB3A8', 0.55, 70),
        (0.65, 0.07, 320, 6, '#7B9C90', 0.50, 80),
        (0.73, 0.07, 300, 7, '#5A8073', 0.45, 90),
        (0.82, 0.08, 260, 8, '#3A5F55', 0.40, 110),
        (0.92, 0.07, 240, 9, '#1F3C36', 0.30, 140),
    ]
    layers = []
    for i, (by, amp, cell, octs, col, mist, md) in enumerate(specs):
        n = noise1d(W, cell, octs, 100 + i, gain=0.47)
        # gentle rolling shapes: soften peaks, keep small tree-line bumps on near layers
        ridge = [H * by - H * amp * (v * 1.3) for v in n]
        # a smoothed copy drives the mist so it does not streak under small bumps
        k = 40
        pre = [0.0]
        for v in ridge:
            pre.append(pre[-1] + v)
        soft = [(pre[min(W, x + k)] - pre[max(0, x - k)]) / (min(W, x + k) - max(0, x - k)) for x in range(W)]
        soft = [min(a, b + 8) for a, b in zip(soft, ridge)]
        layers.append((ridge, hexrgb(col), mist, md, soft))
    tex = fbm(W, H, 6, 3, 7)
    big = fbm(W, H, 160, 4, 8, stretch=(4.0, 0.6))
    buf = rgb_buffer(W, H)
    nl = len(layers)
    for y in range(H):
        ty = y / H
        if ty < 0.5:
            base_sky = mix(sky_top, sky_mid, smooth(0.0, 0.5, ty))
        else:
            base_sky = mix(sky_mid, sky_low, smooth(0.5, 0.62, ty))
        row = y * W
        for x in range(W):
            dx = (x - sun[0]) / W
            dy = (y - sun[1]) / W
            d = math.sqrt(dx * dx + dy * dy * 2.5)
            dpx = math.sqrt(dx * dx + dy * dy) * W
            glow = math.exp(-d * 5.0) * 0.8 + math.exp(-d * 28) * 0.7
            c = mix(base_sky, sun_col, clamp(glow))
            c = mix(c, (247, 200, 140), clamp(math.exp(-d * 3.2) * 0.35 * smooth(0.2, 0.55, ty)))
            disc = smooth(30.0, 24.0, dpx)
            if disc > 0:
                c = mix(c, (255, 250, 238), disc)
            # soft high clouds bands
            cl = big[row + x]
            if ty < 0.48:
                band = smooth(0.5, 0.85, cl) * 0.35 * smooth(0.0, 0.12, ty) * smooth(0.48, 0.25, ty)
                c = mix(c, (252, 240, 222), band)
            for i in range(nl):
                ridge, col, mist, md, soft = layers[i]
                a = y - ridge[x] + 0.5
                if a <= 0:
                    continue
                a = 1.0 if a > 1 else a
                depth = y - ridge[x]
                lc = col
                # sunlit rim on the ridge, stronger near the sun
                rim = math.exp(-depth / 6.0) * 0.35 * math.exp(-abs(dx) * 3.0) * (1 - i / nl)
                lc = mix(lc, (250, 226, 180), rim)
                # valley mist: fades toward the haze colour below the ridge
                m = mist * smooth(0, md, y - soft[x]) * (1 - 0.3 * tex[row + x])
                lc = mix(lc, mix(haze, sun_col, clamp(glow)), m)
                # light from the sun scatters in the far layers
                lc = mix(lc, sun_col, clamp(glow * 0.5 * (1 - i / nl)))
                t = 1 + (tex[row + x] - 0.5) * 0.06 * (i + 1) / nl
                lc = (lc[0] * t, lc[1] * t, lc[2] * t)
                c = mix(c, lc, a)
            g = (rnd.random() - 0.5) * 3.0
            j = (row + x) * 3
            r, gg, b = c[0] + g, c[1] + g, c[2] + g
            buf[j] = 0 if r < 0 else 255 if r > 255 else int(r)
            buf[j + 1] = 0 if gg < 0 else 255 if gg > 255 else int(gg)
            buf[j + 2] = 0 if b < 0 else 255 if b > 255 else int(b)
    write_jpeg(W, H, buf, out, quality=84, pre=['-blur', '0x0.5'])


if __name__ == '__main__':
    main(sys.argv[1])
