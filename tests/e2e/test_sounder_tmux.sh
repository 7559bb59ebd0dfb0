#!/usr/bin/env bash
# The sounder end to end, silently (--audio null, which follows the real clock): the built
# binary in tmux with --sounder sim:FILE. A file practice of PARIS at 20 wpm, as tone and as
# clicks, closes the sounder for every mark at the moments the speaker's timeline gives; in
# manual keying the simulated key (--port1 sim:FIFO) is sounded hold for hold. The sounder is
# open once the program has ended, also by SIGTERM or SIGHUP with the key down, and while the
# program is stopped (SIGTSTP), closed again on continue; a sounder device that cannot be used
# is said. The real serial ports are never opened.
# Usage: test_sounder_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" sounder
trap tmux_cleanup EXIT
CHECK="$SRC/tests/tools/sounder_check.py"
KEYER="$SRC/tests/tools/keying_check.py"
mkfifo "$WORK/key"
printf 'PARIS\r\n' >"$WORK/data/P.TXT"

# practice NAME: the file P.TXT at 20 wpm, to its end and back to the menu.
practice() {
  wait_row "$1" 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys "$1" 4 Enter
  wait_row "$1" 11 "Enter file name  [ MORSE.TXT ] ?" && keys "$1" P.TXT Enter
  wait_row "$1" 15 "Overall wpm  [ 5 ] ?" && keys "$1" 20 Enter
  wait_row "$1" 17 "Character wpm  [ 15 ] ?" && keys "$1" 20 Enter
  wait_row "$1" 5 "PARIS" 30 || return 1
  wait_row "$1" 9 "Enter menu number (1-7) [ 4 ] ?" 20
}

# keying NAME: menu choice 6 with the default send text, and the tone or clicks as set up.
keying() {
  wait_text "$1" "Enter menu number (1-7)" || return 1
  keys "$1" 6 Enter
  wait_text "$1" "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" || return 1
  keys "$1" Enter
  wait_text "$1" "USE TONE OR CLICK (T/C)" || return 1
  keys "$1" Enter
  wait_text "$1" "KEEP YOUR WRIST LOOSE"
}

keying_first() {
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_row "$1" 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_row "$1" 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
  keying "$1"
}

for mode in tone clicks; do
  answer=T
  [ "$mode" = clicks ] && answer=C
  start "$mode" 80 25 --audio null --sounder "sim:$WORK/$mode.sounder" --port1 "sim:$WORK/key"
  wait_row "$mode" 10 "Cw speed adjust [ 1 ] ?" || verdict "the sounder"
  keys "$mode" Enter
  wait_row "$mode" 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$mode" $answer Enter
  wait_row "$mode" 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys "$mode" Enter
  if practice "$mode"; then
    sleep 0.5
    cp "$WORK/$mode.sounder" "$WORK/$mode.practice"
    python3 "$CHECK" marks "$WORK/$mode.practice" 20 PARIS "$mode" || fail "$mode practice"
    : >"$WORK/$mode.sounder"
    if keying "$mode"; then
      sleep 0.3
      timeout 30 python3 "$KEYER" key "$WORK/key" "$WORK/$mode.edges" \
        0.2 0.3 0.05 0.3 0.5 0.2 0.1 0.3 || fail "the simulated key took no keying"
      sleep 0.3
      keys "$mode" Escape
      wait_text "$mode" "Enter menu number (1-7)" && keys "$mode" 7 Enter
    fi
  fi
  expect_ended "$mode" 0 "Enter menu number"
  python3 "$CHECK" keyed "$WORK/$mode.sounder" "$WORK/$mode.edges" || fail "$mode keying"
done
# A signal that ends the program lets the sounder go, with the key still down.
for signal in TERM HUP; do
  start "$signal" 80 25 --audio null --sounder "sim:$WORK/$signal.sounder" --port1 "sim:$WORK/key"
  if keying_first "$signal"; then
    sleep 0.3
    printf 1 >"$WORK/key"
    sleep 0.5
    [ "$(tail -1 "$WORK/$signal.sounder" | cut -d' ' -f1)" = 1 ] ||
      fail "$signal: the sounder did not close for the key"
    kill -"$signal" "$(cat "$WORK/$signal.pid")"
    expect_restored "$signal" "KEEP YOUR WRIST LOOSE"
    [ "$(tail -1 "$WORK/$signal.sounder" | cut -d' ' -f1)" = 0 ] ||
      fail "SIG$signal: the sounder was left closed"
  fi
done

# Stopped (SIGTSTP) with the key down, the sounder is let go for the whole stop; continued,
# it closes again for the key still down.
last_edge() { tail -1 "$WORK/$1.sounder" | cut -d' ' -f1; }
start stop 80 25 --audio null --sounder "sim:$WORK/stop.sounder" --port1 "sim:$WORK/key"
if keying_first stop; then
  sleep 0.3
  printf 1 >"$WORK/key"
  sleep 0.5
  [ "$(last_edge stop)" = 1 ] || fail "stop: the sounder did not close for the key"
  pid=$(cat "$WORK/stop.pid")
  kill -TSTP "$pid"
  for _ in $(seq 1 40); do
    [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] && break
    sleep 0.05
  done
  [ "$(awk '{print $3}' "/proc/$pid/stat")" = T ] || fail "stop: the program did not stop"
  sleep 0.3
  [ "$(last_edge stop)" = 0 ] || fail "stop: the sounder was left closed while stopped"
  kill -CONT "$pid"
  sleep 0.5
  [ "$(last_edge stop)" = 1 ] || fail "stop: the sounder was not closed again on continue"
  printf 0 >"$WORK/key"
  sleep 0.3
  [ "$(last_edge stop)" = 0 ] || fail "stop: the sounder did not open for the key let go"
  keys stop Escape
  wait_text stop "Enter menu number (1-7)" && keys stop 7 Enter
fi
expect_ended stop 0 "Enter menu number"

# A sounder device that cannot be used is said in manual keying, as a key port's is, and
# once more on standard error at the end.
MISSING="$WORK/no-such-device"
start missing 80 25 --audio null --sounder "$MISSING" --port1 "sim:$WORK/key"
if keying_first missing; then
  wait_text missing "no-such-device: No such file or directory"
  keys missing Escape
  wait_text missing "Enter menu number (1-7)" && keys missing 7 Enter
fi
expect_ended missing 0 "Enter menu number"
grep -qF "landline: Sounder: cannot open $MISSING" "$WORK/missing.err" ||
  fail "stderr does not name the sounder that could not be used: $(cat "$WORK/missing.err")"

verdict "the sounder closes for every mark heard, in practice and in manual keying"
