#!/usr/bin/env python3
"""What a second of audio costs on each board, in instructions.

Runs bench_analysis and bench_stream of the x86-64, armhf and arm64 builds
under Valgrind's callgrind (the ARM ones inside user-mode QEMU, with the
target's own Valgrind unpacked from Debian's valgrind:<arch>), reads from
callgrind's record the instructions each step of the audio path executes per
call, and turns them into instructions per second of audio and the share of
one core of a Pi 1, a Pi 3 and a Pi 4.

  .ci/arm-cost.py [--x86 build] [--armhf build-armhf] [--arm64 build-arm64] [--fetch]

(.ci/arm-cost.sh unpacks the targets' Valgrind, then runs this off the network.)

Instruction counts do not depend on the emulator's speed: QEMU runs the
target's instructions one for one, and callgrind counts each as it executes.
Only what happens per call is counted, so the benchmarks' own loops and
timing do not enter the figures. The drawing is left out: on the boards it
is the GPU's work, here it is Mesa's software rasteriser.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

# Instructions per cycle assumed for each board's core on this kind of code
# (scalar single-precision arithmetic, loads and stores, branches), from the
# cores' published issue widths and pipelines and published measurements of
# sustained IPC on integer and floating-point benchmarks: the ARM1176 issues
# one instruction a cycle at most and stalls on VFP results; the Cortex-A53
# issues two in order; the Cortex-A72 three out of order.
BOARDS = [
    # name, core, clock in Hz, instructions per cycle, build whose count applies
    ("Pi 1 / Zero", "ARM1176JZF-S", 700e6, 0.5, "armhf"),
    ("Pi 3", "Cortex-A53", 1.2e9, 0.9, "armhf"),
    ("Pi 3 (64-bit)", "Cortex-A53", 1.2e9, 0.9, "arm64"),
    ("Pi 4", "Cortex-A72", 1.5e9, 1.5, "armhf"),
    ("Pi 4 (64-bit)", "Cortex-A72", 1.5e9, 1.5, "arm64"),
]

SAMPLE_RATE = 44100.0

WINDOW_HOP_FRAMES = 288  # every window starts half a 576-frame window after the last

# Each figure: its title, the benchmark and its arguments, the function whose
# cost is counted (a prefix of callgrind's demangled name), the function that
# is called once per unit of audio, and the units in one second of audio.
# A benchmark function's own setup (objects made once per run) is left out:
# only what it calls more often than twice per run is counted, beside its own
# instructions, which hold the inlined loop.
FIGURES = [
    ("analysis, following the beat (Kodi 20)", "analysis/bench_analysis",
     ["--benchmark_filter=BM_FollowTheBeat$", "--benchmark_min_time=1"],
     "(anonymous namespace)::BM_FollowTheBeat(", "BeatReaction::HearWindow(",
     SAMPLE_RATE / WINDOW_HOP_FRAMES),
    ("analysis, every window", "analysis/bench_analysis",
     ["--benchmark_filter=BM_IntakeEveryWindow$", "--benchmark_min_time=1"],
     "(anonymous namespace)::BM_IntakeEveryWindow(", "BeatReaction::HearWindow(",
     SAMPLE_RATE / WINDOW_HOP_FRAMES),
    ("analysis, block starts (legacy)", "analysis/bench_analysis",
     ["--benchmark_filter=BM_IntakeAudioBlock$", "--benchmark_min_time=1"],
     "(anonymous namespace)::BM_IntakeAudioBlock(", "BeatReaction::HearWindow(", SAMPLE_RATE / 512),
    ("stream frame, 50 a second", "transport/bench_stream", ["--seconds", "3"],
     "FrameStreamer::SendFrame(", "FrameStreamer::SendFrame(", 50.0),
]

# Under QEMU callgrind counts every instruction and attributes it to the
# right function, but it loses track of calls and returns there, so
# inclusive costs are only read natively. On ARM a figure is the sum of the own instructions of the
# functions that the x86-64 record shows doing that work, matched by name;
# the x86-64 figure is given both ways, to show that the sum covers the work.
# The units (windows, blocks) are counted there by callgrind's calls, or
# where those are not to be trusted by the executions of the unit function's
# entry instruction.
# The dynamic loader's lazy binding is left out of the sum: it runs once.
LOADER = re.compile(r"^(_dl_|do_lookup|check_match|__minimal_|_dl_runtime|rtld_|mmap|__glibc_morecore)")


def base_name(name):
    """A function's name without callgrind's recursion mark and glibc's
    symbol version, which differ between architectures."""
    return re.sub(r"@.*$", "", re.sub(r"'\d+$", "", name))


class Record:
    """Callgrind's record: each function's own instructions, and per caller
    and callee the calls and the instructions spent in them."""

    def __init__(self, path):
        names = {}
        self.own = collections.Counter()
        self.pair_cost = collections.Counter()
        self.pair_calls = collections.Counter()
        # With --dump-instr=yes: per function, each instruction's executions.
        self.entry = {}
        current = callee = None
        pending_calls = 0
        positions = 1
        address = 0

        def name_of(text):
            m = re.match(r"\((\d+)\)(?: (.*))?$", text)
            if not m:
                return text
            if m.group(2) is not None:
                names[m.group(1)] = m.group(2)
            return names[m.group(1)]

        with open(path, errors="replace") as record:
            for line in record:
                line = line.rstrip("\n")
                if line.startswith("positions:"):
                    positions = len(line.split()) - 1
                elif line.startswith("fn="):
                    current = name_of(line[3:])
                elif line.startswith("cfn="):
                    callee = name_of(line[4:])
                elif line.startswith("calls="):
                    pending_calls = int(line[6:].split()[0])
                elif line and (line[0].isdigit() or line[0] in "+-*"):
                    fields = line.split()
                    if positions == 2:
                        where = fields[0]
                        if where.startswith(("+", "-")):
                            address += int(where, 0)
                        elif where != "*":
                            address = int(where, 0)
                    cost = int(fields[positions]) if len(fields) > positions else 0
                    if pending_calls:
                        self.pair_cost[(current, callee)] += cost
                        self.pair_calls[(current, callee)] += pending_calls
                        pending_calls = 0
                    else:
                        self.own[current] += cost
                        if positions == 2:
                            self.entry.setdefault(current, collections.Counter())[address] += cost

    def named(self, prefix):
        names = {n for n in self.own if n.startswith(prefix)}
        names |= {c for (_, c) in self.pair_calls if c.startswith(prefix)}
        return names

    def entries(self, names):
        """How often the functions were entered: the executions of their
        lowest-addressed instruction, the entry, which need no call graph."""
        executions = collections.Counter()
        for name in names:
            executions.update(self.entry.get(name, {}))
        return executions[min(executions)] if executions else 0

    def calls(self, names):
        return sum(n for (_, c), n in self.pair_calls.items() if c in names)

    def repeated_work(self, names):
        """The instructions of `names` and of what they call more than
        twice per call of their own: the work of the loop, not the setup."""
        runs = self.calls(names)
        total = sum(self.own[n] for n in names)
        for (caller, callee), cost in self.pair_cost.items():
            if caller in names and self.pair_calls[(caller, callee)] > 2 * runs:
                total += cost
        return total

    def work_names(self, names, repeated=True):
        """Every function below the (repeated) callees of `names`, by base name."""
        runs = self.calls(names) if repeated else 0
        found = {c for (caller, c), n in self.pair_calls.items() if caller in names and n > 2 * runs}
        stack = list(found)
        while stack:
            function = stack.pop()
            for (caller, callee) in self.pair_calls:
                if caller == function and callee not in found:
                    found.add(callee)
                    stack.append(callee)
        return {base_name(n) for n in found | names if not LOADER.match(base_name(n))}

    def own_sum(self, work):
        return sum(cost for name, cost in self.own.items() if base_name(name) in work)

    def inclusive(self, names):
        return sum(self.own[n] for n in names) + sum(
            cost for (caller, _), cost in self.pair_cost.items() if caller in names)


def valgrind_root(build, arch):
    return os.path.join(build, "valgrind-" + arch)


def fetch_valgrind(build, arch):
    """Valgrind is not Multi-Arch: the target's own is unpacked beside the
    build rather than installed over the build machine's."""
    root = valgrind_root(build, arch)
    if os.path.exists(os.path.join(root, "usr/bin/valgrind.bin")):
        return
    os.makedirs(root, exist_ok=True)
    subprocess.run(["apt-get", "download", "valgrind:" + arch], cwd=root, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deb = [f for f in os.listdir(root) if f.endswith(".deb")][0]
    subprocess.run(["dpkg", "-x", deb, "."], cwd=root, check=True)


class Runner:
    """Runs a program of one build under callgrind."""

    def __init__(self, platform, build):
        self.platform = platform
        self.build = build
        self.prefix = []
        self.env = dict(os.environ)
        if platform == "x86-64":
            self.prefix = ["valgrind"]
            return
        arch, qemu, tool = {
            "armhf": ("armhf", "qemu-arm-static", "callgrind-arm-linux"),
            "arm64": ("arm64", "qemu-aarch64-static", "callgrind-arm64-linux"),
        }[platform]
        root = valgrind_root(build, arch)
        libexec = os.path.join(root, "usr/libexec/valgrind")
        if not os.path.exists(os.path.join(libexec, tool)):
            raise SystemExit(f"arm-cost: no Valgrind for {arch} in {root}: run .ci/arm-cost.sh")
        # The tool runs directly under QEMU: its launcher would exec a target
        # binary, which the build machine cannot run without binfmt.
        self.env["VALGRIND_LIB"] = libexec
        self.env["VALGRIND_LAUNCHER"] = os.path.join(root, "usr/bin/valgrind.bin")
        self.prefix = [qemu, "-L", "/", os.path.join(libexec, tool)]

    def command(self, program, arguments, out):
        # The tool's name also chooses the library Valgrind preloads. Under
        # qemu-aarch64 callgrind counts some calls twice, so there the units
        # are counted by their entry instructions (--dump-instr). Under
        # qemu-arm its call counts hold (they match the windows the benchmark
        # makes), and the lowest address of a Thumb-2 function is not always
        # its entry.
        options = ["--dump-instr=yes", "--compress-pos=no"] if self.platform == "arm64" else []
        return self.prefix + ["--tool=callgrind", "--callgrind-out-file=" + out] + options + [
            os.path.join(self.build, "bench", program)] + arguments

    def record(self, program, arguments, out):
        done = subprocess.run(self.command(program, arguments, out), env=self.env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            said = [l for l in done.stderr.splitlines() if not l.startswith(("==", "--"))]
            print(f"arm-cost: {self.platform}: {program} {' '.join(arguments)} failed under callgrind: "
                  + (said[0] if said else f"exit {done.returncode}"), file=sys.stderr)
            return False
        return True


def measure(runner, figure, scratch, cache, work):
    """Instructions per second of audio, and the names of the functions
    doing the work (from the native record)."""
    title, program, arguments, counted, unit, units_per_second = figure
    key = (program, tuple(arguments))
    if key not in cache:
        out = os.path.join(scratch, f"{runner.platform}-{len(cache)}.callgrind")
        cache[key] = Record(out) if runner.record(program, arguments, out) else None
    record = cache[key]
    if record is None:
        return None, None, work
    names, units = record.named(counted), record.named(unit)
    if not names or not units or record.calls(units) == 0:
        raise SystemExit(f"arm-cost: {runner.platform}: {counted} or {unit} never ran in {program}")
    scale = units_per_second / record.calls(units)
    if runner.platform == "x86-64":
        whole = (record.inclusive(names) if names == units else record.repeated_work(names)) * scale
        work = record.work_names(names, repeated=names != units)
        own = record.own_sum(work) * scale
        # The sum stands for the work only where it matches natively: a
        # function that also runs outside the work would count there too.
        return whole, own, work if abs(own - whole) <= 0.1 * whole else None
    if work is None:
        return None, None, work
    units_counted = record.entries(units) if record.entry else record.calls(units)
    if units_counted == 0:
        raise SystemExit(f"arm-cost: {runner.platform}: no entry count for {unit} in {program}")
    scale = units_per_second / units_counted
    # Functions of the native work with no namesake on the target (glibc's
    # x86-64 variants of memcpy and the like) are not in the target's sum.
    present = {base_name(n) for n in record.own}
    absent = sorted(n for n in work if n not in present)
    if absent:
        print(f"arm-cost: {runner.platform}: {title}: no namesake for {', '.join(absent)}",
              file=sys.stderr)
    return record.own_sum(work) * scale, None, work


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--x86", default="build")
    parser.add_argument("--armhf", default="build-armhf")
    parser.add_argument("--arm64", default="build-arm64")
    parser.add_argument("--fetch", action="store_true",
                        help="only unpack the targets' Valgrind (needs the package registry)")
    options = parser.parse_args()
    builds = {"x86-64": options.x86, "armhf": options.armhf, "arm64": options.arm64}
    builds = {p: b for p, b in builds.items() if os.path.isdir(os.path.join(b, "bench"))}
    if not builds:
        raise SystemExit("arm-cost: no build with benchmarks")
    if options.fetch:
        for platform in ("armhf", "arm64"):
            if platform in builds:
                fetch_valgrind(builds[platform], platform)
        return

    figures = {}
    summed = {}
    with tempfile.TemporaryDirectory() as scratch:
        works = [None] * len(FIGURES)
        for platform in ["x86-64"] + [p for p in builds if p != "x86-64"]:
            if platform not in builds:
                continue
            runner = Runner(platform, builds[platform])
            cache = {}
            figures[platform] = []
            for i, figure in enumerate(FIGURES):
                value, own, works[i] = measure(runner, figure, scratch, cache, works[i])
                figures[platform].append(value)
                if own is not None:
                    summed[i] = own
            print(f"arm-cost: {platform} counted", file=sys.stderr)

    platforms = list(figures)
    cell = lambda v: f"{v / 1e6:10.2f}" if v is not None else f"{'-':>10}"
    print("Instructions per second of audio (millions), counted by callgrind")
    print(f"  {'':40}" + "".join(f"{p:>10}" for p in platforms) + f"{'x86 sum':>10}")
    for i, figure in enumerate(FIGURES):
        print(f"  {figure[0]:40}" + "".join(cell(figures[p][i]) for p in platforms) +
              cell(summed.get(i)))
    print("  (x86 sum: the x86-64 figure as the own instructions of the functions summed on ARM;")
    print("   where it is more than 10 % off the x86-64 figure, no ARM figure is given)")
    print()
    print("Share of one core: instructions per second / (clock x instructions per cycle)")
    print(f"  {'board':16}{'core':15}{'MHz':>6}{'IPC':>5}{'build':>7}{'Kodi 20':>9}{'legacy':>9}")
    for name, core, clock, ipc, platform in BOARDS:
        if platform not in figures or figures[platform][0] is None:
            continue
        cycles = clock * ipc
        kodi, legacy = figures[platform][0], figures[platform][2]
        print(f"  {name:16}{core:15}{clock / 1e6:6.0f}{ipc:5.1f}{platform:>7}"
              f"{100 * kodi / cycles:8.2f}%{100 * legacy / cycles:8.2f}%")


if __name__ == "__main__":
    main()
