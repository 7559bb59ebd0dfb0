#!/usr/bin/env bash
# The terminal made smaller than 80x25 in the middle of a practice, and then large again:
# the size notice while it is small, then the screen exactly as it was (cells, colours and
# cursor), and the practice carrying on, behind the notice as after it.
# Usage: test_faults_resize_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" resize
trap tmux_cleanup EXIT

# The screen with its colours and attributes, and the cursor.
full_screen() {
  tmux -L "$SOCKET" capture-pane -p -e -t "$1"
  tmux -L "$SOCKET" display-message -p -t "$1" 'cursor #{cursor_x},#{cursor_y} shown #{cursor_flag}'
}

# set_up NAME QUESTION ANSWER...: the start-up questions with their defaults, then each
# answer once its question shows.
set_up() {
  local name=$1
  shift
  wait_row "$name" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$name" Enter
  wait_text "$name" "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$name" Enter
  wait_text "$name" "Do you have a color monitor (y/N) [ Y ] ?" && keys "$name" Enter
  while [ $# -ge 2 ]; do
    wait_text "$name" "$1" || return 1
    keys "$name" "$2" Enter
    shift 2
  done
  wait_text "$name" "Esc for menu, Ctrl-Break to quit"
}

MENU="Enter menu number (1-7) [ 1 ] ?"
OVERALL="Overall wpm  [ 5 ] ?"
CHARACTER="Character wpm  [ 15 ] ?"

# shrink_and_back NAME: the window at 60x20 until the notice shows and a second more, then
# at 80x25 again until the notice is gone.
shrink_and_back() {
  tmux -L "$SOCKET" resize-window -t "$1" -x 60 -y 20
  wait_text "$1" "at least 80x25" || return 1
  screen_of "$1" | grep -q "Esc for menu" && fail "$1: the practice screen shows behind the notice"
  sleep 1
  tmux -L "$SOCKET" resize-window -t "$1" -x 80 -y 25
  for _ in $(seq 1 100); do
    screen_of "$1" | grep -q "80x25" || { sleep 0.3; return 0; }
    sleep 0.05
  done
  fail "$1: the notice stayed after enlarging"
  return 1
}

# 1. Keyboard practice: nothing changes while no key is typed, so the screen after the
#    notice must be the screen before it, to the cell; then the next key is sent.
start keyboard 80 25 --audio null
if set_up keyboard "$MENU" 3 "$OVERALL" 20 "$CHARACTER" 20; then
  keys keyboard p a r i s
  wait_row keyboard 5 "PARIS"
  sleep 0.5
  before=$(full_screen keyboard)
  if shrink_and_back keyboard; then
    after=$(full_screen keyboard)
    if [ "$after" != "$before" ]; then
      fail "keyboard: the screen after the notice differs from the one before it"
      diff <(echo "$before") <(echo "$after") | sed 's/^/  | /' | head -20
    fi
    keys keyboard e
    wait_row keyboard 5 "PARISE"
  fi
  keys keyboard Escape
  wait_row keyboard 9 "Enter menu number (1-7) [ 3 ] ?"
fi

# 2. Random practice: it goes on behind the notice; what was there is still there, with
#    what was sent meanwhile after it, and it goes on after.
start random 80 25 --audio null
if set_up random "$MENU" 1 "Enter menu number (1-4) [ 4 ] ?" 1 "$OVERALL" 30 "$CHARACTER" 30; then
  sleep 1
  text_before=$(screen_of random | sed -n '5,14p' | tr -d '\n ')
  frame_before=$(screen_of random | sed -n '1,2p;4p;15,25p')
  if shrink_and_back random; then
    text_after=$(screen_of random | sed -n '5,14p' | tr -d '\n ')
    case $text_after in
      "$text_before"?*) ;;
      *) fail "random: text before '$text_before', after '$text_after': not carried on" ;;
    esac
    [ "$(screen_of random | sed -n '1,2p;4p;15,25p')" = "$frame_before" ] ||
      fail "random: the status panel, rules or keyboard area changed"
    sleep 1
    text_later=$(screen_of random | sed -n '5,14p' | tr -d '\n ')
    case $text_later in
      "$text_after"?*) ;;
      *) fail "random: nothing was sent after the notice ('$text_later')" ;;
    esac
  fi
  keys random Escape
  wait_row random 9 "Enter menu number (1-7) [ 1 ] ?"
fi

verdict "resize in the middle of a practice in tmux"
