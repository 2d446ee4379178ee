"""Independent model of Glowtide's sound analysis, in single precision.

Element-wise steps use numpy float32 (each operation rounds to single
precision, exactly as the C++ does with contraction off). The table builders
call the C library's single-precision functions through ctypes, because
numpy's own float32 transcendental functions may round differently.

Every scalar here is an np.float32; a bare Python float would turn the
arithmetic into double precision.
"""

import ctypes
import ctypes.util

import numpy as np

F = np.float32

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("sinf", "cosf", "logf"):
    getattr(_libm, _name).argtypes = [ctypes.c_float]
    getattr(_libm, _name).restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
_libm.powf.restype = ctypes.c_float
_libm.sincosf.argtypes = [ctypes.c_float, ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_float)]
_libm.sincosf.restype = None


def sinf(x):
    return F(_libm.sinf(float(F(x))))


def logf(x):
    return F(_libm.logf(float(F(x))))


def powf(x, y):
    return F(_libm.powf(float(F(x)), float(F(y))))


def sincosf(x):
    s = ctypes.c_float()
    c = ctypes.c_float()
    _libm.sincosf(float(F(x)), ctypes.byref(s), ctypes.byref(c))
    return F(s.value), F(c.value)


TWO_PI = F(6.2831855)
MINUS_TWO_PI = F(-6.2831855)
HALF_PI = F(1.5707964)
EQUALIZE_FACTOR = F(-0.02)


