"""Checks the reference model against every number the design documents for
the analysis, the effects and the brightness target. Exit status 1 on any
mismatch, with one line per failed check."""

import sys

import numpy as np

import glowtide_reference as ref

F = np.float32
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append("%s: %s" % (name, detail))


def near(a, b, tol):
    return abs(float(a) - float(b)) <= tol


def printed(value, text):
    """The value, printed with as many decimals as the documented text, is the text."""
    decimals = len(text.split(".")[1])
    return ("%." + str(decimals) + "f") % float(value) == text


# Band edges and normalisers.
check("band edges", ref.band_edges() == [(9, 34), (35, 133)], str(ref.band_edges()))
check("bass bin count", ref.band_edges()[0][1] - ref.band_edges()[0][0] + 1 == 26)
check("mid bin count", ref.band_edges()[1][1] - ref.band_edges()[1][0] + 1 == 99)
check("bass normaliser", printed(ref.NORMALISERS[0], "0.32678157"), repr(ref.NORMALISERS[0]))
check("mid normaliser", printed(ref.NORMALISERS[1], "0.38087377"), repr(ref.NORMALISERS[1]))

# The three averaging factors and the weights of the new value.
for rate, factor, weight in ((0.2, "0.68692130", "0.31307870"),
                             (0.5, "0.85066718", "0.14933282"),
                             (0.91, "0.97823453", "0.02176547")):
    r = ref.adjust_rate_to_fps(rate, 14.0, 60.0)
    check("rate factor %.2f" % rate, printed(r, factor), "%.8f" % r)
    check("new-value weight %.2f" % rate, printed(F(1.0) - r, weight), "%.8f" % (F(1.0) - r))

# The transform's tables.
fft = ref.Fft(576, 512, 1, 1.0)
check("bit reversal 1, 2, 3", fft.bit_rev[1:4] == [512, 256, 768], str(fft.bit_rev[1:4]))
check("bit reversal is a 10-bit reversal",
      all(fft.bit_rev[i] == int(format(i, "010b")[::-1], 2) for i in range(1024)))
check("stage count", len(fft.cos_sin) == 10, str(len(fft.cos_sin)))
check("window at 0", fft.envelope[0] == F(0.0), repr(fft.envelope[0]))
check("window at 144", near(fft.envelope[144], 0.5, 1e-6), repr(fft.envelope[144]))
check("window at 288", near(fft.envelope[288], 1.0, 1e-6), repr(fft.envelope[288]))
hann = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(576) / 576.0)
check("window is the periodic Hann window", np.max(np.abs(fft.envelope - hann)) < 1e-6)
check("equalisation at 0", fft.equalize[0] == F(0.0), repr(fft.equalize[0]))
check("equalisation at 256", printed(fft.equalize[256], "0.01386"), repr(fft.equalize[256]))
check("equalisation at 511", printed(fft.equalize[511], "0.12477"), repr(fft.equalize[511]))

# The transform is the documented sum, up to single-precision rounding.
lcg_state = 4242
samples = []
for _ in range(576):
    lcg_state = (1664525 * lcg_state + 1013904223) & 0xFFFFFFFF
    samples.append(((lcg_state >> 16) - 32768) / 32768.0)
samples = np.array(samples, dtype=F)
out = fft.transform(samples)
k = np.arange(576)
exact = np.array([abs(np.sum(fft.envelope.astype(np.float64) * samples
                             * np.exp(-2j * np.pi * b * k / 1024.0))) for b in range(512)])
exact *= fft.equalize.astype(np.float64)
check("transform matches the direct sum", np.max(np.abs(out - exact)) < 1e-5 * np.max(exact),
      "max error %g" % np.max(np.abs(out - exact)))
check("zeros give zeros", not np.any(fft.transform(np.zeros(576, dtype=F))))
check("out[0] is 0", out[0] == F(0.0), repr(out[0]))

# Intake edge cases.
block = np.arange(1, 1025, dtype=F) / F(1024)  # 512 frames: left 1, 3, 5 ..., right 2, 4, ... (/1024)
waveform, scaled, windows = ref.fill_windows(block)
check("512 frames: waveform holds frames 0..511", np.array_equal(waveform[0], block[0::2]))
check("512 frames: entry 512 reuses frame 0", scaled[0][512] == scaled[0][0])
check("512 frames: entry 512 averages frame 0 with frame 511",
      windows[0][512] == (scaled[0][0] + scaled[0][511]) * F(0.5))
