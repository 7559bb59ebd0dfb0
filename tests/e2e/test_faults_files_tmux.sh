#!/usr/bin/env bash
# Practice files that a real file system makes hard: 100 MB of NUL bytes (nothing to sound,
# so the practice never waits: its screen must still be shown and Esc still heard), one line
# of 100 MB (read as it goes: the memory stays small, in practice and as a send text), and
# a FIFO whose writer writes slowly (practised as the text comes, ended when it closes).
# Usage: test_faults_files_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" faultfiles
WRITER=
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  [ -n "$WRITER" ] && kill "$WRITER" 2>/dev/null
  tmux_cleanup
}
trap cleanup EXIT
MAX_PEAK_KB=${MAX_PEAK_KB:-51200}

RULE=$(printf -- '-%.0s' $(seq 1 80))
MENU="Enter menu number (1-7)"

# begin NAME: a session past the start-up questions, at the main menu.
begin() {
  start "$1" 80 25 --audio null --port1 "sim:$WORK/nokey" --port2 "sim:$WORK/nokey"
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_text "$1" "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_text "$1" "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
  wait_text "$1" "$MENU"
}

# file_practice NAME FILE: menu choice 4 with FILE at 50 wpm.
file_practice() {
  keys "$1" 4 Enter
  wait_text "$1" "Enter file name" || return 1
  keys "$1" -l "$2"
  keys "$1" Enter
  wait_text "$1" "Overall wpm" && keys "$1" 50 Enter
  wait_text "$1" "Character wpm" && keys "$1" 50 Enter
}

peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$(cat "$WORK/$1.pid")/status"; }
expect_small() {
  local peak
  peak=$(peak_kb "$1")
  [ "${peak:-0}" -gt 0 ] && [ "$peak" -le "$MAX_PEAK_KB" ] && return
  fail "$1: peak memory ${peak:-?} kB with a 100 MB line (at most $MAX_PEAK_KB kB)"
}

# 1. 100 MB of NUL bytes: the practice screen shows, the bytes come in as backslashes, and
#    Esc goes back to the menu long before the end.
truncate -s 100M "$WORK/data/NUL.TXT"
if begin nul && file_practice nul NUL.TXT; then
  wait_row nul 4 "$RULE" 3
  wait_text nul "Esc for menu, Ctrl-Break to quit"
  [ "$(row_of nul 5 | cut -c1)" = "\\" ] || fail "nul: row 5 is '$(row_of nul 5)', no backslash"
  keys nul Escape
  wait_row nul 9 "$MENU [ 4 ] ?" 3
  keys nul 7 Enter
  expect_restored nul "$MENU"
fi

# 2. One line of 100 MB: practised from its first letter, with little memory; as a send text
#    it is refused with the report of an overlong line, again with little memory.
head -c 100M /dev/zero | tr '\0' E >"$WORK/data/LONG.TXT"
if begin long && file_practice long LONG.TXT; then
  wait_row long 5 "EEEE" 5
  sleep 1
  expect_small long
  keys long Escape
  wait_row long 9 "$MENU [ 4 ] ?"
  keys long 6 Enter
  wait_text long "ENTER SEND TEXT FILE NAME" && keys long -l LONG.TXT && keys long Enter
  wait_text long "USE TONE OR CLICK (T/C)" && keys long Enter
  wait_text long "Line buffer overflow"
  expect_small long
  sleep 0.7
  keys long Enter
  expect_restored long "USE TONE OR CLICK"
  [ "$(cat "$WORK/long.status" 2>/dev/null)" = 1 ] ||
    fail "long: exit status '$(cat "$WORK/long.status" 2>/dev/null)', expected 1"
fi
rm -f "$WORK/data/LONG.TXT"

# 3. A FIFO: what its writer writes is practised as it comes; its close is the end of the
#    file, which goes back to the menu.
mkfifo "$WORK/data/PIPE.TXT"
{
  printf 'PARIS '
  sleep 2
  printf 'EE'
  sleep 1
} >"$WORK/data/PIPE.TXT" &
WRITER=$!
if begin fifo && file_practice fifo PIPE.TXT; then
  wait_row fifo 5 "PARIS"
  wait_row fifo 5 "PARIS EE"
  wait_row fifo 9 "$MENU [ 4 ] ?"
  keys fifo 7 Enter
  expect_restored fifo "$MENU"
fi

verdict "practice files that are large, empty of text or a FIFO, in tmux"