class Fft:
    """The transform, its tables built the way the class builds them."""

    def __init__(self, input_length, output_bins, equalize, envelope_power):
        self.input_length = input_length
        self.n = 2 * output_bins
        self.bit_rev = self._bit_rev_table(self.n)
        self.cos_sin = self._cos_sin_table(self.n)
        power = F(envelope_power)
        self.envelope = self._envelope_table(input_length, power) if power > F(0) else None
        self.equalize = self._equalize_table(self.n // 2) if equalize != 0 else None

    @staticmethod
    def _bit_rev_table(n):
        table = list(range(n))
        j = 0
        for i in range(n):
            if i < j:
                table[i], table[j] = table[j], table[i]
            m = n // 2
            while j >= m and m > 0:
                j -= m
                m //= 2
            j += m
        return table

    @staticmethod
    def _cos_sin_table(n):
        pairs = []
        s = 2
        while s <= n:
            theta = MINUS_TWO_PI / F(s)
            sine, cosine = sincosf(theta)
            pairs.append((cosine, sine))
            s *= 2
        return pairs

    @staticmethod
    def _envelope_table(count, power):
        a = (F(1.0) / F(count)) * TWO_PI
        table = np.zeros(count, dtype=F)
        for i in range(count):
            x = F(i) * a - HALF_PI
            v = F(0.5) + F(0.5) * sinf(x)
            table[i] = v if power == F(1.0) else powf(v, power)
        return table

    @staticmethod
    def _equalize_table(bins):
        r = F(1.0) / F(bins)
        table = np.zeros(bins, dtype=F)
        for i in range(bins):
            table[i] = EQUALIZE_FACTOR * logf(F(bins - i) * r)
        return table

    def twiddles(self):
        """Per stage, the rotating factors in the order the recurrence makes them."""
        stages = []
        for c, sn in self.cos_sin:
            h = 1 << len(stages)
            wr, wi = F(1.0), F(0.0)
            wrs = np.zeros(h, dtype=F)
            wis = np.zeros(h, dtype=F)
            for m in range(h):
                wrs[m], wis[m] = wr, wi
                wr, wi = wr * c - wi * sn, wr * sn + wi * c
            stages.append((wrs, wis))
        return stages

    def transform_fast(self, samples):
        """The same transform with each stage's butterflies as whole-array
        float32 operations; every element goes through the same operations
        in the same order as in transform()."""
        if not hasattr(self, "_stages"):
            self._stages = self.twiddles()
            self._order = np.array(self.bit_rev)
        n = self.n
        samples = np.asarray(samples, dtype=F)
        k = self._order
        inside = k < self.input_length
        re = np.zeros(n, dtype=F)
        if self.envelope is not None:
            re[inside] = samples[k[inside]] * self.envelope[k[inside]]
        else:
            re[inside] = samples[k[inside]]
        im = np.zeros(n, dtype=F)
        for wrs, wis in self._stages:
            h = len(wrs)
            r = re.reshape(-1, 2, h)
            q = im.reshape(-1, 2, h)
            ri, ii = r[:, 0, :].copy(), q[:, 0, :].copy()
            rj, ij = r[:, 1, :].copy(), q[:, 1, :].copy()
            tr = wrs * rj - wis * ij
            ti = wis * rj + wrs * ij
            r[:, 1, :] = ri - tr
            q[:, 1, :] = ii - ti
            r[:, 0, :] = ri + tr
            q[:, 0, :] = ii + ti
        half = n // 2
        mag = np.sqrt(im[:half] * im[:half] + re[:half] * re[:half])
        return self.equalize * mag if self.equalize is not None else mag

    def transform(self, samples):
        n = self.n
        samples = np.asarray(samples, dtype=F)
        re = np.zeros(n, dtype=F)
        im = np.zeros(n, dtype=F)
        for i in range(n):
            k = self.bit_rev[i]
            if k < self.input_length:
                re[i] = samples[k] * self.envelope[k] if self.envelope is not None else samples[k]
        s = 2
        t = 0
        while s <= n:
            h = s // 2
            c, sn = self.cos_sin[t]
            wr = F(1.0)
            wi = F(0.0)
            for m in range(h):
                # All butterflies i = m, m+s, ... of this factor at once; each
                # element is still its own chain of float32 operations.
                ri = re[m::s].copy()
                ii = im[m::s].copy()
                rj = re[m + h::s].copy()
                ij = im[m + h::s].copy()
                tr = wr * rj - wi * ij
                ti = wi * rj + wr * ij
                re[m + h::s] = ri - tr
                im[m + h::s] = ii - ti
                re[m::s] = ri + tr
                im[m::s] = ii + ti
                wr, wi = wr * c - wi * sn, wr * sn + wi * c
            s *= 2
            t += 1
        half = n // 2
        mag = np.sqrt(im[:half] * im[:half] + re[:half] * re[:half])
        return self.equalize * mag if self.equalize is not None else mag


# --- audio intake ---------------------------------------------------------

WINDOW = 576
WAVEFORM = 512
SAMPLE_UNIT = F(1.0 / 32768.0)
SAMPLE_SCALE = F(255.0)


def fill_windows(block):
    """Returns (waveform[2][512], scaled[2][576], windows[2][576]) or None for a
    block without a whole frame."""
    block = np.asarray(block, dtype=F)
    length = len(block)
    if length < 2:
        return None
    usable = length - (length % 2)
    waveform = np.zeros((2, WAVEFORM), dtype=F)
    scaled = np.zeros((2, WINDOW), dtype=F)
    windows = np.zeros((2, WINDOW), dtype=F)
    f = 0
    for i in range(WINDOW):
        frame = (block[2 * f], block[2 * f + 1])
        f += 1
        if 2 * f >= usable:
            f = 0
        for ch in range(2):
            if i < WAVEFORM:
                waveform[ch, i] = frame[ch]
            scaled[ch, i] = (frame[ch] * SAMPLE_UNIT) * SAMPLE_SCALE
            before = scaled[ch, i - 1] if i > 0 else scaled[ch, i]
            windows[ch, i] = (scaled[ch, i] + before) * F(0.5)
    return waveform, scaled, windows


# --- beat detection --------------------------------------------------------

EDGE_RATIO = F(3.8058314)
NORMALISERS = (F(0.32678157), F(0.38087377))


def adjust_rate_to_fps(rate, from_fps, to_fps):
    return powf(powf(F(rate), F(from_fps)), F(1.0) / F(to_fps))


def band_edges():
    edges = []
    for k in range(3):
        value = powf(EDGE_RATIO, F(k)) * F(102400.0) / F(11025.0)
        edges.append(int(value))  # truncation towards zero
    edges[0] = max(edges[0], 0)
    edges[2] = min(edges[2], 512)
    return [(edges[0], edges[1] - 1), (edges[1], edges[2] - 1)]


def clamp_unit(value):
    x = F(1.0) if F(1.0) < value else value
    return F(-1.0) if x < F(-1.0) else x


class Analysis:
    """The beat-detection state of one light model."""

    def __init__(self):
        zero = F(0.0)
        self.band_energy = [zero, zero]
        self.band_average = [zero, zero]
        self.band_long_average = [zero, zero]
        self.bass_level = zero
        self.prev_bass_level = zero
        self.mid_level = zero
        self.prev_mid_level = zero
        self.bands = band_edges()

    def analyze(self, spectrum, threshold):
        """Updates the state from spectrum[2][512]; returns whether a beat was
        found (before any hold-off)."""
        with np.errstate(all="ignore"):
            for b, (first, last) in enumerate(self.bands):
                acc = F(0.0)
                for j in range(first, last + 1):
                    acc = acc + spectrum[0][j]
                    acc = acc + spectrum[1][j]
                count = last - first + 1
                self.band_energy[b] = (acc / F(2 * count)) / NORMALISERS[b]
            for b in range(2):
                rate = 0.2 if self.band_energy[b] > self.band_average[b] else 0.5
                r = adjust_rate_to_fps(rate, 14.0, 60.0)
                self.band_average[b] = r * self.band_average[b] + (F(1.0) - r) * self.band_energy[b]
                r = adjust_rate_to_fps(0.91, 14.0, 60.0)
                self.band_long_average[b] = (r * self.band_long_average[b]
                                             + (F(1.0) - r) * self.band_energy[b])
            rel = []
            for b in range(2):
                diff = self.band_average[b] - self.band_long_average[b]
                rel.append(clamp_unit(F(2.0) * (diff / self.band_long_average[b])))
            self.prev_bass_level = self.bass_level
            self.prev_mid_level = self.mid_level
            if np.isnan(self.bass_level):
                self.bass_level = F(0.0)
            if np.isnan(self.mid_level):
                self.mid_level = F(0.0)
            levels = []
            for b, level in ((0, self.bass_level), (1, self.mid_level)):
                level = clamp_unit(F(0.5) * rel[b] + F(0.5) * level)
                if level < F(0.0):
                    level = -level
                levels.append(level)
            self.bass_level, self.mid_level = levels
            threshold = F(threshold)
            return bool((self.mid_level - self.prev_mid_level > threshold)
                        or (self.bass_level - self.prev_bass_level > threshold))


# --- light effects and the brightness target -------------------------------

def hsv_to_rgb(h, s, v):
    h, s, v = F(h), F(s), F(v)
    h6 = h * F(6.0)
    i = int(h6)
    f = h6 - F(i)
    p = v * (F(1.0) - s)
    q = v * (F(1.0) - f * s)
    t = v * (F(1.0) - (F(1.0) - f) * s)
    if i < 0:
        return (F(0.0), F(0.0), F(0.0))
    return {0: (v, t, p), 1: (q, v, p), 2: (p, v, t),
            3: (p, q, v), 4: (t, p, v), 5: (v, p, q)}[i % 6]


def cycle_hue(current, target, other, step):
    """Returns (current, target, other, rgb) after one hue step."""
    if abs(current - target) > step:
        current = current - step if current > target else current + step
    else:
        current = target
        target, other = other, target
    return current, target, other, hsv_to_rgb(F(current) / F(65535.0), 1.0, 1.0)


def adjust_brightness(current, target):
    d = current - target
    if d > 7:
        return current - 7
    if d < -7:
        return current + 7
    return target


def flash_brightness(current):
    return min(int(F(current) * F(1.5)), 255)


def target_bri(history_sum, max_bri, previous):
    s = F(history_sum)
    e = (s * F(1000.0)) / F(15.0)
    if F(0.1) < e < F(0.5):
        return int(((F(2 * max_bri) * s) * F(1000.0)) / F(15.0))
    if e > F(0.5):
        return max_bri
    if e < F(0.1):
        return int(F(max_bri) * F(0.1))
    return previous


# --- frame timing -----------------------------------------------------------

def clock_seconds(sec, nsec):
    """A clock reading in seconds: both fields through single precision, the
    division and the sum in double precision, the result in single."""
    return F(float(F(nsec)) / 1e9 + float(F(sec)))


class Session:
    """One visualisation run after the start scene: the light model's hue,
    brightness, timing and analysis, and the bodies each active light gets."""

    def __init__(self, lights, upper, lower, max_bri, threshold):
        self.lights = lights
        self.current_hue = upper
        self.other_hue = upper
        self.target_hue = lower
        self.current_bri = 75
        self.target_bri = 0
        self.max_bri = max_bri
        self.threshold = F(threshold)
        self.total_time = F(0.0)
        self.last_time = F(0.0)
        self.last_cycle_time = F(0.0)
        self.history = [F(0.0)] * 128
        self.analysis = Analysis()
        self.fft = Fft(576, 512, 1, 1.0)
        self.requests = []   # (kind, event index, light id, body)

    def _send(self, kind, index, bri, hue, transition):
        body = '{"bri":%d,"hue":%d,"transitiontime":%d}' % (bri, hue, transition)
        for light in self.lights:
            self.requests.append((kind, index, light, body))

    def _cycle_hue(self, step):
        self.current_hue, self.target_hue, self.other_hue, _ = cycle_hue(
            self.current_hue, self.target_hue, self.other_hue, step)

    def frame(self, index, sec, nsec):
        t = clock_seconds(sec, nsec)
        delta = t - self.last_time
        self.last_time = t
        self.total_time = self.total_time + delta
        if self.total_time - self.last_cycle_time > F(1.5):
            self._cycle_hue(3000)
            self.current_bri = adjust_brightness(self.current_bri, self.target_bri)
            self._send("cycle", index, self.current_bri, self.current_hue, 10)
            self.last_cycle_time = self.total_time
        total = F(0.0)
        for v in self.history:
            total = total + v
        self.history = self.history[1:] + [F(0.5) * self.analysis.band_average[1]]
        self.target_bri = target_bri(total, self.max_bri, self.target_bri)

    def block(self, index, samples):
        filled = fill_windows(samples)
        if filled is None:
            return
        _, _, windows = filled
        spectrum = np.stack([self.fft.transform_fast(windows[0]), self.fft.transform_fast(windows[1])])
        beat = self.analysis.analyze(spectrum, self.threshold)
        if beat and self.total_time - self.last_cycle_time > F(0.3):
            self.current_bri = adjust_brightness(self.current_bri, self.target_bri)
            hue = self.current_hue
            self._send("flash", index, flash_brightness(self.current_bri), hue, 0)
            self._send("fade", index, 5, hue, 10)
            self._cycle_hue(1500)
            self.last_cycle_time = self.total_time
