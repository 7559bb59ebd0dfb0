#!/usr/bin/env bash
# The reader's pace on a generated code list (see the head of reader_speed.cpp), beside
# PyKOB's Reader (pykob/morse.py) on the same list in the same run where PyKOB is found
# ($LANDLINE_PYKOB, or ../shared/peers/pykob beside the checkout); without it, landline's
# figure alone. Each element of the list is one key edge to both.
# Usage: reader_speed.sh <landline-binary>   (reader_speed is built beside it)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
PYKOB=${LANDLINE_PYKOB:-$SRC/../shared/peers/pykob}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BIN/reader_speed" pace | tee "$work/landline.txt" || exit 1
ours=$(awk '$2 == "reader_list_edges_per_s" {print $3}' "$work/landline.txt")
if [ ! -f "$PYKOB/pykob/morse.py" ]; then
  echo "reader: PyKOB not found at $PYKOB, its Reader skipped"
  echo "figure reader_pykob_edges_per_s skipped PyKOB not found"
  exit 0
fi
"$BIN/reader_speed" codes "$work/codes.txt" || exit 1
PYTHONPATH=$PYKOB python3 - "$work/codes.txt" "$ours" <<'PY' || exit 1
import sys, time
from pykob import config, morse
codes = [int(line) for line in open(sys.argv[1])]
ours = float(sys.argv[2])
best, read = 0.0, 0
# Fed as a wire hands it on, a packet at a time (the size changes its pace by a few per cent).
for run in range(3):
    out = []
    reader = morse.Reader(15, 15, codeType=config.CodeType.american,
                          callback=lambda char, spacing: out.append(char))
    start = time.perf_counter()
    for i in range(0, len(codes), 50):
        reader.decode(codes[i:i + 50], use_flusher=False)
    reader.flush()
    best = max(best, len(codes) / (time.perf_counter() - start))
    read = len(out)
print("reader: PyKOB's Reader, %d edges, %d characters read, %.0f edges/s" % (len(codes), read, best))
print("figure reader_pykob_edges_per_s %.0f PyKOB's Reader, best of 3 runs" % best)
print("figure reader_against_pykob %.1f times PyKOB's edges a second, target 10" % (ours / best))
sys.exit(0 if ours >= 10 * best else 1)
PY
