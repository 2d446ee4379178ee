#!/usr/bin/env python3
"""The add-on inside a real Kodi 20, headless and off the network.

Installs the add-on from its zip into a fresh private profile, starts
PulseAudio (a null sink only), Xvfb and Kodi in a private network namespace
with only loopback up, points the add-on at an emulated bridge on 127.0.0.1,
plays a generated WAV with known beats, switches to the visualisation window,
takes a screenshot, waits for the end and quits. Then it checks Kodi's log, the
bridge's record (one start scene, flashes near the beats, one stop scene), the
screenshot (both waveform strips in the waveform colour) and that every shader
program the add-on built was deleted with its instance.

What the sink plays is recorded from the null sink's monitor, and the kicks'
onsets are found in that recording: each flash is judged against when its kick
is heard, not when the host hands the audio over. Shorter runs do the same over
the entertainment stream and at 48 kHz, and again with "lightDelayMs" 200 ms
past the add-on's default, where the flashes must move by as much; the 48 kHz
runs are stopped mid-song, and no flash may come once the sink is silent. One
more run plays through the host's ALSA sink, where ALSA's PulseAudio plugin
lets it reach the same null sink: its figures are printed, not judged. The
offsets are printed as a table, one row a run.

A second run plays the song against a bridge that accepts connections and
never answers, and prints how long the host waited: the add-on's slowest call
of each kind, as it logs them at each unload, and the longest JSON-RPC round
trip from the song's start to its end (the host answers those on its main
thread). Figures only: the run checks that the host kept answering and quit.

In the first run, after the song, the settings dialog must show the default beat
threshold as 0.25 (Kodi's own number format would show 0.2). Then the stored
bridge address (127.0.0.1 and the bridge's port) is opened for editing, Done is
pressed and the dialog closed with OK: the editor must be Kodi's keyboard, not
its IP pad (which saves 127.0.0.0 for it), and the address must be saved as it
was.

A third run starts from a fresh profile that has the bridge's address but no
user: the add-on must pair by itself. The emulated bridge's link button is
pressed 3 s into the song; the run passes when the add-on's settings file
then holds the user name, the client key and the pin, the later beats of the same
playback flash, and Kodi's log holds neither secret.

A fourth run plays a 48 kHz 5.1 song whose first beat is at its very start,
where the host reopens its sink and starts the instance late: the first beat
must be flashed. Halfway through, a tiny script add-on in the profile changes
the budget through the host's own add-on settings (the host hands the change to
the add-on's SetSetting), and the flashes must keep to the new budget at once;
the same script drops light 3 from the active list, which must be switched off
and sent nothing more while the others go on; then the visualisation is turned to "None" from the player's settings, and the
lights must stop within a few seconds while the song plays on.

Leaves screenshot.png, kodi.log and bridge-record.json in the output directory
(the pairing run's in pairing/).
Exits 77 (a skip for CTest) when Kodi, Xvfb, PulseAudio or ImageMagick is
missing, or when no private network namespace can be had.

  kodi_host_test.py --zip ADDON_ZIP --recorder BRIDGE_RECORDER --out DIR
"""

import argparse
import copy
import json
import math
import os
import select
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import threading
import time
import wave
import zipfile
from xml.etree import ElementTree

SKIP = 77
ADDON_ID = "visualization.glowtide"
KODI_BINARIES = ["/usr/lib/x86_64-linux-gnu/kodi/kodi.bin", "/usr/lib/aarch64-linux-gnu/kodi/kodi.bin"]
ISOLATED_MARK = "GLOWTIDE_KODI_TEST_ISOLATED"

# The music: a kick on every beat over a quiet hum, long enough for the beat
# detection to settle and for a dozen kicks to be judged.
RATE = 44100
SONG_SECONDS = 8.0
FIRST_BEAT = 0.3
BEAT_PERIOD = 0.6
KICK_SECONDS = 0.25

# The emulated bridge's entertainment area, which its default client key opens.
STREAMED_AREA = "2"

# Kodi's window id of the music visualisation.
VISUALISATION_WINDOW = 12006
# Home, the add-on settings dialog, the keyboard that edits a text and the number
# pad that edits an IP address.
HOME_WINDOW = 10000
ADDON_SETTINGS_WINDOW = 10140
KEYBOARD_WINDOW = 10103
NUMERIC_PAD_WINDOW = 10109
# A script add-on in the test profile that opens Glowtide's settings dialog,
# which JSON-RPC cannot open by itself.
SETTINGS_OPENER_ID = "script.glowtide.opensettings"
DIALOG_STEP_SECONDS = 5
# The waveform's colour: the hue range is pinned at 0, which is red.
WAVEFORM_RGB = (255, 0, 0)

# The pairing run: a longer song, so that beats are left after the button.
PAIRING_SONG_SECONDS = 10.0
LINK_BUTTON_AFTER_SECONDS = 3.0

# Waits, each only a bound against a hang.
JSONRPC_READY_SECONDS = 20
# From the start scene to the song's audio reaching the add-on: the host's
# buffer, about a second under PulseAudio.
MAX_AUDIO_DELAY_SECONDS = 2.5
# How far a flash may lie from its beat: a window of the analysis and the
# worker's hand-over.
FLASH_TOLERANCE_SECONDS = 0.15
# Screenshots until one shows both strips, spaced so that the takes fall on
# different parts of the beat.
SCREENSHOT_TAKES = 6
SCREENSHOT_SPACING_SECONDS = 0.17
XVFB_READY_SECONDS = 10
STOP_PROCESS_SECONDS = 5
# A flash is judged against the kick it lies nearest when the flashes are where
# they should be: beats come every BEAT_PERIOD, so an offset means something
# only within one period, and that period is placed mostly before the expected
# place because the host's lead makes flashes early, not late.
OFFSET_WINDOW_SECONDS = (-0.45, 0.15)
# The goal: 90 in 100 flashes within this of their kick as the sink plays it.
MAX_P90_OFFSET_SECONDS = 0.05
# The beat tracker finds the tempo on the song's first kicks, and its first
# flashes may lie off them (the second kick goes without, the third is found
# late): the offsets are judged from the kick after these.
SETTLING_KICKS = 3
# The second run of each kind asks for this much more delay than the default.
EXTRA_DELAY_MS = 200
# The monitor's recording: a kick's onset is where the level first passes this
# after a quiet stretch at least this long.
ONSET_LEVEL = 0.25
ONSET_QUIET_SECONDS = 0.3
RECORD_RATE = 44100
# The sink is taken to play while the level passes this; the hum alone does.
SOUND_LEVEL = 0.01
# The runs stopped by the user, this long after the switch to the
# visualisation: no flash may come once the sink has fallen silent.
STOP_AFTER_SECONDS = 7.0
SILENCE_TOLERANCE_SECONDS = 0.05
# A streamed flash is a rise of light 1's level from one frame to the next by
# at least this share of full scale; fades move it a few hundredths of that.
STREAM_FLASH_RISE = 0.01
SWITCH_ATTEMPTS = 15
QUIT_SECONDS = 15
# After the player ends: the host stops the instance about 0.6 s later and the
# add-on plays the stop scene after its grace of 3 s.
STOP_SCENE_WAIT_SECONDS = 5.0
# The silent bridge's run: after the player ends, until the add-on's last
# unload has logged its host calls' times.
HOST_CALL_TIMES_WAIT_SECONDS = 15.0
HOST_CALL_TIMES_MARK = "Glowtide: slowest host calls (ms): "

ADDONS_DB_SCHEMA = """
CREATE TABLE version (idVersion integer, iCompressCount integer);
CREATE TABLE addons (id INTEGER PRIMARY KEY,metadata BLOB,addonID TEXT NOT NULL,version TEXT NOT NULL,name TEXT NOT NULL,summary TEXT NOT NULL,news TEXT NOT NULL,description TEXT NOT NULL);
CREATE TABLE repo (id integer primary key, addonID text,checksum text, lastcheck text, version text, nextcheck TEXT);
CREATE TABLE addonlinkrepo (idRepo integer, idAddon integer);
CREATE TABLE update_rules (id integer primary key, addonID TEXT, updateRule INTEGER);
CREATE TABLE package (id integer primary key, addonID text, filename text, hash text);
CREATE TABLE installed (id INTEGER PRIMARY KEY, addonID TEXT UNIQUE, enabled BOOLEAN, installDate TEXT, lastUpdated TEXT, lastUsed TEXT, origin TEXT NOT NULL DEFAULT '', disabledReason INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idxAddons ON addons(addonID);
CREATE UNIQUE INDEX ix_addonlinkrepo_1 ON addonlinkrepo ( idAddon, idRepo );
CREATE UNIQUE INDEX ix_addonlinkrepo_2 ON addonlinkrepo ( idRepo, idAddon );
CREATE UNIQUE INDEX idxUpdate_rules ON update_rules(addonID, updateRule);
CREATE UNIQUE INDEX idxPackage ON package(filename);
INSERT INTO version VALUES (33, 0);
"""


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


