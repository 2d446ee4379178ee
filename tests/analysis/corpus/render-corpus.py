#!/usr/bin/python3
"""Renders the beat corpus (tracks.txt beside this file) into a folder.

For every track it writes NAME.wav (44.1 kHz stereo) and NAME.beats (the
quarter-note beats where the drums play, in seconds, one a line), and it lists
the tracks it wrote in corpus.txt as "name kind seconds". Hydrogen songs are
rendered by h2cli, their beats taken from the song's pattern sequence; MIDI
excerpts are cut with mido and rendered by fluidsynth, their beats taken from
the file's tempo map and drum notes.

    render-corpus.py OUTDIR [--only NAME,NAME...] [--jobs N]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
DRUM_CHANNEL = 9
# A quarter note is a beat while a drum note lies within this many beats.
DRUM_REACH_BEATS = 2
HYDROGEN_TICKS_PER_BEAT = 48


def read_tracks(only):
    tracks = []
    with open(os.path.join(HERE, "tracks.txt")) as listing:
        for line in listing:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            name, source, first, seconds, kind = fields[:5]
            options = dict(field.split("=", 1) for field in fields[5:])
            channels = options.get("channels")
            channels = [int(c) for c in channels.split(",")] if channels else None
            slower = float(options.get("slower", "1"))
            if only and name not in only:
                continue
            tracks.append((name, source, float(first), float(seconds), kind, channels, slower))
    return tracks


def with_drums(beat_ticks, drum_ticks, reach):
    """The beats that have a drum note within `reach` ticks."""
    drum_ticks = sorted(drum_ticks)
    kept = []
    j = 0
    for tick in beat_ticks:
        while j < len(drum_ticks) and drum_ticks[j] < tick - reach:
            j += 1
        if j < len(drum_ticks) and drum_ticks[j] <= tick + reach:
            kept.append(tick)
    return kept


def hydrogen_beats(song_path):
    song = ElementTree.parse(song_path).getroot()
    bpm = float(song.findtext("bpm"))
    sizes = {}
    noted = {}
    for pattern in song.iter("pattern"):
        name = pattern.findtext("name")
        sizes[name] = int(pattern.findtext("size"))
        noted[name] = [int(n.findtext("position")) for n in pattern.iter("note")]
    beat_ticks, drum_ticks = [], []
    start = 0
    for group in song.find("patternSequence").iter("group"):
        ids = [p.text for p in group.iter("patternID")]
        length = max([sizes[i] for i in ids] or [4 * HYDROGEN_TICKS_PER_BEAT])
        for i in ids:
            drum_ticks.extend(start + position for position in noted[i] if position < length)
        beat_ticks.extend(range(start, start + length, HYDROGEN_TICKS_PER_BEAT))
        start += length
    reach = DRUM_REACH_BEATS * HYDROGEN_TICKS_PER_BEAT
    seconds_per_tick = 60.0 / bpm / HYDROGEN_TICKS_PER_BEAT
    return [t * seconds_per_tick for t in with_drums(beat_ticks, drum_ticks, reach)]


def render_hydrogen(name, source, out):
    wav = os.path.join(out, name + ".wav")
    env = dict(os.environ, JACK_NO_START_SERVER="1")
    subprocess.run(["h2cli", "-d", "alsa", "-s", source, "-o", wav], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return hydrogen_beats(source)


class TempoMap:
    def __init__(self, midi, slower=1.0):
        self.ticks_per_beat = midi.ticks_per_beat
        changes = [(0, round(500000 * slower))]
        tick = 0
        for message in mido.merge_tracks(midi.tracks):
            tick += message.time
            if message.type == "set_tempo":
                changes.append((tick, round(message.tempo * slower)))
        self.changes = sorted(changes, key=lambda change: change[0])

    def seconds(self, tick):
        total, last_tick, tempo = 0.0, 0, 500000
        for change_tick, change_tempo in self.changes:
            if change_tick >= tick:
                break
            total += (change_tick - last_tick) * tempo / 1e6 / self.ticks_per_beat
            last_tick, tempo = change_tick, change_tempo
        return total + (tick - last_tick) * tempo / 1e6 / self.ticks_per_beat

    def tick(self, seconds):
        """The first tick at or after `seconds`."""
        low, high = 0, 1 << 30
        while low < high:
            middle = (low + high) // 2
            if self.seconds(middle) < seconds:
                low = middle + 1
            else:
                high = middle
        return low


KICKS = (35, 36)


def drum_phase(drums, per_beat):
    """Where in the file's quarter notes the beat falls, in ticks: where most
    kicks fall, anywhere in the beat (a song's kick marks its beat, and some
    files are written half a beat off); with few kicks, where most drum notes
    fall within a quarter of a beat of the quarter note. Either way the few
    ticks by which some files play every note late are the beat's too."""
    kicks = [tick for tick, note in drums if note in KICKS]
    if len(kicks) >= 8:
        ticks, phases = kicks, range(-per_beat // 2, per_beat // 2)
    else:
        ticks, phases = [tick for tick, _ in drums], range(-per_beat // 4, per_beat // 4 + 1)
    reach = max(1, per_beat // 32)
    best, best_count = 0, -1
    for phase in sorted(phases, key=abs):
        count = 0
        for tick in ticks:
            distance = (tick - phase) % per_beat
            if min(distance, per_beat - distance) <= reach:
                count += 1
        if count > best_count:
            best, best_count = phase, count
    return best


def midi_excerpt(source, first, length, channels=None, slower=1.0):
    """The excerpt as a one-track MIDI file, and its beats in seconds; with
    `channels`, the notes of those channels alone; every tempo `slower` times
    slower."""
    midi = mido.MidiFile(source)
    tempo = TempoMap(midi, slower)
    start = tempo.tick(first)
    end = tempo.tick(first + length)
    absolute = []
    tick = 0
    for message in mido.merge_tracks(midi.tracks):
        tick += message.time
        absolute.append((tick, message))
    events, drums = [], []
    for tick, message in absolute:
        if message.type in ("note_on", "note_off"):
            if message.type == "note_on" and message.velocity > 0 and message.channel == DRUM_CHANNEL:
                drums.append((tick, message.note))
            if tick < start or tick >= end:
                continue
            if channels is not None and message.channel not in channels:
                continue
        elif message.type == "end_of_track" or tick >= end:
            continue
        if message.type == "set_tempo":
            message = message.copy(tempo=min(round(message.tempo * slower), 0xFFFFFF))
        events.append((max(tick, start) - start, message))
    track = mido.MidiTrack()
    last = 0
    for tick, message in events:
        track.append(message.copy(time=tick - last))
        last = tick
    # Notes still held at the cut end there, and so does every sustain.
    for channel in range(16):
        track.append(mido.Message("control_change", channel=channel, control=64, value=0,
                                  time=end - start - last if channel == 0 else 0))
        track.append(mido.Message("control_change", channel=channel, control=123, value=0))
        track.append(mido.Message("control_change", channel=channel, control=120, value=0))
    track.append(mido.MetaMessage("end_of_track", time=0))
    excerpt = mido.MidiFile(type=0, ticks_per_beat=midi.ticks_per_beat)
    excerpt.tracks.append(track)
    per_beat = midi.ticks_per_beat
    in_excerpt = [(tick, note) for tick, note in drums if start <= tick < end]
    phase = drum_phase(in_excerpt, per_beat)
    first_beat = start + (phase - start) % per_beat
    first_beat = max(first_beat, 0)
    beat_ticks = range(first_beat, end, per_beat)
    kept = with_drums(beat_ticks, [tick for tick, _ in drums], DRUM_REACH_BEATS * per_beat)
    offset = tempo.seconds(start)
    return excerpt, [tempo.seconds(t) - offset for t in kept]


def render_midi(name, source, first, length, out, channels, slower):
    excerpt, beats = midi_excerpt(source, first, length, channels, slower)
    mid = os.path.join(out, name + ".mid")
    excerpt.save(mid)
    wav = os.path.join(out, name + ".wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", "44100", "-T", "wav", "-F", wav,
                    SOUNDFONT, mid], check=True, stdout=subprocess.DEVNULL, timeout=120)
    os.remove(mid)
    return beats


def render(track, out):
    name, source, first, length, kind, channels, slower = track
    if source.endswith(".h2song"):
        beats = render_hydrogen(name, source, out)
    else:
        beats = render_midi(name, source, first, length, out, channels, slower)
    if kind != "beat":
        beats = []
    with open(os.path.join(out, name + ".beats"), "w") as listing:
        listing.writelines("%.6f\n" % b for b in beats)
    return name, kind


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    tracks = read_tracks(set(filter(None, args.only.split(","))))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        done = list(pool.map(lambda track: render(track, args.out), tracks))
    # The tracks rendered before stay listed, in the corpus' order.
    listed = os.path.join(args.out, "corpus.txt")
    kinds = {}
    if os.path.exists(listed):
        with open(listed) as listing:
            kinds = dict(line.split() for line in listing if line.strip())
    kinds.update(done)
    order = [track[0] for track in read_tracks(set())]
    with open(listed, "w") as listing:
        listing.writelines("%s %s\n" % (name, kinds[name]) for name in order if name in kinds)
    # A whole rendering keeps the list it was made from, so that a reader can
    # tell when the list has changed since.
    if not args.only:
        shutil.copyfile(os.path.join(HERE, "tracks.txt"), os.path.join(args.out, "tracks.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
