#!/usr/bin/env bash
# The built binary in tmux with data files that fail or wait: the report written again on
# stderr once the terminal is back, a profile that is a pipe whose writer is silent (Ctrl-C
# and SIGTERM still end the program), a profile that never ends, an installed program
# that finds its shipped files from any folder, and a file name beyond ASCII.
# Usage: test_files_tmux.sh <landline-binary> <source-dir>
# ctest cost: 10
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" files
WRITER=

# shellcheck disable=SC2317  # run by the trap
cleanup() {
  [ -n "$WRITER" ] && kill "$WRITER" 2>/dev/null
  tmux_cleanup
}
trap cleanup EXIT

# start_in NAME FOLDER [PROGRAM]: the program in FOLDER, in an 80x25 session.
start_in() { START_DIR=$2 BIN=${3:-$BIN} start "$1" 80 25 --audio null; }

# answer NAME: the three start-up questions, each with its default but the colour (no), so
# that what comes after them stays below them on the screen.
answer() {
  wait_text "$1" "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_text "$1" "CW tone / sounder clicks (T/C) [ T ] ?" || return 1
  keys "$1" Enter
  wait_text "$1" "Do you have a color monitor (y/N) [ Y ] ?" || return 1
  keys "$1" n Enter
}

# hit_key NAME: answers "Hit any key to return to system" once the report takes keys.
hit_key() {
  wait_text "$1" "Hit any key to return to system" || return 1
  sleep 0.7
  keys "$1" x
}

# expect_end NAME STATUS STDERR: the program ended with STATUS, left the terminal as it found
# it, and wrote exactly the line STDERR (or nothing, when it is empty) on stderr.
expect_end() {
  expect_ended "$1" "$2" "Cw speed adjust" || return
  [ "$(cat "$WORK/$1.err")" = "$3" ] ||
    fail "$1: stderr was '$(cat "$WORK/$1.err")', expected '$3'"
}

# not_found FOLDER...: the advice of a missing A-ELE.DTA looked for in these folders.
not_found() {
  local where="looked for in $1"
  shift
  for folder in "$@"; do where="$where and in $folder"; done
  echo "File not found ($where; run landline in the folder that holds its data files; see landline(1))"
}

# 1. No A-ELE.DTA: the report, and the same in one line on stderr once the terminal is back.
mkdir -p "$WORK/empty"
EMPTY=$(cd "$WORK/empty" && pwd -P)
start_in missing "$WORK/empty"
if answer missing; then
  wait_text missing "File not found in module landline at openTextFile"
  hit_key missing
  expect_end missing 1 "landline: A-ELE.DTA: $(not_found "$EMPTY")"
fi

# 1a. The build started inside its checkout, in a folder without A-ELE.DTA: the checkout's
# data/ is read, and the menu follows.
start_in checkout "$SRC/docs"
if answer checkout; then
  if wait_text checkout "Enter menu number (1-7)"; then
    keys checkout 7 Enter
    expect_end checkout 0 ""
  else
    show checkout
  fi
fi

# 2-4. A-ELE.DTA is a pipe whose writer never writes: the read waits, and Ctrl-C or SIGINT
# (the break, with its report) and SIGTERM (at once) still end the program.
mkdir -p "$WORK/pipe"
mkfifo "$WORK/pipe/A-ELE.DTA"
sleep 600 >"$WORK/pipe/A-ELE.DTA" &
WRITER=$!
start_in pipebreak "$WORK/pipe"
if answer pipebreak; then
  sleep 0.5
  screen_of pipebreak | grep -q "in module landline" && fail "pipebreak: the read did not wait"
  keys pipebreak C-c
  wait_text pipebreak "*Break*"
  hit_key pipebreak
  expect_end pipebreak 130 "landline: *Break* (ended with Ctrl-C or Ctrl-Break)"
fi
start_in pipeint "$WORK/pipe"
if answer pipeint; then
  sleep 0.5
  kill -INT "$(cat "$WORK/pipeint.pid")"
  wait_text pipeint "*Break*"
  hit_key pipeint
  expect_end pipeint 130 "landline: *Break* (ended with Ctrl-C or Ctrl-Break)"
fi
start_in pipeterm "$WORK/pipe"
if answer pipeterm; then
  sleep 0.5
  kill -TERM "$(cat "$WORK/pipeterm.pid")"
  expect_end pipeterm 143 ""
fi

# 5. A-ELE.DTA that never ends (/dev/zero): a bounded field, reported, nothing grows on.
mkdir -p "$WORK/zero"
ln -s /dev/zero "$WORK/zero/A-ELE.DTA"
start_in zero "$WORK/zero"
if answer zero; then
  wait_text zero "Line buffer overflow in module landline at readFileNumber"
  hit_key zero
  expect_end zero 1 "landline: A-ELE.DTA: Line buffer overflow (a line or number is longer than 32767 bytes; is it a text file?)"
fi

# 6. Installed in a scratch prefix and started from an empty folder: the shipped A-ELE.DTA
# is found; with it removed, "File not found" again.
if cmake --install "$(dirname "$BIN")" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
  [ -f "$WORK/prefix/share/landline/A-ELE.DTA" ] || fail "install: no share/landline/A-ELE.DTA"
  start_in installed "$WORK/empty" "$WORK/prefix/bin/landline"
  if answer installed; then
    sleep 1
    screen_of installed | grep -q "in module landline" && {
      fail "installed: the shipped A-ELE.DTA was not found"
      show installed
    }
    kill -TERM "$(cat "$WORK/installed.pid")"
    expect_end installed 143 ""
  fi
  rm "$WORK/prefix/share/landline/A-ELE.DTA"
  start_in uninstalled "$WORK/empty" "$WORK/prefix/bin/landline"
  if answer uninstalled; then
    wait_text uninstalled "File not found in module landline at openTextFile"
    hit_key uninstalled
    expect_end uninstalled 1 \
      "landline: A-ELE.DTA: $(not_found "$EMPTY" "$(cd "$WORK/prefix/share/landline" && pwd -P)")"
  fi
else
  fail "cmake --install into a scratch prefix failed"
  sed 's/^/  | /' "$WORK/install.log"
fi

# 7. A practice file named beyond ASCII, typed in the terminal's UTF-8: found and practised;
# one not there is named on stderr as it was typed.
CAFE=$(printf 'caf\xc3\xa9')
printf 'ee\r\n' >"$WORK/data/$CAFE.txt"
for case in found missing; do
  name=$CAFE.txt
  [ "$case" = missing ] && name=${CAFE}s.txt
  start_in "utf8$case" "$WORK/data"
  answer "utf8$case" || continue
  wait_text "utf8$case" "Enter menu number (1-7) [ 1 ] ?" && keys "utf8$case" 4 Enter
  wait_text "utf8$case" "Enter file name  [ MORSE.TXT ] ?" && keys "utf8$case" "$name" Enter
  if [ "$case" = found ]; then
    wait_text utf8found "Overall wpm  [ 5 ] ?" && keys utf8found 50 Enter
    wait_text utf8found "Character wpm  [ 15 ] ?" && keys utf8found Enter
    wait_row utf8found 5 "EE"
    kill -TERM "$(cat "$WORK/utf8found.pid")"
    expect_end utf8found 143 ""
  else
    wait_text utf8missing "File not found in module landline at openTextFile"
    hit_key utf8missing
    expect_end utf8missing 1 \
      "landline: $name: File not found (looked for in $(cd "$WORK/data" && pwd -P))"
  fi
done

[ -d "$SRC/data" ] || fail "no data folder in $SRC"

verdict "data files in tmux"