# --- where it may run -------------------------------------------------------


def kodi_binary():
    for path in KODI_BINARIES:
        if os.access(path, os.X_OK):
            return path
    return None


def alsa_reaches_pulseaudio():
    """Whether ALSA's PulseAudio plugin is there, through which the host's ALSA
    sink can play into the recorded null sink."""
    return any(os.path.exists(f"/usr/lib/{arch}/alsa-lib/libasound_module_pcm_pulse.so")
               for arch in ("x86_64-linux-gnu", "aarch64-linux-gnu"))


def missing_programs():
    missing = [name for name in ("Xvfb", "pulseaudio", "parec", "import", "convert", "ip")
               if not shutil.which(name)]
    if not kodi_binary():
        missing.append("kodi")
    return missing


def interfaces_up_besides_loopback():
    # Asked of the kernel through `ip`: /sys/class/net shows the namespace that
    # mounted /sys, not necessarily this one.
    listing = subprocess.run(["ip", "-o", "link", "show", "up"], capture_output=True,
                             text=True, check=True).stdout
    names = [line.split(":")[1].strip().split("@")[0] for line in listing.splitlines()]
    return [name for name in names if name != "lo"]


def ensure_isolated():
    """Re-runs the script in a private network namespace unless it is in one."""
    if not interfaces_up_besides_loopback():
        subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
        return
    if os.environ.get(ISOLATED_MARK):
        raise Failure("still sees other interfaces inside the private network namespace")
    if os.geteuid() != 0 or not shutil.which("unshare"):
        log("SKIPPED: the real-host test runs only in a private network namespace "
            "(run it as root, or inside `unshare -n`)")
        sys.exit(SKIP)
    env = dict(os.environ, **{ISOLATED_MARK: "1"})
    result = subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env)
    sys.exit(result.returncode)


# --- the music ----------------------------------------------------------------


def beat_times(seconds=SONG_SECONDS):
    times, t = [], FIRST_BEAT
    while t + KICK_SECONDS < seconds:
        times.append(round(t, 6))
        t += BEAT_PERIOD
    return times


def write_song(path, rate=RATE, seconds=SONG_SECONDS):
    beats = beat_times(seconds)
    frames = int(seconds * rate)
    data = bytearray()
    kick_frames = int(KICK_SECONDS * rate)
    starts = [int(b * rate) for b in beats]
    next_kick = 0
    for n in range(frames):
        t = n / rate
        value = 0.02 * math.sin(2 * math.pi * 220 * t)
        while next_kick + 1 < len(starts) and n >= starts[next_kick + 1]:
            next_kick += 1
        k = n - starts[next_kick] if starts else -1
        if 0 <= k < kick_frames:
            envelope = 1.0 - k / kick_frames
            value += 0.9 * envelope * math.sin(2 * math.pi * 55 * k / rate)
        sample = max(-32767, min(32767, int(value * 32767)))
        data += struct.pack("<hh", sample, sample)
    with wave.open(path, "wb") as song:
        song.setnchannels(2)
        song.setsampwidth(2)
        song.setframerate(rate)
        song.writeframes(bytes(data))
    return beats


# --- the profile --------------------------------------------------------------


def prepare_profile(home, zip_path, bridge_address, bridge_user, extra_settings=None):
    """The profile; returns the path of Kodi's log in it. Without a user the
    settings file has none, as a fresh profile's has none."""
    kodi = os.path.join(home, ".kodi")
    addons = os.path.join(kodi, "addons")
    userdata = os.path.join(kodi, "userdata")
    os.makedirs(addons)
    os.makedirs(os.path.join(userdata, "Database"))
    os.makedirs(os.path.join(userdata, "addon_data", ADDON_ID))
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(addons)

    # Listed as enabled, so Kodi raises no "enable this add-on?" dialog.
    db = sqlite3.connect(os.path.join(userdata, "Database", "Addons33.db"))
    db.executescript(ADDONS_DB_SCHEMA)
    db.execute("INSERT INTO installed (addonID, enabled, installDate, origin) VALUES (?, 1, ?, '')",
               (ADDON_ID, time.strftime("%Y-%m-%d %H:%M:%S")))
    db.commit()
    db.close()

    # Debug level, so that the add-on's own messages reach kodi.log.
    with open(os.path.join(userdata, "advancedsettings.xml"), "w") as f:
        f.write("<advancedsettings>\n    <loglevel>1</loglevel>\n</advancedsettings>\n")

    settings = {
        "hueBridgeIP": bridge_address,
        "hueBridgeUser": bridge_user,
        "activeLights": ",".join(ACTIVE_LIGHTS),
        "dimmedLights": "4,5",
        "afterLights": "4",
        "priorState": "false",
        "hueRangeUpper": "0",
        "hueRangeLower": "0",
        "useWaveForm": "true",
    }
    if bridge_user is None:
        del settings["hueBridgeUser"]
        # Lists of the user's own: the add-on keeps them rather than choosing
        # the bridge's first area, so that the flashes go over REST, where
        # the bridge's record shows them.
        settings["dimmedLights"] = "5"
        settings["afterLights"] = ""
    settings.update(extra_settings or {})
    with open(os.path.join(userdata, "addon_data", ADDON_ID, "settings.xml"), "w") as f:
        f.write('<settings version="2">\n')
        for key, value in settings.items():
            f.write(f'    <setting id="{key}">{value}</setting>\n')
        f.write("</settings>\n")
    return os.path.join(kodi, "temp", "kodi.log")


def install_settings_opener(home):
    folder = os.path.join(home, ".kodi", "addons", SETTINGS_OPENER_ID)
    os.makedirs(folder)
    with open(os.path.join(folder, "addon.xml"), "w") as f:
        f.write(f'''<?xml version="1.0" encoding="UTF-8"?>
<addon id="{SETTINGS_OPENER_ID}" name="Open Glowtide's settings" version="1.0.0" provider-name="Glowtide">
  <requires><import addon="xbmc.python" version="3.0.1"/></requires>
  <extension point="xbmc.python.script" library="open.py"/>
  <extension point="xbmc.addon.metadata"><platform>all</platform></extension>
</addon>
''')
    with open(os.path.join(folder, "open.py"), "w") as f:
        f.write(f'import xbmcaddon\nxbmcaddon.Addon("{ADDON_ID}").openSettings()\n')
    db = sqlite3.connect(os.path.join(home, ".kodi", "userdata", "Database", "Addons33.db"))
    db.execute("INSERT INTO installed (addonID, enabled, installDate, origin) VALUES (?, 1, ?, '')",
               (SETTINGS_OPENER_ID, time.strftime("%Y-%m-%d %H:%M:%S")))
    db.commit()
    db.close()


# --- JSON-RPC over raw TCP ----------------------------------------------------


class JsonRpc:
    def __init__(self, deadline):
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", 9090), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Failure("Kodi's JSON-RPC did not answer on 127.0.0.1:9090")
                time.sleep(0.1)
        self.buffer = ""
        self.decoder = json.JSONDecoder()
        self.serial = 0

    def call(self, method, params=None):
        self.serial += 1
        request = {"jsonrpc": "2.0", "id": self.serial, "method": method}
        if params is not None:
            request["params"] = params
        self.sock.sendall(json.dumps(request).encode())
        while True:
            message = self._next_message()
            if message.get("id") == self.serial:
                return message

    def _next_message(self):
        while True:
            text = self.buffer.lstrip()
            if text:
                try:
                    message, end = self.decoder.raw_decode(text)
                    self.buffer = text[end:]
                    return message
                except ValueError:
                    pass
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("Kodi closed the JSON-RPC connection")
            self.buffer += chunk.decode("utf-8", "replace")


# --- the run ------------------------------------------------------------------


