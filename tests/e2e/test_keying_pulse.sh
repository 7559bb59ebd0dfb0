#!/usr/bin/env bash
# Manual key sending end to end: the built binary in tmux, reached through menu choice 6, a
# simulated key (--port1 sim:FIFO) worked by a script, and the sound recorded from a private
# PulseAudio server's null sink. Each key-down and key-up must be heard, as a tone lasting
# the hold or as the click-down and click-up spaced by it; the time from each edge to its
# sound reaching the server is measured and reported. The real serial ports are never opened.
# Usage: test_keying_pulse.sh <landline-binary> <source-dir>
# ctest cost: 17
# ctest processors: 5
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" keying
RECORDER=$(dirname "$BIN")/recorder
CHECK="$SRC/tests/tools/keying_check.py"
# Edge to recorded sound, worst over the edges.
LATENCY_LIMIT_MS=${LATENCY_LIMIT_MS:-15}
[ -x "$RECORDER" ] || { echo "FAIL: $RECORDER is not built"; exit 1; }
# Holds and gaps, in turn: 5 ms to 2 s each way, and a burst of 20 taps a second.
TONE_TIMES="0.005 0.3 0.010 0.3 0.025 0.3 0.060 0.3 0.120 0.3 2.0 0.005 0.060 0.010 0.060 0.025
  0.060 0.060 0.060 0.120 0.005 2.0 0.025 0.025 0.025 0.025 0.025 0.025 0.060 0.3"
CLICK_TIMES="0.005 0.3 0.010 0.3 0.025 0.3 0.060 0.3 0.120 0.3 2.0 0.3 0.025 0.025 0.025 0.025
  0.025 0.025 0.025 0.3"
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
mkfifo "$WORK/key"

# answer TEXT: types TEXT and Enter once the cursor is at a question's "? ".
answer() {
  [ -n "$1" ] && keys keying -l "$1"
  keys keying Enter
  sleep 0.2
}

keying_mode() {  # keying_mode ANSWER: menu choice 6, the default send text, tone or clicks
  wait_text keying "Enter menu number (1-7)" || return 1
  answer 6
  wait_text keying "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" || return 1
  answer ""
  wait_text keying "USE TONE OR CLICK (T/C)" || return 1
  answer "$1"
  wait_text keying "KEEP YOUR WRIST LOOSE" || return 1
  sleep 0.3
}

attempt_once() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$WORK"/*.edges "$WORK"/keying.*
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  start keying 80 25 --audio "$AUDIO" --port1 "sim:$WORK/key"
  wait_text keying "Cw speed adjust" || return 1
  answer ""
  answer ""
  answer ""
  keying_mode T || return 1
  # shellcheck disable=SC2086  # the times are words
  python3 "$CHECK" key "$WORK/key" "$WORK/tone.edges" $TONE_TIMES || return 1
  keys keying Escape
  keying_mode C || return 1
  # shellcheck disable=SC2086
  python3 "$CHECK" key "$WORK/key" "$WORK/clicks.edges" $CLICK_TIMES || return 1
  keys keying Escape
  wait_text keying "Enter menu number (1-7)" || return 1
  answer 7
  for _ in $(seq 1 50); do [ -f "$WORK/keying.status" ] && break; sleep 0.1; done
  [ "$(cat "$WORK/keying.status" 2>/dev/null)" = 0 ] || { echo "the program did not end with 0"; return 1; }
  sleep 0.3
  record_stop
  # A-ELE.DTA: click-down 2500 Hz for 0.12 ticks, click-up 800 Hz for 0.08; the tone is the
  # start-up 750 Hz.
  local report
  report=$(python3 "$CHECK" check --rate "$PULSE_RATE" --clock "$WORK/recording.raw.clock" \
    "$WORK/recording.raw" "tone:750:$WORK/tone.edges" "clicks:2500:0.12:800:0.08:$WORK/clicks.edges")
  local verdict=$?
  echo "$report"
  [ "$verdict" = 0 ] || return 1
  local worst
  for worst in $(echo "$report" | sed -n 's/.*recorded sound: .*max \([0-9.]*\) ms.*/\1/p'); do
    python3 -c "import sys; sys.exit(0 if 0 <= $worst <= $LATENCY_LIMIT_MS else 1)" ||
      { echo "latency $worst ms is not within 0 to $LATENCY_LIMIT_MS ms"; return 1; }
  done
}

pulse_check attempt_once "every key movement is heard, in tone and in clicks, with its hold" \
  "the key is not heard as it was worked"
