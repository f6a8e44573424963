"""Top-down airliner silhouette pointing north, light grey with soft shading."""
import math
import os
import subprocess
import sys
import tempfile

SZ = 512
SS = 4
S = SZ * SS
C = SZ / 2


def P(pts):
    return ' '.join('%.1f,%.1f' % (x * SS, y * SS) for x, y in pts)


def mirror(pts):
    """Points given for the right half; returns the polygon for both halves."""
    right = list(pts)
    left = [(2 * C - x, y) for x, y in reversed(pts)]
    return right + left


def sym(pts):
    """A right-side polygon and its mirror image as two polygons."""
    return [pts, [(2 * C - x, y) for x, y in pts]]


def fuselage():
    # outline of the right half from nose to tail, mirrored
    half = []
    nose_y, body_y, tail_y = 36, 112, 470
    r = 22.0
    for i in range(0, 21):
        t = i / 20.0
        # rounded ogive nose
        y = nose_y + (body_y - nose_y) * t
        x = C + r * math.sin(t * math.pi / 2) ** 0.55
        half.append((x, y))
    half.append((C + r, 330))
    for i in range(1, 13):
        t = i / 12.0
        y = 330 + (tail_y - 330) * t
        x = C + r - (r - 4.5) * (t ** 1.6)
        half.append((x, y))
    half.append((C + 2.5, tail_y + 3))
    return [half + [(2 * C - x, y) for x, y in reversed(half)]]


def wings():
    w = [(C + 18, 208), (C + 70, 240), (C + 226, 316), (C + 232, 318), (C + 232, 332),
         (C + 222, 336), (C + 96, 300), (C + 60, 297), (C + 18, 296)]
    return sym(w)


def stabilizers():
    s = [(C + 10, 400), (C + 40, 420), (C + 98, 448), (C + 98, 462), (C + 40, 458), (C + 10, 452)]
    return sym(s)


ENG_X, ENG_TOP, ENG_HALF, ENG_LEN = C + 80, 212, 12.5, 62


def engines():
    cx, top, half, length = ENG_X, ENG_TOP, ENG_HALF, ENG_LEN
    pts = [(cx - half, top + 7), (cx - half + 2.5, top + 1), (cx, top), (cx + half - 2.5, top + 1),
           (cx + half, top + 7), (cx + half - 1.5, top + length), (cx - half + 1.5, top + length)]
    return sym(pts)


def intakes():
    out = []
    for x in (ENG_X, 2 * C - ENG_X):
        out.append('ellipse %.1f,%.1f %.1f,%.1f 0,360' % (x * SS, (ENG_TOP + 3.5) * SS,
                                                         (ENG_HALF - 2.5) * SS, 2.8 * SS))
    return out


def polys(plist, fill):
    return 'fill %s\n' % fill + '\n'.join('polygon ' + P(p) for p in plist)


def im(*args):
    subprocess.run(['convert'] + [str(a) for a in args], check=True)


