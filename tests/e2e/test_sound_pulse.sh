#!/usr/bin/env bash
# The real sound path: a fixed sequence through the PulseAudio sink into a private server's
# null sink, recorded and compared with the renderer's own output. Every boundary must land
# within one sample of where the timeline puts it, with no gap, and the zero-duration sound
# must cut the last tone short.
# Usage: test_sound_pulse.sh <landline-binary> <source-dir>
# ctest processors: 5
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SOUNDCHECK="$BIN_DIR/soundcheck"
[ -x "$SOUNDCHECK" ] || { echo "FAIL: $SOUNDCHECK not built"; exit 1; }

source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-sound.XXXXXX")
cleanup() {
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

attempt_once() {
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  "$SOUNDCHECK" play --audio pulse \
    --reference "$WORK/reference.raw" --timeline "$WORK/timeline.txt" || return 1
  sleep 0.5
  record_stop
  python3 "$SRC/tests/tools/recording.py" reference --rate "$PULSE_RATE" \
    --reference "$WORK/reference.raw" --timeline "$WORK/timeline.txt" \
    --recording "$WORK/recording.raw"
}

pulse_check attempt_once "sound boundaries match the timeline" \
  "the recording does not match the timeline"
