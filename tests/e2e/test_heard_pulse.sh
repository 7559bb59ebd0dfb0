#!/usr/bin/env bash
# When the sink says a sound is heard: a practice's code, then apart a hand key's tone (keying
# mode, with its stops), through a private server's null sink, each recorded on the monotonic
# clock. Every stretch of tone in the recording must start and end within 1 ms of where the
# sink's heard log put it. On PulseAudio the null sink's monitor records what the sink
# renders, its latency before it plays it: the recording may lead the log by one constant
# of up to the sink's latency, and every boundary must lie within 1 ms of the log moved by it.
# PipeWire is checked through its own protocol and through its PulseAudio server.
# Usage: test_heard_pulse.sh <landline-binary> <source-dir>
# ctest processors: 5
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SOUNDCHECK="$BIN_DIR/soundcheck"
RECORDER="$BIN_DIR/recorder"
[ -x "$SOUNDCHECK" ] || { echo "FAIL: $SOUNDCHECK not built"; exit 1; }
[ -x "$RECORDER" ] || { echo "FAIL: $RECORDER not built"; exit 1; }

source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-heard.XXXXXX")
cleanup() {
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

pulse_start || { echo "FAIL: the private sound server did not start"; exit 1; }
failed=0
# Apart: PipeWire's graph changes its period between the two, which moves what its recorder
# places by up to a period.
for part in practice keying; do
  record_start "$WORK/$part.raw" || { echo "FAIL: the recorder did not start"; exit 1; }
  out=$("$SOUNDCHECK" heard --audio "$AUDIO" --retries 5 --parts "$part" \
    --heard "$WORK/$part.heard") || { echo "FAIL: soundcheck heard failed"; exit 1; }
  echo "$out"
  sleep 0.5
  record_stop
  ahead=0
  if [ "$AUDIO" = pulse ]; then
    ahead=$(sed -n 's/.*sink latency \([0-9.]*\) ms.*/\1/p' <<<"$out")
    [ -n "$ahead" ] || { echo "FAIL: no sink latency reported"; exit 1; }
    # PipeWire's PulseAudio server answers where its read index is from its main thread, a
    # little after the graph cycle that moved it: up to 2 ms more.
    if grep -q "PipeWire" <<<"$out"; then ahead=$(python3 -c "print($ahead + 2)"); fi
  fi
  echo "$part:"
  python3 "$SRC/tests/tools/recording.py" heard --rate "$PULSE_RATE" --renders-ahead-ms "$ahead" \
    --clock "$WORK/$part.raw.clock" --heard "$WORK/$part.heard" "$WORK/$part.raw" || failed=1
done
if [ "$failed" = 0 ]; then
  echo "PASS: every tone is heard where the sink said, within 1 ms"
  exit 0
fi
echo "FAIL: the sink's heard log does not match the recording"
exit 1
