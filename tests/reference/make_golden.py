"""Writes the golden files that the C++ analysis tests compare bit for bit.

    make_golden.py [--out DIR]          write the files (default: golden/ here)
    make_golden.py --compare-with DIR   write them into a temporary directory
                                        and fail on any byte difference from DIR

Signals are generated here, exactly and seeded: every sample is a 16-bit
integer times a power of two, so it is exact in single precision and stored
as that integer.

Block file (<name>.gold), little-endian:
    "GTGOLD01", u32 block count, i32 sample shift (sample = int16 * 2^-shift),
    f32 initial bandEnergy[2], bandAverage[2], bandLongAverage[2], bassLevel,
        prevBassLevel, midLevel, prevMidLevel (the model's state before block 0)
    per block:
        u32 float count, u32 flags (bit 0: scaled samples and windows follow)
        i16 samples[float count], padded with zeros to a multiple of 4 bytes
        [f32 scaled[2][576], f32 windows[2][576]]
        f32 spectrum[2][512]
        f32 bandEnergy[2], bandAverage[2], bandLongAverage[2]
        f32 bassLevel, prevBassLevel, midLevel, prevMidLevel
        u32 beat found with threshold 0.25 (before the hold-off)
    The blocks of one file run through one model, in order.

Session file (session.gold), text: a header line, then one line per request an
active light receives after the start scene, in order:
    <flash|fade|cycle> <block or frame index> <light id> <body>

Every-window file (every_window_<name>.gold), little-endian, for
beatAnalysis 1 at 44100 Hz with the blocks of the block file of that name:
    "GTWIN001", u32 block count, i32 sample shift, f32 sample rate,
    f32 initial state (as in the block file)
    per block:
        u32 float count, i16 samples[float count] padded as in the block file
        u32 count of the windows this block completes
        per window: f32 scaled[2][576], f32 windows[2][576], f32 spectrum[2][512],
            f32 the ten state values as in the block file,
            u32 beat found with threshold 0.25 (before the hold-off)
    The windows run through one cutter, one low-pass and one model, in order.

Window rates (window_rates.gold), little-endian: "GTRATE01", u32 case count,
per case f32 sample rate, window rate, rise, rise weight, fall, fall weight,
slow, slow weight, level keep, level weight, threshold scale, and the window
threshold for beatThreshold 0.25.

Every-window session (every_window_session.gold): the session file's track
and frames, in blocks of 2205 frames through beatAnalysis 1.

Transform file (fft_cases.gold):
    "GTFFT001", u32 case count
    per case: i32 inputLength, i32 outputBins, i32 equalize, f32 envelopePower,
        f32 input[inputLength], u32 has window, [f32 window[inputLength]],
        u32 has equalisation, [f32 equalisation[outputBins]], f32 out[outputBins]
"""

import argparse
import filecmp
import math
import os
import struct
import sys
import tempfile

import numpy as np

import glowtide_reference as ref

F = np.float32
RATE = 44100.0
THRESHOLD = 0.25


