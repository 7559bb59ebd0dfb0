#!/usr/bin/env bash
# A practice as the learner runs it: the CPU the program uses per minute of random practice at
# 20 wpm on the real sound path (a private PulseAudio server with a null sink, nothing recording
# it: a recorder would change the server's cost), while it waits at the menu's prompt and while the
# practice is paused (F9); then the peak memory of a practice of a 1 GiB file against the
# virtual clock (practice_memory, built beside it).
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
source "$SRC/bench/bench_signals.sh"
pulse_start || { echo "practice: no PulseAudio server"; exit 1; }
tmux_setup "$BIN" "$SRC" bench

# CPU seconds the process's threads have run so far, to the nanosecond (schedstat); where the
# kernel keeps no schedstat, user + system time in clock ticks.
cpu_seconds() {
  if [ -r "/proc/$1/schedstat" ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.6f", ns / 1e9 }'
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"
  fi
}

start run 80 25 --audio pulse
wait_row run 10 "Cw speed adjust [ 1 ] ?" && keys run Enter
wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || exit 1
pid=$(cat "$WORK/run.pid")
c0=$(cpu_seconds "$pid")
bench_sleep "$IDLE_SECONDS"
c1=$(cpu_seconds "$pid")
keys run Enter
wait_row run 15 "Enter menu number (1-4) [ 4 ] ?" && keys run 1 Enter
wait_row run 19 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
wait_row run 21 "Character wpm  [ 15 ] ?" && keys run 20 Enter
wait_text run "MIN:SEC" || exit 1
c2=$(cpu_seconds "$pid")
bench_sleep "$PLAY_SECONDS"
c3=$(cpu_seconds "$pid")
keys run F9
wait_text run "Press any key to continue" || exit 1
sleep 1  # what was handed over before the pause plays out
c4=$(cpu_seconds "$pid")
bench_sleep "$IDLE_SECONDS"
c5=$(cpu_seconds "$pid")
keys run Enter
sleep 0.5
keys run Escape
awk -v c0="$c0" -v c1="$c1" -v c2="$c2" -v c3="$c3" -v c4="$c4" -v c5="$c5" \
  -v is="$IDLE_SECONDS" -v ps="$PLAY_SECONDS" 'BEGIN {
    idle = c1 - c0; play = c3 - c2; pause = c5 - c4
    printf "practice: %.3f CPU s per minute of random practice at 20 wpm (%.2f %% of a core)\n",
      play * 60 / ps, play * 100 / ps
    printf "practice: %.4f CPU s per minute waiting at the menu (%.3f %% of a core)\n",
      idle * 60 / is, idle * 100 / is
    printf "practice: %.4f CPU s per minute in the pause (%.3f %% of a core)\n",
      pause * 60 / is, pause * 100 / is
    printf "figure practice_cpu_s_per_min %.3f %.2f %% of a core over %d s\n",
      play * 60 / ps, play * 100 / ps, ps
    printf "figure prompt_cpu_s_per_min %.4f %.4f %% of a core over %d s\n",
      idle * 60 / is, idle * 100 / is, is
    printf "figure pause_cpu_s_per_min %.4f %.4f %% of a core over %d s\n",
      pause * 60 / is, pause * 100 / is, is
  }'
"$(dirname "$BIN")/practice_memory" "$FILE_MIB"
