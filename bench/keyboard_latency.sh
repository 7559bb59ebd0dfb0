#!/usr/bin/env bash
# Manual keying with a keyboard key (--port1 keyboard) in a terminal that reports key
# releases (the kitty keyboard protocol, played by tests/tools/kitty_pane.py, which answers
# the program's query and writes each press and release straight to it), in tone mode
# through PulseAudio (a private server with a null sink, recorded): the time from each edge of
# the key (its sequence written to the terminal) to the tone's start or end in the recording,
# tied to the same clock as in keying_latency.sh.
# Usage: keyboard_latency.sh <landline-binary>   (the recorder is built beside it)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
RECORDER=$(dirname "$BIN")/recorder
CHECK="$SRC/tests/tools/keying_check.py"
PANE="$SRC/tests/tools/kitty_pane.py"
PRESSES=${PRESSES:-50}
SOCKET=landline-bench-kbd-$$
[ -x "$RECORDER" ] || { echo "keyboard_latency: $RECORDER not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-bench.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
mkfifo "$WORK/key"
pulse_start || { echo "keyboard_latency: no PulseAudio server"; exit 1; }
record_start "$WORK/recording.raw" || { echo "keyboard_latency: the recorder did not start"; exit 1; }

send() { tmux -L "$SOCKET" send-keys -t bench "$@"; sleep 0.3; }
shows() {
  local i
  for i in $(seq 1 100); do
    tmux -L "$SOCKET" capture-pane -p -t bench | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "keyboard_latency: the screen never showed '$1'"
  exit 1
}

tmux -L "$SOCKET" new-session -d -s bench -x 80 -y 25 \
  "cd '$WORK' && exec python3 '$PANE' --answer --keys '$WORK/key' '$WORK/pane.log' \
   '$BIN' --audio pulse --port1 keyboard"
shows "Cw speed adjust"
send Enter
send Enter
send Enter
shows "Enter menu number"
send 6 Enter
send Enter
send T Enter
shows "KEEP YOUR WRIST LOOSE"
sleep 0.5
grep -qx "push 11" "$WORK/pane.log" || { echo "keyboard_latency: key releases never turned on"; exit 1; }

times=()
for _ in $(seq 1 "$PRESSES"); do times+=(0.06 0.09); done
python3 "$CHECK" key "$WORK/key" "$WORK/edges" "${times[@]}"
echo "keyboard_latency: $PRESSES presses of the Space bar, tone mode"
sleep 0.5
record_stop
python3 "$CHECK" check --rate "$PULSE_RATE" --clock "$WORK/recording.raw.clock" \
  "$WORK/recording.raw" "tone:750:$WORK/edges" >"$WORK/latency.txt"
sed 's/^/keyboard_latency: /' "$WORK/latency.txt"
sed -nE 's/^latency key-(down|up) to the recorded sound: median ([0-9.-]+) ms, max ([0-9.-]+) ms \(([0-9]+) edges\)/figure keyboard_\1_ms \2 max \3 ms over \4 edges/p' \
  "$WORK/latency.txt"
send Escape
