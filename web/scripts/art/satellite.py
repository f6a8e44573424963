"""Satellite-like ocean and coast textures for the flight story cards."""
import math
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, ramp_lut, rgb_buffer, sample, smooth, write_jpeg

W, H = 1400, 540

OCEAN = [(0.00, hexrgb('#071E38')), (0.30, hexrgb('#0B2C50')), (0.40, hexrgb('#0F3C63')),
         (0.445, hexrgb('#17607F')), (0.472, hexrgb('#23808F')), (0.49, hexrgb('#3FA6A6')),
         (0.50, hexrgb('#6CC2B4'))]


def render(out, seed, bias, land_stops, cloudiness, quality, weight=1.0):
    rnd = random.Random(seed)
    P = 80
    BW, BH = W + 2 * P, H + 2 * P
    base = fbm(BW, BH, 420, 7, seed, gain=0.5)
    wx = fbm(W, H, 300, 2, seed + 1)
    wy = fbm(W, H, 300, 2, seed + 2)
    fine = fbm(W, H, 10, 3, seed + 3)
    cloud = fbm(W, H, 160, 6, seed + 4, gain=0.55, stretch=(1.6, 0.8))
    cwx = fbm(W, H, 90, 2, seed + 5)
    ocean_lut = ramp_lut(OCEAN)
    land_lut = ramp_lut(land_stops)
    hgt = [0.0] * (W * H)
    for y in range(H):
        for x in range(W):
            i = y * W + x
            ox, oy = (wx[i] - 0.5) * 150, (wy[i] - 0.5) * 150
            v = sample(base, BW, BH, P + x + ox, P + y + oy)
            hgt[i] = v * weight + bias((x + ox * 1.5) / W, (y + oy * 1.5) / H)
    buf = rgb_buffer(W, H)
    for y in range(H):
        for x in range(W):
            i = y * W + x
            h = hgt[i]
            f = fine[i]
            if h < 0.5:
                c = ocean_lut[int(clamp(h) * 1023)]
                # reef flats: patchy turquoise close to the shore
                if h > 0.46:
                    c = mix(c, (120, 206, 190), smooth(0.55, 0.8, f) * smooth(0.46, 0.49, h) * 0.5)
                # faint swell texture on open water
                c = mix(c, (30, 80, 120), (f - 0.5) * 0.25 * (1 - smooth(0.44, 0.5, h)))
            else:
                t = clamp((h - 0.5) / 0.35)
                c = land_lut[int(t * 1023)]
                # relief shading from the height gradient (light from the north-west)
                xl = hgt[i - 1] if x > 0 else h
                yu = hgt[i - W] if y > 0 else h
                shade = ((h - xl) + (h - yu)) * 60 + (f - 0.5) * 0.5
                c = mix(c, (0, 0, 0), clamp(-shade * 0.6, 0, 0.4)) if shade < 0 else mix(c, (255, 240, 220), clamp(shade * 0.3, 0, 0.25))
                # a thin beach line
                c = mix(c, (214, 196, 156), smooth(0.508, 0.5, h) * 0.6)
            # clouds and their shadows (shadow offset toward the south-east)
            ci = cloud[i]
            j = i - 14 * W - 18
            cs = cloud[j] if j >= 0 else ci
            cov = smooth(1 - cloudiness, 1 - cloudiness + 0.22, cs)
            c = mix(c, (5, 15, 25), cov * 0.35)
            ca = smooth(1 - cloudiness, 1 - cloudiness + 0.32, sample(cloud, W, H, min(W - 1.001, max(0, x + (cwx[i] - 0.5) * 40)), y))
            if ca > 0:
                c = mix(c, (240, 244, 247), ca * (0.55 + 0.3 * f))
            g = (rnd.random() - 0.5) * 4
            k = i * 3
            for q in range(3):
                vv = c[q] + g
                buf[k + q] = 0 if vv < 0 else 255 if vv > 255 else int(vv)
    write_jpeg(W, H, buf, out, quality=quality)


def main(which, out):
    if which == 'colombo-sydney':
        # an arid continental coast along the right side
        land = [(0.0, hexrgb('#CDB78A')), (0.08, hexrgb('#B98F5E')), (0.3, hexrgb('#9C6842')),
                (0.55, hexrgb('#85553A')), (0.8, hexrgb('#6E6444')), (1.0, hexrgb('#5A5A3C'))]
        render(out, 21, lambda u, v: -0.32 + 0.55 * smooth(0.35, 1.0, u) + 0.05 * v, land, 0.26, 88)
    else:
        # volcanic islands ringed by reefs in open ocean
        land = [(0.0, hexrgb('#D8CFA6')), (0.06, hexrgb('#6F8A45')), (0.3, hexrgb('#3F6B36')),
                (0.6, hexrgb('#2F4F2C')), (0.85, hexrgb('#5A4A3A')), (1.0, hexrgb('#6E6458'))]

        def bias(u, v):
            b = -0.16
            for cx, cy, r in ((0.22, 0.62, 0.17), (0.47, 0.40, 0.12), (0.66, 0.66, 0.2), (0.86, 0.32, 0.11)):
                d = math.hypot((u - cx) * W / H, v - cy)
                b += 0.34 * math.exp(-(d / r) ** 2)
            return b
        render(out, 42, bias, land, 0.30, 88, weight=0.8)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
