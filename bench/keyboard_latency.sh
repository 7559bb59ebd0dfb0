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
NAME=keyboard_latency
source "$SRC/bench/keying_env.sh"
PANE="$SRC/tests/tools/kitty_pane.py"

keying_start "python3 '$PANE' --answer --keys '$WORK/key' '$WORK/pane.log' \
   '$BIN' --audio pulse --port1 keyboard"
sleep 0.5
grep -qx "push 11" "$WORK/pane.log" || { echo "keyboard_latency: key releases never turned on"; exit 1; }

keying_presses "the Space bar"
sed -nE 's/^latency key-(down|up) to the recorded sound: median ([0-9.-]+) ms, max ([0-9.-]+) ms \(([0-9]+) edges\)/figure keyboard_\1_ms \2 max \3 ms over \4 edges/p' \
  "$WORK/latency.txt"
send Escape
