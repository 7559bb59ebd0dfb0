#!/usr/bin/env bash
# A bug from a paddle end to end: the built binary in tmux with --keyer bug and --read-back,
# menu choice 6, the simulated key's dot side (bytes D and d) held for a run of dots and its
# dash side (1 and 0) keyed by hand. The program times the dots itself, so a hold only needs
# to end somewhere within the last dot's cycle: S is the dot side held for two and a half
# cycles, A a tap of the dot side and then the dash side, and the read-back shows them.
# Usage: test_keyer_bug_tmux.sh <landline-binary> <source-dir>
# ctest cost: 5
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" keyerbug
trap tmux_cleanup EXIT
KEY=$WORK/key
mkfifo "$KEY"

start kb 80 25 --audio null --read-back --keyer bug --port1 "sim:$KEY"
if to_keying kb first; then
  sleep 0.3
  # 15 wpm, the trainer's default: a dot and its gap last about 0.2 s, a unit 0.1 s.
  timeout 30 python3 - "$KEY" <<'PY' || fail "the simulated key took no keying"
import sys, time
cycle, unit = 0.197, 0.0986
with open(sys.argv[1], "w", buffering=1) as key:
    def hold(byte, seconds):
        key.write(byte)
        key.flush()
        time.sleep(seconds)
    hold("D", 2.5 * cycle)      # S: three dots
    hold("d", 10 * unit)        # a word space
    hold("D", 0.5 * unit)       # A: one dot...
    hold("d", cycle - 0.5 * unit)
    hold("1", 3 * unit)         # ...and a dash by hand
    hold("0", 10 * unit)
PY
  wait_row kb 16 "S A"
  keys kb Escape
  wait_text kb "Enter menu number (1-7)" && keys kb 7 Enter
fi
expect_ended kb 0 "KEEP YOUR WRIST LOOSE"
verdict "the bug's dots and the hand's dash are read back as keyed"
