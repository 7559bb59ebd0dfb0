#!/usr/bin/env bash
# Manual key sending with the simulated key, in tone mode through PulseAudio (a private
# server with a null sink, recorded): the time from each edge of the key to its sound in the
# recording (key-down: the tone's start; key-up: its end), the largest difference between a
# hold and the tone heard, and the CPU the program uses while the key is still. The edges are
# stamped with CLOCK_MONOTONIC by the process that works the key; the recorder (built beside
# the program) ties the recording to the same clock by the median over its reads of the read's
# time less the frames read and held: on a null sink's monitor that is when the sink rendered
# a frame, up to the sink's latency before it would be heard.
# Usage: keying_latency.sh <landline-binary>   (the recorder is built beside it)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
RECORDER=$(dirname "$BIN")/recorder
CHECK="$SRC/tests/tools/keying_check.py"
PRESSES=${PRESSES:-50}
STILL_SECONDS=${STILL_SECONDS:-10}
SOCKET=landline-bench-$$
[ -x "$RECORDER" ] || { echo "keying_latency: $RECORDER not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-bench.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
mkfifo "$WORK/key"
pulse_start || { echo "keying_latency: no PulseAudio server"; exit 1; }
record_start "$WORK/recording.raw" || { echo "keying_latency: the recorder did not start"; exit 1; }

send() { tmux -L "$SOCKET" send-keys -t bench "$@"; sleep 0.3; }
shows() {
  local i
  for i in $(seq 1 100); do
    tmux -L "$SOCKET" capture-pane -p -t bench | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "keying_latency: the screen never showed '$1'"
  exit 1
}

tmux -L "$SOCKET" new-session -d -s bench -x 80 -y 25 \
  "cd '$WORK' && exec '$BIN' --audio pulse --port1 'sim:$WORK/key'"
shows "Cw speed adjust"
send Enter
send Enter
send Enter
shows "Enter menu number"
send 6 Enter
send Enter
send T Enter
shows "KEEP YOUR WRIST LOOSE"
PID=$(tmux -L "$SOCKET" display -p -t bench '#{pane_pid}')

times=()
for _ in $(seq 1 "$PRESSES"); do times+=(0.06 0.09); done
python3 "$CHECK" key "$WORK/key" "$WORK/edges" "${times[@]}"
echo "keying_latency: $PRESSES presses of the simulated key, tone mode"
sleep 0.5
record_stop
python3 "$CHECK" check --rate "$PULSE_RATE" --clock "$WORK/recording.raw.clock" \
  "$WORK/recording.raw" "tone:750:$WORK/edges" >"$WORK/latency.txt"
sed 's/^/keying_latency: /' "$WORK/latency.txt"
# "latency key-down to the recorded sound: median 1.23 ms, max 3.45 ms (50 edges)"
sed -nE 's/^latency key-(down|up) to the recorded sound: median ([0-9.-]+) ms, max ([0-9.-]+) ms \(([0-9]+) edges\)/figure key_\1_ms \2 max \3 ms over \4 edges/p' \
  "$WORK/latency.txt"
sed -nE 's/^largest hold error: ([0-9.+-]+) ms over ([0-9]+) holds/figure key_hold_error_ms \1 over \2 holds, each against its tone in the recording/p' \
  "$WORK/latency.txt"
sed -nE 's/^latency spread over ([0-9]+) edges.*: ([0-9.]+) ms/figure key_latency_spread_ms \2 over \1 edges, key-down and key-up alike/p' \
  "$WORK/latency.txt"

# CPU of the process's threads in nanoseconds (schedstat), else in clock ticks.
if [ -r "/proc/$PID/schedstat" ]; then
  ticks() { cat /proc/"$PID"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.0f", ns }'; }
  hz=1000000000
else
  ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
  hz=$(getconf CLK_TCK)
fi
wakeups() { awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v + n}' "/proc/$PID/status"; }
sleep 1
t0=$(ticks)
w0=$(wakeups)
sleep "$STILL_SECONDS"
t1=$(ticks)
w1=$(wakeups)
python3 -c "print('keying_latency: key still for %s s: CPU %.3f%%, %d wake-ups of the main thread' % ($STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, $w1 - $w0))"
python3 -c "print('figure key_still_cpu_s_per_min %.4f %.4f %% of a core over %s s' % (60.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, $STILL_SECONDS))"
send Escape
