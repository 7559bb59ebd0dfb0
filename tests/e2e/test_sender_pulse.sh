#!/usr/bin/env bash
# The trainer's sender through the real sound path: a text in American Morse, sent with the
# shipped element profile through the PulseAudio sink into a private server's null sink and
# recorded. Every tone boundary must lie within 1 ms of the timeline the speaker's rules give,
# and an American Morse reader that knows only the code must read the text back.
# Usage: test_sender_pulse.sh <landline-binary> <source-dir>
# ctest cost: 15
# ctest processors: 5
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SENDCHECK="$BIN_DIR/sendcheck"
# Internal spaces (C O R Y Z &), the long dash of L and the extra-long dash of zero.
TEXT="CQ LOST 1920 OLD CROW & YZ"
[ -x "$SENDCHECK" ] || { echo "FAIL: $SENDCHECK not built"; exit 1; }

source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-sender.XXXXXX")
cleanup() {
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
cp "$SRC/data/A-ELE.DTA" "$WORK/"

attempt_once() {
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  (cd "$WORK" && "$SENDCHECK" --audio "$AUDIO" "$WORK/timeline.txt" "$TEXT") || return 1
  sleep 0.5
  record_stop
  python3 "$SRC/tests/tools/recording.py" read --rate "$PULSE_RATE" --timeline "$WORK/timeline.txt" \
    --tolerance-ms 1 --expect "$TEXT" "$WORK/recording.raw"
}

pulse_check attempt_once "the sent text is heard on the timeline and reads back" \
  "the recorded sender does not match"
