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
# Samples that are not finite become 0, and the rest are held to +-8: the
# host's lie in -1 .. 1, and a fault must not stay in the band averages.
SAMPLE_LIMIT = F(8.0)


def clean_samples(block):
    block = np.asarray(block, dtype=F).copy()
    block[~np.isfinite(block)] = F(0.0)
    return np.clip(block, -SAMPLE_LIMIT, SAMPLE_LIMIT).astype(F)


def fill_windows(block):
    """Returns (waveform[2][512], scaled[2][576], windows[2][576]) or None for a
    block without a whole frame."""
    block = clean_samples(block)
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


HOP = WINDOW // 2


class WindowCutter:
    """Every window (beatAnalysis 1): the stream of frames cut into 576-frame
    windows across block boundaries, each starting HOP (288) frames after the
    one before. A block that completes no window is kept; a longer one gives
    several windows; the frames not yet in a whole window wait for the next
    block. An odd last float is half a frame and is dropped, as in
    fill_windows."""

    def __init__(self):
        self.pending = np.zeros((WINDOW, 2), dtype=F)
        self.filled = 0

    def feed(self, block):
        """Returns the windows this block completes, each (frames[576][2],
        middle): middle is where the window's middle lies in this block, in
        frames, or 0 when it lies in the block before."""
        block = clean_samples(block)
        frames = block[:len(block) - (len(block) % 2)].reshape(-1, 2)
        windows = []
        at = 0
        while at < len(frames):
            take = min(WINDOW - self.filled, len(frames) - at)
            self.pending[self.filled:self.filled + take] = frames[at:at + take]
            self.filled += take
            at += take
            if self.filled == WINDOW:
                windows.append((self.pending.copy(), max(0, at - HOP)))
                self.pending[:WINDOW - HOP] = self.pending[HOP:].copy()
                self.filled = WINDOW - HOP
        return windows


class WindowFilter:
    """Scaling and the light low-pass of every window. Entry 0's predecessor
    is the scaled sample just before the window, entry HOP - 1 of the window
    before; only the first window of a stream averages entry 0 with itself,
    as every block does in fill_windows."""

    def __init__(self):
        self.previous = None  # scaled[2], or None before the first window

    def apply(self, frames):
        """frames[576][2] -> (scaled[2][576], windows[2][576])."""
        scaled = np.zeros((2, WINDOW), dtype=F)
        windows = np.zeros((2, WINDOW), dtype=F)
        for ch in range(2):
            scaled[ch] = (frames[:, ch] * SAMPLE_UNIT) * SAMPLE_SCALE
            first = scaled[ch, 0] if self.previous is None else self.previous[ch]
            before = np.concatenate(([first], scaled[ch, :-1])).astype(F)
            windows[ch] = (scaled[ch] + before) * F(0.5)
        self.previous = scaled[:, HOP - 1].copy()
        return scaled, windows


# --- beat detection --------------------------------------------------------

EDGE_RATIO = F(3.8058314)
NORMALISERS = (F(0.32678157), F(0.38087377))


def adjust_rate_to_fps(rate, from_fps, to_fps):
    return powf(powf(F(rate), F(from_fps)), F(1.0) / F(to_fps))


