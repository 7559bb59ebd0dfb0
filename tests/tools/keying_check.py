#!/usr/bin/env python3
"""Keys the simulated telegraph key and checks what was heard.

  keying_check.py key FIFO EDGES HOLD GAP [HOLD GAP ...]
      Closes the key for HOLD seconds and opens it for GAP seconds, in turn, writing "1"
      and "0" to FIFO; appends "<CLOCK_MONOTONIC seconds> down|up" per edge to EDGES.
  keying_check.py send FIFO EDGES WPM TEXT
      Keys TEXT (American Morse, blanks between words) as "key" does, each mark and silence
      the trainer's own length at WPM: dot 1 unit, dash 3, long dash 6, extra-long 9, the
      gap 1, the internal space 3, the letter space 4, the word space 8.
  keying_check.py pane-send SOCKET PANE EDGES WPM TEXT space|ctrl
      Keys TEXT the same way on a keyboard key of a terminal with the kitty keyboard
      protocol: its press, repeat (after 0.5 s held, every 0.05 s) and release sequences,
      typed into the tmux pane with send-keys -H.
  keying_check.py evdev-send FIFO EDGES WPM TEXT [KEYCODE] [--burst]
      Keys TEXT the same way as a Linux input event device reports a key (KEYCODE, default
      29, left Ctrl): struct input_event records, each press and release followed by a
      SYN_REPORT, time-stamped by CLOCK_MONOTONIC as the kernel does once asked to. With
      --burst all of them are written at once, stamped as if keyed in time until then.
  keying_check.py check --rate R [--clock REC.raw.clock] [--spread-ms MS] REC.raw PHASE...
      PHASE is "tone:HZ:EDGES" or "clicks:DOWNHZ:DOWNTICKS:UPHZ:UPTICKS:EDGES". The recording
      must hold, in order, for each phase a tone of HZ lasting each hold, or a click of DOWNHZ
      at each key-down and one of UPHZ at each key-up (or right after the click-down, when
      that is later), each click whole (the speaker's length for its ticks, to a sample or
      two), and every edge must reach the recording with the same latency within 1 ms (or
      MS). The recorder's clock file gives the time from each edge to its sound in the
      recording.
"""

import array
import os
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording import AMERICAN, tone_segments  # noqa: E402

# Each tone lasts its hold, and each edge reaches the ear with the same delay, within 1 ms.
HOLD_TOLERANCE_S = 0.001
LATENCY_SPREAD_S = 0.001
FREQ_TOLERANCE = 0.06
# A click lasts a few cycles: its frequency is only roughly told, enough to tell the two.
CLICK_FREQ_TOLERANCE = 0.35
# A click's length: its first and last samples may fall on an edge of the square wave.
CLICK_LENGTH_TOLERANCE_S = 2.5 / 48000