class Lcg:
    """32-bit linear congruential generator: seeded, the same everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next_int16(self):
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return (self.state >> 16) - 32768


def quantise(value):
    return max(-32768, min(32767, int(round(value))))


def block_of(frames, left, right):
    """Interleaves two per-frame functions returning int16 values."""
    out = []
    for n in range(frames):
        out.append(quantise(left(n)))
        out.append(quantise(right(n)))
    return out


def sine_at(freq, amp, start):
    return lambda n: amp * 32767.0 * math.sin(2.0 * math.pi * freq * (start + n) / RATE)


# Averages as a few seconds of quiet noise leave them, so that the levels of a
# short sequence move instead of sitting at the clamp while the long average
# rises from 0.
PRIMED = [0.0, 0.0, 6.0e-6, 2.5e-5, 6.0e-6, 2.5e-5, 0.0, 0.0, 0.0, 0.0]
PRIMED_FILES = {"noise", "sweep", "sine"}


def signals():
    """name -> (shift, [list of int16 blocks])"""
    result = {}

    noise = Lcg(12345)
    blocks = [[0] * 1024 for _ in range(3)]
    for _ in range(3):
        blocks.append(block_of(512, lambda n: noise.next_int16() * 0.3,
                               lambda n: noise.next_int16() * 0.3))
    result["silence"] = (15, blocks)

    def impulse(frames, left_at, left_value, right_at, right_value):
        b = [0] * (2 * frames)
        if left_at is not None:
            b[2 * left_at] = left_value
        if right_at is not None:
            b[2 * right_at + 1] = right_value
        return b
    result["impulse"] = (15, [impulse(576, 0, 32767, 300, -24576),
                              impulse(576, None, 0, None, 0),
                              impulse(576, None, 0, None, 0),
                              impulse(576, 17, 16384, 575, 32767)])

    blocks = []
    for k, amp in enumerate((0.2, 0.2, 0.8, 0.8, 0.1)):
        start = 512 * k
        blocks.append(block_of(512, sine_at(440.0, amp, start), sine_at(97.0, amp, start)))
    result["sine"] = (15, blocks)

    total = 6 * 512
    f0, f1 = 30.0, 8000.0
    k_rate = math.log(f1 / f0) / (total / RATE)

    def sweep_phase(n):
        t = n / RATE
        return 2.0 * math.pi * f0 * (math.exp(k_rate * t) - 1.0) / k_rate
    blocks = []
    for k in range(6):
        start = 512 * k
        blocks.append(block_of(512,
                               lambda n, s=start: 0.7 * 32767.0 * math.sin(sweep_phase(s + n)),
                               lambda n, s=start: -0.5 * 32767.0 * math.cos(sweep_phase(s + n))))
    result["sweep"] = (15, blocks)

    noise = Lcg(2024)
    pulses = (3 * 512, 7 * 512)

    def pulsed(n):
        value = noise.next_int16() * 0.05
        for p in pulses:
            if p <= n < p + 4410:
                t = (n - p) / RATE
                value += 0.9 * 32767.0 * math.exp(-t * 30.0) * math.sin(2.0 * math.pi * 600.0 * t)
        return value
    blocks = []
    for k in range(11):
        start = 512 * k
        frames = []
        for n in range(512):
            left = quantise(pulsed(start + n))
            right = quantise(noise.next_int16() * 0.05)
            frames += [left, right]
        blocks.append(frames)
    result["noise"] = (15, blocks)

    # Shift 10: samples up to +-32, far outside -1 .. 1.
    noise = Lcg(99)
    blocks = []
    for k in range(3):
        start = 576 * k
        b = block_of(576, lambda n, s=start: 20.0 * 1024.0 * math.sin(2.0 * math.pi * 150.0 * (s + n) / RATE)
                     + noise.next_int16() * 0.15,
                     lambda n: noise.next_int16() * 0.9)
        b[2 * 100] = -32768
        b[2 * 101 + 1] = 32767
        blocks.append(b)
    result["loud"] = (10, blocks)

    # Blocks shorter and longer than the window, one of a single frame.
    noise = Lcg(7)
    blocks = []
    start = 0
    for frames in (100, 700, 2205, 1, 577, 64):
        blocks.append(block_of(frames,
                               lambda n, s=start: 0.4 * 32767.0 * math.sin(2.0 * math.pi * 220.0 * (s + n) / RATE)
                               + noise.next_int16() * 0.1,
                               lambda n: noise.next_int16() * 0.5))
        start += frames
    result["wrap"] = (15, blocks)
    return result


# Blocks of these files carry their windows in every block; the others only
# in their first two.
ALL_WINDOWS = {"wrap", "impulse"}


def prime(analysis, name):
    """Sets the analysis state a file starts from and returns it, in file order."""
    initial = [F(v) for v in (PRIMED if name in PRIMED_FILES else [0.0] * 10)]
    analysis.band_energy = initial[0:2]
    analysis.band_average = initial[2:4]
    analysis.band_long_average = initial[4:6]
    (analysis.bass_level, analysis.prev_bass_level,
     analysis.mid_level, analysis.prev_mid_level) = initial[6:10]
    return initial


def write_blocks(path, name, shift, blocks):
    fft = ref.Fft(576, 512, 1, 1.0)
    analysis = ref.Analysis()
    initial = prime(analysis, name)
    unit = F(2.0 ** -shift)
    with open(path, "wb") as out:
        out.write(b"GTGOLD01")
        out.write(struct.pack("<Ii", len(blocks), shift))
        out.write(np.array(initial, dtype="<f4").tobytes())
        for index, ints in enumerate(blocks):
            samples = np.array(ints, dtype=F) * unit
            _, scaled, windows = ref.fill_windows(samples)
            spectrum = np.stack([fft.transform(windows[0]), fft.transform(windows[1])])
            beat = analysis.analyze(spectrum, THRESHOLD)
            with_windows = name in ALL_WINDOWS or index < 2
            out.write(struct.pack("<II", len(ints), 1 if with_windows else 0))
            raw = np.array(ints, dtype="<i2").tobytes()
            out.write(raw + b"\0" * (-len(raw) % 4))
            if with_windows:
                out.write(scaled.astype("<f4").tobytes())
                out.write(windows.astype("<f4").tobytes())
            out.write(spectrum.astype("<f4").tobytes())
            values = (list(analysis.band_energy) + list(analysis.band_average)
                      + list(analysis.band_long_average)
                      + [analysis.bass_level, analysis.prev_bass_level,
                         analysis.mid_level, analysis.prev_mid_level])
            out.write(np.array(values, dtype="<f4").tobytes())
            out.write(struct.pack("<I", 1 if beat else 0))


EVERY_WINDOW_FILES = ("wrap", "impulse", "noise", "loud")
EVERY_WINDOW_RATE = 44100
RATE_CASES = (8000, 22050, 44100, 48000, 96000)


def state_values(analysis):
    return (list(analysis.band_energy) + list(analysis.band_average)
            + list(analysis.band_long_average)
            + [analysis.bass_level, analysis.prev_bass_level,
               analysis.mid_level, analysis.prev_mid_level])


def write_every_window(path, name, shift, blocks):
    fft = ref.Fft(576, 512, 1, 1.0)
    analysis = ref.Analysis(ref.window_rates(EVERY_WINDOW_RATE))
    cutter = ref.WindowCutter()
    window_filter = ref.WindowFilter()
    initial = prime(analysis, name)
    unit = F(2.0 ** -shift)
    with open(path, "wb") as out:
        out.write(b"GTWIN001")
        out.write(struct.pack("<Iif", len(blocks), shift, EVERY_WINDOW_RATE))
        out.write(np.array(initial, dtype="<f4").tobytes())
        for ints in blocks:
            samples = np.array(ints, dtype=F) * unit
            out.write(struct.pack("<I", len(ints)))
            raw = np.array(ints, dtype="<i2").tobytes()
            out.write(raw + b"\0" * (-len(raw) % 4))
            windows = cutter.feed(samples)
            out.write(struct.pack("<I", len(windows)))
            for frames, _ in windows:
                scaled, filtered = window_filter.apply(frames)
                spectrum = np.stack([fft.transform(filtered[0]), fft.transform(filtered[1])])
                beat = analysis.analyze(spectrum, THRESHOLD)
                out.write(scaled.astype("<f4").tobytes())
                out.write(filtered.astype("<f4").tobytes())
                out.write(spectrum.astype("<f4").tobytes())
                out.write(np.array(state_values(analysis), dtype="<f4").tobytes())
                out.write(struct.pack("<I", 1 if beat else 0))


def write_window_rates(path):
    with open(path, "wb") as out:
        out.write(b"GTRATE01")
        out.write(struct.pack("<I", len(RATE_CASES)))
        for sample_rate in RATE_CASES:
            r = ref.window_rates(sample_rate)
            values = (F(sample_rate), ref.window_rate(sample_rate), r.rise, F(1.0) - r.rise,
                      r.fall, F(1.0) - r.fall, r.slow, F(1.0) - r.slow, r.level_keep,
                      r.level_weight, r.threshold_scale, F(THRESHOLD) * r.threshold_scale)
            out.write(np.array(values, dtype="<f4").tobytes())


def fft_cases():
    noise = Lcg(31337)
    window = np.array([noise.next_int16() for _ in range(1024)], dtype=F) * F(2.0 ** -12)
    return [
        (576, 512, 1, F(1.0), window[:576]),
        (576, 512, 0, F(1.0), window[:576]),   # raw magnitudes
        (576, 512, 1, F(0.0), window[:576]),   # no window
        (576, 512, 1, F(-1.0), window[:576]),
        (576, 512, 1, F("nan"), window[:576]),
        (576, 512, 0, F(2.0), window[:576]),   # the power branch of the window
        (1024, 512, 1, F(1.0), window),        # no zero padding
        (64, 32, 1, F(1.0), window[:64]),
        (100, 64, 0, F(0.5), window[:100]),
    ]


def write_fft_cases(path):
    cases = fft_cases()
    with open(path, "wb") as out:
        out.write(b"GTFFT001")
        out.write(struct.pack("<I", len(cases)))
        for length, bins, equalize, power, samples in cases:
            fft = ref.Fft(length, bins, equalize, power)
            out.write(struct.pack("<iiif", length, bins, equalize, float(power)))
            out.write(np.asarray(samples, dtype="<f4").tobytes())
            out.write(struct.pack("<I", 0 if fft.envelope is None else 1))
            if fft.envelope is not None:
                out.write(fft.envelope.astype("<f4").tobytes())
            out.write(struct.pack("<I", 0 if fft.equalize is None else 1))
            if fft.equalize is not None:
                out.write(fft.equalize.astype("<f4").tobytes())
            out.write(fft.transform(samples).astype("<f4").tobytes())


# --- a whole run through the entry points -----------------------------------
#
# The beat track: quiet seeded noise in both channels, and a decaying
# triangle-wave pulse (441 Hz, 50 ms) every 0.5 s in two stretches with a
# quiet gap between them, so that the lights get flash pairs at the pulses
# and timed cycles in the gap. Integer arithmetic only, so the C++ test
# builds the very same samples: floor division and arithmetic shifts.
SESSION_BLOCKS = 646          # 512 frames each, 7.5 s at 44100 Hz
SESSION_PULSES = (2, 3, 4, 5, 13, 14)  # times 0.5 s
SESSION_LIGHTS = ["1", "2"]
SESSION_SETTINGS = {"hueRangeUpper": 40000, "hueRangeLower": 10000, "maxBri": 200, "beatThreshold": 0.25}


def session_samples():
    noise = Lcg(77)
    starts = [k * 22050 for k in SESSION_PULSES]
    out = []
    for n in range(SESSION_BLOCKS * 512):
        pulse = 0
        for start in starts:
            m = n - start
            if 0 <= m < 2205:
                p = m % 100
                tri = (p if p < 50 else 100 - p) * 4 - 100
                pulse = (tri * (2205 - m) * 26000) // (100 * 2205)
        for _ in range(2):
            value = (noise.next_int16() >> 5) + pulse
            out.append(max(-32768, min(32767, value)))
    return out


def session_frame_clock(k):
    """Frame k at 60 Hz from 1000 s: (tv_sec, tv_nsec)."""
    total = k * 1000000000 // 60
    return 1000 + total // 1000000000, total % 1000000000


# The same track in blocks of 2205 frames (the last 2 frames left over), where
# the window at each block's start sees a pulse only when one starts in it.
EVERY_WINDOW_BLOCK = 2205
EVERY_WINDOW_BLOCKS = SESSION_BLOCKS * 512 // EVERY_WINDOW_BLOCK


def write_session(path, block_frames=512, blocks=SESSION_BLOCKS, every_window_rate=None):
    ints = session_samples()
    samples = np.array(ints, dtype=F) * F(2.0 ** -15)
    run = ref.Session(SESSION_LIGHTS, SESSION_SETTINGS["hueRangeUpper"], SESSION_SETTINGS["hueRangeLower"],
                      SESSION_SETTINGS["maxBri"], SESSION_SETTINGS["beatThreshold"], every_window_rate)
    frame = 0
    floats = 2 * block_frames
    for b in range(blocks):
        # Frames whose time has come by the start of this block are rendered first.
        while frame * 735 <= b * block_frames:
            run.frame(frame, *session_frame_clock(frame))
            frame += 1
        run.block(b, samples[b * floats:(b + 1) * floats])
    # The recording must show what it is for: a flash at most pulses, and
    # timed cycles in the gap.
    flashes = [i for kind, i, _, _ in run.requests if kind == "flash"]
    hit = sum(1 for k in SESSION_PULSES
              if any(-block_frames < i * block_frames - k * 22050 < 5 * 512 for i in flashes))
    gap_cycles = [i for kind, i, _, _ in run.requests
                  if kind == "cycle" and 3.0 * 60 < i < 5.5 * 60]
    assert hit >= len(SESSION_PULSES) - 1, "only %d pulses flash" % hit
    assert gap_cycles, "no timed cycle in the gap"
    with open(path, "w") as out:
        if every_window_rate is None:
            out.write("GTSESSION01 blocks %d frames %d\n" % (blocks, frame))
        else:
            out.write("GTSESSION01 blocks %d of %d frames, every window at %d Hz, frames %d\n"
                      % (blocks, block_frames, every_window_rate, frame))
        for kind, index, light, body in run.requests:
            out.write("%s %d %s %s\n" % (kind, index, light, body))


def write_all(directory):
    os.makedirs(directory, exist_ok=True)
    names = []
    for name, (shift, blocks) in signals().items():
        write_blocks(os.path.join(directory, name + ".gold"), name, shift, blocks)
        names.append(name + ".gold")
    write_fft_cases(os.path.join(directory, "fft_cases.gold"))
    names.append("fft_cases.gold")
    write_session(os.path.join(directory, "session.gold"))
    names.append("session.gold")
    all_signals = signals()
    for name in EVERY_WINDOW_FILES:
        shift, blocks = all_signals[name]
        write_every_window(os.path.join(directory, "every_window_" + name + ".gold"), name, shift, blocks)
        names.append("every_window_" + name + ".gold")
    write_window_rates(os.path.join(directory, "window_rates.gold"))
    names.append("window_rates.gold")
    write_session(os.path.join(directory, "every_window_session.gold"), EVERY_WINDOW_BLOCK,
                  EVERY_WINDOW_BLOCKS, EVERY_WINDOW_RATE)
    names.append("every_window_session.gold")
    return names


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(here, "golden"))
    parser.add_argument("--compare-with")
    args = parser.parse_args()
    if args.compare_with is None:
        for name in write_all(args.out):
            print(name)
        return 0
    with tempfile.TemporaryDirectory() as fresh:
        names = write_all(fresh)
        committed = sorted(n for n in os.listdir(args.compare_with) if n.endswith(".gold"))
        failures = []
        if committed != sorted(names):
            failures.append("file sets differ: committed %s, generated %s" % (committed, sorted(names)))
        for name in names:
            theirs = os.path.join(args.compare_with, name)
            if not os.path.exists(theirs):
                failures.append(name + ": missing from " + args.compare_with)
            elif not filecmp.cmp(os.path.join(fresh, name), theirs, shallow=False):
                failures.append(name + ": differs from the committed file")
        for line in failures:
            print(line)
        if failures:
            return 1
        print("all %d golden files reproduced byte for byte" % len(names))
        return 0


if __name__ == "__main__":
    sys.exit(main())
