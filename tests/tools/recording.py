#!/usr/bin/env python3
"""The recording of a test or a benchmark (raw signed 16-bit little-endian mono) against the
timeline of what was played, and read back as American Morse.

A timeline is one line per sound, "<start seconds> <end seconds> <frequency Hz>", back to
back from the first sound on; 0 Hz (and 32767 Hz, the program's silence) is silence. A blank
line starts a run of sounds played apart, timed from its own first sound. The programs that
play write it from what they handed over: sendcheck, soundcheck, practice_timeline.

  recording.py read --rate R [--timeline FILE] [--tolerance-ms 1] [--expect TEXT] REC.raw
      Cuts the tone into marks and silences; with --timeline every tone boundary must lie
      within the tolerance of the timeline, aligned on the first tone's start; the marks and
      silences are then read as American Morse by their lengths alone, without knowing the
      sender's speed, and the text printed. With --apart-s S the tone is cut into parts at
      every silence longer than S (a pause, or the menu between two practices): each part is
      aligned on its own first tone and checked against the timeline where the part before
      it stopped, from the start again once the whole timeline was heard; --starts lists
      for each part after the first whether it goes "on" or plays the timeline from its
      "start" (after a practice stopped part way, whose last tone is cut short).
  recording.py reference --rate R --reference REF.raw --timeline FILE --recording REC.raw
      soundcheck's sequence: the recording against the renderer's own output sample by
      sample, each segment within one sample of its place; the sound cut short by a stop;
      and each sound played alone (the timeline's later runs) heard whole.
  recording.py boundaries --rate R TIMELINE REC.raw
      A long practice: every stretch of tone heard against the timeline, aligned on the
      first tone's end; prints the largest error of a boundary and where the error changes,
      with "figure " lines for the benchmark's table.
  recording.py heard --rate R --clock REC.raw.clock --heard HEARD [--tolerance-ms 1]
                     [--renders-ahead-ms MS] REC.raw
      What a sink said it would be heard (soundcheck heard's log: "<seconds> <Hz> <length>"
      per segment, "<seconds> stop" per stop, monotonic seconds) against the recording tied
      to the same clock: every stretch of tone must start and end where the log puts it,
      within the tolerance. A stop takes back what the log had placed after it. A PulseAudio
      null sink's monitor records what the sink renders, up to its latency before the sink
      plays it: --renders-ahead-ms allows the recording one constant lead of up to MS, and
      every boundary must then lie within the tolerance of the log moved by it.
"""

import argparse
import array
import math
import sys

# American (railroad) Morse. "=" is the long dash (L), "_" the extra-long dash (zero), a
# blank the space inside a character.
AMERICAN = {
    "A": ".-", "B": "-...", "C": ".. .", "D": "-..", "E": ".", "F": ".-.", "G": "--.",
    "H": "....", "I": "..", "J": "-.-.", "K": "-.-", "L": "=", "M": "--", "N": "-.",
    "O": ". .", "P": ".....", "Q": "..-.", "R": ". ..", "S": "...", "T": "-", "U": "..-",
    "V": "...-", "W": ".--", "X": ".-..", "Y": ".. ..", "Z": "... .",
    "1": ".--.", "2": "..-..", "3": "...-.", "4": "....-", "5": "---", "6": "......",
    "7": "--..", "8": "-....", "9": "-..-", "0": "_",
    ".": "..--..", ",": ".-.-", "?": "-..-.", "!": "---.", "&": ". ...", ";": "... ..",
    ":": "-.- . .", "/": "..- -", "(": "..... -.", ")": "..... .. ..", "$": "... .-..",
    "-": ".... .-..", "'": "..-. .-..", "=": "----", "+": ".-.-.", "*": "...-.-",
}
FROM_CODE = {code: ch for ch, code in AMERICAN.items()}

SILENT = (0, 32767)


