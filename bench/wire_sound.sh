#!/usr/bin/env bash
# A peer's packet on a wire to its sound: the built binary as an office on the test relay
# (tests/tools/wire_relay.py, 127.0.0.1), its sound recorded from a private PulseAudio
# server's null sink by the recorder built beside it, which ties the recording to
# CLOCK_MONOTONIC; a peer sends WIRE_MARKS single dots a word space apart. The figure is the
# time from each packet leaving the peer to its tone in the recording: the jitter delay (the
# dot ends half a second after its packet came) plus the sink's latency.
# Usage: wire_sound.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
NAME=wire_sound
MARKS=${WIRE_MARKS:-20}
RECORDER=$(dirname "$BIN")/recorder
TOOL="$SRC/tests/tools/wire_relay.py"
SOCKET=landline-bench-wiresound-$$
[ -x "$RECORDER" ] || { echo "wire_sound: $RECORDER not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-bench.XXXXXX")
PIDS=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  tmux -L "$SOCKET" kill-server 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/bench/bench_signals.sh"
source "$SRC/bench/bench_tmux.sh"

cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
mkfifo "$WORK/key"
pulse_start || { echo "wire_sound: no PulseAudio server"; exit 1; }
record_start "$WORK/recording.raw" || { echo "wire_sound: the recorder did not start"; exit 1; }
python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" $((MARKS * 2 + 60)) &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 80 -y 25 \
  "cd '$WORK' && exec '$BIN' --audio ${TEST_AUDIO:-pulse} --wire 7 --office LL --wire-server 127.0.0.1:$PORT --port1 sim:$WORK/key"
to_manual_keying
text=$(printf 'E %.0s' $(seq 1 "$MARKS"))
python3 "$TOOL" peer "$PORT" 7 PEER "$WORK/peer.log" --send 0.5 15 "${text% }" $((MARKS + 5))
sleep 1
send Escape
record_stop
python3 - "$WORK/recording.raw" "$WORK/recording.raw.clock" "$WORK/peer.log" "$PULSE_RATE" "$SRC/tests/tools" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[5])
from recording import read_samples, tone_segments
rate = int(sys.argv[4])
frame0 = float(open(sys.argv[2]).read().split()[0])
tones = [frame0 + s for s, _ in tone_segments(read_samples(sys.argv[1]), rate)]
sent = [float(l.split()[0]) for l in open(sys.argv[3]) if l.split()[1:3] == ["SENT", "DAT"]]
if len(tones) != len(sent):
    print("wire_sound: %d packets sent, %d tones recorded" % (len(sent), len(tones)))
    sys.exit(1)
lat = [(t - s) * 1000 for t, s in zip(tones, sent)]
print("wire_sound: packet to its tone in the recording: median %.1f ms, max %.1f ms over %d"
      % (statistics.median(lat), max(lat), len(lat)))
print("figure wire_heard_ms %.1f max %.1f ms over %d packets: the jitter delay (a dot ends "
      "500 ms after its packet) plus the sink" % (statistics.median(lat), max(lat), len(lat)))
PY