check("entry 0 is the scaled first sample", windows[1][0] == scaled[1][0])
check("scaling factor", printed(ref.SAMPLE_UNIT * F(255.0), "0.0077820"))
check("no whole frame", ref.fill_windows(np.zeros(1, dtype=F)) is None)
short = np.arange(200, dtype=F) / F(256)       # 100 frames
_, scaled, _ = ref.fill_windows(short)
check("100 frames: entry i from frame i mod 100",
      all(scaled[0][i] == (short[2 * (i % 100)] * ref.SAMPLE_UNIT) * F(255.0) for i in range(576)))

# Every window: the converted factors at 44.1 kHz, and the same time
# constants in seconds as the block analysis has at 60 blocks a second.
check("window rate at 44.1 kHz", ref.window_rate(44100) == F(153.125), repr(ref.window_rate(44100)))
rates = ref.window_rates(44100)
for name, value, text in (("rise", rates.rise, "0.86316568"), ("fall", rates.fall, "0.93859291"),
                          ("slow", rates.slow, "0.99141437"), ("level keep", rates.level_keep, "0.76215863"),
                          ("level weight", rates.level_weight, "0.23784137"),
                          ("threshold scale", rates.threshold_scale, "0.39183673")):
    check("every window: " + name, printed(value, text), "%.8f" % value)
per_block = ref.block_rates()
for sample_rate in (22050, 44100, 48000, 96000):
    w = float(ref.window_rate(sample_rate))
    converted = ref.window_rates(sample_rate)
    for name in ("rise", "fall", "slow", "level_keep"):
        seconds_window = -1.0 / (w * np.log(float(getattr(converted, name))))
        seconds_block = -1.0 / (60.0 * np.log(float(getattr(per_block, name))))
        check("every window at %d Hz: %s time constant" % (sample_rate, name),
              near(seconds_window, seconds_block, 1e-5 * seconds_block),
              "%.7f s against %.7f s" % (seconds_window, seconds_block))
check("block analysis keeps the level by one half", per_block.level_keep == F(0.5)
      and per_block.level_weight == F(0.5) and per_block.threshold_scale is None)

# Every window: the same stream gives the same windows however it is cut,
# each starting half a window after the one before.
stream = np.arange(2 * 3000, dtype=F) * F(2.0 ** -13)
cuts = {"one block": [3000], "short blocks": [100] * 30, "uneven": [1, 575, 577, 700, 1147],
        "odd floats": None}
reference_windows = [frames for frames, _ in ref.WindowCutter().feed(stream)]
check("3000 frames give nine windows", len(reference_windows) == 9, str(len(reference_windows)))
check("each window starts 288 frames after the one before",
      all(w[0, 0] == F(2 * 288 * k) * F(2.0 ** -13) for k, w in enumerate(reference_windows)))
for name, lengths in cuts.items():
    cutter = ref.WindowCutter()
    got = []
    if lengths is None:
        # An odd last float is half a frame: dropped, and the next block
        # starts on a whole frame.
        got += cutter.feed(np.append(stream[:1200], F(-1.0)))
        got += cutter.feed(stream[1200:])
    else:
        at = 0
        for frames in lengths:
            got += cutter.feed(stream[2 * at:2 * (at + frames)])
            at += frames
    got = [frames for frames, _ in got]
    check("every window, %s: the same windows" % name,
          len(got) == 9 and all(np.array_equal(a, b) for a, b in zip(got, reference_windows)))
check("every window keeps the rest for the next block", ref.WindowCutter().feed(stream[:2 * 575]) == [])
middles = [middle for _, middle in ref.WindowCutter().feed(stream[:2 * 1000])]
check("a window's middle, in frames of its block", middles == [288, 576], str(middles))
cutter = ref.WindowCutter()
cutter.feed(stream[:2 * 700])
middles = [middle for _, middle in cutter.feed(stream[2 * 700:2 * 1300])]
check("a middle in the block before counts as 0", middles == [0, 164], str(middles))
window_filter = ref.WindowFilter()
_, first = window_filter.apply(reference_windows[0])
scaled_second, second = window_filter.apply(reference_windows[1])
last_scaled = (reference_windows[0][287, 0] * ref.SAMPLE_UNIT) * ref.SAMPLE_SCALE
check("every window: the first window's entry 0 is its own sample",
      first[0][0] == (reference_windows[0][0, 0] * ref.SAMPLE_UNIT) * ref.SAMPLE_SCALE)
