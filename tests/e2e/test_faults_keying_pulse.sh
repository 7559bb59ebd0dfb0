#!/usr/bin/env bash
# The key's device going away in the middle of manual keying, with the key held down: the
# tone stops at once, the loss is named on the screen, the program goes on, and the device
# made again is found and sounds the key. The device is the simulated key (--port1 sim:FIFO),
# whose FIFO removed is an adapter unplugged; the sound goes to a private PulseAudio server,
# recorded from its null sink: two tones, each as long as its key was down. The real serial
# ports are never opened.
# Usage: test_faults_keying_pulse.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl
pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }
tmux_setup "$1" "$2" keygone
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
KEY=$WORK/key
mkfifo "$KEY"

# key BYTE: a movement of the key; never waits long for a reader that is not there.
key() { timeout 2 sh -c "printf %s '$1' >'$KEY'" || fail "the key's FIFO has no reader"; }
# mark: the moment of a key movement, for the lengths of the tones heard.
mark() { date +%s.%N >>"$WORK/marks"; }

record_start "$WORK/recording.raw" || fail "the recorder did not start"
start keying 80 25 --audio pulse --port1 "sim:$KEY" --port2 "sim:$KEY"
wait_row keying 10 "Cw speed adjust [ 1 ] ?" || verdict "the key going away in keying"
keys keying Enter
wait_text keying "CW tone / sounder clicks (T/C) [ T ] ?" && keys keying Enter
wait_text keying "Do you have a color monitor (y/N) [ Y ] ?" && keys keying Enter
wait_text keying "Enter menu number (1-7)" && keys keying 6 Enter
wait_text keying "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" && keys keying Enter
wait_text keying "USE TONE OR CLICK (T/C) [ T ] ?" && keys keying Enter
if wait_text keying "KEEP YOUR WRIST LOOSE"; then
  sleep 0.3
  key 1
  mark
  sleep 0.5
  rm "$KEY"
  mark
  wait_text keying "Key port 1: sim:$KEY went away"
  # Made again, it is found within a second or so, and the key sounds again.
  mkfifo "$KEY"
  sleep 1.5
  key 1
  mark
  sleep 0.3
  key 0
  mark
  sleep 0.3
  keys keying Escape
  wait_text keying "Enter menu number (1-7) [ 6 ] ?" && keys keying 7 Enter
  expect_restored keying "KEEP YOUR WRIST LOOSE"
  [ "$(cat "$WORK/keying.status" 2>/dev/null)" = 0 ] ||
    fail "exit status '$(cat "$WORK/keying.status" 2>/dev/null)', expected 0"
  record_stop
  # The key held when its device went away sounds until the loss is seen (the watcher looks
  # again within a second at most); the key found again sounds for as long as it is held.
  python3 - "$WORK/recording.raw" "$WORK/marks" "$SRC/tests/tools" <<'PY' || fail "the tones heard are not the key's"
import array, sys
sys.path.insert(0, sys.argv[3])
from recording import tone_segments
samples = array.array("h")
samples.frombytes(open(sys.argv[1], "rb").read())
marks = [float(x) for x in open(sys.argv[2])]
tones = tone_segments(samples, 48000)
print("tones heard:", ["%.0f ms" % ((e - s) * 1000) for s, e in tones])
gone, back = marks[1] - marks[0], marks[3] - marks[2]
ok = (len(tones) == 2 and gone - 0.05 <= tones[0][1] - tones[0][0] <= gone + 1.2
      and abs((tones[1][1] - tones[1][0]) - back) <= 0.05)
sys.exit(0 if ok else 1)
PY
fi

verdict "the key going away in keying"
