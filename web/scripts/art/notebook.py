"""An open notebook and a pencil on a wooden desk, in soft window light."""
import math
import random
import sys

from artlib import clamp, fbm, hexrgb, mix, rbox, rgb_buffer, smooth, write_jpeg

W = H = 640


def main(out):
    rnd = random.Random(8)
    grain = fbm(W, H, 28, 5, 61, stretch=(10, 0.2))
    fine = fbm(W, H, 4, 2, 62)
    ang = math.radians(-7)
    ca, sa = math.cos(ang), math.sin(ang)
    ncx, ncy = 320.0, 318.0
    pw, ph = 232.0, 168.0  # half extents of the open pages
    # pencil: centre, angle, half length, half width
    pcx, pcy, pang, pl, pwd = 470.0, 548.0, math.radians(-18), 150.0, 7.0
    pc, ps = math.cos(pang), math.sin(pang)
    # handwriting rows on the left page, checklist on the right
    rows = []
    for r in range(12):
        words = []
        u = -pw + 28
        end = -22 - rnd.uniform(0, 70)
        while u < end:
            wl = rnd.uniform(14, 46)
            words.append((u, min(end, u + wl), rnd.uniform(0, 6.28)))
            u += wl + rnd.uniform(6, 10)
        rows.append(words)
    paper, cover = hexrgb('#F5F0E4'), hexrgb('#1F6B5E')
    wood_a, wood_b = hexrgb('#9C6B45'), hexrgb('#7A4F32')
    ink = hexrgb('#2B3A44')
    teal = hexrgb('#1F8A78')
    buf = rgb_buffer(W, H)
    for y in range(H):
        for x in range(W):
            i = y * W + x
            g = grain[i]
            c = mix(wood_a, wood_b, smooth(0.3, 0.75, g))
            c = mix(c, (70, 44, 28), smooth(0.78, 0.9, g) * 0.4)
            # notebook space
            dx, dy = x - ncx, y - ncy
            u = dx * ca + dy * sa
            v = -dx * sa + dy * ca
            # soft shadow of notebook and pencil
            sh = smooth(34.0, -6.0, rbox(u - 9, v - 14, pw + 8, ph + 8, 10.0)) * 0.45
            qx, qy = x - pcx - 5, y - pcy - 8
            pu, pv = qx * pc + qy * ps, -qx * ps + qy * pc
            sh = max(sh, smooth(14.0, -2.0, rbox(pu, pv, pl, pwd, pwd)) * 0.35)
            c = mix(c, (40, 26, 18), sh)
            dc = rbox(u, v, pw + 7, ph + 7, 8.0)
            if dc < 1.0:
                cc = mix(cover, (16, 80, 70), smooth(-8, 0, dc))
                c = mix(cc, c, clamp(dc))
            dp = rbox(u, v, pw, ph, 3.0)
            if dp < 1.0:
                # two pages: a soft gutter and curling toward the spine
                au = abs(u)
                pcol = mix(paper, (214, 204, 186), math.exp(-au / 18.0) * 0.55)
                pcol = mix(pcol, (255, 252, 244), smooth(40, 140, au) * smooth(230, 150, au) * 0.25)
                # ruled lines
                lv = (v + ph - 30) % 22.0
                if -ph + 28 < v < ph - 16 and lv < 1.1 and 10 < au < pw - 10:
                    pcol = mix(pcol, (170, 190, 200), 0.55)
                row = int(math.floor((v + ph - 30 + 15) / 22.0)) - 1
                if u < 0 and 0 <= row < len(rows) and v > -ph + 28:
                    base_v = -ph + 30 + (row + 1) * 22.0 - 5
                    for a, b, ph0 in rows[row]:
                        if a <= u <= b:
                            wv = base_v + math.sin(u * 0.32 + ph0) * 1.3 + math.sin(u * 0.9 + ph0) * 0.6
                            dd = abs(v - wv)
                            if dd < 1.4:
                                pcol = mix(pcol, ink, smooth(1.4, 0.4, dd) * 0.6)
                if u > 0 and 0 <= row < 9 and v > -ph + 28:
                    bu, bv = u - 30, v - (-ph + 30 + (row + 1) * 22.0 - 8)
                    box = max(abs(bu), abs(bv))
                    if 5.2 < box < 7.0:
                        pcol = mix(pcol, teal, 0.85)
                    done = row in (0, 1, 3, 4)
                    if done and box < 5.2:
                        pcol = mix(pcol, teal, 0.75)
                    lw = 150 - (row * 37 % 60)
                    if 44 < u < 44 + lw:
                        wv = bv + math.sin(u * 0.3 + row) * 1.1
                        if abs(wv) < 1.2:
                            pcol = mix(pcol, ink if not done else (150, 158, 162), 0.6)
                        if done and abs(bv) < 0.9:
                            pcol = mix(pcol, (120, 128, 134), 0.7)
                pcol = mix(pcol, (200, 190, 172), smooth(-3, 0, dp) * 0.6)
                c = mix(pcol, c, clamp(dp))
            # pencil on top
            qx, qy = x - pcx, y - pcy
            pu, pv = qx * pc + qy * ps, -qx * ps + qy * pc
            if -pl - 30 < pu < pl + 2 and abs(pv) < pwd + 1:
                if pu > -pl + 28:
                    body = mix((232, 176, 72), (178, 120, 36), smooth(-pwd, pwd, pv))
                    body = mix(body, (250, 214, 130), math.exp(-((pv + 2.5) / 1.6) ** 2) * 0.5)
                    if pu > pl - 22:
                        body = mix((190, 194, 198), (120, 124, 130), smooth(-pwd, pwd, pv))
                    a = clamp(pwd - abs(pv) + 0.5)
                    c = mix(c, body, a)
                else:
                    # sharpened tip
                    t = (pu - (-pl - 30)) / 58.0
                    half = pwd * t
                    if abs(pv) < half + 0.5:
                        tip = mix((230, 196, 150), (196, 160, 116), smooth(-half, half, pv))
                        if t < 0.32:
                            tip = (58, 60, 66)
                        c = mix(c, tip, clamp(half - abs(pv) + 0.5))
            # light from the upper left and a gentle vignette
            lgt = 1.08 - 0.30 * smooth(0.0, 1.1, (x * 0.6 + y) / (W * 1.6)) - 0.25 * smooth(0.4, 0.95, math.hypot(x / W - 0.5, y / H - 0.5) * 1.4)
            n = (fine[i] - 0.5) * 6
            j = i * 3
            for k in range(3):
                vv = c[k] * lgt + n
                buf[j + k] = 0 if vv < 0 else 255 if vv > 255 else int(vv)
    write_jpeg(W, H, buf, out, quality=76, pre=['-blur', '0x0.8'])


if __name__ == '__main__':
    main(sys.argv[1])