def read_samples(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def tone_spans(samples, threshold, max_hole):
    """(start, end) in samples of every stretch of samples off zero by at least threshold; a
    hole of at most max_hole samples (a crossing of the square wave) does not end one."""
    spans = []
    start = None
    last = None
    for i, s in enumerate(samples):
        if abs(s) < threshold:
            continue
        if start is None:
            start = i
        elif i - last - 1 > max_hole:
            spans.append((start, last + 1))
            start = i
        last = i
    if start is not None:
        spans.append((start, last + 1))
    return spans


def tone_segments(samples, rate, hole_ms=0.5):
    """(start, end) in seconds of every stretch of tone, above a tenth of the loudest sample;
    holes shorter than hole_ms (the crossings of the square wave) do not end a stretch."""
    peak = max((abs(s) for s in samples), default=0)
    if peak == 0:
        return []
    spans = tone_spans(samples, peak * 0.1, int(rate * hole_ms / 1000))
    return [(a / rate, b / rate) for a, b in spans]


def read_timeline(path):
    """The runs of the timeline, each a list of (start seconds, end seconds, Hz)."""
    runs = [[]]
    with open(path) as f:
        for line in f:
            if not line.strip():
                if runs[-1]:
                    runs.append([])
                continue
            start, end, hz = line.split()
            runs[-1].append((float(start), float(end), float(hz)))
    return [run for run in runs if run]


def sample_at(seconds, rate):
    """The sample in which a boundary at this time falls (a hair above the written digits'
    rounding, which a boundary on a sample's edge may fall below)."""
    return math.floor(seconds * rate + 1e-7)


def silent(hz):
    return hz in SILENT


def planned_tones(path):
    """The timeline's stretches of tone, sounds of the same kind joined."""
    tones = []
    previous_end = None
    for start, end, hz in read_timeline(path)[0]:
        if previous_end is not None and abs(start - previous_end) > 1e-9:
            raise SystemExit(f"timeline: gap or overlap at {start:.6f} s")
        previous_end = end
        if silent(hz) or end <= start:
            continue
        if tones and abs(tones[-1][1] - start) < 1e-9:
            tones[-1] = (tones[-1][0], end)
        else:
            tones.append((start, end))
    return tones


def check_timeline(heard, planned, tolerance, cut=False):
    """cut: the last tone was stopped part way, so its end is not on the timeline."""
    if len(heard) != len(planned):
        return [f"{len(heard)} tones heard, {len(planned)} planned"]
    offset = heard[0][0] - planned[0][0]
    errors = []
    worst = 0.0
    for i, ((hs, he), (ps, pe)) in enumerate(zip(heard, planned)):
        ends = (("start", hs, ps),) if cut and i == len(heard) - 1 else (("start", hs, ps), ("end", he, pe))
        for what, h, p in ends:
            miss = h - (p + offset)
            worst = max(worst, abs(miss))
            if abs(miss) > tolerance:
                errors.append(f"tone {i} {what}: {miss * 1000:+.3f} ms off the timeline")
    print(f"{len(heard)} tones, worst boundary {worst * 1000:.3f} ms off", file=sys.stderr)
    return errors


def nearest(value, lengths):
    return min(lengths, key=lambda item: abs(value - item[0]))[1]


def decode(tones):
    """Text from the lengths of the marks and of the silences between them."""
    if not tones:
        return ""
    unit = min(e - s for s, e in tones)  # the dot
    marks = [(1, "."), (3, "-"), (6, "="), (9, "_")]
    # Within a character 1 unit; an internal space 3; between letters 4; between words 8.
    gaps = [(1, ""), (3, " "), (4, "|"), (8, "||")]
    code = ""
    for i, (s, e) in enumerate(tones):
        code += nearest((e - s) / unit, marks)
        if i + 1 < len(tones):
            code += nearest((tones[i + 1][0] - e) / unit, gaps)
    words = []
    for word in code.split("||"):
        words.append("".join(FROM_CODE.get(letter, "#") for letter in word.split("|")))
    return " ".join(words)


def split_apart(tones, apart):
    """The tones in parts, cut at every silence longer than apart seconds."""
    parts = []
    for tone in tones:
        if not parts or tone[0] - parts[-1][-1][1] > apart:
            parts.append([])
        parts[-1].append(tone)
    return parts


def check_parts(heard, planned, tolerance, apart, starts=None):
    """Each part of the heard tones against the planned ones, going on where the part before
    stopped, from the start again after a whole run or where starts says "start"."""
    parts = split_apart(heard, apart)
    if starts is not None and len(starts) != len(parts) - 1:
        heard_parts = ", ".join(f"{len(p)} tones from {p[0][0]:.3f} s" for p in parts)
        return [f"{len(parts)} parts heard ({heard_parts}), {len(starts) + 1} expected"]
    errors = []
    at = 0
    for n, part in enumerate(parts):
        if n > 0 and starts is not None and starts[n - 1] == "start":
            at = 0
        if at + len(part) > len(planned):
            errors.append(f"part {n}: {len(part)} tones heard, {len(planned) - at} left to play")
            break
        stopped = (starts is not None and n < len(starts) and starts[n] == "start"
                   and at + len(part) < len(planned))
        errors += [f"part {n}: {e}"
                   for e in check_timeline(part, planned[at:at + len(part)], tolerance, stopped)]
        at = (at + len(part)) % len(planned)
    if at != 0:
        errors.append(f"the last part stopped after tone {at} of {len(planned)}")
    return errors


def read_text(args):
    heard = tone_segments(read_samples(args.recording), args.rate)
    failed = False
    if args.timeline:
        planned = planned_tones(args.timeline)
        tolerance = args.tolerance_ms / 1000
        if args.apart_s is None:
            errors = check_timeline(heard, planned, tolerance)
        else:
            starts = args.starts.split(",") if args.starts else None
            errors = check_parts(heard, planned, tolerance, args.apart_s, starts)
        for error in errors:
            print(error, file=sys.stderr)
            failed = True
    text = decode(heard)
    print(text)
    if args.expect is not None and text != args.expect:
        print(f"read {text!r}, sent {args.expect!r}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


# The server passes 16-bit samples through unchanged: a sample off by more is a fault.
REFERENCE_TOLERANCE = 2
# Longer than any silence inside soundcheck's sequence, shorter than the quiet between the
# sounds it plays alone.
APART_S = 0.13


def reference(args):
    rate = args.rate
    ref = read_samples(args.reference)
    rec = read_samples(args.recording)
    runs = read_timeline(args.timeline)
    segs = [(round(s * rate), round(e * rate), hz) for s, e, hz in runs[0]] if runs else []
    alone = [round(run[-1][1] * rate) - round(run[0][0] * rate) for run in runs[1:]]
    if len(segs) < 2:
        raise SystemExit("recording: no segments")

    def first_sound(v):
        return next((i for i, x in enumerate(v) if x != 0), -1)

    r0, c0 = first_sound(ref), first_sound(rec)
    if c0 < 0:
        print("FAIL: the recording is silent (%d samples)" % len(rec))
        return 1
    offset = c0 - r0
    print("recording: %d samples, first sound at %d, offset %d" % (len(rec), c0, offset))
    n = len(rec)
    failures = 0

    # Every segment but the last in full, each against the reference shifted by at most one
    # sample: a boundary off by more, or a gap anywhere, breaks all that follows.
    cut = segs[-1]
    for i, (start, end, hz) in enumerate(segs):
        last = i + 1 == len(segs)
        lo, hi = start + 1, start + int(0.05 * rate) if last else end - 1
        best, best_shift = -1, 0
        for shift in (0, -1, 1):
            d = offset + shift
            bad = 0
            for k in range(lo, hi):
                j = k + d
                heard = rec[j] if 0 <= j < n else 0
                if abs(heard - ref[k]) > REFERENCE_TOLERANCE:
                    bad += 1
            if best < 0 or bad < best:
                best, best_shift = bad, shift
        ok = best == 0
        if not ok:
            failures += 1
        print("%s segment %2d  samples %7d..%7d  %8.2f Hz  shift %+d  mismatches %d" %
              ("ok  " if ok else "FAIL", i, start, hi if last else end, hz, best_shift, best))

    # Runs of sound, apart by more than any silence of the sequence: the sequence (which the
    # zero-duration sound cut), then the sounds played alone.
    heard_runs = []
    apart = int(APART_S * rate)
    for k in range(c0, n):
        if rec[k] == 0:
            continue
        if not heard_runs or k - heard_runs[-1][1] > apart:
            heard_runs.append([k, k])
        else:
            heard_runs[-1][1] = k
    last_sound = heard_runs[0][1]
    next_sound = heard_runs[1][0] if len(heard_runs) > 1 else n
    cut_ms = (last_sound - (cut[0] + offset)) * 1000.0 / rate
    tail_ms = (next_sound - 1 - last_sound) * 1000.0 / rate
    cut_ok = 50 < cut_ms < 1000 and tail_ms > 100
    if not cut_ok:
        failures += 1
    print("%s stop: the last tone sounded %.1f ms of its %.1f ms, then %.1f ms of silence" %
          ("ok  " if cut_ok else "FAIL", cut_ms, (cut[1] - cut[0]) * 1000.0 / rate, tail_ms))

    # Each sound played alone is heard whole: from its first to its last sample that is not
    # silent, within the sample that a square wave's edge may leave at zero at either end.
    for i, length in enumerate(alone):
        heard = heard_runs[i + 1][1] - heard_runs[i + 1][0] + 1 if i + 1 < len(heard_runs) else 0
        ok = length - 2 <= heard <= length
        if not ok:
            failures += 1
        print("%s alone: sound %d heard for %d of its %d samples" %
              ("ok  " if ok else "FAIL", i + 1, heard, length))
    if len(heard_runs) > len(alone) + 1:
        failures += 1
        print("FAIL %d sounds more than were played" % (len(heard_runs) - len(alone) - 1))
    print("FAIL" if failures else "PASS")
    return 1 if failures else 0


def boundaries(args):
    rate = args.rate
    planned = []
    for start, end, hz in read_timeline(args.timeline)[0]:
        a, b = sample_at(start, rate), sample_at(end, rate)
        if silent(hz) or b <= a:
            continue
        if planned and planned[-1][1] == a:
            planned[-1] = (planned[-1][0], b)  # sounds of tone back to back are one stretch
        else:
            planned.append((a, b))
    # Off zero by more than the server's rounding; a hole shorter than half a millisecond (a
    # crossing of the square wave) does not end a stretch.
    heard = tone_spans(read_samples(args.recording), 3, int(rate * 0.0005))
    # The practice was cut by Esc: the last tone may be short, or not heard at all.
    if planned:
        planned.pop()
    if not planned or len(heard) < len(planned):
        print("sound_timeline: %d tones heard, %d planned" % (len(heard), len(planned)))
        print("figure boundary_error_samples lost")
        return 1
    # The ideal timeline starts with the first tone; it is aligned on that tone's end, since
    # the start of a stream's first sound is itself a boundary to check.
    offset = heard[0][1] - planned[0][1]
    misses = []  # (ideal sample, error) of each boundary
    for (ps, pe), (hs, he) in zip(planned, heard):
        misses.append((ps, hs - ps - offset))
        misses.append((pe, he - pe - offset))
    worst, worst_at, by_one, more = 0, 0, 0, 0
    for i, (_, miss) in enumerate(misses):
        if abs(miss) == 1:
            by_one += 1
        if abs(miss) > 1:
            more += 1
        if abs(miss) > abs(worst):
            worst, worst_at = miss, i // 2
    # Where the error changes: one boundary off on its own, or a slip after which the sound is
    # late (+: it fell behind its timeline) or early (-: sound was dropped, by the program
    # catching up or by the recorder losing samples).
    events = []
    before = misses[1][1] if len(misses) > 1 else 0  # the first tone's end
    i = 0
    while i < len(misses):
        at, miss = misses[i]
        if abs(miss - before) > 1:
            lone = i + 1 < len(misses) and abs(misses[i + 1][1] - before) <= 1
            events.append("%s %+.2f ms at %.1f s" % ("one boundary" if lone else "slip",
                                                     (miss - before) * 1000 / rate, at / rate))
            if lone:
                i += 1
            else:
                before = miss
        i += 1
    slips = ", ".join(events[:8]) + (", ..." if len(events) > 8 else "") if events else "none"
    print("sound_timeline: %d changes of the error: %s" % (len(events), slips))
    print("sound_timeline: %d tones over %.1f s (%d heard); largest boundary error %+d samples "
          "(tone %d); of %d boundaries %d off by one sample, %d by more" %
          (len(planned), planned[-1][1] / rate, len(heard), worst, worst_at, 2 * len(planned),
           by_one, more))
    print("figure boundary_error_samples %d at tone %d of %d; %d of %d boundaries off: %s" %
          (abs(worst), worst_at, len(planned), by_one + more, 2 * len(planned), slips))
    return 0


def heard_stretches(path, rate):
    """The stretches of tone the heard log places, in monotonic seconds."""
    tones = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            at = float(words[0])
            if words[1] == "stop":
                tones = [(a, min(b, at)) for a, b in tones if a < at]
                continue
            hz, length = float(words[1]), float(words[2])
            if 0 < hz < rate / 2 and length > 0:
                tones.append((at, at + length))
    stretches = []
    for a, b in sorted(tones):
        if stretches and a <= stretches[-1][1] + 1e-4:
            stretches[-1] = (stretches[-1][0], max(stretches[-1][1], b))
        else:
            stretches.append((a, b))
    return stretches


def heard(args):
    with open(args.clock) as f:
        origin = float(f.read().split()[0])
    recorded = [(origin + a, origin + b)
                for a, b in tone_segments(read_samples(args.recording), args.rate)]
    told = heard_stretches(args.heard, args.rate)
    tolerance = args.tolerance_ms / 1000
    print("stretches of tone: %d recorded, %d in the heard log" % (len(recorded), len(told)))
    if len(recorded) != len(told):
        for r, t in zip(recorded, told):
            print("  recorded %.6f-%.6f  told %.6f-%.6f" % (r[0], r[1], t[0], t[1]))
        print("the recording does not hold the stretches the log tells")
        return 1
    errors = [(r[i] - t[i], n, i) for n, (r, t) in enumerate(zip(recorded, told)) for i in (0, 1)]
    ahead = args.renders_ahead_ms / 1000
    if ahead > 0:
        lead = -sorted(e[0] for e in errors)[len(errors) // 2]
        print("the recording leads the log by %.3f ms (allowed: 0 to %.3f)" % (lead * 1000, ahead * 1000))
        if not -tolerance <= lead <= ahead + tolerance:
            print("the recording's lead is out of bounds")
            return 1
        errors = [(e + lead, n, i) for e, n, i in errors]
    worst = max(errors, key=lambda e: abs(e[0]))
    starts = [e[0] for e in errors if e[2] == 0]
    print("heard log against the recording: starts %+.3f to %+.3f ms, worst %+.3f ms (stretch %d %s)"
          % (min(starts) * 1000, max(starts) * 1000, worst[0] * 1000, worst[1] + 1,
             ("start", "end")[worst[2]]))
    bad = [e for e in errors if abs(e[0]) > tolerance]
    for e, n, i in bad[:10]:
        print("  stretch %d %s: recorded %+.3f ms from the log" % (n + 1, ("start", "end")[i], e * 1000))
    return 1 if bad else 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    read = commands.add_parser("read")
    read.add_argument("recording")
    read.add_argument("--rate", type=int, required=True)
    read.add_argument("--timeline")
    read.add_argument("--tolerance-ms", type=float, default=1.0)
    read.add_argument("--expect")
    read.add_argument("--apart-s", type=float)
    read.add_argument("--starts")
    ref = commands.add_parser("reference")
    ref.add_argument("--rate", type=int, required=True)
    for name in ("--reference", "--timeline", "--recording"):
        ref.add_argument(name, required=True)
    bounds = commands.add_parser("boundaries")
    bounds.add_argument("--rate", type=int, required=True)
    bounds.add_argument("timeline")
    bounds.add_argument("recording")
    told = commands.add_parser("heard")
    told.add_argument("--rate", type=int, required=True)
    told.add_argument("--clock", required=True)
    told.add_argument("--heard", required=True)
    told.add_argument("--tolerance-ms", type=float, default=1.0)
    told.add_argument("--renders-ahead-ms", type=float, default=0.0)
    told.add_argument("recording")
    args = parser.parse_args()
    return {"read": read_text, "reference": reference, "boundaries": boundaries,
            "heard": heard}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
