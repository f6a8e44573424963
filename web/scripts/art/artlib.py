"""Small helpers shared by the artwork generators (pure Python + ImageMagick)."""
import array
import math
import random
import subprocess
import sys


def run(args, data=None):
    """Run an ImageMagick command and return its stdout."""
    res = subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True)
    return res.stdout


def hexrgb(h):
    h = h.lstrip('#')
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def smooth(e0, e1, x):
    t = (x - e0) / (e1 - e0)
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return t * t * (3 - 2 * t)


def ramp(stops, t):
    """stops: list of (pos, (r,g,b)) sorted by pos."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0)
    return stops[-1][1]


def ramp_lut(stops, n=1024):
    return [ramp(stops, i / (n - 1)) for i in range(n)]


def _read_gray16(raw):
    a = array.array('H')
    a.frombytes(raw)
    if sys.byteorder == 'big':
        a.byteswap()
    return a


def tile_noise(size, cells, seed):
    """Seamlessly tiling smooth noise, size x size, with cells x cells features."""
    rnd = random.Random(seed)
    lat = [rnd.randrange(256) for _ in range(cells * cells)]
    pad = 2
    n = cells + 2 * pad
    wrapped = bytes(lat[((j - pad) % cells) * cells + (i - pad) % cells] for j in range(n) for i in range(n))
    k = size // cells
    pgm = b'P5 %d %d 255\n' % (n, n) + wrapped
    raw = run(['convert', 'pgm:-', '-filter', 'Cubic', '-resize', '%dx%d!' % (n * k, n * k),
               '-crop', '%dx%d+%d+%d' % (size, size, pad * k, pad * k), '+repage',
               '-depth', '16', '-endian', 'LSB', 'gray:-'], pgm)
    return array.array('f', (v / 65535.0 for v in _read_gray16(raw)))


def tile_fbm(size, cells, octaves, seed, gain=0.5):
    total = None
    amp = 1.0
    for o in range(octaves):
        if cells > size // 2:
            break
        n = tile_noise(size, cells, seed * 131 + o)
        total = n if total is None else array.array('f', (t + v * amp for t, v in zip(total, n)))
        amp *= gain
        cells *= 2
    lo, hi = min(total), max(total)
    k = 1.0 / (hi - lo)
    return array.array('f', ((v - lo) * k for v in total))


def noise(w, h, cell, seed, stretch=(1.0, 1.0)):
    """Smooth value noise (0..1) of size w x h, feature size ~cell pixels.
    stretch=(sx, sy) makes features longer along one axis."""
    cx = max(1, int(cell * stretch[0]))
    cy = max(1, int(cell * stretch[1]))
    gw = w // cx + 4
    gh = h // cy + 4
    rnd = random.Random(seed)
    lattice = bytes(rnd.randrange(256) for _ in range(gw * gh))
    pgm = b'P5 %d %d 255\n' % (gw, gh) + lattice
    raw = run(['convert', 'pgm:-', '-filter', 'Cubic', '-resize', '%dx%d!' % (gw * cx, gh * cy),
               '-crop', '%dx%d+%d+%d' % (w, h, cx, cy), '+repage', '-depth', '16',
               '-endian', 'LSB', 'gray:-'], pgm)
    a = _read_gray16(raw)
    return array.array('f', (v / 65535.0 for v in a))


def fbm(w, h, cell, octaves, seed, gain=0.5, stretch=(1.0, 1.0), normalize=True):
    total = None
    amp = 1.0
    c = float(cell)
    for o in range(octaves):
        n = noise(w, h, max(2, int(c)), seed * 101 + o * 7 + 1, stretch)
        if total is None:
            total = array.array('f', (v * amp for v in n))
        else:
            total = array.array('f', (t + v * amp for t, v in zip(total, n)))
        amp *= gain
        c /= 2.0
        if c < 2:
            break
    if normalize:
        lo, hi = min(total), max(total)
        k = 1.0 / (hi - lo)
        total = array.array('f', ((v - lo) * k for v in total))
    return total


def noise1d(n, cell, octaves, seed, gain=0.5):
    """1D fractal noise of length n, roughly -1..1 (cosine-interpolated value noise)."""
    rnd = random.Random(seed)
    out = [0.0] * n
    amp = 1.0
    c = float(cell)
    for o in range(octaves):
        pts = [rnd.uniform(-1, 1) for _ in range(int(n / c) + 3)]
        for i in range(n):
            f = i / c
            k = int(f)
            t = f - k
            t = t * t * (3 - 2 * t)
            out[i] += amp * (pts[k] + (pts[k + 1] - pts[k]) * t)
        amp *= gain
        c /= 2.0
        if c < 1.5:
            break
    return out


def sample(arr, w, h, x, y):
    """Bilinear sample with wrap-around."""
    x0 = int(math.floor(x))
    y0 = int(math.floor(y))
    fx = x - x0
    fy = y - y0
    x0 %= w
    y0 %= h
    x1 = (x0 + 1) % w
    y1 = (y0 + 1) % h
    r0 = y0 * w
    r1 = y1 * w
    a = arr[r0 + x0] + (arr[r0 + x1] - arr[r0 + x0]) * fx
    b = arr[r1 + x0] + (arr[r1 + x1] - arr[r1 + x0]) * fx
    return a + (b - a) * fy


def rgb_buffer(w, h):
    return bytearray(w * h * 3)


def put(buf, i, c):
    j = i * 3
    r, g, b = c
    buf[j] = 0 if r < 0 else 255 if r > 255 else int(r + 0.5)
    buf[j + 1] = 0 if g < 0 else 255 if g > 255 else int(g + 0.5)
    buf[j + 2] = 0 if b < 0 else 255 if b > 255 else int(b + 0.5)


def write_image(w, h, buf, path, opts=()):
    """Write an RGB byte buffer through ImageMagick with extra options before output."""
    ppm = b'P6 %d %d 255\n' % (w, h) + bytes(buf)
    run(['convert', 'ppm:-'] + list(opts) + [path], ppm)


def write_jpeg(w, h, buf, path, quality=82, pre=()):
    write_image(w, h, buf, path, list(pre) + ['-strip', '-sampling-factor', '4:2:0',
                                              '-interlace', 'JPEG', '-quality', str(quality)])


class Octaves:
    """Tiling fractal noise kept as separate octaves, so distant samples can drop
    the detail that would alias (used for textures seen in perspective)."""

    def __init__(self, size, cells, octaves, seed, gain=0.5, contrast=1.0):
        self.size = size
        self.layers = []
        amp = 1.0
        for o in range(octaves):
            if cells > size // 2:
                break
            self.layers.append((tile_noise(size, cells, seed * 131 + o), 1.0 / cells, amp))
            amp *= gain
            cells *= 2
        self.norm = 1.0 / sum(a for _, _, a in self.layers)
        self.contrast = contrast

    def at(self, u, v, fp=0.0):
        """Sample at (u, v) in tiles; fp is the pixel footprint in tiles."""
        S = self.size
        fx, fy = u * S % S, v * S % S
        x0, y0 = int(fx), int(fy)
        ax, ay = fx - x0, fy - y0
        x1, y1 = (x0 + 1) % S, (y0 + 1) % S
        r0, r1 = y0 * S, y1 * S
        total = 0.0
        for arr, cell, amp in self.layers:
            w = 1.0 if fp <= 0.0 else smooth(fp * 1.2, fp * 3.0, cell)
            if w <= 0.0:
                total += amp * 0.5
                continue
            a = arr[r0 + x0] + (arr[r0 + x1] - arr[r0 + x0]) * ax
            b = arr[r1 + x0] + (arr[r1 + x1] - arr[r1 + x0]) * ax
            total += amp * (0.5 + (a + (b - a) * ay - 0.5) * w)
        return 0.5 + (total * self.norm - 0.5) * self.contrast


def rbox(px, py, bx, by, r):
    """Signed distance to a rounded box centred at the origin."""
    qx = abs(px) - bx + r
    qy = abs(py) - by + r
    ox, oy = max(qx, 0.0), max(qy, 0.0)
    return math.sqrt(ox * ox + oy * oy) + min(max(qx, qy), 0.0) - r