def speaker_seconds(ticks):
    """The speaker's length of a sound of this many clock ticks (as the program plans it)."""
    count = round(22.0 * struct.unpack("f", struct.pack("f", ticks))[0])
    return (count + count // 2) * 2048.0 / 1193182.0


def key(fifo, edges_path, times):
    fd = os.open(fifo, os.O_WRONLY)
    with open(edges_path, "a") as edges:
        for i, seconds in enumerate(times):
            down = i % 2 == 0
            now = time.monotonic()
            os.write(fd, b"1" if down else b"0")
            edges.write("%.6f %s\n" % (now, "down" if down else "up"))
            edges.flush()
            time.sleep(seconds)
    os.close(fd)


def send(fifo, edges_path, wpm, text):
    key(fifo, edges_path, keyed_times(wpm, text))


# A keyboard key as the kitty keyboard protocol reports it: pressed, repeated, released.
PANE_KEYS = {
    "space": (b"\x1b[32u", b"\x1b[32;1:2u", b"\x1b[32;1:3u"),
    "ctrl": (b"\x1b[57442;5u", b"\x1b[57442;5:2u", b"\x1b[57442;1:3u"),
}
REPEAT_AFTER_S, REPEAT_EVERY_S = 0.5, 0.05


def pane_send(socket, pane, edges_path, wpm, text, which):
    press, repeat, release = PANE_KEYS[which]

    def typed(sequence):
        subprocess.run(["tmux", "-L", socket, "send-keys", "-t", pane, "-H"] +
                       ["%02x" % b for b in sequence], check=True)

    with open(edges_path, "a") as edges:
        times = keyed_times(wpm, text)
        for i, seconds in enumerate(times):
            down = i % 2 == 0
            start = time.monotonic()
            typed(press if down else release)
            edges.write("%.6f %s\n" % (start, "down" if down else "up"))
            end = start + seconds
            if down:
                next_repeat = start + REPEAT_AFTER_S
                while next_repeat < end:
                    time.sleep(max(0, next_repeat - time.monotonic()))
                    typed(repeat)
                    next_repeat += REPEAT_EVERY_S
            time.sleep(max(0, end - time.monotonic()))


def evdev_send(fifo, edges_path, wpm, text, code, burst):
    ev_syn, ev_key = 0, 1

    def record(at, kind, key, value):
        seconds = int(at)
        return struct.pack("qqHHi", seconds, int((at - seconds) * 1e6), kind, key, value)

    fd = os.open(fifo, os.O_WRONLY)
    times = keyed_times(wpm, text)
    # Written at once, the records are stamped as a key keyed until now would have them.
    at = time.monotonic() - (sum(times) if burst else 0)
    out = b""
    with open(edges_path, "a") as edges:
        for i, seconds in enumerate(times):
            down = i % 2 == 0
            if not burst:
                time.sleep(max(0, at - time.monotonic()))
            chunk = record(at, ev_key, code, 1 if down else 0) + record(at, ev_syn, 0, 0)
            if burst:
                out += chunk
            else:
                os.write(fd, chunk)
            edges.write("%.6f %s\n" % (at, "down" if down else "up"))
            at += seconds
    if burst:
        os.write(fd, out)
    os.close(fd)


def keyed_times(wpm, text):
    unit = 21.25 * 1.229167 / wpm * 33 * 2048 / 1193182  # the trainer's unit, in seconds
    marks = {".": 1, "-": 3, "=": 6, "_": 9}
    times = []
    for i, ch in enumerate(text):
        if ch == " ":
            continue
        code = AMERICAN[ch.upper()]
        for j, symbol in enumerate(code):
            if symbol == " ":
                continue
            times.append(marks[symbol] * unit)
            if j + 1 < len(code):
                times.append((3 if code[j + 1] == " " else 1) * unit)
            else:
                times.append((8 if i + 1 < len(text) and text[i + 1] == " " else 4) * unit)
    return times


def read_pairs(path):
    with open(path) as f:
        return [(float(a), b) for a, b in (line.split() for line in f if line.strip())]


def frequency(samples, rate, start, end):
    a, b = int(start * rate), int(end * rate)
    crossings = sum(1 for i in range(a + 1, b) if (samples[i - 1] < 0) != (samples[i] < 0))
    return crossings / 2 / max(end - start, 1e-9)


def close(value, expected, tolerance):
    return abs(value - expected) <= expected * tolerance


def check(args):
    """Each phase's tones or clicks against the key's edges; with --clock (the recorder's
    FILE.clock) also the time from each edge to its sound in the recording."""
    rate = int(args[args.index("--rate") + 1])
    origin = None
    if "--clock" in args:
        with open(args[args.index("--clock") + 1]) as f:
            origin = float(f.read().split()[0])
    spread_limit = LATENCY_SPREAD_S
    if "--spread-ms" in args:
        spread_limit = float(args[args.index("--spread-ms") + 1]) / 1000
    options = ("--rate", "--clock", "--spread-ms")
    rest = [a for i, a in enumerate(args) if a not in options and args[i - 1] not in options]
    recording, phases = rest[0], rest[1:]
    samples = array.array("h")
    with open(recording, "rb") as f:
        samples.frombytes(f.read())
    segments = [(s, e, frequency(samples, rate, s, e)) for s, e in tone_segments(samples, rate)]
    problems = []
    # (edge time, recorded time) of every edge: the recording's start is unknown without
    # --clock, yet the spread of the differences is the spread of the latency.
    pairs = {"down": [], "up": []}
    holds_off = []
    at = 0
    for phase in phases:
        parts = phase.split(":")
        edges = read_pairs(parts[-1])
        if parts[0] == "tone":
            hz = float(parts[1])
            for n in range(0, len(edges) - 1, 2):
                down, up = edges[n][0], edges[n + 1][0]
                hold = up - down
                if at >= len(segments):
                    problems.append("tone %d: not heard" % (n // 2 + 1))
                    continue
                s, e, f = segments[at]
                at += 1
                # A tap of a few cycles has no frequency to speak of.
                if e - s >= 0.02 and not close(f, hz, FREQ_TOLERANCE):
                    problems.append("tone %d: %.0f Hz, expected %.0f" % (n // 2 + 1, f, hz))
                holds_off.append((e - s) - hold)
                if abs((e - s) - hold) > HOLD_TOLERANCE_S:
                    problems.append("tone %d: lasted %.2f ms, key held %.2f ms" %
                                    (n // 2 + 1, (e - s) * 1000, hold * 1000))
                pairs["down"].append((down, s))
                pairs["up"].append((up, e))
        else:
            down_hz, up_hz = float(parts[1]), float(parts[3])
            lengths = (speaker_seconds(float(parts[2])), speaker_seconds(float(parts[4])))
            # A click-up right behind its click-down joins it into one stretch of sound:
            # the two are told apart by their lengths.
            for n in range(0, len(edges) - 1, 2):
                down, up = edges[n][0], edges[n + 1][0]
                hold = up - down
                if at >= len(segments):
                    problems.append("click pair %d: not heard" % (n // 2 + 1))
                    continue
                s1, e1, f1 = segments[at]
                joined = abs((e1 - s1) - sum(lengths)) <= 2 * CLICK_LENGTH_TOLERANCE_S
                if joined:
                    at += 1
                    s2, e2, f2 = s1 + lengths[0], e1, up_hz
                    e1 = s2
                else:
                    if at + 1 >= len(segments):
                        problems.append("click pair %d: no click-up" % (n // 2 + 1))
                        at += 1
                        continue
                    s2, e2, f2 = segments[at + 1]
                    at += 2
                for name, heard, planned in (("down", e1 - s1, lengths[0]),
                                             ("up", e2 - s2, lengths[1])):
                    if abs(heard - planned) > CLICK_LENGTH_TOLERANCE_S:
                        problems.append("click-%s %d: lasted %.2f ms of its %.2f ms" %
                                        (name, n // 2 + 1, heard * 1000, planned * 1000))
                if not close(f1, down_hz, CLICK_FREQ_TOLERANCE):
                    problems.append("click-down %d: %.0f Hz, expected %.0f" % (n // 2 + 1, f1, down_hz))
                if not joined and not close(f2, up_hz, CLICK_FREQ_TOLERANCE):
                    problems.append("click-up %d: %.0f Hz, expected %.0f" % (n // 2 + 1, f2, up_hz))
                # The click-up comes at key-up, or right after the click-down when that is later.
                expected = max(hold, lengths[0])
                holds_off.append((s2 - s1) - expected)
                if abs((s2 - s1) - expected) > HOLD_TOLERANCE_S:
                    problems.append("click pair %d: %.2f ms apart, expected %.2f ms (held %.2f)" %
                                    (n // 2 + 1, (s2 - s1) * 1000, expected * 1000, hold * 1000))
                pairs["down"].append((down, s1))
                if hold >= lengths[0]:
                    pairs["up"].append((up, s2))
    if at < len(segments):
        problems.append("%d sounds more than the key made" % (len(segments) - at))
    offsets = [r - t for kind in pairs for t, r in pairs[kind]]
    if offsets:
        spread = max(offsets) - min(offsets)
        print("latency spread over %d edges (down and up alike): %.2f ms" % (len(offsets), spread * 1000))
        if spread > spread_limit:
            problems.append("the edges reach the recording with latencies %.2f ms apart" % (spread * 1000))
    if holds_off:
        worst = max(holds_off, key=abs)
        print("largest hold error: %+.3f ms over %d holds" % (worst * 1000, len(holds_off)))
    if origin is not None:
        for kind, values in pairs.items():
            lat = sorted(origin + r - t for t, r in values)
            if lat:
                print("latency key-%s to the recorded sound: median %.2f ms, max %.2f ms (%d edges)" %
                      (kind, statistics.median(lat) * 1000, lat[-1] * 1000, len(lat)))
    for p in problems:
        print(p)
    return 0 if not problems else 1


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "key":
        key(sys.argv[2], sys.argv[3], [float(x) for x in sys.argv[4:]])
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5])
        return 0
    if len(sys.argv) == 8 and sys.argv[1] == "pane-send":
        pane_send(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), sys.argv[6],
                  sys.argv[7])
        return 0
    if len(sys.argv) >= 6 and sys.argv[1] == "evdev-send":
        rest = [a for a in sys.argv[6:] if a != "--burst"]
        evdev_send(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5],
                   int(rest[0]) if rest else 29, "--burst" in sys.argv[6:])
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        return check(sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
