#!/usr/bin/env bash
# The contract every sink keeps (a sound from quiet, one joined to the last, a stop, its
# deadlines, nothing lost), held to the real sink on a private server: PulseAudio here,
# PipeWire and the ALSA test device in the variants.
# Usage: test_sink_contract_pulse.sh <landline-binary> <source-dir>
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SOUNDCHECK="$BIN_DIR/soundcheck"
[ -x "$SOUNDCHECK" ] || { echo "FAIL: $SOUNDCHECK not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl
trap pulse_stop EXIT
pulse_start || { echo "FAIL: the private sound server did not start"; exit 1; }
[ -n "$PULSE_PID" ] && record_start /dev/null
if "$SOUNDCHECK" contract --audio "$AUDIO" --retries 5; then
  echo "PASS: the $AUDIO sink keeps the contract"
  exit 0
fi
echo "FAIL: the $AUDIO sink breaks the contract"
exit 1
