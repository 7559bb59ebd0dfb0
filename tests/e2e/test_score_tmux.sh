#!/usr/bin/env bash
# --score and --progress with the built binary: a file practice copied key by key, its
# result screen and the menu after it, the line of the progress record, a state folder that
# cannot be made, the record printed in UTF-8 and under LC_ALL=C, and without the option a
# practice that ends in the menu and writes nothing.
# Usage: test_score_tmux.sh <landline-binary> <source-dir>
# ctest cost: 10
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" score
trap tmux_cleanup EXIT

STATE=$WORK/state
RECORD=$STATE/landline/progress.tsv
mkdir -p "$WORK/home"
printf 'paris\r\n' >"$WORK/data/P.TXT"

# The record missing: --progress says how to make one.
out=$(env -u XDG_STATE_HOME HOME="$WORK/home" "$BIN" --progress); status=$?
[ "$status" = 0 ] || fail "--progress without a record: exit status $status"
[ "$(printf '%s\n' "$out" | sed -n 2p)" = "  $WORK/home/.local/state/landline/progress.tsv" ] ||
  fail "--progress without a record named no path: $out"
printf '%s\n' "$out" | grep -q -- "Start landline with --score" || fail "--progress: $out"
[ ! -e "$WORK/home/.local" ] || fail "--progress made a folder"

# set_up NAME: the start-up questions and a practice of P.TXT at 30 wpm.
set_up() {
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_row "$1" 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_row "$1" 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
  wait_row "$1" 9 "Enter menu number (1-7) [ 1 ] ?" && keys "$1" 4 Enter
  wait_text "$1" "Enter file name  [ MORSE.TXT ] ?" && keys "$1" P.TXT Enter
  wait_text "$1" "Overall wpm  [ 5 ] ?" && keys "$1" 30 Enter
  wait_text "$1" "Character wpm  [ 15 ] ?" && keys "$1" 30 Enter
}

# copy NAME KEYS...: each key typed once its character has been sent.
copy() {
  local name=$1 sent=""
  shift
  for key in "$@"; do
    sent=$sent$(printf '%s' "$key" | tr '[:lower:]' '[:upper:]')
    wait_row "$name" 5 "$sent" || return 1
    keys "$name" "$key"
  done
}

# 1. A scored practice: one of I and S missed, the other copied as E.
START_ENV="XDG_STATE_HOME=$STATE" start scored 80 25 --audio null --score
if set_up scored; then
  keys scored p
  sleep 0.3
  keys scored a
  sleep 0.3
  keys scored r
  sleep 0.3
  keys scored e
  wait_row scored 2 "  Result of the copy" 10
  expect_row scored 4 "  Characters sent        5"
  expect_row scored 5 "  Copied right           3"
  expect_row scored 6 "  Wrong                  1"
  expect_row scored 7 "  Missed                 1"
  expect_row scored 8 "  Extra                  0"
  expect_row scored 9 "  Accuracy            60.0 %"
  expect_row scored 11 "  Most often wrong"
  expect_row scored 12 "    S  1 time, typed as E 1"
  expect_row scored 14 "Hit any key"
  keys scored F4  # a live key does nothing here
  sleep 0.3
  expect_row scored 1 ""
  keys scored x
  wait_row scored 9 "Enter menu number (1-7) [ 4 ] ?"
  keys scored 7 Enter
  expect_ended scored 0 "Result of the copy"
fi
[ "$(wc -l <"$RECORD" 2>/dev/null)" = 2 ] || fail "the record holds '$(cat "$RECORD" 2>/dev/null)'"
[ "$(sed -n 2p "$RECORD" | cut -f 2-10)" = "$(printf '4\t30\t30\t0\t5\t3\t1\t1\t0')" ] ||
  fail "the record's line is '$(sed -n 2p "$RECORD")'"
[ "$(stat -c %a "$STATE/landline")" = 700 ] || fail "the state folder is not private"

# 2. The record printed, with block bars in UTF-8 and "#" under LC_ALL=C, within 80 columns.
utf8=$(XDG_STATE_HOME=$STATE LC_ALL=C.UTF-8 "$BIN" --progress)
plain=$(XDG_STATE_HOME=$STATE LC_ALL=C "$BIN" --progress)
printf '%s\n' "$utf8" | grep -q "^  P  100.0 %  █\{40\}" || fail "UTF-8 report: $utf8"
printf '%s\n' "$plain" | grep -q "^  I    0.0 %   \{40\}       1 sent$" || fail "plain report: $plain"
printf '%s\n' "$plain" | grep -q "^  P  100.0 %  #\{40\}" || fail "plain report: $plain"
printf '%s\n' "$plain" | LC_ALL=C grep -q '[^ -~]' && fail "the plain report is not ASCII"
printf "%s\n" "$plain" | awk "{ if (length(\$0) > 80) exit 1 }" || fail "a line over 80 columns"

# 3. A state folder that cannot be made: one line on the result screen, then the menu.
printf x >"$WORK/plain"
START_ENV="XDG_STATE_HOME=$WORK/plain" start unwritable 80 25 --audio null --score
if set_up unwritable; then
  copy unwritable p a r i s
  wait_row unwritable 2 "  Result of the copy" 10
  expect_row unwritable 9 "  Accuracy           100.0 %"
  expect_row unwritable 11 "  Not recorded: $WORK/plain/landline: Not a directory"
  expect_row unwritable 13 "Hit any key"
  keys unwritable x
  wait_row unwritable 9 "Enter menu number (1-7) [ 4 ] ?"
  keys unwritable 7 Enter
  expect_ended unwritable 0 "Result of the copy"
fi

# 4. Without --score the practice ends in the menu, and nothing is written.
START_ENV="HOME=$WORK/home" start plain 80 25 --audio null
if set_up plain; then
  copy plain p a r i s
  wait_row plain 9 "Enter menu number (1-7) [ 4 ] ?" 10
  expect_row plain 1 ""
  expect_row plain 2 "  1  Random"
  keys plain 7 Enter
  expect_ended plain 0 "Enter menu number"
fi
[ -z "$(ls -A "$WORK/home")" ] || fail "without --score something was written: $(ls -A "$WORK/home")"

verdict "scored practices and the progress record in tmux"
