#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets in their input formats.

Run from anywhere; the corpus directories beside each target are rewritten
with these seeds. Inputs found by fuzzing are added beside them by hand."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    directory = os.path.join(HERE, target, "corpus")
    os.makedirs(directory, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    with open(os.path.join(directory, name), "wb") as out:
        out.write(data)


def text(value):
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogatepass")
    return struct.pack("<H", len(value)) + value


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def f32(value):
    return struct.pack("<f", value)


# The bridge's light-list reply, as raw bytes.
def prior_state():
    light = '{"state":{"on":%s,"bri":%s,"hue":%s,"sat":%s}}'
    write("prior_state", "two_lights",
          '{"1":' + light % ("true", 120, 500, 200) + ',"2":{"state":{"on":false}}}')
    write("prior_state", "blank_lines_around", "\r\n\t {\"7\":" + light % ("true", 1, 2, 0) + "}\n\n\v\f")
    write("prior_state", "empty_object", "{}")
    write("prior_state", "empty", "")
    write("prior_state", "error_array",
          '[{"error":{"type":1,"address":"/","description":"unauthorized user"}}]')
    write("prior_state", "hostile_ids",
          '{"..":' + light % ("true", 1, 2, 3) + ',".":{"state":{"on":false}},'
          '"1/../../config":' + light % ("true", 4, 5, 6) + ',"a?b#c":{"state":{}},'
          '"\\u0000\\r\\nHost: x":{"state":{"on":false}},"%2F":{"state":{"on":false}}}')
    write("prior_state", "out_of_range_numbers",
          '{"1":{"state":{"on":true,"bri":1e300,"hue":-99999999999,"sat":"x"}},'
          '"2":{"state":{"on":true,"bri":-2147483648,"hue":2147483647,"sat":4294967295}},'
          '"3":{"state":{"on":true,"bri":1.5,"hue":-0.0,"sat":null}}}')
    write("prior_state", "wrong_shapes",
          '{"1":5,"2":{"state":[]},"3":{"state":{"on":{}}},"4":{"state":{"on":"false"}},'
          '"5":[1,2],"6":{"state":{"on":null}},"7":{}}')
    write("prior_state", "deep_nesting", "[" * 1200 + "]" * 1200)
    write("prior_state", "deep_object", '{"a":' * 600 + "1" + "}" * 600)
    write("prior_state", "top_level_number", "42")
    write("prior_state", "top_level_string", '"lights"')
    write("prior_state", "truncated", '{"1":{"state":{"on":tr')
    write("prior_state", "nul_inside", b'{"1":{"state":{"on":true}}}\x00{"2":{}}')
    write("prior_state", "comments", '{/* a */"1"://b\n{"state":{"on":false}}}')
    write("prior_state", "many_lights",
          "{" + ",".join('"%d":' % i + light % ("true" if i % 2 else "false", i % 256, i * 37, i % 254)
                         for i in range(300)) + "}")
    write("prior_state", "duplicate_ids",
          '{"1":{"state":{"on":false}},"1":' + light % ("true", 9, 9, 9) + "}")
    write("prior_state", "invalid_utf8", b'{"\xff\xfe":{"state":{"on":false}},"\xc3\x28":{}}')


SETTINGS = ["useWaveForm", "hueBridgeIP", "hueBridgeUser", "priorState", "activeLights",
            "beatThreshold", "maxBri", "hueRangeUpper", "hueRangeLower", "dimmedLights",
            "dimmedBri", "dimmedSat", "dimmedHue", "afterLights", "afterBri", "afterSat",
            "afterHue", "cuboxHDMIFix", "config", "reset_settings", "config_lights", "debug"]
UNKNOWN, PROBE, NULL_KEY, NULL_VALUE = range(len(SETTINGS), len(SETTINGS) + 4)


def key(name):
    return bytes([SETTINGS.index(name)])


# Records: a selector byte, then the value in the size of the row's type.
def settings():
    write("settings", "saved_settings",
          key("hueBridgeIP") + text("127.0.0.1:8080") + key("hueBridgeUser") + text("gTideUser42x")
          + key("useWaveForm") + b"\x01" + key("priorState") + b"\x00"
          + key("activeLights") + text("1,2") + key("beatThreshold") + f32(0.25)
          + key("maxBri") + u32(200) + key("hueRangeUpper") + u32(65280) + key("hueRangeLower") + u32(0)
          + key("dimmedLights") + text("4,5") + key("dimmedBri") + u32(10) + key("dimmedSat") + u32(255)
          + key("dimmedHue") + u32(65280) + key("afterLights") + text("4") + key("afterBri") + u32(25)
          + key("afterSat") + u32(255) + key("afterHue") + u32(65280) + key("cuboxHDMIFix") + b"\x01"
          + key("config") + key("reset_settings") + key("config_lights") + key("debug") + b"\x02")
    write("settings", "light_list_separators",
          key("activeLights") + text("") + key("dimmedLights") + text(",5") + key("afterLights") + text("")
          + key("activeLights") + text("1,2,") + key("activeLights") + text("7, 8")
          + key("dimmedLights") + text(",,,,") + key("afterLights") + text("4,,9"))
    write("settings", "control_characters",
          key("activeLights") + text("1\r\n2,\t3,\x7f,\x1b[31m,..,.,a/b,?x,#y,%41")
          + key("hueBridgeUser") + text("us er/..?#\r\n") + key("hueBridgeIP") + text("127.0.0.1\r\nHost: x")
          + key("dimmedLights") + text("\x00after the nul"))
    write("settings", "long_texts",
          key("hueBridgeUser") + text("u" * 17000) + bytes([UNKNOWN]) + text("K" * 17000)
          + key("afterLights") + text("x" * 19000) + key("hueBridgeIP") + text("h" * 18000))
    write("settings", "many_lights",
          key("activeLights") + text(",".join(str(i) for i in range(3000)))
          + key("dimmedLights") + text("," * 2000) + key("afterLights") + text(",".join("x" * 3 for _ in range(1000))))
    write("settings", "unknown_and_refused",
          bytes([UNKNOWN]) + text("UseWaveForm") + bytes([UNKNOWN]) + text("") + bytes([UNKNOWN])
          + text("%s%n%x\x01") + bytes([PROBE]) + bytes([NULL_KEY]) + bytes([NULL_VALUE, 4])
          + bytes([NULL_VALUE, 1]) + bytes([UNKNOWN]) + text("config"))
    write("settings", "extreme_numbers",
          key("maxBri") + u32(0x80000000) + key("hueRangeUpper") + u32(0x7FFFFFFF)
          + key("hueRangeLower") + u32(0x80000000) + key("beatThreshold") + u32(0x7FC00001)
          + key("dimmedSat") + u32(0xFFFFFFFF) + key("afterBri") + u32(0x7FFFFFFF)
          + key("beatThreshold") + u32(0x7F800000) + key("beatThreshold") + u32(0x00000001))
    write("settings", "truncated_value", key("maxBri") + b"\x05\x00")
    write("settings", "empty", b"")


# A header (maxBri, the hue range's upper and lower ends, the beat threshold's
# bits), then operations: a block (even byte) or a frame (odd byte).
def audio_header(max_bri=200, upper=65280, lower=0, threshold=0.25):
    return u32(max_bri) + u32(upper) + u32(lower) + f32(threshold)


def block(samples):
    data = b"\x00" + struct.pack("<H", len(samples))
    for s in samples:
        data += s if isinstance(s, bytes) else f32(s)
    return data


def frame(seconds):
    whole = int(math.floor(seconds))
    return b"\x01" + u32(whole) + u32(int(round((seconds - whole) * 1e9)))


def beats(frames, header, amplitude=0.9):
    data = header
    t = 100.0
    for n in range(frames):
        loud = (n // 8) % 2 == 0
        level = amplitude if loud else 0.01
        samples = []
        for i in range(576):
            v = level * math.sin(2 * math.pi * 60 * (n * 576 + i) / 44100.0)
            samples += [v, v]
        data += block(samples)
        t += 1.0 / 60.0
        data += frame(t)
    return data


def audio_intake():
    write("audio_intake", "bass_beats", beats(40, audio_header()))
    write("audio_intake", "short_and_odd_blocks",
          audio_header() + block([]) + block([0.5]) + block([0.5, -0.5, 0.25]) + block([0.1] * 201)
          + frame(1.0) + block([0.3, -0.3] * 100) + block([0.7] * 3000) + frame(2.5))
    nan = struct.pack("<I", 0x7FC00000)
    neg_nan = struct.pack("<I", 0xFFC00001)
    inf = struct.pack("<I", 0x7F800000)
    ninf = struct.pack("<I", 0xFF800000)
    sub = struct.pack("<I", 0x00000001)
    huge = struct.pack("<I", 0x7F7FFFFF)
    write("audio_intake", "special_values",
          audio_header() + block([nan, inf] * 600) + frame(1.0) + block([ninf, neg_nan] * 600)
          + frame(2.0) + block([sub, huge] * 600) + frame(3.0) + block([huge, huge] * 1024)
          + frame(4.0) + block([0.0] * 1152) + frame(5.0))
    write("audio_intake", "extreme_settings",
          beats(30, audio_header(max_bri=-2147483648, upper=2147483647, lower=-2147483648, threshold=0.0)))
    write("audio_intake", "large_max_bri",
          beats(30, audio_header(max_bri=2147483647, upper=-1, lower=2147483647, threshold=-1.0)))
    write("audio_intake", "clock_steps_back",
          audio_header() + frame(1e6) + frame(0.0) + frame(5.0) + frame(5.0) + block([0.4] * 1152)
          + b"\x01" + u32(0x80000000) + u32(999999999) + b"\x01" + u32(0x7FFFFFFF) + u32(0))
    write("audio_intake", "header_only", audio_header())


# The address, the user name, the ids, the count addressed, the flags, the values.
def request(address, user, ids, count=None, flags=0, values=(100, 40000, 200, 10)):
    data = text(address) + text(user) + bytes([len(ids)]) + b"".join(text(i) for i in ids)
    data += bytes([(len(ids) if count is None else count) & 0xFF, flags])
    return data + b"".join(u32(v) for v in values)


def request_builder():
    write("request_builder", "loopback_with_port", request("127.0.0.1:8080", "gTideUser42x", ["1", "2"]))
    write("request_builder", "ipv6_literal", request("[::1]:80", "user", ["3"], flags=1))
    write("request_builder", "host_name", request("hue-bridge.local", "user", ["10"], flags=2))
    write("request_builder", "hostile_ids",
          request("127.0.0.1", "user", ["..", ".", "1/../../config", "1?x=1", "1#f", "%2F", "\r\nHost: x", ""]))
    write("request_builder", "hostile_user", request("127.0.0.1", "../..", ["1"]))
    write("request_builder", "user_with_specials", request("127.0.0.1", "a b/c?d#e@f%", ["1"]))
    write("request_builder", "address_with_path", request("127.0.0.1/evil", "user", ["1"]))
    write("request_builder", "address_with_user", request("user@127.0.0.1", "user", ["1"]))
    write("request_builder", "address_with_query", request("127.0.0.1?x", "user", ["1"]))
    write("request_builder", "address_bad_port", request("127.0.0.1:99999", "user", ["1"]))
    write("request_builder", "address_hex", request("0x7f000001", "user", ["1"]))
    write("request_builder", "address_short_ipv4", request("127.1", "user", ["1"]))
    write("request_builder", "address_zone", request("[fe80::1%25eth0]", "user", ["1"]))
    write("request_builder", "address_empty", request("", "user", ["1"]))
    write("request_builder", "count_past_the_list", request("127.0.0.1", "user", ["1", "2"], count=100))
    write("request_builder", "negative_count", request("127.0.0.1", "user", ["1", "2"], count=0xFF))
    write("request_builder", "extreme_values",
          request("127.0.0.1", "user", ["1"], values=(0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000)))


prior_state()
settings()
audio_intake()
request_builder()