def start_xvfb(log_path):
    """Xvfb on a display it chooses itself (-displayfd), so that neither another
    server nor a lock file left by a killed one can be in the way; returns the
    process and the display once the server accepts clients."""
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x720x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
        os.close(write_end)
        write_end = None
        number = b""
        deadline = time.monotonic() + XVFB_READY_SECONDS
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                xvfb.kill()
                xvfb.wait()
                raise Failure("Xvfb did not report its display")
            number += chunk
        return xvfb, f":{number.decode().strip()}"
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def stop(process):
    # Asked first: a server killed outright leaves its lock and socket behind.
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(STOP_PROCESS_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_for_file(path, process, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            raise Failure(f"{path} did not appear")
        time.sleep(0.05)


def take_screenshot(display, path):
    """The strips lie in their halves only while the drawn block is between
    kicks (a kick swings them across): so a few screenshots are taken, and the
    first that shows both strips is kept. Returns (upper, lower, take), or the
    last take's Failure, which is raised once the run's other records are in."""
    for take in range(1, SCREENSHOT_TAKES + 1):
        subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
        try:
            upper, lower = check_screenshot(path)
            return upper, lower, take
        except Failure as failure:
            last = failure
        time.sleep(SCREENSHOT_SPACING_SECONDS)
    return last


def switch_to_visualisation(rpc):
    for _ in range(SWITCH_ATTEMPTS):
        rpc.call("GUI.ActivateWindow", {"window": "visualisation"})
        time.sleep(0.3)
        current = rpc.call("GUI.GetProperties", {"properties": ["currentwindow"]})
        if current.get("result", {}).get("currentwindow", {}).get("id") == VISUALISATION_WINDOW:
            return
    raise Failure("Kodi did not switch to the visualisation window")


def focus(rpc):
    seen = rpc.call("GUI.GetProperties", {"properties": ["currentwindow", "currentcontrol"]})
    seen = seen.get("result", {})
    return seen.get("currentwindow", {}).get("id"), seen.get("currentcontrol", {}).get("label")


def wait_for_focus(rpc, window, control=None, unlike=None):
    """Waits until `window` is active (with `control` focused, or any control
    but `unlike`); returns the window and control last seen."""
    deadline = time.monotonic() + DIALOG_STEP_SECONDS
    while True:
        seen_window, seen_control = focus(rpc)
        if (seen_window == window and control in (None, seen_control) and
                (unlike is None or seen_control != unlike)):
            return seen_window, seen_control
        if time.monotonic() > deadline:
            return seen_window, seen_control
        time.sleep(0.05)


def saved_setting(home, key):
    path = os.path.join(home, ".kodi", "userdata", "addon_data", ADDON_ID, "settings.xml")
    with open(path) as f:
        for line in f:
            if f'id="{key}"' in line:
                return line.split(">", 1)[1].rsplit("<", 1)[0]
    return None


def press_until(rpc, action, label_start, most=12):
    """Presses `action` in the settings dialog until the focused control's
    label starts with `label_start`, so that settings added around the ones
    sought do not matter."""
    seen = focus(rpc)
    for _ in range(most):
        rpc.call("Input." + action)
        # Each press moves the focus once: waited for, so none is pressed twice.
        seen = wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, unlike=seen[1])
        if seen[0] == ADDON_SETTINGS_WINDOW and (seen[1] or "").startswith(label_start):
            return
    raise Failure(f"{action} did not reach \"{label_start}\" in the settings dialog: {seen}")


def threshold_as_shown(rpc):
    """The beat threshold's line as the settings dialog shows it, value and
    all; the dialog is left with Back, which saves nothing."""
    rpc.call("Addons.ExecuteAddon", {"addonid": SETTINGS_OPENER_ID})
    if wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, "Bridge address")[0] != ADDON_SETTINGS_WINDOW:
        raise Failure("the settings dialog did not open")
    # Onto the streaming toggle first: a text field keeps Left for its cursor.
    press_until(rpc, "Down", "Stream to an entertainment area")
    press_until(rpc, "Left", "Bridge", most=1)
    press_until(rpc, "Down", "Music response")
    rpc.call("Input.Right")
    shown = wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, "Beat sensitivity threshold 0.25")[1]
    rpc.call("Input.Back")
    if wait_for_focus(rpc, HOME_WINDOW)[0] == ADDON_SETTINGS_WINDOW:
        raise Failure("the settings dialog did not close on Back")
    return shown


def edit_address_in_dialog(rpc, home, address):
    """Opens the stored address in the settings dialog, presses Done, closes
    the dialog with OK and checks what Kodi saved."""
    rpc.call("Addons.ExecuteAddon", {"addonid": SETTINGS_OPENER_ID})
    seen = wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, "Bridge address")
    if seen != (ADDON_SETTINGS_WINDOW, "Bridge address"):
        raise Failure(f"the settings dialog did not open on the bridge address: {seen}")
    rpc.call("Input.Select")
    seen = wait_for_focus(rpc, KEYBOARD_WINDOW, "OK")
    if seen[0] == NUMERIC_PAD_WINDOW:
        raise Failure("the bridge address opens Kodi's IP pad, which cannot hold a port")
    if seen != (KEYBOARD_WINDOW, "OK"):
        raise Failure(f"the bridge address did not open the keyboard on Done: {seen}")
    rpc.call("Input.Select")
    wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, "Bridge address")
    rpc.call("Input.Right")
    seen = wait_for_focus(rpc, ADDON_SETTINGS_WINDOW, "OK")
    if seen != (ADDON_SETTINGS_WINDOW, "OK"):
        raise Failure(f"the settings dialog's OK button was not reached: {seen}")
    rpc.call("Input.Select")
    deadline = time.monotonic() + DIALOG_STEP_SECONDS
    # Kodi writes every setting, each default marked, when the dialog closes.
    while saved_setting(home, "beatThreshold") is None:
        if time.monotonic() > deadline:
            raise Failure("closing the settings dialog with OK saved nothing")
        time.sleep(0.05)
    saved = saved_setting(home, "hueBridgeIP")
    if saved != address:
        raise Failure(f"the settings dialog saved the address {address} as {saved}")
    return saved


