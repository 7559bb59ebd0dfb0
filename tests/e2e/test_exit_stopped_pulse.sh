#!/usr/bin/env bash
# Leaving the program while the sound server is stopped (SIGSTOP), the sound going through
# ALSA's plugin for the server: menu choice 7 from the menu, and SIGTERM in a practice. Each
# time the program ends within 3 s with the terminal restored.
# Usage: test_exit_stopped_pulse.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" exitstopped
STOPPED=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  [ -n "$STOPPED" ] && kill -CONT "$PULSE_PID"
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }
[ -e /usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so ] ||
  ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
  { echo "SKIP: ALSA's pulse plugin is not installed"; exit 77; }
python3 -c 'print("PARIS " * 40, end="\r\n")' >"$WORK/data/P.TXT"

# ends_within NAME SECONDS WHAT: the program has ended by then, the terminal restored.
ends_within() {
  local from=$(date +%s%N) waited
  for _ in $(seq 1 $(($2 * 20 + 40))); do
    [ -s "$WORK/$1.stty" ] && break
    sleep 0.05
  done
  waited=$((($(date +%s%N) - from) / 1000000))
  echo "$3: the program ended after $waited ms"
  [ -s "$WORK/$1.stty" ] && [ "$waited" -le $(($2 * 1000)) ] ||
    fail "$3: the program did not end within $2 s"
  expect_restored "$1"
}

# practice NAME: up to a file practice at 20 words a minute, sounding.
practice() {
  start "$1" 80 25 --audio alsa:pulse
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_row "$1" 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_row "$1" 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
  wait_row "$1" 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys "$1" 4 Enter
  wait_row "$1" 11 "Enter file name  [ MORSE.TXT ] ?" && keys "$1" P.TXT Enter
  wait_row "$1" 15 "Overall wpm  [ 5 ] ?" && keys "$1" 20 Enter
  wait_row "$1" 17 "Character wpm  [ 15 ] ?" && keys "$1" 20 Enter
  sleep 2
}

# From the menu, after a practice left with Esc while the server was stopped.
if practice menu; then
  kill -STOP "$PULSE_PID"
  STOPPED=1
  sleep 1
  keys menu Escape
  wait_text menu "Enter menu number (1-7)" && keys menu 7 Enter
  ends_within menu 3 "choice 7"
  kill -CONT "$PULSE_PID"
  STOPPED=""
fi

# SIGTERM in the middle of a practice.
if practice term; then
  kill -STOP "$PULSE_PID"
  STOPPED=1
  sleep 1
  kill -TERM "$(cat "$WORK/term.pid")"
  ends_within term 3 "SIGTERM"
  kill -CONT "$PULSE_PID"
  STOPPED=""
fi
verdict "the program ends with the sound server stopped"
