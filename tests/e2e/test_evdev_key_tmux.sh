#!/usr/bin/env bash
# A key of a Linux input event device as the telegraph key (--port1 evdev:PATH[:KEY]), end
# to end in tmux with --read-back. PATH is a FIFO carrying the kernel's struct input_event
# records, written by tests/tools/keying_check.py; no real /dev/input device is opened. The
# records of a whole text written at once are read by their time stamps, not by when they
# came; the FIFO removed is the device unplugged, named on the screen, and made again it is
# found; a key name after the path chooses the key.
# Usage: test_evdev_key_tmux.sh <landline-binary> <source-dir>
# ctest cost: 10
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" evdev
trap tmux_cleanup EXIT
SEND="$SRC/tests/tools/keying_check.py"
DEV=$WORK/usb-key-event-kbd
mkfifo "$DEV"

keying() {  # keying NAME: the start-up questions and menu choice 6
  to_keying "$1" first && sleep 0.3
}

send() {  # send WPM TEXT [KEYCODE] [--burst]
  timeout 60 python3 "$SEND" evdev-send "$DEV" "$WORK/edges" "$@" ||
    fail "the device's FIFO took no records"
}

start ev 80 25 --audio null --read-back --port1 "evdev:$DEV"
if keying ev; then
  send 18 "PARIS CQ" 29 --burst
  wait_row ev 16 "PARIS CQ"
  send 18 " DE" 97  # right Ctrl: not the key
  send 18 " DE" 29
  wait_row ev 16 "PARIS CQ DE"
  rm "$DEV"
  wait_text ev "Key port 1: evdev:$DEV went away"
  mkfifo "$DEV"
  sleep 1.5
  send 18 " W1AW"
  wait_row ev 16 "PARIS CQ DE W1AW"
  keys ev Escape
  wait_text ev "Enter menu number (1-7)" && keys ev 7 Enter
fi
expect_ended ev 0 "KEEP YOUR WRIST LOOSE"

start space 80 25 --audio null --read-back --port1 "evdev:$DEV:space"
if keying space; then
  send 15 "LOOK" 57 --burst
  wait_row space 16 "LOOK"
  keys space Escape
  wait_text space "Enter menu number (1-7)" && keys space 7 Enter
fi
expect_ended space 0 "KEEP YOUR WRIST LOOSE"

verdict "a key of an input event device keys by the kernel's time stamps and comes back after an unplug"