# The averaging rates are tuned per step at 14 steps a second (0.2 rising,
# 0.5 falling, 0.91 for the long average); the analysis at each block's start
# converts them for 60 blocks a second, the block rate it is written for,
# and smooths the level by 0.5 a block. A beat is a level rise of more than
# beatThreshold from one block to the next: a slope of beatThreshold per
# sixtieth of a second.
#
# Every window converts the same tuned rates for the window rate
# W = sampleRate / 288 (153.125 at 44.1 kHz), the level's 0.5 from 60 steps
# a second to W, and scales the threshold by 60 / W, so that each time
# constant in seconds and the slope a beat needs stay those of 60 blocks a
# second. In single precision, with the C library's powf:
#     W             = float(sampleRate) / 288
#     rate(r, from) = powf(powf(r, from), 1 / W)
#     rise = rate(0.2, 14), fall = rate(0.5, 14), slow = rate(0.91, 14)
#     levelKeep = rate(0.5, 60), levelWeight = 1 - levelKeep
#     thresholdScale = 60 / W
#     level = |clamp(levelWeight * relative + levelKeep * level)|
#     beat: level - previous level > beatThreshold * thresholdScale
# Each weight of a new value is 1 - its rate, rounded once. The rates do not
# depend on the host's block length, so every window analyses the same
# stream the same way whatever blocks it came in. Two more steps are every
# window's alone:
#     energy < 1e-8 counts as 0 (about 87 dB below a full-scale tone)
#     weight = r * weight + (1 - r), from 0, for the average (r its rise or
#         fall of the step) and for the long average (r = slow), on every
#         step of any mode
#     recent = average / its weight, heard = long / its weight
#     relative = clamp(2 * ((recent - heard) / heard))
# each average divided by the weight it has gathered: the mean of what it
# has heard, not that mean pulled towards the zero it started from.
TUNED_RATE = 14.0
BLOCK_RATE = 60.0
LEVEL_KEEP_PER_BLOCK = 0.5


class Rates:
    """The factors of one analysis step."""

    def __init__(self, rise, fall, slow, level_keep, threshold_scale, quietest=None,
                 weigh=False):
        self.rise = F(rise)
        self.fall = F(fall)
        self.slow = F(slow)
        self.level_keep = F(level_keep)
        self.level_weight = F(1.0) - self.level_keep
        self.threshold_scale = threshold_scale  # None: the threshold as it is
        self.quietest = quietest  # None: every energy counts
        self.weigh = weigh


def block_rates():
    """The analysis at each block's start (beatAnalysis 0)."""
    return Rates(adjust_rate_to_fps(0.2, TUNED_RATE, BLOCK_RATE),
                 adjust_rate_to_fps(0.5, TUNED_RATE, BLOCK_RATE),
                 adjust_rate_to_fps(0.91, TUNED_RATE, BLOCK_RATE),
                 LEVEL_KEEP_PER_BLOCK, None)


QUIETEST_BAND = F(1e-8)


def window_rate(sample_rate):
    return F(sample_rate) / F(HOP)


def window_rates(sample_rate):
    """Every window (beatAnalysis 1) at this sample rate."""
    w = window_rate(sample_rate)
    return Rates(adjust_rate_to_fps(0.2, TUNED_RATE, w),
                 adjust_rate_to_fps(0.5, TUNED_RATE, w),
                 adjust_rate_to_fps(0.91, TUNED_RATE, w),
                 adjust_rate_to_fps(LEVEL_KEEP_PER_BLOCK, BLOCK_RATE, w),
                 F(BLOCK_RATE) / w, QUIETEST_BAND, True)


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

    def __init__(self, rates=None):
        zero = F(0.0)
        self.rates = block_rates() if rates is None else rates
        self.band_energy = [zero, zero]
        self.band_average = [zero, zero]
        self.band_long_average = [zero, zero]
        self.bass_level = zero
        self.prev_bass_level = zero
        self.mid_level = zero
        self.prev_mid_level = zero
        self.average_weight = [zero, zero]
        self.long_weight = zero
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
            rates = self.rates
            if rates.quietest is not None:
                for b in range(2):
                    if self.band_energy[b] < rates.quietest:
                        self.band_energy[b] = F(0.0)
            for b in range(2):
                r = rates.rise if self.band_energy[b] > self.band_average[b] else rates.fall
                self.band_average[b] = r * self.band_average[b] + (F(1.0) - r) * self.band_energy[b]
                self.average_weight[b] = r * self.average_weight[b] + (F(1.0) - r)
                r = rates.slow
                self.band_long_average[b] = (r * self.band_long_average[b]
                                             + (F(1.0) - r) * self.band_energy[b])
            self.long_weight = rates.slow * self.long_weight + (F(1.0) - rates.slow)
            rel = []
            for b in range(2):
                recent = self.band_average[b]
                heard = self.band_long_average[b]
                if rates.weigh:
                    recent = recent / self.average_weight[b]
                    heard = heard / self.long_weight
                diff = recent - heard
                rel.append(clamp_unit(F(2.0) * (diff / heard)))
            self.prev_bass_level = self.bass_level
            self.prev_mid_level = self.mid_level
            if np.isnan(self.bass_level):
                self.bass_level = F(0.0)
            if np.isnan(self.mid_level):
                self.mid_level = F(0.0)
            levels = []
            for b, level in ((0, self.bass_level), (1, self.mid_level)):
                level = clamp_unit(rates.level_weight * rel[b] + rates.level_keep * level)
                if level < F(0.0):
                    level = -level
                levels.append(level)
            self.bass_level, self.mid_level = levels
            threshold = F(threshold)
            if rates.threshold_scale is not None:
                threshold = threshold * rates.threshold_scale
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


