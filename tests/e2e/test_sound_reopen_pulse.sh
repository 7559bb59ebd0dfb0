#!/usr/bin/env bash
# A sound server that goes away in the middle of a text and comes back: the trainer's sender
# keeps its pace while there is no server, and is heard again once the server is back.
# REOPEN_AUDIO=alsa:pulse goes through ALSA (its plugin for the server) instead.
# Usage: test_sound_reopen_pulse.sh <landline-binary> <source-dir>
# ctest cost: 17
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$2
SENDCHECK="$BIN_DIR/sendcheck"
TEXT="PARIS PARIS PARIS PARIS PARIS PARIS"
[ -x "$SENDCHECK" ] || { echo "FAIL: $SENDCHECK not built"; exit 1; }

source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-reopen.XXXXXX")
SEND_PID=""
cleanup() {
  [ -n "$SEND_PID" ] && kill "$SEND_PID" 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
cp "$SRC/data/A-ELE.DTA" "$WORK/"

attempt_once() {
  rm -f "$WORK/timeline.txt" "$WORK/recording.raw"
  local started ended
  # A recorder on the first server too, so that its idle null sink does not hold up the start.
  record_start "$WORK/first.raw" || { echo "recorder did not start"; return 1; }
  started=$(date +%s.%N)
  (cd "$WORK" && exec "$SENDCHECK" --audio "${REOPEN_AUDIO:-pulse}" "$WORK/timeline.txt" "$TEXT") &
  SEND_PID=$!
  sleep 2
  kill "$PULSE_PID"
  wait "$PULSE_PID" 2>/dev/null
  record_stop
  pulse_again "$WORK/recording.raw" || { echo "the server did not come back"; return 1; }
  wait "$SEND_PID" || { SEND_PID=""; echo "sendcheck failed"; return 1; }
  SEND_PID=""
  ended=$(date +%s.%N)
  sleep 0.3
  record_stop
  python3 - "$WORK/timeline.txt" "$WORK/recording.raw" "$started" "$ended" "$PULSE_RATE" <<'PY'
import array, sys
timeline, recording, started, ended, rate = sys.argv[1:]
rate = int(rate)
length = float(open(timeline).read().split()[-2])
elapsed = float(ended) - float(started)
samples = array.array("h", open(recording, "rb").read())
loud = sum(1 for x in samples if abs(x) > 1000)
ok = True
# Start-up and the last sound's end add a little; a lost pace would add seconds.
if not (length - 0.1 <= elapsed <= length + 1.0):
    print(f"the text took {elapsed:.2f} s, its timeline {length:.2f} s")
    ok = False
if loud < rate // 2:
    print(f"after the server came back only {loud / rate:.2f} s of tone were heard")
    ok = False
sys.exit(0 if ok else 1)
PY
}

pulse_check attempt_once "the sound comes back with the server and the pace holds" \
  "the sound did not come back with the server, or the pace changed"
