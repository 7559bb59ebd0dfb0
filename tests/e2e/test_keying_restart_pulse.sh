#!/usr/bin/env bash
# Manual keying while the PulseAudio server is killed and started again: the first key-down
# after the server is back is heard, as a tone as long as the key was held. The key is the
# simulated one (--port1 sim:FIFO); the real serial ports are never opened.
# Usage: test_keying_restart_pulse.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" restart
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  exec 9>&- 2>/dev/null
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }
mkfifo "$WORK/key"

start run 80 25 --audio pulse --port1 "sim:$WORK/key"
to_keying run first || verdict "the first key-down after the server is back"
exec 9>"$WORK/key"
printf 1 >&9; sleep 0.2; printf 0 >&9; sleep 0.3
kill "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null
sleep 0.5
pulse_again "$WORK/recording.raw" || { echo "FAIL: the server did not come back"; exit 1; }
sleep 2  # the server is back; the trainer finds it on its own
printf 1 >&9; sleep 0.3; printf 0 >&9; sleep 0.5
record_stop
SRC="$SRC" python3 - "$WORK/recording.raw" <<'PY' || fail "the first key-down after the server came back was not heard"
import array, os, sys
sys.path.insert(0, os.path.join(os.environ["SRC"], "tests", "tools"))
from recording import read_samples, tone_segments
tones = tone_segments(read_samples(sys.argv[1]), 48000)
print("tones heard after the server came back: %s" % ["%.3f s" % (b - a) for a, b in tones])
sys.exit(0 if len(tones) == 1 and abs(tones[0][1] - tones[0][0] - 0.3) < 0.02 else 1)
PY
exec 9>&-
keys run Escape
wait_text run "Enter menu number (1-7)" && keys run 7 Enter
expect_restored run "Enter menu number"
verdict "the first key-down after the server is back is heard"
