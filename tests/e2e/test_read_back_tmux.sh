#!/usr/bin/env bash
# Read-back end to end: the built binary in tmux with --read-back, menu choice 6, and a text
# keyed on the simulated key (--port1 sim:FIFO) at the trainer's own lengths. The text read
# back stands in the copy area (row 16), the line on its last character in row 15, and the
# send text above is as without the option; a second keying run starts with an empty copy
# area. The real serial ports are never opened.
# Usage: test_read_back_tmux.sh <landline-binary> <source-dir>
# ctest cost: 21
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" readback
trap tmux_cleanup EXIT
KEY=$WORK/key
mkfifo "$KEY"
SEND="$SRC/tests/tools/keying_check.py"

keying() {  # menu choice 6 with the default send text and the tone
  to_keying rb && sleep 0.3
}

start rb 80 25 --audio null --read-back --port1 "sim:$KEY"
wait_row rb 10 "Cw speed adjust [ 1 ] ?" || verdict "read-back"
keys rb Enter
wait_text rb "CW tone / sounder clicks (T/C) [ T ] ?" && keys rb Enter
wait_text rb "Do you have a color monitor (y/N) [ Y ] ?" && keys rb Enter
if keying; then
  # The trainer keys at 15 wpm by default; this sender is faster, and the reader follows.
  timeout 60 python3 "$SEND" send "$KEY" "$WORK/edges" 20 "CQ CQ DE W1AW LOOK 0L" ||
    fail "the simulated key took no keying"
  wait_row rb 16 "CQ CQ DE W1AW LOOK 0L"
  rule=$(row_of rb 15)
  case "$rule" in
    "-- L  read as =: long dash "*" dots ----"*) ;;
    *) fail "row 15 is '$rule', expected the line on the L set in the rule" ;;
  esac
  [ "${#rule}" = 80 ] || fail "row 15 is ${#rule} columns long, not 80"
  expect_row rb 8 "NOW IS THE TIME FOR ALL GOOD MEN TO COME TO THE AID OF THE PARTY."
  expect_row rb 10 "KEEP YOUR WRIST LOOSE, AND LET THE KEY DO THE WORK."
  expect_row rb 11 ""
  expect_row rb 17 ""
  keys rb Escape
  if keying; then
    expect_row rb 15 "$(printf -- '-%.0s' $(seq 1 80))"
    expect_row rb 16 ""
    timeout 60 python3 "$SEND" send "$KEY" "$WORK/edges" 15 "PARIS" ||
      fail "the simulated key took no keying"
    wait_row rb 16 "PARIS"
    keys rb Escape
  fi
  wait_text rb "Enter menu number (1-7)" && keys rb 7 Enter
fi
expect_ended rb 0 "KEEP YOUR WRIST LOOSE"
verdict "the keyed text is read back below the rule, with a line on its last character"