def elapsed_reading(start, sec, nsec):
    """The reading less the first one of the load, in integers, the
    nanoseconds borrowing a second when they fall below zero: frame time
    keeps its resolution however long the machine has been up."""
    seconds = sec - start[0]
    nanoseconds = nsec - start[1]
    if nanoseconds < 0:
        nanoseconds += 1000000000
        seconds -= 1
    return seconds, nanoseconds


# Every window takes the stream at this rate, whatever the host's.
STREAM_RATE = 44100


class Session:
    """One visualisation run after the start scene: the light model's hue,
    brightness, timing and analysis, and the bodies each active light gets."""

    def __init__(self, lights, upper, lower, max_bri, threshold, every_window_rate=None):
        """every_window_rate: None for the window at each block's start, else
        the sample rate of every-window analysis."""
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
        self.start_reading = None
        self.history = [F(0.0)] * 128
        self.every_window = every_window_rate is not None
        self.analysis = Analysis(window_rates(every_window_rate) if self.every_window else None)
        self.cutter = WindowCutter()
        self.filter = WindowFilter()
        self.fft = Fft(576, 512, 1, 1.0)
        self.requests = []   # (kind, event index, light id, body)
        # The first effect command after the start scene carries the
        # saturation too, so that it lands even when it cuts the scene's fade.
        self.start_saturation_due = True

    def _send(self, kind, index, bri, hue, transition):
        sat = ',"sat":255' if self.start_saturation_due else ''
        self.start_saturation_due = False
        body = '{"bri":%d,"hue":%d%s,"transitiontime":%d}' % (bri, hue, sat, transition)
        for light in self.lights:
            self.requests.append((kind, index, light, body))

    def _cycle_hue(self, step):
        self.current_hue, self.target_hue, self.other_hue, _ = cycle_hue(
            self.current_hue, self.target_hue, self.other_hue, step)

    def frame(self, index, sec, nsec):
        """The first frame of the load starts frame time and runs the timed
        cycle at once, as it did when frame time counted from boot."""
        first = self.start_reading is None
        if first:
            self.start_reading = (sec, nsec)
        t = clock_seconds(*elapsed_reading(self.start_reading, sec, nsec))
        delta = t - self.last_time
        self.last_time = t
        self.total_time = self.total_time + delta
        if first or self.total_time - self.last_cycle_time > F(1.5):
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
        if self.every_window:
            for frames, middle in self.cutter.feed(samples):
                _, windows = self.filter.apply(frames)
                self._analyze(index, windows, F(middle) / F(STREAM_RATE))
            return
        filled = fill_windows(samples)
        if filled is None:
            return
        _, _, windows = filled
        self._analyze(index, windows)

    def _analyze(self, index, windows, delay=F(0.0)):
        """One window's beat decision. The hold-off is in frame time, from
        when each beat plays: the block's clock plus `delay`, the seconds
        after its hand-over at which the window's middle plays."""
        spectrum = np.stack([self.fft.transform_fast(windows[0]), self.fft.transform_fast(windows[1])])
        beat = self.analysis.analyze(spectrum, self.threshold)
        beat_time = self.total_time + delay
        if beat and beat_time - self.last_cycle_time > F(0.3):
            self.current_bri = adjust_brightness(self.current_bri, self.target_bri)
            hue = self.current_hue
            self._send("flash", index, flash_brightness(self.current_bri), hue, 0)
            self._send("fade", index, 5, hue, 10)
            self._cycle_hue(1500)
            self.last_cycle_time = beat_time