def main(out):
    d = tempfile.mkdtemp()
    f = lambda n: os.path.join(d, n)
    blank = ['-size', '%dx%d' % (S, S), 'xc:black']
    im(*blank, '-draw', polys(fuselage(), 'white'), f('fus.png'))
    im(*blank, '-draw', polys(wings() + stabilizers(), 'white'), f('wing.png'))
    im(*blank, '-draw', polys(engines(), 'white'), f('eng.png'))
    im(f('fus.png'), f('wing.png'), f('eng.png'), '-background', 'black', '-compose', 'lighten', '-flatten', f('all.png'))

    # cylindrical shading profile for the fuselage (light from the upper left)
    prof = []
    n = 44 * SS
    for i in range(n):
        u = (i + 0.5) / n * 2 - 1
        nz = math.sqrt(max(0.0, 1 - u * u))
        lit = 0.70 + 0.26 * max(0.0, (nz * 0.85 - u * 0.5)) + 0.06 * nz ** 20
        prof.append(max(0, min(255, int(255 * lit))))
    row = b'P5 %d 1 255\n' % n + bytes(prof)
    subprocess.run(['convert', 'pgm:-', '-scale', '%dx%d!' % (n, S), '-background', 'black',
                    '-gravity', 'center', '-extent', '%dx%d' % (S, S), f('cyl.png')], input=row, check=True)

    # wings: soft radial falloff toward the tips, slightly warmer root
    im('-size', '%dx%d' % (S, S), 'radial-gradient:#F1F3F5-#CDD3D9', f('wgrad.png'))
    im(f('wgrad.png'), f('wing.png'), '-alpha', 'off', '-compose', 'CopyOpacity', '-composite', f('wingc.png'))
    # engines
    im('-size', '%dx%d' % (S, S), 'xc:#C9D0D7', f('eng.png'), '-alpha', 'off', '-compose', 'CopyOpacity',
       '-composite', '-draw', 'fill #56606B\n' + '\n'.join(intakes()), f('engc.png'))
    # fuselage
    im(f('cyl.png'), '(', '-size', '%dx%d' % (S, S), 'xc:#FBFCFD', ')', '-compose', 'multiply', '-composite',
       f('fus.png'), '-alpha', 'off', '-compose', 'CopyOpacity', '-composite', f('fusc.png'))

    # details: flap and aileron lines, cockpit windows, tail fin
    detail = ['stroke #AEB7C0', 'stroke-width %d' % (SS * 1.1), 'fill none']
    for sx in (1, -1):
        X = lambda x: C + sx * x
        detail.append('line %.1f,%.1f %.1f,%.1f' % (X(24) * SS, 286 * SS, X(94) * SS, 290 * SS))
        detail.append('line %.1f,%.1f %.1f,%.1f' % (X(100) * SS, 291 * SS, X(196) * SS, 322 * SS))
        detail.append('line %.1f,%.1f %.1f,%.1f' % (X(14) * SS, 444 * SS, X(88) * SS, 454 * SS))
    cockpit = ['stroke none', 'fill #3A4652',
               'polygon ' + P([(C - 13, 70), (C - 4, 66), (C + 4, 66), (C + 13, 70), (C + 12, 76), (C - 12, 76)])]
    fin = ['fill #D9DEE3', 'stroke #A9B2BB', 'stroke-width %d' % SS,
           'polygon ' + P([(C - 3, 392), (C + 3, 392), (C + 3.5, 472), (C - 3.5, 472)])]

    im(f('engc.png'), f('wingc.png'), '-compose', 'over', '-composite',
       '-draw', '\n'.join(detail), f('fusc.png'), '-compose', 'over', '-composite',
       '-draw', '\n'.join(cockpit + fin), f('body.png'))
    # restrict the detail strokes to the silhouette
    im(f('body.png'), '-alpha', 'extract', f('all.png'), '-compose', 'multiply', '-composite', f('a2.png'))
    im(f('body.png'), '-alpha', 'off', f('a2.png'), '-compose', 'CopyOpacity', '-composite', f('body2.png'))
    # thin darker outline so the plane reads on bright map tiles
    im(f('all.png'), '-morphology', 'EdgeIn', 'Disk:%d' % (SS * 1.2), f('edge.png'))
    im('-size', '%dx%d' % (S, S), 'xc:#7D8893', f('edge.png'), '-alpha', 'off', '-compose', 'CopyOpacity',
       '-composite', '-channel', 'A', '-evaluate', 'multiply', '0.55', '+channel', f('edgec.png'))
    # soft shadow around the aircraft
    im(f('all.png'), '-blur', '0x%d' % (SS * 5), '-evaluate', 'multiply', '0.35', f('shm.png'))
    im('-size', '%dx%d' % (S, S), 'xc:#0F1B2D', f('shm.png'), '-alpha', 'off', '-compose', 'CopyOpacity',
       '-composite', f('shadow.png'))
    im(f('shadow.png'), f('body2.png'), '-compose', 'over', '-composite', f('edgec.png'), '-compose', 'over',
       '-composite', '-filter', 'Lanczos', '-resize', '%dx%d' % (SZ, SZ), '-depth', '8', '-strip',
       '-define', 'png:compression-level=9', 'PNG32:' + out)
    for n in os.listdir(d):
        os.remove(os.path.join(d, n))
    os.rmdir(d)


if __name__ == '__main__':
    main(sys.argv[1])
