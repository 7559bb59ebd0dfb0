#!/usr/bin/env bash
# The built binary in a real terminal (tmux, 80x25): the start-up screen with the sound in
# use and its three questions, the terminal put back as found when the program ends
# (normally and on SIGTERM), the notice of a window that is too small, the refusals without
# a terminal, and the word on the screen and on stderr when no sound device is found.
# Usage: test_startup_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" startup
trap tmux_cleanup EXIT

# ---- without a terminal, and the options

out=$("$BIN" </dev/null 2>"$WORK/err"); status=$?
[ "$status" = 2 ] || fail "stdin not a terminal: exit status $status, expected 2"
[ "$(cat "$WORK/err")" = "landline: standard input and output must be a terminal" ] ||
  fail "stdin not a terminal: stderr was '$(cat "$WORK/err")'"
[ -z "$out" ] || fail "stdin not a terminal: printed '$out' on stdout"

VERSION=$(sed -n 's/^project(landline VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
USAGE="usage: landline [--audio auto|pipewire|pulse|alsa|alsa:DEVICE|null]"
# The options table: arguments, exit status, first line of stdout, first line of stderr (on
# a usage error the usage follows it there).
while IFS=';' read -r args want_status want_out want_err; do
  # shellcheck disable=SC2086
  "$BIN" $args </dev/null >"$WORK/out" 2>"$WORK/err"; status=$?
  [ "$status" = "$want_status" ] || fail "'$args': exit status $status, expected $want_status"
  [ "$(head -1 "$WORK/out")" = "$want_out" ] ||
    fail "'$args': stdout began '$(head -1 "$WORK/out")', expected '$want_out'"
  [ "$(head -1 "$WORK/err")" = "$want_err" ] ||
    fail "'$args': stderr began '$(head -1 "$WORK/err")', expected '$want_err'"
  if [ "$want_status" = 2 ]; then
    [ "$(sed -n 2p "$WORK/err")" = "$USAGE" ] || fail "'$args': no usage on stderr"
  fi
done <<TABLE
--help;0;$USAGE;
-h;0;$USAGE;
--version;0;landline $VERSION;
-V;0;landline $VERSION;
--bogus;2;;landline: unknown option '--bogus'
-x;2;;landline: unknown option '-x'
--audio loud;2;;landline: --audio must be auto, pipewire, pulse, alsa, alsa:DEVICE or null, not 'loud'
--audio;2;;landline: option --audio needs a value
--port1;2;;landline: option --port1 needs a value
--wiring loop;2;;landline: --wiring must be cts or kob, not 'loop'
--sounder 1:rts;2;;landline: --sounder 1:rts would take the power from the key: with --wiring cts request-to-send powers the key on key port 1 (use :dtr)
--wiring kob --sounder 1:dtr;2;;landline: --sounder 1:dtr would take the power from the key: with --wiring kob data-terminal-ready powers the key on key port 1 (use :rts)
MORSE.TXT;2;;landline: unexpected argument 'MORSE.TXT'
-;2;;landline: unexpected argument '-'
--audio null extra;2;;landline: unexpected argument 'extra'
TABLE
"$BIN" --help | grep -q -- "--audio" || fail "--help does not mention --audio"
"$BIN" -V | grep -q "MIT License" || fail "--version does not name the licence"
grep -q "^MIT License" "$SRC/LICENSE" || fail "no MIT LICENSE in the source"

# ---- in tmux

QUESTION1="Cw speed adjust [ 1 ] ?"
QUESTION2="CW tone / sounder clicks (T/C) [ T ] ?"
QUESTION3="Do you have a color monitor (y/N) [ Y ] ?"

# 1. The start-up questions answered with Enter, then the menu choice that ends the program.
start startup 80 25 --audio null
if wait_row startup 10 "$QUESTION1"; then
  expect_row startup 2 "   landline: American Morse code trainer for the landline telegraph"
  expect_row startup 3 "   sound: none (--audio null)"
  expect_row startup 5 "   Press 'ENTER' key to enter [ ] bracketed defaults"
  expect_row startup 6 "   Press 'Esc' key to go back to main menu"
  expect_row startup 8 "   ( 1.00 = MORSE speed standard )"
  expect_row startup 9 "   ( 0.84 = 16% faster )"
  keys startup Enter
  if wait_row startup 12 "$QUESTION2"; then
    keys startup Enter
    if wait_row startup 14 "$QUESTION3"; then
      expect_row startup 10 "$QUESTION1"
      expect_row startup 12 "$QUESTION2"
      keys startup Enter
      # The main menu follows; its choice 7 ends the program.
      wait_row startup 9 "Enter menu number (1-7) [ 1 ] ?" &&
        keys startup 7 Enter
      expect_restored startup "Cw speed adjust"
    fi
  fi
fi

# 2. SIGTERM at the first question ends the program cleanly with status 128 + 15.
start sigterm 80 25 --audio null
if wait_row sigterm 10 "$QUESTION1"; then
  kill -TERM "$(cat "$WORK/sigterm.pid")"
  expect_ended sigterm 143 "Cw speed adjust"
fi

# 3. A crash signal still puts the terminal back, then dies of the signal (128 + 11).
start crash 80 25 --audio null
if wait_row crash 10 "$QUESTION1"; then
  kill -SEGV "$(cat "$WORK/crash.pid")"
  expect_ended crash 139 "Cw speed adjust"
fi

# 4. Too small a window shows the notice until it is enlarged; the program goes on, and
# Ctrl-C quits from it with the report on stderr.
start small 60 20 --audio null
for _ in $(seq 1 100); do
  screen_of small | grep -q "please enlarge" && break
  sleep 0.1
done
screen_of small | grep -q "at least 80x25" || fail "small: no notice in a 60x20 window"
screen_of small | grep -q "Cw speed adjust" && fail "small: the screen was drawn in a 60x20 window"
tmux -L "$SOCKET" resize-window -t small -x 80 -y 25
wait_row small 10 "$QUESTION1"
screen_of small | grep -q "please enlarge" && fail "small: the notice stayed after enlarging"
kill -TERM "$(cat "$WORK/small.pid")" 2>/dev/null
# Ctrl-C behind the notice quits at once, with the report of a break on stderr.
start smallbreak 60 20 --audio null
for _ in $(seq 1 100); do
  screen_of smallbreak | grep -q "please enlarge" && break
  sleep 0.1
done
keys smallbreak C-c
if expect_ended smallbreak 130 "please enlarge"; then
  expected="landline: *Break* (ended with Ctrl-C or Ctrl-Break)"
  [ "$(cat "$WORK/smallbreak.err")" = "$expected" ] ||
    fail "smallbreak: stderr was '$(cat "$WORK/smallbreak.err")', expected '$expected'"
fi

# 5. No sound at all (no server answering, an ALSA without devices): --audio auto runs
# silently, says so on the start-up screen, and once more on stderr at the end.
: >"$WORK/empty.conf"
START_ENV="PULSE_SERVER=unix:$WORK/no-server ALSA_CONFIG_PATH=$WORK/empty.conf" start nosound 80 25
if wait_row nosound 10 "$QUESTION1"; then
  expect_row nosound 3 "   sound: none found, playing silently (see landline --help, --audio)"
  keys nosound Enter
  wait_row nosound 12 "$QUESTION2" && keys nosound Enter
  wait_row nosound 14 "$QUESTION3" && keys nosound Enter
  wait_row nosound 9 "Enter menu number (1-7) [ 1 ] ?" && keys nosound 7 Enter
  expect_ended nosound 0 "Cw speed adjust"
  expected="landline: no sound device was found (no PipeWire, PulseAudio or ALSA), so the program ran silently; see landline --help, --audio"
  [ "$(cat "$WORK/nosound.err")" = "$expected" ] ||
    fail "nosound: stderr was '$(cat "$WORK/nosound.err")', expected '$expected'"
fi

verdict "start-up in tmux"
