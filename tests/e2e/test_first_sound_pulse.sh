#!/usr/bin/env bash
# A practice from its very first sound: the built binary in tmux sends a file at 50 wpm in
# tone and at 10/20 wpm in sounder clicks (clicks of a tenth of a tick), each the first sound
# of the program, through a private PulseAudio null sink that is recorded. Every recorded
# tone and click boundary must lie within one sample (and a hair) of the timeline the
# speaker's rules give for the same text, aligned on the first sound's start only: a hole
# after a short first sound shifts everything after it. The timeline comes from the
# trainer's own sender run silently at the same speeds. The same after Esc, after the
# menu's quiet and after a pause.
# Usage: test_first_sound_pulse.sh <landline-binary> <source-dir>
# ctest parts: tone clicks again
# ctest cost: 30
# ctest processors: 5
set -u
source "$2/tests/e2e/pulse_env.sh"
source "$2/tests/e2e/tmux_env.sh"
need_tools pulseaudio pactl python3
tmux_setup "$1" "$2" firstsound
SENDCHECK=$(dirname "$BIN")/sendcheck
RECORDER=$(dirname "$BIN")/recorder
TEXT="EISH 5 PARIS"
# One sample at 48000 Hz, and a little for where the square wave crosses the threshold.
TOLERANCE_MS=0.03
TIMELINE_PID=""
cleanup() {
  [ -n "$TIMELINE_PID" ] && kill "$TIMELINE_PID" 2>/dev/null
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
printf '%s\r\n' "$TEXT" >"$WORK/data/P.TXT"
# Clicks that fit a dot at 20 wpm with room to spare.
printf '1\r\n3\r\n6\r\n9\r\n1\r\n3\r\n4\r\n8\r\n2500\r\n0.1\r\n800\r\n0.1\r\n1\r\n' >"$WORK/data/A-ELE.DTA"

# practice MODE OVERALL CHAR: the file P.TXT, from start-up, as the program's first sound.
# start_program MODE: the program started afresh and its three questions answered.
start_program() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$WORK"/run.*
  start run 80 25 --audio "$AUDIO"
  wait_row run 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys run Enter
  wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run "$1" Enter
  wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
}

practice() {
  start_program "$1" || return 1
  wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys run 4 Enter
  wait_row run 11 "Enter file name  [ MORSE.TXT ] ?" && keys run P.TXT Enter
  wait_row run 15 "Overall wpm  [ 5 ] ?" && keys run "$2" Enter
  wait_row run 17 "Character wpm  [ 15 ] ?" && keys run "$3" Enter
  wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 60 || return 1
  sleep 0.5
  keys run 7 Enter
  expect_restored run "Enter menu number"
}

# timeline NAME TEXT SENDCHECK-ARGS...: the timeline of TEXT worked out in the background,
# while the practice plays (the silent sender takes as long as the text); timeline_done
# waits for it.
timeline() {
  local name=$1 text=$2
  shift 2
  (cd "$WORK/data" && exec "$SENDCHECK" --audio null "$@" --no-lead "$WORK/$name.timeline" \
    "$text") &
  TIMELINE_PID=$!
}
timeline_done() {
  local pid=$TIMELINE_PID
  TIMELINE_PID=""
  wait "$pid" || { echo "sendcheck failed"; return 1; }
}

# check NAME MODE OVERALL CHAR [--clicks]
check() {
  local name=$1 mode=$2 overall=$3 char=$4 clicks=${5:-}
  timeline "$name" "$TEXT" --speeds "$overall" "$char" $clicks
  record_start "$WORK/$name.raw" || { echo "recorder did not start"; return 1; }
  local before=$FAILURES
  practice "$mode" "$overall" "$char" || return 1
  [ "$FAILURES" = "$before" ] || return 1
  record_stop
  timeline_done || return 1
  echo "$name:"
  python3 "$SRC/tests/tools/recording.py" read --rate "$PULSE_RATE" --timeline "$WORK/$name.timeline" \
    --tolerance-ms "$TOLERANCE_MS" "$WORK/$name.raw" >/dev/null
}

# A practice stopped with Esc and entered again at once (the stream still open), a whole
# practice, then after the menu's quiet (the stream let go) one paused with F9 part way: each
# part of the recording on the timeline from its own first sound, the one after the pause
# going on from the last tone heard before it.
again() {
  local text=PARIS
  printf '%s\r\n' "$text" >"$WORK/data/Q.TXT"
  timeline again "$text" --speeds 20 20
  record_start "$WORK/again.raw" || { echo "recorder did not start"; return 1; }
  local before=$FAILURES
  start_program T || return 1
  # play MENU-DEFAULT [FILE]: menu 4, the file (Enter keeps the last one) and 20/20 wpm.
  play() {
    wait_row run 9 "Enter menu number (1-7) [ $1 ] ?" || return 1
    keys run 4 Enter
    wait_text run "Enter file name  [" && keys run ${2:+"$2"} Enter
    wait_text run "Overall wpm  [" && keys run 20 Enter
    wait_text run "Character wpm  [" && keys run 20 Enter
    wait_text run "F9 to pause."
  }
  play 1 Q.TXT || return 1
  sleep 1.2 && keys run Escape && sleep 1.0
  play 4 || return 1
  wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 20 || return 1
  # Quiet for longer than the 5 s in which a playing stream that renders nothing counts as
  # stalled (and the 2 s a stream is kept after a sound): one made anew is no stall.
  sleep 8
  play 4 || return 1
  sleep 1.3 && keys run F9
  wait_text run "Press any key to continue" || return 1
  sleep 8 && keys run Space
  wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 20 || return 1
  sleep 0.5
  keys run 7 Enter
  expect_restored run "Enter menu number"
  [ "$FAILURES" = "$before" ] || return 1
  record_stop
  timeline_done || return 1
  echo "again:"
  # Parts apart by more than 0.45 s: the longest silence inside PARIS at 20 wpm is 0.3 s.
  python3 "$SRC/tests/tools/recording.py" read --rate "$PULSE_RATE" --timeline "$WORK/again.timeline" \
    --tolerance-ms "$TOLERANCE_MS" --apart-s 0.45 --starts start,start,on "$WORK/again.raw" >/dev/null
}

# E2E_PART runs one part alone (ctest runs the three side by side), without it all three.
attempt_once() {
  case ${E2E_PART:-} in
    tone) check tone T 50 50 ;;
    clicks) check clicks C 10 20 --clicks ;;
    again) again ;;
    "") check tone T 50 50 && check clicks C 10 20 --clicks && again ;;
    *) echo "no part '$E2E_PART'"; return 1 ;;
  esac
}

pulse_check attempt_once "every boundary from the first sound on lies on the timeline" \
  "the first sound of a practice shifts what follows it"
