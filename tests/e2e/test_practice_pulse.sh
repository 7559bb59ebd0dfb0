#!/usr/bin/env bash
# The built binary in tmux with its sound recorded through a private PulseAudio null sink:
# a file practice and a random practice. What the text area shows must be what an American
# Morse reader hears in the recording; Esc goes back to the menu; the terminal is restored.
# Usage: test_practice_pulse.sh <landline-binary> <source-dir>
# ctest cost: 33
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
# Internal spaces (C O R Y Z), the long dash of L, the extra-long dash of zero; the blanks
# at the end keep the text on the screen while they are heard.
FILE_TEXT="CQ DE OLD CROW 1920 LZ"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT

attempt_once() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$WORK"/run.*
  printf '%s    \r\n' "$FILE_TEXT" >"$WORK/data/P.TXT"
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  local before=$FAILURES
  start run 80 25 --audio "$AUDIO"
  wait_row run 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys run Enter
  wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
  wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
  wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || return 1

  # The file, to its end. Each answer is typed once its question shows: keys typed
  # before a question are dropped.
  keys run 4 Enter
  wait_row run 11 "Enter file name  [ MORSE.TXT ] ?" && keys run P.TXT Enter
  wait_row run 15 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
  wait_row run 17 "Character wpm  [ 15 ] ?" && keys run 20 Enter
  wait_row run 5 "$FILE_TEXT" 60 || return 1
  wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 20 || return 1

  # Random letters, left with Esc after a while.
  keys run 1 Enter
  wait_row run 15 "Enter menu number (1-4) [ 4 ] ?" && keys run 1 Enter
  wait_row run 19 "Overall wpm  [ 20 ] ?" && keys run Enter
  wait_row run 21 "Character wpm  [ 20 ] ?" && keys run Enter
  wait_text run "MIN:SEC" || return 1
  # The screen is looked at over and over until the menu replaces it: the last look at the
  # practice is all it showed. (One look before the key may miss a character shown between
  # the two, and an Esc that comes just as a character ends is read a character later.)
  sleep 11.5
  : >"$WORK/shown"
  (
    while look=$(screen_of run) && grep -qF "MIN:SEC" <<<"$look"; do
      sed -n 5p <<<"$look" >"$WORK/shown.new" && mv "$WORK/shown.new" "$WORK/shown"
      sleep 0.02
    done
  ) &
  local looker=$!
  sleep 0.5
  keys run Escape
  wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || { kill "$looker" 2>/dev/null; return 1; }
  wait "$looker"
  local shown
  shown=$(sed 's/[[:space:]]*$//' "$WORK/shown")
  sleep 0.5
  record_stop
  keys run 7 Enter
  expect_restored run "Enter menu number"
  [ "$FAILURES" = "$before" ] || return 1

  local heard
  heard=$(python3 "$SRC/tests/tools/recording.py" read --rate "$PULSE_RATE" "$WORK/recording.raw")
  echo "shown: '$FILE_TEXT' then '$shown'"
  echo "heard: '$heard'"
  case "$heard" in
    "$FILE_TEXT $shown"*) ;;
    *) echo "the recording does not read as the text shown"; return 1 ;;
  esac
  # Esc ends the practice after the character being sent: at most one more than was shown.
  local rest=${heard#"$FILE_TEXT $shown"}
  rest=${rest// /}
  [ ${#rest} -le 1 ] || { echo "heard '$rest' after what was shown"; return 1; }
  [ ${#shown} -ge 10 ] || { echo "too little was sent: '$shown'"; return 1; }
}

tmux_setup "$1" "$2" practice
pulse_check attempt_once "practice text shown is the practice text heard" \
  "the recorded practice does not match the screen"
