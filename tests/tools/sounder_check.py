#!/usr/bin/env python3
"""Checks what a simulated sounder (--sounder sim:FILE) did: FILE holds one line per edge,
"1" (closed) or "0" (open), a blank and the CLOCK_MONOTONIC seconds it moved at.

  sounder_check.py marks FILE WPM TEXT tone|clicks
      The sounder's closed spans are the marks of TEXT (American Morse, one word) as the
      trainer sends it at WPM (character and overall speed alike, the standard speed factor,
      the shipped profile): each closed from its mark's start to its end (with clicks, to the
      click-up), every edge within 2 ms of the speaker's timeline from the first one.
  sounder_check.py keyed FILE EDGES
      Each sounder edge follows the key edge of EDGES (as keying_check.py writes it) in order,
      soon after it, and each closed span lasts the key's hold within 2 ms.
  sounder_check.py recorded FILE REC.raw RATE [AHEAD-MS]
      Each sounder edge made while the recording ran lies within 2 ms of the edge of the
      recorded sound, the recording's frame 0 timed by REC.raw.clock. With AHEAD-MS (a
      PulseAudio null sink, whose monitor records what the sink renders, up to its latency
      before it plays it), the recording may lead the sounder by one constant of 0 to AHEAD-MS
      and each edge must lie within 2 ms of the recording moved by it.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording import AMERICAN, read_samples, tone_segments  # noqa: E402

EDGE_TOLERANCE_S = 0.002
# The trainer reads the key when it moves; a loaded machine may take it a little later.
MOST_REACTION_S = 0.050
SPEED_FACTOR = struct.unpack("f", struct.pack("I", 0x3F9D5555))[0]
CLICK_DOWN_TICKS, CLICK_UP_TICKS = 0.12, 0.08  # the shipped A-ELE.DTA


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def speaker_seconds(ticks):
    """The speaker's length of a sound of this many clock ticks (as the program plans it)."""
    count = round(22.0 * single(ticks))
    return (count + count // 2) * 2048.0 / 1193182.0


def read_edges(path):
    edges = []
    with open(path) as f:
        for line in f:
            state, seconds = line.split()
            edges.append((state == "1", float(seconds)))
    return edges


def closed_spans(edges):
    """(start, end) of each closed span; the edges must alternate from closed."""
    spans = []
    for i, (closed, _) in enumerate(edges):
        if closed != (i % 2 == 0):
            raise SystemExit("FAIL: the sounder's edges do not alternate from closed: %s" % edges)
    for i in range(0, len(edges) - 1, 2):
        spans.append((edges[i][1], edges[i + 1][1]))
    if len(edges) % 2:
        raise SystemExit("FAIL: the sounder was left closed")
    return spans


def planned_marks(wpm, text, clicks):
    """(start, end) of each mark from the first one's start, on the speaker's timeline."""
    unit = single(21.25 * SPEED_FACTOR / wpm)
    both_clicks = single(CLICK_DOWN_TICKS) + single(CLICK_UP_TICKS)
    lengths = {".": unit, "-": single(3 * unit), "=": single(6 * unit), "_": single(9 * unit)}
    at, marks = 0.0, []
    for ch in text:
        for symbol in AMERICAN[ch]:
            if symbol == " ":
                at += speaker_seconds(single(3 * unit - unit))
                continue
            length = lengths[symbol]
            if clicks:
                down = speaker_seconds(CLICK_DOWN_TICKS)
                between = speaker_seconds(single(length - both_clicks))
                marks.append((at, at + down + between))
                at += down + between + speaker_seconds(CLICK_UP_TICKS)
            else:
                marks.append((at, at + speaker_seconds(length)))
                at += speaker_seconds(length)
            at += speaker_seconds(unit)
        at += speaker_seconds(single((unit - unit) + 3.0 * unit))
    return marks


def check_marks(path, wpm, text, mode):
    spans = closed_spans(read_edges(path))
    planned = planned_marks(wpm, text, mode == "clicks")
    if len(spans) != len(planned):
        raise SystemExit("FAIL: %d closed spans, expected the %d marks of %s" %
                         (len(spans), len(planned), text))
    first = spans[0][0]
    worst = max(max(abs(s - first - p), abs(e - first - q))
                for (s, e), (p, q) in zip(spans, planned))
    if worst > EDGE_TOLERANCE_S:
        raise SystemExit("FAIL: a sounder edge is %.2f ms off the timeline of %s" %
                         (worst * 1000, text))
    print("PASS: %d marks of %s (%s), worst edge %.3f ms" % (len(spans), text, mode, worst * 1000))


def check_keyed(path, edges_path):
    spans = closed_spans(read_edges(path))
    keyed = []
    with open(edges_path) as f:
        for line in f:
            seconds, what = line.split()
            keyed.append((what == "down", float(seconds)))
    holds = closed_spans(keyed)
    if len(spans) != len(holds):
        raise SystemExit("FAIL: %d closed spans, the key was held %d times" %
                         (len(spans), len(holds)))
    for (s, e), (a, b) in zip(spans, holds):
        if not (a <= s <= a + MOST_REACTION_S and b <= e <= b + MOST_REACTION_S):
            raise SystemExit("FAIL: the sounder closed %.1f ms and opened %.1f ms after the key" %
                             ((s - a) * 1000, (e - b) * 1000))
        if abs((e - s) - (b - a)) > EDGE_TOLERANCE_S:
            raise SystemExit("FAIL: a closed span lasts %.2f ms, the key's hold %.2f ms" %
                             ((e - s) * 1000, (b - a) * 1000))
    print("PASS: %d holds of the key sounded" % len(spans))


def check_recorded(path, recording, rate, renders_ahead_s=0.0):
    rate = int(rate)
    with open(recording + ".clock") as f:
        origin = float(f.read().split()[0])  # the monotonic time of the recording's frame 0
    samples = read_samples(recording)
    end = origin + len(samples) / rate
    heard = []
    for start, stop in tone_segments(samples, rate):
        heard += [origin + start, origin + stop]
    # Only what the sounder did while this recording ran.
    edges = [t for _, t in read_edges(path) if origin <= t <= end]
    if not edges or not heard:
        raise SystemExit("FAIL: %d sounder edges, %d recorded edges" % (len(edges), len(heard)))
    if len(edges) != len(heard):
        raise SystemExit("FAIL: %d sounder edges against %d recorded edges" %
                         (len(edges), len(heard)))
    offsets = [e - h for e, h in zip(edges, heard)]
    lead = 0.0
    if renders_ahead_s > 0:
        # A PulseAudio null sink's monitor records what the sink renders, up to the sink's
        # latency before it plays it, where the sounder moves: one constant lead, then each
        # edge within the tolerance of it.
        lead = sorted(offsets)[len(offsets) // 2]
        print("the recording leads the sounder by %.3f ms (allowed: 0 to %.3f)" %
              (lead * 1000, renders_ahead_s * 1000))
        if not -EDGE_TOLERANCE_S <= lead <= renders_ahead_s + EDGE_TOLERANCE_S:
            raise SystemExit("FAIL: the recording's lead is out of bounds")
    errors = sorted(abs(o - lead) for o in offsets)
    worst, median = errors[-1], errors[len(errors) // 2]
    print("sounder edge against the recorded edge: median %.3f ms, worst %.3f ms" %
          (median * 1000, worst * 1000))
    if worst > EDGE_TOLERANCE_S:
        raise SystemExit("FAIL: a sounder edge is %.2f ms from the recorded sound" % (worst * 1000))


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "marks" and len(sys.argv) == 6:
        check_marks(sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif command == "keyed" and len(sys.argv) == 4:
        check_keyed(sys.argv[2], sys.argv[3])
    elif command == "recorded" and len(sys.argv) in (5, 6):
        ahead = float(sys.argv[5]) / 1000 if len(sys.argv) == 6 else 0.0
        check_recorded(sys.argv[2], sys.argv[3], sys.argv[4], ahead)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
