#!/usr/bin/env bash
# A keyboard key as the telegraph key (--port1 keyboard, keyboard:ctrl), end to end in tmux.
# tmux has no kitty keyboard protocol: it answers only the device attributes, and keying
# shows the line that says so. For a terminal that has it, the program runs in
# tests/tools/kitty_pane.py, which keeps the protocol's query and the device attributes
# request from tmux; the test types the terminal's answers and the press, repeat and release
# sequences into the pane as bytes, and checks from the pane's log that the protocol is
# turned on while keying and off again on Esc, Ctrl-C and SIGTERM.
# Usage: test_keyboard_key_tmux.sh <landline-binary> <source-dir>
# ctest cost: 12
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" kbdkey
trap tmux_cleanup EXIT
TOOLS=$(cd "$SRC/tests/tools" && pwd)
PANE="$TOOLS/kitty_pane.py"
SEND="$TOOLS/keying_check.py"
LANDLINE=$BIN
NO_RELEASES="Key port 1: no key releases from this terminal; kitty, foot, WezTerm, Ghostty do"
ANSWERS="1b 5b 3f 30 75 1b 5b 3f 36 32 3b 32 32 63"  # CSI ? 0 u, CSI ? 62 ; 22 c
KITTY_ESC="1b 5b 32 37 75"                           # CSI 27 u
KITTY_CTRL_C="1b 5b 39 39 3b 35 75"                  # CSI 99 ; 5 u
KITTY_F4="1b 5b 53"                                  # CSI S

bytes() {  # bytes NAME HEX...: typed into the pane as they are
  local name=$1
  shift
  tmux -L "$SOCKET" send-keys -t "$name" -H "$@"
}

# log_is NAME LINES...: the protocol's sequences the program wrote, in order.
log_is() {
  local name=$1 want
  shift
  want=$(printf '%s\n' "$@")
  for _ in $(seq 1 40); do
    [ "$(cat "$WORK/$name.log" 2>/dev/null)" = "$want" ] && return 0
    sleep 0.05
  done
  fail "$name: the protocol's sequences were '$(tr '\n' ' ' <"$WORK/$name.log")', expected '$*'"
  return 1
}

# 1. tmux answers the device attributes and not the protocol: one line says so, and Esc
#    still leads back to the menu.
start plain 80 25 --audio null --port1 keyboard
if to_keying plain first; then
  wait_text plain "$NO_RELEASES"
  keys plain Escape
  wait_text plain "Enter menu number (1-7)" && keys plain 7 Enter
fi
expect_ended plain 0 "KEEP YOUR WRIST LOOSE"

# 2. A terminal with the protocol: Space keys the text, held past the repeat delay for the
#    long dash of L; F4 still raises the overall speed; Esc turns the protocol off; so does
#    Ctrl-C, reported by the protocol, which ends the program as Ctrl-Break.
BIN=$PANE START_ENV= start kitty 80 25 "$WORK/kitty.log" "$LANDLINE" --audio null --read-back \
  --port1 keyboard
if to_keying kitty first && log_is kitty ask attributes; then
  bytes kitty $ANSWERS
  log_is kitty ask attributes "push 11"
  timeout 60 python3 "$SEND" pane-send "$SOCKET" kitty "$WORK/kitty.edges" 15 "PARIS LL" space ||
    fail "kitty: the keying did not go through"
  wait_row kitty 16 "PARIS LL"
  bytes kitty $KITTY_F4
  wait_text kitty "wpm:  6"
  bytes kitty $KITTY_ESC
  log_is kitty ask attributes "push 11" pop
  if to_keying kitty; then
    bytes kitty $ANSWERS
    log_is kitty ask attributes "push 11" pop ask attributes "push 11"
    bytes kitty $KITTY_CTRL_C
    wait_text kitty "Hit any key to return to system"
    log_is kitty ask attributes "push 11" pop ask attributes "push 11" pop
    sleep 0.7  # the report takes no key before half a second
    keys kitty x
  fi
fi
expect_ended kitty 130 "KEEP YOUR WRIST LOOSE"

# 3. Either Ctrl key, as a USB key adapter sends it; SIGTERM in the middle of keying turns
#    the protocol off before the program ends.
BIN=$PANE START_ENV= start ctrl 80 25 "$WORK/ctrl.log" "$LANDLINE" --audio null --read-back \
  --port1 keyboard:ctrl
if to_keying ctrl first && log_is ctrl ask attributes; then
  bytes ctrl $ANSWERS
  log_is ctrl ask attributes "push 11"
  timeout 60 python3 "$SEND" pane-send "$SOCKET" ctrl "$WORK/ctrl.edges" 18 "CQ" ctrl ||
    fail "ctrl: the keying did not go through"
  wait_row ctrl 16 "CQ"
  kill -TERM "$(cat "$WORK/ctrl.log.pid")"
  log_is ctrl ask attributes "push 11" pop
fi
expect_ended ctrl 143 "KEEP YOUR WRIST LOOSE"

verdict "a keyboard key keys through the kitty keyboard protocol, which is off again on every way out"
