#!/usr/bin/env bash
# The built binary in a real terminal: from the start-up questions to the main menu, a Koch
# set-up, the practice screen with its status panel and live keys, the pause, back to the
# menu with Esc, a second pass offering the last answers, and choice 7 ending the program
# with the terminal put back.
# Usage: test_menu_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" menu
trap tmux_cleanup EXIT

RULE=$(printf -- '-%.0s' $(seq 1 80))
LEGEND="    F1↓, F2↑                  F3↓, F4↑                 F5↓, F6↑"
ESCLINE="    Esc for menu, Ctrl-Break to quit, F9 to pause."
status_line() {
  printf '%-29s%-25s%s' "    freq:  $1" " wpm:  $2" " cwpm: $3" | sed 's/[[:space:]]*$//'
}

start menu 80 25 --audio null
wait_row menu 10 "Cw speed adjust [ 1 ] ?" || verdict "menu and practice screen in tmux"
keys menu Enter
wait_row menu 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys menu Enter
wait_row menu 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys menu Enter

# The main menu on a fresh screen.
if wait_row menu 9 "Enter menu number (1-7) [ 1 ] ?"; then
  expect_row menu 2 "  1  Random"
  expect_row menu 7 "  6  Manual Key Sending"
  expect_row menu 8 "  7  End program"
fi

# A Koch set-up.
keys menu 5 Enter
if wait_row menu 15 "Enter number of Koch characters (2-43) [ 2 ] ?"; then
  expect_row menu 11 "Koch = KMRSUAPTLOWI.NJEF0Y,VG5/Q9ZH38B?427C1D6X=*+"
  expect_row menu 12 "        000000001111111111222222222233333333334444"
  expect_row menu 13 "        234567890123456789012345678901234567890123"
  keys menu 4 Enter
  wait_row menu 16 "Characters = KMRS"
  wait_row menu 20 "Overall wpm  [ 5 ] ?" && keys menu 20 Enter
  wait_row menu 22 "Character wpm  [ 15 ] ?" && keys menu 20 Enter
fi

# The practice screen, and the characters of the Koch set coming in.
if wait_row menu 1 "$(status_line 750 20 20)"; then
  expect_row menu 2 "$LEGEND"
  expect_row menu 4 "$RULE"
  expect_row menu 15 "$RULE"
  wait_text menu "MIN:SEC"
  sleep 1
  row5=$(row_of menu 5)
  [ -n "$row5" ] && [ -z "$(printf '%s' "$row5" | tr -d 'KMRS ')" ] ||
    fail "row 5 holds '$row5', not characters of KMRS"
  # F4 with equal speeds raises both.
  keys menu F4
  wait_row menu 1 "$(status_line 750 21 21)"
  # The pause, ended by any key.
  keys menu F9
  wait_text menu " Press any key to continue "
  expect_row menu 3 "$ESCLINE"
  paused=$(row_of menu 5)
  sleep 0.6
  [ "$(row_of menu 5)" = "$paused" ] || fail "characters were sent during the pause"
  keys menu x
  wait_row menu 4 "$RULE"
  # The learner's copy below the rule.
  keys menu a b c
  wait_row menu 16 "abc"
  keys menu Escape
fi

# Back at the menu: the last answers are the defaults of the second pass.
if wait_row menu 9 "Enter menu number (1-7) [ 5 ] ?"; then
  keys menu Enter
  wait_row menu 15 "Enter number of Koch characters (2-43) [ 4 ] ?" && keys menu Enter
  wait_row menu 20 "Overall wpm  [ 21 ] ?" && keys menu Enter
  wait_row menu 22 "Character wpm  [ 21 ] ?" && keys menu Enter
  wait_row menu 1 "$(status_line 750 21 21)"
  keys menu Escape
  wait_row menu 9 "Enter menu number (1-7) [ 5 ] ?"
fi

# Choice 7 ends the program, and the terminal is as it was.
keys menu 7 Enter
expect_ended menu 0 "Enter menu number"

verdict "menu and practice screen in tmux"
