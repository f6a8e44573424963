"""Gold trophy cup with metallic shading, transparent background."""
import os
import subprocess
import sys
import tempfile

W, H = 160, 154
SS = 4


def im(*args, data=None):
    subprocess.run(['convert'] + [str(a) for a in args], input=data, check=True)


def sc(path):
    """Scale a path/coords written in 160x154 units."""
    out = []
    for tok in path.split():
        if ',' in tok:
            x, y = tok.split(',')
            out.append('%.1f,%.1f' % (float(x) * SS, float(y) * SS))
        else:
            out.append(tok)
    return ' '.join(out)


# metallic profile across a part (0 = left edge, 1 = right edge)
STOPS = [(0.00, (120, 74, 14)), (0.10, (176, 118, 30)), (0.30, (246, 214, 128)),
         (0.40, (240, 196, 98)), (0.58, (224, 164, 58)), (0.80, (168, 108, 24)),
         (0.90, (206, 150, 52)), (1.00, (128, 80, 16))]


def profile_row(width):
    row = bytearray()
    for i in range(width):
        t = (i + 0.5) / width
        for (p0, c0), (p1, c1) in zip(STOPS, STOPS[1:]):
            if p0 <= t <= p1:
                u = (t - p0) / (p1 - p0)
                row += bytes(int(c0[k] + (c1[k] - c0[k]) * u) for k in range(3))
                break
    return b'P6 %d 1 255\n' % width + bytes(row)


PARTS = [
    # name, x0, x1 (extent for the shading profile), MVG (in design units)
    ('handles', 14, 146,
     "path 'M 42,22 C 8,18 8,62 52,70 L 53,62 C 24,54 22,30 42,30 Z' "
     "path 'M 118,22 C 152,18 152,62 108,70 L 107,62 C 136,54 138,30 118,30 Z'"),
    ('bowl', 38, 122, "path 'M 37,15 L 123,15 C 123,62 104,80 89,84 L 71,84 C 56,80 37,62 37,15 Z'"),
    ('stem', 72, 88, "path 'M 73,83 L 87,83 C 85,92 84,98 86,104 L 74,104 C 76,98 75,92 73,83 Z'"),
    ('collar', 60, 100, "roundrectangle 60,103 100,111 2,2"),
    ('base', 48, 112, "path 'M 52,111 L 108,111 L 112,140 L 48,140 Z'"),
    ('foot', 44, 116, "roundrectangle 44,139 116,146 2,2"),
]


def main(out):
    d = tempfile.mkdtemp()
    f = lambda n: os.path.join(d, n)
    S = (W * SS, H * SS)
    size = '%dx%d' % S
    layers = []
    for name, x0, x1, mvg in PARTS:
        wpx = (x1 - x0) * SS
        im('ppm:-', '-scale', '%dx%d!' % (wpx, S[1]), '-background', 'none', '-gravity', 'northwest',
           '-extent', '%dx%d-%d+0' % (S[0], S[1], x0 * SS), f(name + '_g.png'), data=profile_row(wpx))
        im('-size', size, 'xc:black', '-fill', 'white', '-draw', sc(mvg), f(name + '_m.png'))
        im(f(name + '_g.png'), f(name + '_m.png'), '-alpha', 'off', '-compose', 'CopyOpacity',
           '-composite', f(name + '.png'))
        layers.append(f(name + '.png'))
    # bowl: deepen toward the bottom, then add the inside of the cup and a star
    im(f('bowl.png'), '(', '-size', size, 'gradient:#FFFFFF-#D2A56A', ')', '-compose', 'multiply',
       '-composite', f('bowl_m.png'), '-alpha', 'off', '-compose', 'CopyOpacity', '-composite', f('bowl.png'))
    rim = ("fill #7A4C10 ellipse %s %s 0,360 " % (sc('80,15'), sc('43,5.5')) +
           "fill #5E3A0C ellipse %s %s 0,360" % (sc('80,16.2'), sc('39,3.8')))
    star = []
    import math
    cx, cy, r1, r2 = 80, 44, 13, 5.6
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = r1 if i % 2 == 0 else r2
        star.append('%.1f,%.1f' % ((cx + r * math.cos(a)) * SS, (cy + r * math.sin(a)) * SS))
    star_mvg = 'fill #FFF1C4 fill-opacity 0.85 polygon ' + ' '.join(star)
    star_shadow = 'fill #7A4C10 fill-opacity 0.45 polygon ' + ' '.join(
        '%.1f,%.1f' % (float(p.split(',')[0]) + 1.2 * SS, float(p.split(',')[1]) + 1.2 * SS) for p in star)
    plate = "fill #8E5C14 fill-opacity 0.55 roundrectangle %s %s 3,3" % (sc('64,118'), sc('96,132'))
    shadow = "fill #1D2321 fill-opacity 0.18 ellipse %s %s 0,360" % (sc('80,147'), sc('42,4'))
    im('-size', size, 'xc:none', '-draw', shadow, '-blur', '0x%d' % (2 * SS), *layers[:1],
       '-compose', 'over', '-composite', *[x for l in layers[1:] for x in (l, '-composite')],
       '-draw', rim, '-draw', star_shadow, '-draw', star_mvg, '-draw', plate,
       '-filter', 'Lanczos', '-resize', '%dx%d!' % (W, H), '-depth', '8', '-strip',
       '-define', 'png:compression-level=9', 'PNG32:' + out)
    for n in os.listdir(d):
        os.remove(os.path.join(d, n))
    os.rmdir(d)


if __name__ == '__main__':
    main(sys.argv[1])
