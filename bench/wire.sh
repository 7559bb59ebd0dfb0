#!/usr/bin/env bash
# Working a wire through the test relay (tests/tools/wire_relay.py, 127.0.0.1): the time from
# the key's edge that ends a packet (its opening, then the 120 ms that end a packet) to the
# packet's arrival at a peer on the wire, over PRESSES presses; and the CPU the program uses
# per minute while connected with nobody sending, over STILL_SECONDS. Silent (--audio null):
# the sound's own latency is keying_latency's.
# Usage: wire.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
NAME=wire
PRESSES=${PRESSES:-50}
STILL_SECONDS=${STILL_SECONDS:-10}
SOCKET=landline-bench-wire-$$
TOOL="$SRC/tests/tools/wire_relay.py"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-bench.XXXXXX")
PIDS=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/bench/bench_signals.sh"
source "$SRC/bench/bench_tmux.sh"

cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
mkfifo "$WORK/key"
python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" $((STILL_SECONDS + PRESSES + 60)) &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
python3 "$TOOL" peer "$PORT" 7 PEER "$WORK/peer.log" $((STILL_SECONDS + PRESSES + 50)) &
PIDS+=($!)
tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 80 -y 25 \
  "cd '$WORK' && exec '$BIN' --audio null --wire 7 --office LL --wire-server 127.0.0.1:$PORT --port1 sim:$WORK/key"
to_manual_keying
PID=$(tmux -L "$SOCKET" display -p -t bench '#{pane_pid}')

if [ -r "/proc/$PID/schedstat" ]; then
  ticks() { cat /proc/"$PID"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.0f", ns }'; }
  hz=1000000000
else
  ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
  hz=$(getconf CLK_TCK)
fi
sleep 1
t0=$(ticks)
bench_sleep "$STILL_SECONDS"
t1=$(ticks)
python3 -c "print('wire: connected, nobody sending, for %s s: CPU %.4f%% of a core' % ($STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS))"
python3 -c "print('figure wire_idle_cpu_s_per_min %.4f %.4f %% of a core over %s s, keep-alives included' % (60.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, $STILL_SECONDS))"

# Each press a packet of its own: 60 ms down, 300 ms up.
args=()
for _ in $(seq 1 "$PRESSES"); do args+=(0.06 0.3); done
python3 "$SRC/tests/tools/keying_check.py" key "$WORK/key" "$WORK/edges" "${args[@]}"
sleep 0.5
python3 - "$WORK/edges" "$WORK/peer.log" <<'PY'
import statistics, sys
ups = [float(l.split()[0]) for l in open(sys.argv[1]) if l.split()[1] == "up"]
arrivals = [float(l.split()[0]) for l in open(sys.argv[2])
            if l.split()[2:4] == ["DAT", "LL"] and int(l.split()[5]) > 0]
if len(arrivals) != len(ups):
    print("wire: %d presses, %d packets at the peer" % (len(ups), len(arrivals)))
    sys.exit(1)
lat = [(a - (u + 0.120)) * 1000 for a, u in zip(arrivals, ups)]
print("wire: key edge to the packet at the peer: median %.2f ms, max %.2f ms over %d packets"
      % (statistics.median(lat), max(lat), len(lat)))
print("figure wire_send_ms %.2f max %.2f ms over %d packets, from the key's opening plus "
      "the 120 ms that end a packet" % (statistics.median(lat), max(lat), len(lat)))
PY
status=$?
send Escape
exit $status
