#!/usr/bin/env bash
# Manual key sending after the key has been still. On PipeWire's own protocol the keying
# stream rests after a second of a still key (the graph stops) and the next edge wakes it;
# through its PulseAudio server and on PulseAudio the stream runs on, and the same must hold.
# The recorder does not keep the graph running (as nobody recording would not), so each first
# key-down after a rest, of a second or two, a few seconds and a minute, must be heard whole
# and in time: every tone as long as its hold, within 1 ms, every edge within 15 ms of the key
# and with the delay of the others within 2 ms; in tone and in clicks. The real serial ports
# are never opened.
# Usage: test_keying_rest_pulse.sh <landline-binary> <source-dir>
# ctest cost: 80
# ctest processors: 2
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" keyrest
RECORDER=$(dirname "$BIN")/recorder
CHECK="$SRC/tests/tools/keying_check.py"
LATENCY_LIMIT_MS=${LATENCY_LIMIT_MS:-15}
# The longest rest: a minute and a little more.
LONG_REST_SECONDS=${LONG_REST_SECONDS:-61}
# Only where the stream rests (PipeWire's own protocol) is the recorder passive, so that it
# does not keep the graph running. Through pipewire-pulse a passive recorder put the sounds
# after a still minute 47 ms off what the program played.
if [ "${SOUND_SERVER:-pulseaudio}:${TEST_AUDIO:-pulse}" = pipewire:pipewire ]; then
  export RECORD_PASSIVE=1
fi
[ -x "$RECORDER" ] || { echo "FAIL: $RECORDER is not built"; exit 1; }
# Each hold after a rest: a long one, a tap, a short one; and a few close behind.
TONE_TIMES="0.06 1.6 0.005 4.0 0.12 0.09 0.06 $LONG_REST_SECONDS 0.06 0.3 0.025 0.3"
CLICK_TIMES="0.06 4.0 0.005 0.3"
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
mkfifo "$WORK/key"

# rested: the key left still once keying is up, long enough for the stream to rest before the
# first key-down.
rested() {
  sleep 2.5
}

attempt_once() {
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  start keyrest 80 25 --audio "$AUDIO" --port1 "sim:$WORK/key"
  to_keying keyrest first T && rested || return 1
  # shellcheck disable=SC2086  # the times are words
  python3 "$CHECK" key "$WORK/key" "$WORK/tone.edges" $TONE_TIMES || return 1
  keys keyrest Escape
  to_keying keyrest "" C && rested || return 1
  # shellcheck disable=SC2086
  python3 "$CHECK" key "$WORK/key" "$WORK/clicks.edges" $CLICK_TIMES || return 1
  keys keyrest Escape
  wait_text keyrest "Enter menu number (1-7)" || return 1
  sleep 0.3
  record_stop
  local report verdict worst
  report=$(python3 "$CHECK" check --rate "$PULSE_RATE" --clock "$WORK/recording.raw.clock" \
    --spread-ms 2 "$WORK/recording.raw" "tone:750:$WORK/tone.edges" \
    "clicks:2500:0.12:800:0.08:$WORK/clicks.edges")
  verdict=$?
  echo "$report"
  [ "$verdict" = 0 ] || return 1
  for worst in $(echo "$report" | sed -n 's/.*recorded sound: .*max \([0-9.]*\) ms.*/\1/p'); do
    python3 -c "import sys; sys.exit(0 if 0 <= $worst <= $LATENCY_LIMIT_MS else 1)" ||
      { echo "latency $worst ms is not within 0 to $LATENCY_LIMIT_MS ms"; return 1; }
  done
}

pulse_check attempt_once "every first key-down after a rest is heard whole and in time" \
  "a key-down after a rest is not heard as it was keyed"