check("every window: entry 0 averages with the window before",
      second[0][0] == (scaled_second[0][0] + last_scaled) * F(0.5))

# hsvToRgb.
for h, expected in ((0.0, (1.0, 0.0, 0.0)), (0.5, (0.0, 1.0, 1.0)), (0.25, (0.5, 1.0, 0.0)),
                    (1.0, (1.0, 0.0, 0.0)), (-1.0 / 6.0, (0.0, 0.0, 0.0)),
                    (-0.5, (0.0, 0.0, 0.0))):
    got = tuple(float(x) for x in ref.hsv_to_rgb(h, 1.0, 1.0))
    check("hsvToRgb(%g)" % h, got == expected, str(got))

# CycleHue.
got = ref.cycle_hue(65280, 0, 65280, 3000)[:3]
check("CycleHue from 65280", got == (62280, 0, 65280), str(got))
got = ref.cycle_hue(1500, 0, 65280, 3000)[:3]
check("CycleHue lands and turns", got == (0, 65280, 0), str(got))
got = ref.cycle_hue(30000, 30000, 30000, 1500)[:3]
check("CycleHue with equal ends", got == (30000, 30000, 30000), str(got))

# Samples that are not finite or far outside -1 .. 1 are cleaned first.
dirty = np.array([np.nan, np.inf, -np.inf, 1e20, -1e20, 0.5, 8.0, -9.0], dtype=F)
check("cleaned samples", np.array_equal(ref.clean_samples(dirty),
                                        np.array([0, 0, 0, 8, -8, 0.5, 8, -8], dtype=F)))

# AdjustBrightness and the flash.
for target, expected in ((100, 82), (80, 80), (60, 68), (68, 68)):
    got = ref.adjust_brightness(75, target)
    check("AdjustBrightness 75 -> %d" % target, got == expected, str(got))
check("flash of 75", ref.flash_brightness(75) == 112, str(ref.flash_brightness(75)))
check("flash of 200", ref.flash_brightness(200) == 255, str(ref.flash_brightness(200)))

# The brightness target: e = sum * 1000 / 15.
for e, expected in ((0.05, (25,)), (0.3, (152, 153)), (0.6, (255,))):
    s = F(e * 15.0 / 1000.0)
    got = ref.target_bri(s, 255, -1)
    check("targetBri at e %.2f" % e, got in expected, str(got))
check("targetBri with an all-zero history", ref.target_bri(F(0.0), 255, -1) == 25)
half = F(0.0075)
check("e exactly 0.5 exists", (half * F(1000.0)) / F(15.0) == F(0.5))
check("targetBri at e exactly 0.5 keeps its value", ref.target_bri(half, 255, 77) == 77)
check("targetBri with maxBri 0", all(ref.target_bri(F(v), 0, -1) == 0 for v in (0.0, 0.0045, 0.01)))

# Frame time counts from the first frame: frames at 60 Hz give the same timed
# cycles an hour and 500 days after boot, the first frame's at once.
def cycle_frames(uptime):
    run = ref.Session(["1"], 40000, 10000, 200, 0.25)
    for k in range(600):
        total = k * 1000000000 // 60
        run.frame(k, uptime + total // 1000000000, total % 1000000000)
    return [index for kind, index, _, _ in run.requests if kind == "cycle"]


check("cycles at an hour of uptime", cycle_frames(3600) == [0, 91, 182, 273, 364, 455, 546],
      str(cycle_frames(3600)))
check("cycles at 500 days of uptime", cycle_frames(500 * 86400) == cycle_frames(3600),
      str(cycle_frames(500 * 86400)))
check("a reading before the first borrows a second",
      ref.elapsed_reading((7, 900000000), 8, 0) == (0, 100000000))

for line in failures:
    print(line)
if failures:
    sys.exit(1)
print("reference reproduces every documented number")
