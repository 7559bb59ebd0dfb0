#!/usr/bin/env bash
# The whole machine's cost of the sound: landline's CPU beside the sound server's, in one run
# on a private PulseAudio server (with SOUND_SERVER=pipewire, PipeWire, through its own protocol
# or with TEST_AUDIO=pulse through its PulseAudio server) with a null sink and nothing
# recording it (a recorder on the sink changes the server's cost many times over): the
# server's baseline alone, then landline waiting at a question, in a 20 wpm random practice,
# in its pause, in the menu and in manual keying with the key still. Each figure is CPU
# seconds per minute; wake-ups a second are the server's context switches. With
# SOUND_SERVER=alsa there is no server: landline plays straight through ALSA to the build's
# test device (a sound card's pace on the monotonic clock), and its own threads are the cost.
# Usage: bench/system_cpu.sh <landline-binary> [SECONDS]   (default 60 per phase)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${2:-${SYSCPU_SECONDS:-60}}
source "$SRC/tests/e2e/pulse_env.sh"
source "$SRC/tests/e2e/tmux_env.sh"
source "$SRC/bench/bench_signals.sh"
tmux_setup "$BIN" "$SRC" syscpu
trap 'tmux_cleanup; pulse_stop' EXIT
pulse_start || { echo "the private PulseAudio server did not start"; exit 1; }
mkfifo "$WORK/key"

# The server's processes: PulseAudio's one, or every process of PipeWire's private session
# (pipewire, pipewire-pulse, wireplumber and its D-Bus).
server() {
  if [ "${SOUND_SERVER:-pulseaudio}" = alsa ]; then return; fi
  if [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then ps -o pid= -s "$PULSE_PID" | tr -s ' \n' ' '; else echo "$PULSE_PID"; fi
}
# CPU time in ns of every thread the processes have now (schedstat: exact, not in clock ticks).
ticks() { for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{s += $1} END {printf "%d\n", s}'; }
# Their context switches, summed over the processes' tasks.
switches() { for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
HZ=1000000000

# measure NAME: one phase of SECONDS_EACH
measure() {
  local name=$1 lpid s0 l0 w0 s1 l1 w1
  if [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    if [ "$AUDIO" = pipewire ]; then name="$name on PipeWire"; else name="$name on PipeWire via pipewire-pulse"; fi
  fi
  [ "${SOUND_SERVER:-pulseaudio}" = alsa ] && name="$name on ALSA"
  lpid=$(pgrep -P "$(tmux -L "$SOCKET" list-panes -a -F '#{pane_pid}' 2>/dev/null | head -1)" -x landline 2>/dev/null ||
    pgrep -P "$(pgrep -P "$(tmux -L "$SOCKET" list-panes -a -F '#{pane_pid}' 2>/dev/null | head -1)" 2>/dev/null | head -1)" -x landline 2>/dev/null || echo "")
  local pids
  pids=$(server)
  # shellcheck disable=SC2086  # the pids are words
  s0=$(ticks $pids); w0=$(switches $pids); l0=0
  [ -n "$lpid" ] && l0=$(ticks "$lpid")
  bench_sleep "$SECONDS_EACH"
  # shellcheck disable=SC2086
  s1=$(ticks $pids); w1=$(switches $pids); l1=0
  [ -n "$lpid" ] && l1=$(ticks "$lpid")
  python3 - "$name" "$s0" "$s1" "$l0" "$l1" "$w0" "$w1" "$SECONDS_EACH" "$HZ" "${BASE:-}" <<'PY'
import sys
name = sys.argv[1]
s0, s1, l0, l1, w0, w1, secs, hz = map(float, sys.argv[2:10])
base = sys.argv[10].split() if len(sys.argv) > 10 and sys.argv[10] else None
per_min = 60 / secs
server, wakes, own = (s1 - s0) / hz * per_min, (w1 - w0) / secs, (l1 - l0) / hz * per_min
print("%-28s server %.3f CPU-s/min (%.0f wake-ups/s), landline %.3f CPU-s/min" %
      (name, server, wakes, own))
if name.endswith(" on ALSA"):
    if base is None:
        print("BASE 0 0")
    else:
        print("figure syscpu_%s %.3f landline's own threads, no sound server; %d s, CPU time from schedstat, per %d ns, nothing recording" %
              (name.replace(" ", "_").replace(",", ""), own, secs, hz))
    sys.exit(0)
if base is None:
    print("BASE %.4f %.1f" % (server, wakes))
else:
    above = max(0.0, server - float(base[0]))
    print("figure syscpu_%s %.3f landline %.3f, server %.3f above its baseline of %.3f (%.0f wake-ups/s against %.0f); %d s, CPU time from schedstat, per %d ns, nothing recording" %
          (name.replace(" ", "_").replace(",", ""), own + above, own, above, float(base[0]), wakes, float(base[1]), secs, hz))
PY
}

# In this shell, not a command substitution, so that a signal cuts the wait short.
measure "baseline (the server alone)" >"$WORK/baseline"
grep -v '^BASE ' "$WORK/baseline"
BASE=$(sed -n 's/^BASE //p' "$WORK/baseline")
start bench 80 25 --audio "$AUDIO" --port1 "sim:$WORK/key"
wait_text bench "Cw speed adjust" || exit 1
measure "at a question"
keys bench Enter; sleep 0.3; keys bench Enter; sleep 0.3; keys bench Enter
wait_text bench "Enter menu number (1-7)" || exit 1
keys bench 1 Enter
wait_text bench "Enter menu number (1-4)" && keys bench 1 Enter
wait_text bench "Overall wpm" && keys bench 20 Enter
wait_text bench "Character wpm" && keys bench 20 Enter
wait_text bench "MIN:SEC" || exit 1
measure "random practice at 20 wpm"
keys bench F9
wait_text bench "Press any key to continue" || exit 1
sleep 2
measure "in the pause"
keys bench Space
sleep 0.3
keys bench Escape
wait_text bench "Enter menu number (1-7)" || exit 1
sleep 2
measure "in the menu"
keys bench 6 Enter; sleep 0.3; keys bench Enter; sleep 0.3; keys bench Enter
wait_text bench "KEEP YOUR WRIST LOOSE" || exit 1
exec 3>"$WORK/key"
measure "keying, key still"
exec 3>&-
keys bench Escape