def wait_for_player_end(rpc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not rpc.call("Player.GetActivePlayers").get("result"):
            return
        time.sleep(0.1)
    raise Failure("the song did not end")


class SinkRecording:
    """What the null sink plays, read from its monitor as it comes, mono at
    RECORD_RATE. Each chunk's arrival is noted: a sample can come no sooner than
    it is played, so the earliest of (arrival - frames so far / rate) places the
    recording's first sample on the wall clock, within the monitor's latency."""

    def __init__(self, pulse_server, env):
        self.process = subprocess.Popen(
            ["parec", "--server", pulse_server, "--device", "null.monitor", "--raw",
             "--format=s16le", f"--rate={RECORD_RATE}", "--channels=1", "--latency-msec=10"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.data = bytearray()
        self.start_epoch = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            arrived = time.time()
            self.data += chunk
            start = arrived - (len(self.data) // 2) / RECORD_RATE
            if self.start_epoch is None or start < self.start_epoch:
                self.start_epoch = start

    def stop(self):
        stop(self.process)
        self.reader.join(5)

    def sound_end(self):
        """The wall-clock time of the last sample the sink played aloud."""
        level = SOUND_LEVEL * 32767
        count = len(self.data) // 2
        samples = struct.unpack(f"<{count}h", bytes(self.data[:count * 2]))
        for n in range(count - 1, -1, -1):
            if abs(samples[n]) >= level:
                return self.start_epoch + n / RECORD_RATE
        return None

    def onsets(self):
        """The wall-clock times at which kicks begin to be heard."""
        if self.start_epoch is None:
            return []
        samples = struct.unpack(f"<{len(self.data) // 2}h", bytes(self.data[:len(self.data) // 2 * 2]))
        level = ONSET_LEVEL * 32767
        quiet = int(ONSET_QUIET_SECONDS * RECORD_RATE)
        onsets, last_loud = [], -quiet - 1
        for n, sample in enumerate(samples):
            if abs(sample) < level:
                continue
            if n - last_loud > quiet:
                onsets.append(self.start_epoch + n / RECORD_RATE)
            last_loud = n
        return onsets


def start_pulse(work, home):
    """PulseAudio with a null sink only; returns the process and its server."""
    pulse_socket = os.path.join(work, "pulse.sock")
    pulse = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
         "--use-pid-file=no", "-L", "module-null-sink",
         "-L", f"module-native-protocol-unix socket={pulse_socket} auth-anonymous=1"],
        stdout=open(os.path.join(work, "pulse.log"), "w"), stderr=subprocess.STDOUT,
        env=dict(os.environ, HOME=home))
    return pulse, pulse_socket


def run_host(args, work, song, streaming=False, extra_settings=None, screenshot=True,
             name="bridge-record", song_seconds=SONG_SECONDS, press_after=None, stop_after=None,
             sink_kind="PULSE", dialog=False):
    """One cycle; with `press_after` the profile has no user, and the link
    button is pressed that many seconds after the song starts; with
    `stop_after` the song is stopped that many seconds after the switch to the
    visualisation; `sink_kind` is the host's audio sink; with `dialog` the
    settings dialog is checked after the song."""
    home = os.path.join(work, "home")
    address_file = os.path.join(work, "bridge-address")
    record_file = os.path.join(args.out, f"{name}.json")
    processes = []
    sink = None
    try:
        # The pairing run's bridge speaks HTTPS, so that pairing pins its key.
        recorder = subprocess.Popen([args.recorder, address_file, record_file] +
                                    (["https"] if press_after is not None else []),
                                    stdin=subprocess.PIPE)
        processes.append(recorder)
        wait_for_file(address_file, recorder, 10)
        with open(address_file) as f:
            bridge_address, bridge_user, client_key = f.read().split()
        if press_after is not None:
            bridge_user = None
        settings = dict(extra_settings or {})
        if streaming:
            settings.update({"useStreaming": "true", "entertainmentArea": STREAMED_AREA,
                             "bridgeClientKey": client_key})
        kodi_log = prepare_profile(home, args.zip, bridge_address, bridge_user, settings)
        install_settings_opener(home)

        pulse, pulse_socket = start_pulse(work, home)
        processes.append(pulse)
        xvfb, display = start_xvfb(os.path.join(work, "xvfb.log"))
        processes.append(xvfb)
        wait_for_file(pulse_socket, pulse, 10)
        sink = SinkRecording(f"unix:{pulse_socket}", dict(os.environ, HOME=home))

        cycle_start = time.monotonic()
        phases = []

        def phase(name):
            phases.append((name, time.monotonic() - cycle_start))
        env = dict(os.environ, HOME=home, DISPLAY=display, KODI_AE_SINK=sink_kind,
                   PULSE_SERVER=f"unix:{pulse_socket}")
        kodi = subprocess.Popen([kodi_binary(), "--windowing=x11"], env=env,
                                stdout=open(os.path.join(work, "kodi.out"), "w"),
                                stderr=subprocess.STDOUT)
        processes.append(kodi)
        rpc = JsonRpc(time.monotonic() + JSONRPC_READY_SECONDS)
        phase("json-rpc")
        # Set through the host rather than a prepared guisettings.xml, which a
        # file short of the host's own full set would make it discard.
        for setting, value in (("musicplayer.visualisation", ADDON_ID), ("screensaver.mode", "")):
            answer = rpc.call("Settings.SetSettingValue", {"setting": setting, "value": value})
            if answer.get("result") is not True:
                raise Failure(f"setting {setting} answered {answer}")
        opened = rpc.call("Player.Open", {"item": {"file": song}})
        if opened.get("result") != "OK":
            raise Failure(f"Player.Open answered {opened}")
        phase("playing")
        if press_after is not None:
            def press():
                recorder.stdin.write(b"press\n")
                recorder.stdin.flush()
            presser = threading.Timer(press_after, press)
            presser.start()
        switch_to_visualisation(rpc)
        phase("visualisation")
        strips = None
        if screenshot:
            # Into the song, past a few beats, so the strips carry the beat colour.
            time.sleep(2.0)
            shot = os.path.join(args.out, "screenshot.png")
            strips = take_screenshot(display, shot)
        if stop_after is not None:
            time.sleep(stop_after)
            rpc.call("Input.ExecuteAction", {"action": "stop"})
            phase("stopped")
        wait_for_player_end(rpc, song_seconds + 15)
        phase("ended")
        time.sleep(STOP_SCENE_WAIT_SECONDS)
        if dialog:
            # After the song, so that the dialog's saves do not meet the playback.
            threshold = threshold_as_shown(rpc)
            if threshold != "Beat sensitivity threshold 0.25":
                raise Failure(f"the settings dialog shows the default threshold as \"{threshold}\"")
            saved = edit_address_in_dialog(rpc, home, bridge_address)
            phase("settings dialog")
            log(f"settings dialog: \"{threshold}\"; the keyboard edited the address, OK saved it as "
                f"{saved}")
        rpc.call("Application.Quit")
        kodi.wait(QUIT_SECONDS)
        phase("quit")
        cycle = time.monotonic() - cycle_start
        if press_after is not None:
            presser.join()
        recorder.stdin.close()
        recorder.wait(10)
        sink.stop()
        timeline = ", ".join(f"{name} {at:.1f}" for name, at in phases)
        return {"cycle": cycle, "timeline": timeline, "record": record_file,
                "strips": strips, "onsets": sink.onsets(), "sound_end": sink.sound_end()}
    finally:
        if sink is not None:
            sink.stop()
        for process in reversed(processes):
            stop(process)
        # Kodi's log is wanted even when the run failed.
        log_path = os.path.join(home, ".kodi", "temp", "kodi.log")
        if os.path.exists(log_path):
            shutil.copy(log_path, os.path.join(args.out, "kodi.log" if screenshot else f"kodi-{name}.log"))


# --- a bridge that never answers ----------------------------------------------


class SilentBridge:
    """Accepts every connection on 127.0.0.1, reads what comes and never
    answers, as a bridge that has hung does."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.held = []
        self.connections = 0
        self.address = f"127.0.0.1:{self.listener.getsockname()[1]}"

    def serve_for(self, seconds):
        """Accepts and drains for up to `seconds`; returns sooner on nothing."""
        readable, _, _ = select.select([self.listener] + self.held, [], [], seconds)
        for sock in readable:
            if sock is self.listener:
                connection, _ = self.listener.accept()
                self.held.append(connection)
                self.connections += 1
            elif not sock.recv(65536):
                self.held.remove(sock)
                sock.close()

    def close(self):
        for sock in self.held + [self.listener]:
            sock.close()


class TimedRpc:
    """JSON-RPC calls with their round trips kept; the bridge is served
    between them, so that its connections are accepted while Kodi waits."""

    def __init__(self, rpc, bridge):
        self.rpc = rpc
        self.bridge = bridge
        self.slowest = (0.0, "")

    def call(self, method, params=None):
        began = time.monotonic()
        answer = self.rpc.call(method, params)
        took = time.monotonic() - began
        if took > self.slowest[0]:
            self.slowest = (took, method)
        self.bridge.serve_for(0.0)
        return answer

    def wait(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.bridge.serve_for(max(0.0, min(0.05, deadline - time.monotonic())))


def host_call_times(kodi_log):
    """The slowest of each host call over every unload's line, in ms."""
    slowest = {}
    if not os.path.exists(kodi_log):
        return slowest, 0
    lines = 0
    with open(kodi_log, errors="replace") as f:
        for line in f:
            if HOST_CALL_TIMES_MARK not in line:
                continue
            lines += 1
            figures = line.split(HOST_CALL_TIMES_MARK, 1)[1].split(";", 1)[1].split()
            for name, value in zip(figures[0::2], figures[1::2]):
                slowest[name] = max(slowest.get(name, 0.0), float(value))
    return slowest, lines


def run_silent_bridge(args, song):
    """The song against a bridge that never answers; returns the figures."""
    work = os.path.join(args.out, "silent-run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = os.path.join(work, "home")
    bridge = SilentBridge()
    processes = []
    kodi_log = prepare_profile(home, args.zip, bridge.address, "silentbridgeuser")
    try:
        pulse, pulse_socket = start_pulse(work, home)
        processes.append(pulse)
        xvfb, display = start_xvfb(os.path.join(work, "xvfb.log"))
        processes.append(xvfb)
        wait_for_file(pulse_socket, pulse, 10)
        env = dict(os.environ, HOME=home, DISPLAY=display, KODI_AE_SINK="PULSE",
                   PULSE_SERVER=f"unix:{pulse_socket}")
        kodi = subprocess.Popen([kodi_binary(), "--windowing=x11"], env=env,
                                stdout=open(os.path.join(work, "kodi.out"), "w"),
                                stderr=subprocess.STDOUT)
        processes.append(kodi)
        rpc = JsonRpc(time.monotonic() + JSONRPC_READY_SECONDS)
        for setting, value in (("musicplayer.visualisation", ADDON_ID), ("screensaver.mode", "")):
            answer = rpc.call("Settings.SetSettingValue", {"setting": setting, "value": value})
            if answer.get("result") is not True:
                raise Failure(f"setting {setting} answered {answer}")
        timed = TimedRpc(rpc, bridge)
        opened = timed.call("Player.Open", {"item": {"file": song}})
        if opened.get("result") != "OK":
            raise Failure(f"Player.Open answered {opened}")
        switch_to_visualisation(timed)
        deadline = time.monotonic() + SONG_SECONDS + 15
        while timed.call("Player.GetActivePlayers").get("result"):
            if time.monotonic() > deadline:
                raise Failure("the song did not end against the silent bridge")
            timed.call("GUI.GetProperties", {"properties": ["currentwindow"]})
            timed.wait(0.05)
        # The add-on logs its calls' times as the host unloads it, after the
        # instance's stop; the stop scene still waits for the bridge then.
        deadline = time.monotonic() + HOST_CALL_TIMES_WAIT_SECONDS
        while not host_call_times(kodi_log)[1] and time.monotonic() < deadline:
            timed.wait(0.1)
        quit_began = time.monotonic()
        rpc.call("Application.Quit")
        while kodi.poll() is None and time.monotonic() - quit_began < QUIT_SECONDS:
            bridge.serve_for(0.05)
        if kodi.poll() is None:
            raise Failure("Kodi did not quit against the silent bridge")
        quit_seconds = time.monotonic() - quit_began
        slowest, lines = host_call_times(kodi_log)
        if not lines:
            raise Failure("kodi.log holds no host call times from the add-on")
        return {
            "slowest_host_calls_ms": slowest,
            "slowest_json_rpc_s": round(timed.slowest[0], 3),
            "slowest_json_rpc_method": timed.slowest[1],
            "quit_s": round(quit_seconds, 2),
            "bridge_connections": bridge.connections,
            "unloads_logged": lines,
        }
    finally:
        for process in reversed(processes):
            stop(process)
        bridge.close()
        if os.path.exists(kodi_log):
            shutil.copy(kodi_log, os.path.join(args.out, "kodi-silent-bridge.log"))


# --- a 48 kHz 5.1 song, live settings, the visualisation turned off -------------

SURROUND_RATE = 48000
SURROUND_CHANNELS = 6
SURROUND_SECONDS = 17.5
# The first beat a tenth of a second in, over the hum, with nothing before it
# to settle on; the steady beats begin after a gap. The host's delay before the
# audio varies by more than a beat, so the first beat is told by that gap: its
# flash is one that no other follows for well over a beat.
SURROUND_FIRST_BEAT = 0.1
SURROUND_STEADY_FROM = 3.5
SURROUND_BEAT_PERIOD = 0.5
FIRST_BEAT_GAP_SECONDS = 1.2
# Seconds after the switch to the visualisation window at which the run acts.
BUDGET_CHANGE_AT = 6.5
LOW_BUDGET = 1
# The active list after the change: light 3 leaves it.
CHANGED_ACTIVE_LIGHTS = "1,2"
DROPPED_LIGHT = "3"
VISUALISATION_OFF_AT = 11.0
# The host destroys the instance; the add-on's grace for a window switch, then
# the stop scene's way to the bridge.
LIGHTS_STOP_WITHIN_SECONDS = 4.5
SETTER_ID = "script.glowtide.settings"
SETTER_ADDON_XML = f"""<?xml version="1.0" encoding="UTF-8"?>
<addon id="{SETTER_ID}" name="Glowtide settings" version="1.0.0" provider-name="Glowtide">
  <requires><import addon="xbmc.python" version="3.0.1"/></requires>
  <extension point="xbmc.python.script" library="default.py"/>
  <extension point="xbmc.addon.metadata"><summary lang="en_GB">Sets settings</summary>
    <platform>all</platform></extension>
</addon>
"""
# Sets each key=value argument as the user's settings dialog would.
SETTER_SCRIPT = f"""import sys
import xbmc
import xbmcaddon
addon = xbmcaddon.Addon("{ADDON_ID}")
for argument in sys.argv[1:]:
    key, value = argument.split("=", 1)
    addon.setSetting(key, value)
    xbmc.log("glowtide-settings: set " + key + " to " + value, xbmc.LOGINFO)
"""


def surround_beat_times():
    times, t = [SURROUND_FIRST_BEAT], SURROUND_STEADY_FROM
    while t + KICK_SECONDS < SURROUND_SECONDS:
        times.append(round(t, 6))
        t += SURROUND_BEAT_PERIOD
    return times


def write_surround_song(path):
    """The kicks on the front left and right and the low-frequency channel, the
    hum on the centre: the mixdown is what the analysis hears."""
    beats = surround_beat_times()
    frames = int(SURROUND_SECONDS * SURROUND_RATE)
    kick_frames = int(KICK_SECONDS * SURROUND_RATE)
    starts = [int(b * SURROUND_RATE) for b in beats]
    data = bytearray()
    next_kick = 0
    for n in range(frames):
        hum = 0.02 * math.sin(2 * math.pi * 220 * n / SURROUND_RATE)
        while next_kick + 1 < len(starts) and n >= starts[next_kick + 1]:
            next_kick += 1
        k = n - starts[next_kick]
        kick = 0.0
        if 0 <= k < kick_frames:
            kick = 0.9 * (1.0 - k / kick_frames) * math.sin(2 * math.pi * 55 * k / SURROUND_RATE)
        front = max(-32767, min(32767, int(kick * 32767)))
        centre = max(-32767, min(32767, int(hum * 32767)))
        # WAVE order: front left, front right, centre, LFE, back left, back right.
        data += struct.pack("<hhhhhh", front, front, centre, front, 0, 0)
    with wave.open(path, "wb") as song:
        song.setnchannels(SURROUND_CHANNELS)
        song.setsampwidth(2)
        song.setframerate(SURROUND_RATE)
        song.writeframes(bytes(data))
    return beats


def install_setter(home):
    addons = os.path.join(home, ".kodi", "addons", SETTER_ID)
    os.makedirs(addons)
    with open(os.path.join(addons, "addon.xml"), "w") as f:
        f.write(SETTER_ADDON_XML)
    with open(os.path.join(addons, "default.py"), "w") as f:
        f.write(SETTER_SCRIPT)
    db = sqlite3.connect(os.path.join(home, ".kodi", "userdata", "Database", "Addons33.db"))
    db.execute("INSERT INTO installed (addonID, enabled, installDate, origin) VALUES (?, 1, ?, '')",
               (SETTER_ID, time.strftime("%Y-%m-%d %H:%M:%S")))
    db.commit()
    db.close()


def start_kodi_stack(work, home, processes):
    """PulseAudio, Xvfb and Kodi on the profile in `home`; returns Kodi's JSON-RPC."""
    pulse, pulse_socket = start_pulse(work, home)
    processes.append(pulse)
    xvfb, display = start_xvfb(os.path.join(work, "xvfb.log"))
    processes.append(xvfb)
    wait_for_file(pulse_socket, pulse, 10)
    env = dict(os.environ, HOME=home, DISPLAY=display, KODI_AE_SINK="PULSE",
               PULSE_SERVER=f"unix:{pulse_socket}")
    processes.append(subprocess.Popen([kodi_binary(), "--windowing=x11"], env=env,
                                      stdout=open(os.path.join(work, "kodi.out"), "w"),
                                      stderr=subprocess.STDOUT))
    return JsonRpc(time.monotonic() + JSONRPC_READY_SECONDS)


def set_host_setting(rpc, setting, value):
    answer = rpc.call("Settings.SetSettingValue", {"setting": setting, "value": value})
    if answer.get("result") is not True:
        raise Failure(f"setting {setting} answered {answer}")


def run_surround(args):
    """The 5.1 song's run; returns the bridge's record, the wall-clock times of
    the run's two acts and the beats."""
    work = os.path.join(args.out, "surround-run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = os.path.join(work, "home")
    song = os.path.join(work, "surround.wav")
    beats = write_surround_song(song)
    address_file = os.path.join(work, "bridge-address")
    record_file = os.path.join(work, "bridge-record.json")
    kodi_log = os.path.join(home, ".kodi", "temp", "kodi.log")
    processes = []
    acts = {}
    try:
        recorder = subprocess.Popen([args.recorder, address_file, record_file], stdin=subprocess.PIPE)
        processes.append(recorder)
        wait_for_file(address_file, recorder, 10)
        with open(address_file) as f:
            bridge_address, bridge_user, _client_key = f.read().split()
        prepare_profile(home, args.zip, bridge_address, bridge_user)
        install_setter(home)
        rpc = start_kodi_stack(work, home, processes)
        kodi = processes[-1]
        set_host_setting(rpc, "musicplayer.visualisation", ADDON_ID)
        set_host_setting(rpc, "screensaver.mode", "")
        opened = rpc.call("Player.Open", {"item": {"file": song}})
        if opened.get("result") != "OK":
            raise Failure(f"Player.Open answered {opened}")
        switch_to_visualisation(rpc)
        began = time.monotonic()
        time.sleep(max(0.0, began + BUDGET_CHANGE_AT - time.monotonic()))
        acts["budget"] = time.time()
        ran = rpc.call("Addons.ExecuteAddon", {"addonid": SETTER_ID, "wait": True,
                                               "params": [f"maxCommandsPerSecond={LOW_BUDGET}",
                                                          f"activeLights={CHANGED_ACTIVE_LIGHTS}"]})
        if ran.get("result") != "OK":
            raise Failure(f"Addons.ExecuteAddon answered {ran}")
        time.sleep(max(0.0, began + VISUALISATION_OFF_AT - time.monotonic()))
        # Where the user would turn it off; the visualisation window itself
        # goes on drawing until it is opened again.
        rpc.call("GUI.ActivateWindow", {"window": "playersettings"})
        acts["off"] = time.time()
        set_host_setting(rpc, "musicplayer.visualisation", "")
        wait_for_player_end(rpc, SURROUND_SECONDS + 15)
        acts["ended"] = time.time()
        time.sleep(STOP_SCENE_WAIT_SECONDS)
        rpc.call("Application.Quit")
        kodi.wait(QUIT_SECONDS)
        recorder.stdin.close()
        recorder.wait(10)
        with open(record_file) as f:
            return json.load(f), acts, beats
    finally:
        for process in reversed(processes):
            stop(process)
        if os.path.exists(kodi_log):
            shutil.copy(kodi_log, os.path.join(args.out, "kodi-surround.log"))


def effect_puts(record):
    """Wall-clock times of the beat flashes and fades every light was sent."""
    times = []
    for request in record["requests"]:
        if request["method"] != "PUT" or not request["path"].endswith("/state"):
            continue
        if "on" not in json.loads(request["body"]):
            times.append(record["startEpoch"] + request["time"])
    return times


def beat_flash_times(record, fade_within=0.3):
    """Wall-clock times of the flashes a fade of the same light follows."""
    puts = {}
    for request in record["requests"]:
        if request["method"] == "PUT" and request["path"].endswith("/state"):
            light = request["path"].rsplit("/", 2)[1]
            body = json.loads(request["body"])
            puts.setdefault(light, []).append((record["startEpoch"] + request["time"], body))
    times = []
    for sent in puts.values():
        for i, (t, body) in enumerate(sent):
            fades = [u for u, later in sent[i + 1:i + 2]
                     if "on" not in later and later.get("transitiontime", 0) > 0]
            if is_flash(body) and fades and fades[0] - t <= fade_within:
                times.append(t)
    return times


def check_surround(record, acts, beats):
    epoch = record["startEpoch"]
    puts = [(epoch + t, body) for t, body in light_puts(record, "1")]
    starts = [t for t, body in puts if body.get("on") is True]
    stops = [t for t, body in puts if body.get("on") is False]
    flashes = group_times(t for t, body in puts if is_flash(body))
    if not starts:
        raise Failure("the 5.1 song's start scene never reached the bridge")
    summary = {"start_scenes": len(starts), "stop_scenes": len(stops), "flashes": len(flashes)}

    # The first beat: the first beat's flash of any light (a flash its fade
    # follows, which the timed cycle's changes lack), with the gap after it.
    every = group_times(beat_flash_times(record))
    gap = every[1] - every[0] if len(every) > 1 else 0.0
    summary.update(first_flash_after_start_s=round(every[0] - starts[0], 3),
                   gap_after_first_flash_s=round(gap, 3))
    if gap < FIRST_BEAT_GAP_SECONDS:
        raise Failure(f"the first beat of the 48 kHz 5.1 song was not flashed: {summary}")

    # The budget: once the worker has taken it (the next hand-over, and the
    # two seconds over which the old sends still count), at most LOW_BUDGET a
    # second on average until the lights stop.
    window_from = acts["budget"] + 2.5
    window_to = min([acts["off"]] + [t for t in stops if t > window_from])
    effects = [t for t in effect_puts(record) if window_from <= t < window_to]
    allowed = LOW_BUDGET * (window_to - window_from) + 1
    summary.update(effects_at_low_budget=len(effects), allowed=round(allowed, 1))
    if len(effects) > allowed:
        raise Failure(f"the budget changed during playback did not hold: {summary}")

    # The changed list: the dropped light is switched off once, after the
    # change, and sent nothing after that; the others are set up anew.
    dropped = [(epoch + t, body) for t, body in light_puts(record, DROPPED_LIGHT)]
    dropped_off = [t for t, body in dropped if body.get("on") is False and t >= acts["budget"]]
    restarted = [t for t in starts if t >= acts["budget"]]
    summary.update(restaged_starts=len(restarted),
                   dropped_light_off_after_s=round(dropped_off[0] - acts["budget"], 2)
                   if dropped_off else None)
    if not dropped_off or not restarted:
        raise Failure(f"the changed light list did not take effect during playback: {summary}")
    after_dropped = [t for t, body in dropped if t > dropped_off[0]]
    if after_dropped:
        raise Failure(f"the light dropped from the list was still sent to: {summary}")

    # The visualisation turned off: one stop scene soon after, nothing after it
    # while the song plays on.
    after_off = [t for t in stops if t >= acts["off"]]
    if not after_off:
        raise Failure(f"the lights never stopped after the visualisation was turned off: {summary}")
    took = after_off[0] - acts["off"]
    late = [t for t in effect_puts(record) if t > after_off[0] + 0.5]
    summary.update(lights_stopped_after_s=round(took, 2), effects_after_stop=len(late),
                   song_left_s=round(acts["ended"] - after_off[0], 2))
    if took > LIGHTS_STOP_WITHIN_SECONDS:
        raise Failure(f"the lights took too long to stop: {summary}")
    if late:
        raise Failure(f"effects went on after the lights stopped: {summary}")
    return summary


# --- the checks -----------------------------------------------------------------


def check_paired(work, kodi_log_path):
    """The add-on's settings file after the pairing run holds the user, the
    client key, the bridge id and the pin, and Kodi's log neither secret."""
    path = os.path.join(work, "home", ".kodi", "userdata", "addon_data", ADDON_ID, "settings.xml")
    if not os.path.exists(path):
        raise Failure(f"no settings file at {path}")
    saved = {s.get("id"): (s.text or "") for s in ElementTree.parse(path).getroot()}
    user = saved.get("hueBridgeUser", "")
    key = saved.get("bridgeClientKey", "")
    pin = saved.get("bridgeCertificate", "")
    if not user or not key or not pin.startswith("sha256//") or not saved.get("bridgeId"):
        raise Failure("the settings file lacks the user, the key, the bridge id or the pin: "
                      f"{sorted(k for k, v in saved.items() if v)}")
    with open(kodi_log_path, errors="replace") as f:
        text = f.read()
    for name, secret in (("user name", user), ("client key", key)):
        if secret in text or secret.lower() in text.lower():
            raise Failure(f"Kodi's log holds the {name}")
    if "Press the link button on your Hue bridge" not in text:
        raise Failure("Kodi's log shows no notice asking for the link button")
    if "Paired with the Hue bridge" not in text:
        raise Failure("Kodi's log shows no notice of the pairing")
    return user


def check_log(path):
    with open(path, errors="replace") as f:
        text = f.read()
    bad = [line for line in text.splitlines()
           if "incompatible" in line.lower() or "failed to create" in line.lower()]
    if bad:
        raise Failure("kodi.log reports:\n  " + "\n  ".join(bad[:5]))
    drawing = [line.split("Glowtide: ", 1)[1] for line in text.splitlines()
               if "Glowtide: drawing with" in line]
    if not drawing:
        raise Failure("kodi.log shows no shader built for the waveform")
    # Every instance that built a program must delete it when the host
    # destroys the instance, or each window switch leaves one behind.
    released = text.count("Glowtide: released the waveform's shader program")
    if released != len(drawing):
        raise Failure(f"{len(drawing)} shader programs built, {released} released")
    return f"{drawing[0]}; {released} of {len(drawing)} shader programs released"


ACTIVE_LIGHTS = ("1", "2", "3")


def light_puts(record, light):
    suffix = f"/lights/{light}/state"
    for request in record["requests"]:
        if request["method"] == "PUT" and request["path"].endswith(suffix):
            yield request["time"], json.loads(request["body"])


def is_flash(body):
    return "on" not in body and "bri" in body and body.get("transitiontime") == 0


def group_times(times, gap=0.15):
    groups = []
    for t in sorted(times):
        if not groups or t - groups[-1] > gap:
            groups.append(t)
    return groups


def flashes_on_beats(song_times, beats, delay):
    """How many flashes lie within FLASH_TOLERANCE_SECONDS of a beat delayed by
    `delay`, no beat counted twice."""
    unmatched = list(beats)
    count = 0
    for t in song_times:
        nearest = min(unmatched, key=lambda b: abs(t - delay - b), default=None)
        if nearest is not None and abs(t - delay - nearest) <= FLASH_TOLERANCE_SECONDS:
            unmatched.remove(nearest)
            count += 1
    return count


def check_record(path, beats, paired=False, lead=0.0):
    """With `paired` the lights start only once pairing is done: the song's
    time counts from the first pairing question, which the add-on asks as the
    song starts, and only the beats whose flash falls due after the start scene
    count: a beat heard while pairing waited is held for the scene and flashed
    as its audio plays, and those the host handed over less than `lead`
    seconds (the add-on's light delay) before it may flash as they are heard.
    """
    with open(path) as f:
        record = json.load(f)
    puts = list(light_puts(record, "1"))
    starts = [t for t, body in puts if body.get("on") is True]
    stops = [t for t, body in puts if body.get("on") is False]
    # Over REST the active lights take turns by beat within the budget: a beat
    # is flashed when any of them flashes on it.
    flashes = group_times(t for light in ACTIVE_LIGHTS for t, body in light_puts(record, light)
                          if is_flash(body))
    if len(starts) != 1:
        raise Failure(f"expected one start scene, the bridge saw {len(starts)} at {starts}")
    if len(stops) != 1:
        raise Failure(f"expected one stop scene, the bridge saw {len(stops)} at {stops}")
    if not flashes:
        raise Failure("the bridge saw no beat flash")
    if not (starts[0] < flashes[0] and flashes[-1] < stops[0]):
        raise Failure("the flashes do not lie between the start and the stop scene")

    # The start scene goes out as the song starts; the host's audio buffer puts
    # the song's audio a steady delay after it. Beats are a period apart, so
    # matching each flash to its nearest beat would fold that delay into one
    # period: the delay is found instead as the one that puts most flashes on
    # a beat, each beat taken once.
    origin = starts[0]
    if paired:
        asked = [r["time"] for r in record["requests"] if r["method"] == "POST" and r["path"] == "/api"]
        if not asked:
            raise Failure("the add-on never asked the bridge to pair")
        origin = asked[0]
    song_times = [t - origin for t in flashes]
    started = starts[0] - origin

    def flashable(delay):
        """With `paired`, the beats whose flash falls due after the start
        scene (within a flash's tolerance), at the flashes' `delay` or the
        light delay: one due before it cannot flash."""
        if not paired:
            return beats
        return [b for b in beats if b + max(delay, lead) > started - FLASH_TOLERANCE_SECONDS]

    candidates = [s - b for s in song_times for b in beats if 0.0 <= s - b <= MAX_AUDIO_DELAY_SECONDS]
    if not candidates:
        raise Failure(f"no flash lies within {MAX_AUDIO_DELAY_SECONDS} s after a beat: {song_times}")
    delay, on_beat = max(((d, flashes_on_beats(song_times, flashable(d), d)) for d in candidates),
                         key=lambda pair: (pair[1], -pair[0]))
    beats = flashable(delay)
    summary = {
        "start_scenes": len(starts),
        "stop_scenes": len(stops),
        "flashes": len(flashes),
        "beats": len(beats),
        "flashes_on_beats": on_beat,
        "audio_delay_s": round(delay, 3),
        "requests": len(record["requests"]),
    }
    if on_beat < 0.8 * len(flashes):
        raise Failure(f"too many flashes away from the beats: {summary} {song_times}")
    if on_beat < 0.8 * len(beats):
        raise Failure(f"too few beats flashed: {summary} {song_times}")
    return summary


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def is_waveform_colour(rgb):
    # The skin's translucent info panel may lie over the lower strip and darken
    # it, so the colour is matched by its hue: the waveform's channel clearly
    # lit and well above the others.
    lit = [c for c, w in zip(rgb, WAVEFORM_RGB) if w]
    dark = [c for c, w in zip(rgb, WAVEFORM_RGB) if not w]
    return min(lit) >= 100 and (not dark or min(lit) >= 3 * max(dark) + 10)


def check_screenshot(path):
    """Both strips: waveform-coloured pixels in the middle columns of the upper
    and of the lower half, away from the skin's corners and bars."""
    width, height, pixels = read_ppm(path)

    def coloured(row_from, row_to):
        count = 0
        for y in range(int(row_from * height), int(row_to * height)):
            base = y * width * 3
            for x in range(int(0.2 * width), int(0.8 * width)):
                if is_waveform_colour(pixels[base + 3 * x: base + 3 * x + 3]):
                    count += 1
        return count

    upper = coloured(0.15, 0.45)
    lower = coloured(0.55, 0.85)
    # A line strip across the middle three fifths is at least that many pixels wide.
    needed = int(0.3 * width)
    if upper < needed or lower < needed:
        raise Failure(f"the screenshot lacks a waveform strip: {upper} pixels above, "
                      f"{lower} below, {needed} needed each")
    return upper, lower


# --- when the flashes land, against what the sink played --------------------


def default_light_delay_ms(zip_path):
    """The add-on's own default for "lightDelayMs", as its settings declare it."""
    with zipfile.ZipFile(zip_path) as archive:
        name = next(n for n in archive.namelist() if n.endswith("resources/settings.xml"))
        text = archive.read(name).decode()
    setting = text[text.index('id="lightDelayMs"'):]
    return int(setting[setting.index("<default>") + 9:setting.index("</default>")])


def rest_flash_epochs(record):
    """Wall-clock arrivals of the beats' flashes over REST: the active lights
    take turns by beat within the budget, so a beat's flash is the first sent
    to any of them."""
    times = [t for light in ACTIVE_LIGHTS for t, body in light_puts(record, light) if is_flash(body)]
    return [record["startEpoch"] + t for t in group_times(times)]


def stream_flash_epochs(record, light=1):
    """Wall-clock arrivals of the frames in which light 1 jumps up: a flash is
    shown at once, everything else fades."""
    times, previous = [], None
    for frame in record.get("streamFrames", []):
        level = next((max(c[1:]) for c in frame["channels"] if c[0] == light), None)
        if level is None:
            continue
        if previous is not None and level - previous > STREAM_FLASH_RISE * 0xFFFF:
            times.append(frame["time"])
        previous = level
    return [record["startEpoch"] + t for t in group_times(times)]


def flash_offsets(flashes, onsets, expected):
    """Each flash's kick, counted from 0, and its offset from that kick: the
    onset that puts it within OFFSET_WINDOW_SECONDS of `expected`."""
    offsets = []
    low, high = OFFSET_WINDOW_SECONDS
    for flash in flashes:
        for kick, onset in enumerate(onsets):
            if low <= flash - onset - expected < high:
                offsets.append((kick, flash - onset))
                break
    return offsets


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))]


def offset_row(label, rate, streaming, delay_ms, expected, run):
    with open(run["record"]) as f:
        record = json.load(f)
    flashes = stream_flash_epochs(record) if streaming else rest_flash_epochs(record)
    late = [round(flash - run["sound_end"], 3) for flash in flashes
            if run["sound_end"] is not None and flash > run["sound_end"] + SILENCE_TOLERANCE_SECONDS]
    matched = flash_offsets(flashes, run["onsets"], expected)
    offsets = [offset for kick, offset in matched if kick >= SETTLING_KICKS]
    row = {"run": label, "rate": rate, "transport": "stream" if streaming else "REST",
           "lightDelayMs": delay_ms, "kicks": len(run["onsets"]), "flashes": len(flashes),
           "judged": len(offsets), "expected_ms": round(expected * 1000),
           "after_silence_s": late}
    row["offsets_ms"] = [(kick, round(1000 * offset)) for kick, offset in matched]
    if matched:
        row["p90_abs_all_ms"] = round(1000 * percentile([abs(o - expected) for _, o in matched], 0.9))
    if offsets:
        row["median_ms"] = round(1000 * percentile(offsets, 0.5))
        row["p90_abs_ms"] = round(1000 * percentile([abs(o - expected) for o in offsets], 0.9))
        row["min_ms"] = round(1000 * min(offsets))
        row["max_ms"] = round(1000 * max(offsets))
    return row


def print_offset_table(rows):
    log("flash offsets from the kicks as the sink played them (ms; a PulseAudio null sink, "
        "which the host's ALSA sink reaches through ALSA's PulseAudio plugin):")
    log(f"  (judged: the flashes of kick {SETTLING_KICKS + 1} on; p90 all: every flash matched)")
    log(f"  {'run':<16} {'sink':>5} {'rate':>6} {'transport':>9} {'delay':>6} {'kicks':>5} {'flashes':>7} "
        f"{'judged':>6} {'median':>6} {'p90|off-exp|':>12} {'min':>5} {'max':>5} {'p90 all':>7}")
    for r in rows:
        log(f"  {r['run']:<16} {r['sink']:>5} {r['rate']:>6} {r['transport']:>9} {r['lightDelayMs']:>6} "
            f"{r['kicks']:>5} {r['flashes']:>7} {r['judged']:>6} {r.get('median_ms', '-'):>6} "
            f"{r.get('p90_abs_ms', '-'):>12} {r.get('min_ms', '-'):>5} {r.get('max_ms', '-'):>5} "
            f"{r.get('p90_abs_all_ms', '-'):>7}")
    for r in rows:
        log(f"  {r['run']}: (kick, offset ms) of each flash: {r['offsets_ms']}; "
            f"after the sink fell silent (s): {r['after_silence_s']}")


def check_offsets(rows):
    for r in rows:
        if r["sink"] != "PULSE":
            continue
        # Only where the delay is the host's own lead: more delay is asked for
        # as such, and may light up after the music.
        if r["expected_ms"] == 0 and r["after_silence_s"]:
            raise Failure(f"{r['run']} flashed after the sink fell silent, by (s) {r['after_silence_s']}")
        if r["judged"] < 0.5 * max(1, r["kicks"] - SETTLING_KICKS):
            raise Failure(f"too few flashes near their kicks in {r['run']}: {r}")
        if r["p90_abs_ms"] > 1000 * MAX_P90_OFFSET_SECONDS:
            raise Failure(f"the flashes of {r['run']} lie off their kicks as heard: {r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    missing = missing_programs()
    if missing:
        log("SKIPPED: the real-host test needs " + ", ".join(missing) +
            " (apt-get install --no-install-recommends kodi kodi-addons-dev xvfb pulseaudio "
            "pulseaudio-utils sqlite3 imagemagick)")
        return SKIP
    if not os.path.exists(args.zip):
        raise Failure(f"the add-on zip {args.zip} is not built")
    ensure_isolated()

    args.out = os.path.abspath(args.out)
    work = os.path.join(args.out, "run")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    song = os.path.join(work, "beats.wav")
    beats = write_song(song)
    default_delay = default_light_delay_ms(args.zip)

    main_run = run_host(args, work, song, dialog=True)
    shader = check_log(os.path.join(args.out, "kodi.log"))
    summary = check_record(main_run["record"], beats)
    rows = [offset_row("rest", RATE, False, default_delay, 0.0, main_run)]
    rows[0]["sink"] = "PULSE"

    # The shorter runs: each its own host, profile and bridge.
    songs = {RATE: song}
    # The 48 kHz runs are stopped by the user mid-song. The host's ALSA sink
    # is measured too where ALSA can play into the null sink; the add-on cannot
    # tell which sink the host uses, so that run's figures are not judged.
    runs = [("rest+200", RATE, False, EXTRA_DELAY_MS, None, "PULSE"),
            ("stream", RATE, True, 0, None, "PULSE"),
            ("stream+200", RATE, True, EXTRA_DELAY_MS, None, "PULSE"),
            ("rest-48k-stop", 48000, False, 0, STOP_AFTER_SECONDS, "PULSE"),
            ("stream-48k-stop", 48000, True, 0, STOP_AFTER_SECONDS, "PULSE")]
    if alsa_reaches_pulseaudio():
        runs.append(("rest-alsa", RATE, False, 0, None, "ALSA"))
    for label, rate, streaming, extra, stop_after, sink_kind in runs:
        run_work = os.path.join(args.out, f"run-{label}")
        shutil.rmtree(run_work, ignore_errors=True)
        os.makedirs(run_work)
        if rate not in songs:
            songs[rate] = os.path.join(run_work, f"beats-{rate}.wav")
            write_song(songs[rate], rate)
        delay = default_delay + extra
        settings = {"lightDelayMs": str(delay)} if extra else {}
        run = run_host(args, run_work, songs[rate], streaming, settings, screenshot=False,
                       name=f"bridge-record-{label}", stop_after=stop_after, sink_kind=sink_kind)
        rows.append(offset_row(label, rate, streaming, delay, extra / 1000.0, run))
        rows[-1]["sink"] = sink_kind
    print_offset_table(rows)

    strips = main_run["strips"]
    if isinstance(strips, Failure):
        raise strips
    upper, lower, attempt = strips
    screenshot = os.path.join(args.out, "screenshot.png")
    log(f"kodi cycle {main_run['cycle']:.1f} s (s from the host's start: {main_run['timeline']}); {shader}")
    log(f"bridge: {json.dumps(summary)}")
    log(f"screenshot {screenshot} (take {attempt}): {upper} waveform pixels above, {lower} below")
    log(f"artifacts: {screenshot}, {os.path.join(args.out, 'kodi.log')}, {main_run['record']}")
    slowest, _ = host_call_times(os.path.join(args.out, "kodi.log"))
    log(f"host calls at the emulated bridge, slowest (ms): {json.dumps(slowest)}")
    silent = run_silent_bridge(args, song)
    log(f"at a bridge that never answers: {json.dumps(silent)}")
    check_offsets(rows)

    paired = copy.copy(args)
    paired.out = os.path.join(args.out, "pairing")
    paired_work = os.path.join(paired.out, "run")
    shutil.rmtree(paired.out, ignore_errors=True)
    os.makedirs(paired_work)
    paired_song = os.path.join(paired_work, "beats.wav")
    paired_beats = write_song(paired_song, seconds=PAIRING_SONG_SECONDS)
    paired_run = run_host(paired, paired_work, paired_song, song_seconds=PAIRING_SONG_SECONDS,
                          press_after=LINK_BUTTON_AFTER_SECONDS)
    cycle, record = paired_run["cycle"], paired_run["record"]
    user = check_paired(paired_work, os.path.join(paired.out, "kodi.log"))
    summary = check_record(record, paired_beats, paired=True, lead=default_delay / 1000.0)
    with open(record) as f:
        if not any(f"/api/{user}/lights/" in r["path"] for r in json.load(f)["requests"]):
            raise Failure("the lights were not sent with the user pairing saved")
    log(f"paired by itself, button at {LINK_BUTTON_AFTER_SECONDS} s: cycle {cycle:.1f} s, "
        f"bridge: {json.dumps(summary)}")
    surround = check_surround(*run_surround(args))
    log(f"48 kHz 5.1, live budget, visualisation off: {json.dumps(surround)}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)
