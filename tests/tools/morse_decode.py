#!/usr/bin/env python3
"""Reads American Morse from a recording of a tone, and checks the tone against a timeline.

The recording is raw signed 16-bit little-endian mono. The tone is cut into marks and
silences; with --timeline the cut must match the planned boundaries; the marks and silences
are then read as American Morse by their lengths alone, without knowing the sender's speed.

  morse_decode.py --rate 48000 [--timeline FILE] [--tolerance-ms 1] [--expect TEXT] REC.raw

Timeline lines: "<start seconds> <end seconds> <frequency Hz>", one per sound, in order; a
frequency of 0 or 32767 is silence.
"""

import argparse
import array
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


def tone_segments(samples, rate, hole_ms=0.5):
    """(start, end) in seconds of every stretch of tone; holes shorter than hole_ms (the
    crossings of the square wave) do not end a stretch."""
    peak = max((abs(s) for s in samples), default=0)
    if peak == 0:
        return []
    threshold = peak * 0.1
    max_hole = int(rate * hole_ms / 1000)
    segments = []
    start = None
    last = None
    for i, s in enumerate(samples):
        if abs(s) < threshold:
            continue
        if start is None:
            start = i
        elif i - last - 1 > max_hole:
            segments.append((start, last + 1))
            start = i
        last = i
    if start is not None:
        segments.append((start, last + 1))
    return [(a / rate, b / rate) for a, b in segments]


def planned_tones(path):
    """The timeline's stretches of tone, sounds of the same kind joined."""
    tones = []
    previous_end = None
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            start, end, hz = line.split()
            start, end, hz = float(start), float(end), int(hz)
            if previous_end is not None and abs(start - previous_end) > 1e-9:
                raise SystemExit(f"timeline: gap or overlap at {start:.6f} s")
            previous_end = end
            if hz in SILENT or end <= start:
                continue
            if tones and abs(tones[-1][1] - start) < 1e-9:
                tones[-1] = (tones[-1][0], end)
            else:
                tones.append((start, end))
    return tones


def check_timeline(heard, planned, tolerance):
    if len(heard) != len(planned):
        return [f"{len(heard)} tones heard, {len(planned)} planned"]
    offset = heard[0][0] - planned[0][0]
    errors = []
    worst = 0.0
    for i, ((hs, he), (ps, pe)) in enumerate(zip(heard, planned)):
        for what, h, p in (("start", hs, ps), ("end", he, pe)):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--timeline")
    parser.add_argument("--tolerance-ms", type=float, default=1.0)
    parser.add_argument("--expect")
    args = parser.parse_args()

    samples = array.array("h")
    with open(args.recording, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    heard = tone_segments(samples, args.rate)

    failed = False
    if args.timeline:
        for error in check_timeline(heard, planned_tones(args.timeline), args.tolerance_ms / 1000):
            print(error, file=sys.stderr)
            failed = True
    text = decode(heard)
    print(text)
    if args.expect is not None and text != args.expect:
        print(f"read {text!r}, sent {args.expect!r}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
