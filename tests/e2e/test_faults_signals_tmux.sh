#!/usr/bin/env bash
# Every signal that ends the program, wherever it comes: SIGTERM, SIGHUP, SIGINT (Ctrl-Break,
# with its report and key wait) and a crash signal, at a prompt, in a practice, in the
# pause, in manual keying with the key held down, and in a practice behind the size notice
# (where the cursor is hidden). Each time the terminal is left in its normal mode, on its
# main screen, with the cursor shown, and the exit status tells the signal. A burst of stops
# and continues leaves the program running.
# Usage: test_faults_signals_tmux.sh <landline-binary> <source-dir>
# ctest cost: 20
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" signals
trap tmux_cleanup EXIT
need_tools mkfifo

# The keys of a practice: random letters at 20 wpm.
practice() {
  wait_row "$1" 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys "$1" 1 Enter
  wait_text "$1" "Enter menu number (1-4) [ 4 ] ?" || return 1
  keys "$1" 1 Enter
  wait_text "$1" "Overall wpm  [ 5 ] ?" || return 1
  keys "$1" 20 Enter
  wait_text "$1" "Character wpm  [ 15 ] ?" || return 1
  keys "$1" 20 Enter
  wait_text "$1" "MIN:SEC" || return 1
  for _ in $(seq 1 100); do
    [ -n "$(row_of "$1" 5)" ] && return 0
    sleep 0.05
  done
  fail "$1: no practice text came"
  return 1
}

# reach NAME PLACE: drives the session to the place.
reach() {
  local name=$1 place=$2
  wait_row "$name" 10 "Cw speed adjust [ 1 ] ?" || return 1
  [ "$place" = prompt ] && return 0
  keys "$name" Enter
  wait_text "$name" "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$name" Enter
  wait_text "$name" "Do you have a color monitor (y/N) [ Y ] ?" && keys "$name" Enter
  case $place in
    practice) practice "$name" ;;
    pause)
      practice "$name" || return 1
      keys "$name" F9
      wait_text "$name" " Press any key to continue "
      ;;
    small)
      practice "$name" || return 1
      tmux -L "$SOCKET" resize-window -t "$name" -x 60 -y 20
      wait_text "$name" "Ctrl-C"
      ;;
    keying)
      wait_row "$name" 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
      keys "$name" 6 Enter
      wait_text "$name" "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" || return 1
      keys "$name" Enter
      wait_text "$name" "USE TONE OR CLICK (T/C) [ T ] ?" || return 1
      keys "$name" Enter
      wait_text "$name" "KEEP YOUR WRIST LOOSE" || return 1
      printf 1 >"$WORK/$name.key"  # the key down: a tone sounding
      sleep 0.2
      ;;
  esac
}

status_of() { cat "$WORK/$1.status" 2>/dev/null; }

PLACES="prompt practice pause keying small"
SIGNALS="TERM HUP INT SEGV"
for place in $PLACES; do
  for sig in $SIGNALS; do
    name=$place-$sig
    mkfifo "$WORK/$name.key"
    start "$name" 80 25 --audio null --port1 "sim:$WORK/$name.key" --port2 "sim:$WORK/$name.key"
  done
  for sig in $SIGNALS; do
    name=$place-$sig
    reach "$name" "$place" || continue
    before=$(screen_of "$name" | grep -v '^[[:space:]]*$' | head -1)
    kill -"$sig" "$(cat "$WORK/$name.pid")"
    if [ "$sig" = INT ] && [ "$place" != small ]; then
      # Ctrl-Break: the report, and a key to end (behind the notice it quits at once).
      wait_text "$name" "Hit any key to return to system" || continue
      sleep 0.7
      keys "$name" Enter
    fi
    expect_restored "$name" "$before"
    expected=$((128 + $(kill -l "$sig")))
    [ "$(status_of "$name")" = "$expected" ] ||
      fail "$name: exit status '$(status_of "$name")', expected $expected"
    [ "$(tmux -L "$SOCKET" display-message -p -t "$name" '#{alternate_on}')" = 0 ] ||
      fail "$name: left on the alternate screen"
    [ "$(tmux -L "$SOCKET" display-message -p -t "$name" '#{cursor_flag}')" = 1 ] ||
      fail "$name: the cursor was left hidden"
  done
done

# A burst of stops and continues, 20 pairs sent at once, is one stop at most: the program
# ends up running and answers keys, and ends as usual.
start burst 80 25 --audio null
if wait_row burst 10 "Cw speed adjust [ 1 ] ?"; then
  pid=$(cat "$WORK/burst.pid")
  for _ in $(seq 1 20); do
    kill -TSTP "$pid"
    kill -CONT "$pid"
  done
  keys burst Enter
  wait_row burst 12 "CW tone / sounder clicks (T/C) [ T ] ?"
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [ "$state" = T ] && fail "burst: the program was left stopped"
  kill -CONT "$pid" 2>/dev/null
  kill -TERM "$pid"
  expect_ended burst 143 "Cw speed adjust"
fi

verdict "signals at every place in tmux"
