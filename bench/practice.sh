#!/usr/bin/env bash
# A practice as the learner runs it: the CPU the program uses per minute of random practice at
# 20 wpm on the real sound path (a private PulseAudio server with a null sink, kept awake by a
# recorder as a sound card would be) and while it waits at the menu; then the peak memory of a
# practice of a 1 GiB file against the virtual clock (practice_memory, built beside it).
# Usage: practice.sh <landline-binary>
set -u
BIN=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
PLAY_SECONDS=${PLAY_SECONDS:-60}
IDLE_SECONDS=${IDLE_SECONDS:-10}
FILE_MIB=${FILE_MIB:-1024}
source "$SRC/tests/e2e/pulse_env.sh"
source "$SRC/tests/e2e/tmux_env.sh"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
pulse_start || { echo "practice: no PulseAudio server"; exit 1; }
record_start /dev/null
tmux_setup "$BIN" "$SRC" bench

# CPU seconds (user + system) the process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"
}

start run 80 25 --audio pulse
wait_row run 10 "Cw speed adjust [ 1 ] ?" && keys run Enter
wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || exit 1
pid=$(cat "$WORK/run.pid")
c0=$(cpu_seconds "$pid")
sleep "$IDLE_SECONDS"
c1=$(cpu_seconds "$pid")
keys run Enter
wait_row run 15 "Enter menu number (1-4) [ 4 ] ?" && keys run 1 Enter
wait_row run 19 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
wait_row run 21 "Character wpm  [ 15 ] ?" && keys run 20 Enter
wait_text run "MIN:SEC" || exit 1
c2=$(cpu_seconds "$pid")
sleep "$PLAY_SECONDS"
c3=$(cpu_seconds "$pid")
keys run Escape
awk -v c0="$c0" -v c1="$c1" -v c2="$c2" -v c3="$c3" \
  -v is="$IDLE_SECONDS" -v ps="$PLAY_SECONDS" 'BEGIN {
    idle = c1 - c0; play = c3 - c2
    printf "practice: %.3f CPU s per minute of random practice at 20 wpm (%.2f %% of a core)\n",
      play * 60 / ps, play * 100 / ps
    printf "practice: %.3f CPU s per minute waiting at the menu (%.3f %% of a core)\n",
      idle * 60 / is, idle * 100 / is
  }'
"$(dirname "$BIN")/practice_memory" "$FILE_MIB"
