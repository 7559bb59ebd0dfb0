#!/usr/bin/env bash
# Where a hand key's edges land on the stream's own timing, through a private PulseAudio
# server's null sink: soundcheck works the key (holds and gaps of 5 to 120 ms) and reports,
# for each edge, how far ahead of the play position the server gave just after the write it
# lay. On the null sink as it is (the recorded path: a sink of about 10 ms that cannot take
# back what it rendered) an edge lies the sink's latency and a few ms ahead; with the sink
# taken for one that rewinds (a hardware sink with timer scheduling), about 5 ms ahead behind
# a large buffer, which a recording of the monitor cannot show.
# Usage: test_key_edges_pulse.sh <landline-binary> <source-dir>
# ctest processors: 5
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SOUNDCHECK="$BIN_DIR/soundcheck"
[ -x "$SOUNDCHECK" ] || { echo "FAIL: $SOUNDCHECK not built"; exit 1; }

source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-edges.XXXXXX")
cleanup() {
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

# edges NAME PATH LEAST MOST [--rewind yes]: every edge's lead within LEAST..MOST ms, on PATH.
edges() {
  local name=$1 path=$2 least=$3 most=$4
  shift 4
  "$SOUNDCHECK" keying --edges 60 "$@" >"$WORK/$name.txt" 2>&1 || { cat "$WORK/$name.txt"; return 1; }
  sed "s/^/$name: /" "$WORK/$name.txt"
  grep -q ", $path path" "$WORK/$name.txt" || { echo "$name: not on the $path path"; return 1; }
  python3 - "$WORK/$name.txt" "$least" "$most" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
least, most = float(sys.argv[2]), float(sys.argv[3])
m = re.search(r"edges (\d+) ahead of the play position: least ([\d.-]+) ms, median ([\d.-]+) ms, most ([\d.-]+) ms", text)
if not m or int(m.group(1)) < 50:
    sys.exit("too few edges came back with the server's timing")
low, high = float(m.group(2)), float(m.group(4))
if low < least or high > most:
    sys.exit(f"edges {low}..{high} ms ahead, expected within {least}..{most} ms")
PY
}

attempt_once() {
  # A recorder keeps the sink running, as a desktop's other sound does (it asks for 200 ms,
  # so that it does not move the sink's latency).
  record_start /dev/null || { echo "the recorder did not start"; return 1; }
  # The recorded path: the sink's 10 ms, 4 ms for the write to reach the server.
  edges recorded recorded 10 16 &&
    # The rewind path: 5 ms, never behind the play position, never late by a period.
    edges rewind rewind 2 6 --rewind yes && record_stop
}

pulse_check attempt_once "key edges land where the stream's own timing says they should" \
  "key edges do not land at their lead"
