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
STILL_SECONDS=${STILL_SECONDS:-10}
NAME=keying_latency
# Only where the stream rests (PipeWire's own protocol) is the recorder passive, so that it
# does not keep the graph running. Through pipewire-pulse a passive recorder put the sounds
# after a still minute 47 ms off what the program played.
if [ "${SOUND_SERVER:-pulseaudio}:${TEST_AUDIO:-pulse}" = pipewire:pipewire ]; then
  export RECORD_PASSIVE=1
fi
source "$SRC/bench/keying_env.sh"

keying_start "'$BIN' --audio $AUDIO --port1 'sim:$WORK/key'"
PID=$(tmux -L "$SOCKET" display -p -t bench '#{pane_pid}')

keying_presses "the simulated key"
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
bench_sleep "$STILL_SECONDS"
t1=$(ticks)
w1=$(wakeups)
python3 -c "print('keying_latency: key still for %s s: CPU %.3f%%, %d wake-ups of the main thread' % ($STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, $w1 - $w0))"
python3 -c "print('figure key_still_cpu_s_per_min %.4f %.4f %% of a core over %s s' % (60.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, 100.0 * ($t1 - $t0) / $hz / $STILL_SECONDS, $STILL_SECONDS))"
send Escape
