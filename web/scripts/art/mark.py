"""Product mark: a teal tile with a 'T' whose stem is a runway and whose bar is a
flight arc ending at a gold destination dot. Writes the mark, the logo and app icons."""
import math
import os
import subprocess
import sys

SS = 4  # supersampling factor


def arc_polygon(p0, c, p2, width, steps=64):
    """Outline of a thick quadratic curve (without caps)."""
    left, right = [], []
    for i in range(steps + 1):
        t = i / steps
        x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * c[0] + t * t * p2[0]
        y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * c[1] + t * t * p2[1]
        dx = 2 * (1 - t) * (c[0] - p0[0]) + 2 * t * (p2[0] - c[0])
        dy = 2 * (1 - t) * (c[1] - p0[1]) + 2 * t * (p2[1] - c[1])
        n = math.hypot(dx, dy)
        nx, ny = -dy / n * width / 2, dx / n * width / 2
        left.append((x + nx, y + ny))
        right.append((x - nx, y - ny))
    return left + right[::-1]


def glyph_mvg(k, ox, oy, dashes=True):
    """MVG strings (white glyph, knock-outs, gold dot) in a 256-unit design space
    scaled by k and offset. Knock-outs let the tile gradient show through."""
    def P(x, y):
        return '%.2f,%.2f' % (ox + x * k, oy + y * k)

    def circle(cx, cy, r):
        return 'circle %s %s' % (P(cx, cy), P(cx + r, cy))

    p0, c, p2 = (64, 102), (128, 54), (192, 102)
    w = 28
    glyph = ['fill white']
    glyph.append('polygon ' + ' '.join(P(x, y) for x, y in arc_polygon(p0, c, p2, w)))
    glyph.append(circle(p0[0], p0[1], w / 2))
    # runway stem, narrow at the far end
    glyph.append('polygon ' + ' '.join(P(x, y) for x, y in [(113.5, 80), (142.5, 80), (160, 204), (96, 204)]))
    knock = ['fill white', circle(p2[0], p2[1], 21)]
    if dashes:
        for y0, y1, w0, w1 in [(112, 126, 3.0, 3.6), (142, 160, 3.8, 4.6), (176, 198, 4.8, 5.8)]:
            knock.append('polygon ' + ' '.join(P(x, y) for x, y in [
                (128 - w0, y0), (128 + w0, y0), (128 + w1, y1), (128 - w1, y1)]))
    dot = ['fill #E0A43A', circle(p2[0], p2[1], 15)]
    return '\n'.join(glyph), '\n'.join(knock), '\n'.join(dot)


def render(path, size, tile_from, tile_to, radius, dashes=True, bg=None):
    """tile_from/tile_to: tile corners in 256-unit space (the glyph keeps its
    proportion to the tile)."""
    S = size * SS
    k = S / 256.0
    t0 = tile_from * k
    t1 = tile_to * k
    # glyph space: map the 224-unit reference tile (16..240) onto the actual tile
    gk = (t1 - t0) / 224.0
    gox = t0 - 16 * gk
    glyph, knock, dot = glyph_mvg(gk, gox, gox, dashes)
    blank = ['-size', '%dx%d' % (S, S), 'xc:none']
    cmd = ['convert', '-size', '%dx%d' % (S, S), '-define', 'gradient:direction=SouthEast',
           'gradient:#33AF98-#1A7B6A',
           '(', '-size', '%dx%d' % (S, S), 'xc:black', '-fill', 'white', '-draw',
           'roundrectangle %.1f,%.1f %.1f,%.1f %.1f,%.1f' % (t0, t0, t1 - 1, t1 - 1, radius * k, radius * k),
           ')', '-alpha', 'off', '-compose', 'CopyOpacity', '-composite',
           # soft top highlight for a little depth
           '(', '-size', '%dx%d' % (S, S), 'gradient:#FFFFFF22-#FFFFFF00', ')',
           '-compose', 'atop', '-composite',
           '(', *blank, '-draw', glyph, '(', *blank, '-draw', knock, ')',
           '-compose', 'DstOut', '-composite', '-draw', dot, ')',
           '-compose', 'over', '-composite',
           '-filter', 'Lanczos', '-resize', '%dx%d' % (size, size)]
    if bg:
        cmd += ['-background', bg, '-flatten']
    # an exact 256-colour palette (with per-entry alpha) keeps the files small
    cmd += ['-depth', '8', '-dither', 'None', '-colors', '256', '-strip', '-define', 'png:compression-level=9', path]
    subprocess.run(cmd, check=True)


def main(root):
    pub = os.path.join(root, 'web', 'public')
    icons = os.path.join(root, 'config', 'icons')
    os.makedirs(icons, exist_ok=True)
    render(os.path.join(pub, 'mark.png'), 256, 12, 244, 58)
    render(os.path.join(pub, 'logo.png'), 92, 3, 253, 62)
    # app icons: the same drawing, tile filling the canvas
    tmp = os.path.join(icons, '.ico-tmp')
    os.makedirs(tmp, exist_ok=True)
    for name, size in [('32x32.png', 32), ('128x128.png', 128), ('128x128@2x.png', 256)]:
        render(os.path.join(icons, name), size, 4 if size > 32 else 1, 252 if size > 32 else 255,
               56, dashes=size >= 64)
    parts = []
    for size in (16, 24, 32, 48, 64, 256):
        p = os.path.join(tmp, '%d.png' % size)
        pad = 1 if size <= 32 else 4
        render(p, size, pad, 256 - pad, 56, dashes=size >= 48)
        parts.append(p)
    subprocess.run(['convert'] + parts + [os.path.join(icons, 'icon.ico')], check=True)
    for p in parts:
        os.remove(p)
    os.rmdir(tmp)


if __name__ == '__main__':
    main(sys.argv[1])
