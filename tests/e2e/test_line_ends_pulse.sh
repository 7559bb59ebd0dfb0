#!/usr/bin/env bash
# A practice file written on Linux (line feeds alone) through the built binary in tmux, its
# sound recorded from a private PulseAudio null sink: each line of the file is a line of the
# text area, and the words at the line ends are heard apart, with a word gap between them.
# The start-up screen names the sound in use.
# Usage: test_line_ends_pulse.sh <landline-binary> <source-dir>
# ctest cost: 15
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT

attempt_once() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$WORK"/run.*
  # The blanks at the end keep the text on the screen while it is heard.
  printf 'ab cd\nef gh\nij      \n' >"$WORK/data/LF.TXT"
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  local before=$FAILURES
  start run 80 25 --audio pulse
  wait_row run 10 "Cw speed adjust [ 1 ] ?" || return 1
  expect_row run 3 "   sound: PulseAudio"
  keys run Enter
  wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
  wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
  wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys run 4 Enter
  wait_row run 11 "Enter file name  [ MORSE.TXT ] ?" && keys run LF.TXT Enter
  wait_row run 15 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
  wait_row run 17 "Character wpm  [ 15 ] ?" && keys run 20 Enter
  wait_row run 7 "IJ" 60 || return 1
  expect_row run 5 "AB CD"
  expect_row run 6 "EF GH"
  wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 20 || return 1
  sleep 0.5
  record_stop
  keys run 7 Enter
  expect_restored run "Enter menu number"
  [ "$FAILURES" = "$before" ] || return 1

  local heard
  heard=$(python3 "$SRC/tests/tools/recording.py" read --rate "$PULSE_RATE" "$WORK/recording.raw")
  echo "heard: '$heard'"
  [ "$heard" = "AB CD EF GH IJ" ] || { echo "the line ends were not heard as word gaps"; return 1; }
}

tmux_setup "$1" "$2" line-ends
pulse_check attempt_once "a file with Linux line ends is shown and heard line by line" \
  "the Linux line ends of a practice file were not shown or heard as line ends"
