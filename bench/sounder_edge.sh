#!/usr/bin/env bash
# The sounder against the sound heard: the end-to-end sounder check (a 20 wpm file practice of
# PARIS and manual keying, --sounder sim:FILE, recorded from a private sound server's null
# sink), run once; reports the median and the worst offset of a sounder edge from the
# recorded sound's edge. SOUND_SERVER and TEST_AUDIO choose the server, as for the tests.
# Usage: sounder_edge.sh <landline-binary>   (the recorder is built beside it)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
source "$SRC/bench/bench_signals.sh"
server=${SOUND_SERVER:-pulseaudio}
out=$(bash "$SRC/tests/e2e/run_e2e.sh" "$SRC/tests/e2e/test_sounder_pulse.sh" "$BIN" "$SRC" 2>&1)
status=$?
grep -v '^  |' <<<"$out"
# "sounder edge against the recorded edge: median 0.123 ms, worst 0.456 ms", once for the
# practice and once for the keying: the figure is the larger median and the larger worst.
sed -nE 's/^sounder edge against the recorded edge: median ([0-9.]+) ms, worst ([0-9.]+) ms/\1 \2/p' \
  <<<"$out" | awk -v server="$server" '
    { if ($1 > median) median = $1; if ($2 > worst) worst = $2; n++ }
    END { if (n) printf "figure sounder_edge_ms_%s %s worst %s ms\n", server, median, worst }'
exit $status
