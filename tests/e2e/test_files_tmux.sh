#!/usr/bin/env bash
# The built binary in tmux with data files that fail or wait: the report written again on
# stderr once the terminal is back, a profile that is a pipe whose writer is silent (Ctrl-C
# and SIGTERM still end the program), a profile that never ends, and an installed program
# that finds its shipped files from any folder.
# Usage: test_files_tmux.sh <landline-binary> <source-dir>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$2
SOCKET=landline-files-$$
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-files.XXXXXX")
FAILURES=0
WRITER=

# shellcheck disable=SC2317  # run by the trap
cleanup() {
  # A program stuck in a read would outlive its pane: end each one started here.
  local pidfile
  for pidfile in "$WORK"/*.pid; do
    [ -f "$pidfile" ] && [ ! -f "${pidfile%.pid}.status" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null
  done
  tmux -L "$SOCKET" kill-server 2>/dev/null
  [ -n "$WRITER" ] && kill "$WRITER" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
[ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }

# start NAME FOLDER [PROGRAM]: runs the program in FOLDER in an 80x25 session of its own; when
# it ends, the pane records its exit status, its stderr and the terminal modes.
start() {
  local name=$1 folder=$2 program=${3:-$BIN}
  cat >"$WORK/$name.sh" <<SCRIPT
cd "$folder"
ulimit -c 0
bash -c 'echo \$\$ > "$WORK/$name.pid"; exec "$program" --audio null 2>"$WORK/$name.err"'
echo \$? > "$WORK/$name.status"
stty -a > "$WORK/$name.stty"
exec sleep 600
SCRIPT
  tmux -L "$SOCKET" -f /dev/null new-session -d -s "$name" -x 80 -y 25 "bash $WORK/$name.sh"
}

screen_of() { tmux -L "$SOCKET" capture-pane -p -t "$1"; }
keys() { tmux -L "$SOCKET" send-keys -t "$@"; }

# wait_text NAME TEXT: waits up to 10 s until TEXT is on the screen.
wait_text() {
  for _ in $(seq 1 100); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "$1: '$2' never showed"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}

wait_file() {
  for _ in $(seq 1 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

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
  local name=$1 status=$2 err=$3
  if ! wait_file "$WORK/$name.stty"; then
    fail "$name: the program did not end"
    screen_of "$name" | sed 's/^/  | /'
    return
  fi
  [ "$(cat "$WORK/$name.status")" = "$status" ] ||
    fail "$name: exit status $(cat "$WORK/$name.status"), expected $status"
  local mode
  for mode in echo icanon isig icrnl opost ixon; do
    grep -Eq "(^|[[:space:]])$mode([[:space:]]|$)" "$WORK/$name.stty" ||
      fail "$name: terminal left without '$mode'"
  done
  sleep 0.2
  screen_of "$name" | grep -q "Cw speed adjust" && fail "$name: the alternate screen was not left"
  [ "$(cat "$WORK/$name.err")" = "$err" ] ||
    fail "$name: stderr was '$(cat "$WORK/$name.err")', expected '$err'"
}

NOT_FOUND="File not found (run landline in the folder that holds its data files; see landline(1))"

# 1. No A-ELE.DTA: the report, and the same in one line on stderr once the terminal is back.
mkdir -p "$WORK/empty"
start missing "$WORK/empty"
if answer missing; then
  wait_text missing "File not found in module landline at openTextFile"
  hit_key missing
  expect_end missing 1 "landline: A-ELE.DTA: $NOT_FOUND"
fi

# 2-4. A-ELE.DTA is a pipe whose writer never writes: the read waits, and Ctrl-C or SIGINT
# (the break, with its report) and SIGTERM (at once) still end the program.
mkdir -p "$WORK/pipe"
mkfifo "$WORK/pipe/A-ELE.DTA"
sleep 600 >"$WORK/pipe/A-ELE.DTA" &
WRITER=$!
start pipebreak "$WORK/pipe"
if answer pipebreak; then
  sleep 0.5
  screen_of pipebreak | grep -q "in module landline" && fail "pipebreak: the read did not wait"
  keys pipebreak C-c
  wait_text pipebreak "*Break*"
  hit_key pipebreak
  expect_end pipebreak 130 "landline: *Break* (ended with Ctrl-C or Ctrl-Break)"
fi
start pipeint "$WORK/pipe"
if answer pipeint; then
  sleep 0.5
  kill -INT "$(cat "$WORK/pipeint.pid")"
  wait_text pipeint "*Break*"
  hit_key pipeint
  expect_end pipeint 130 "landline: *Break* (ended with Ctrl-C or Ctrl-Break)"
fi
start pipeterm "$WORK/pipe"
if answer pipeterm; then
  sleep 0.5
  kill -TERM "$(cat "$WORK/pipeterm.pid")"
  expect_end pipeterm 143 ""
fi

# 5. A-ELE.DTA that never ends (/dev/zero): a bounded field, reported, nothing grows on.
mkdir -p "$WORK/zero"
ln -s /dev/zero "$WORK/zero/A-ELE.DTA"
start zero "$WORK/zero"
if answer zero; then
  wait_text zero "Line buffer overflow in module landline at readFileNumber"
  hit_key zero
  expect_end zero 1 "landline: A-ELE.DTA: Line buffer overflow (a line or number is longer than 32767 bytes; is it a text file?)"
fi

# 6. Installed in a scratch prefix and started from an empty folder: the shipped A-ELE.DTA
# is found; with it removed, "File not found" again.
if cmake --install "$(dirname "$BIN")" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
  [ -f "$WORK/prefix/share/landline/A-ELE.DTA" ] || fail "install: no share/landline/A-ELE.DTA"
  start installed "$WORK/empty" "$WORK/prefix/bin/landline"
  if answer installed; then
    sleep 1
    screen_of installed | grep -q "in module landline" && {
      fail "installed: the shipped A-ELE.DTA was not found"
      screen_of installed | sed 's/^/  | /'
    }
    kill -TERM "$(cat "$WORK/installed.pid")"
    expect_end installed 143 ""
  fi
  rm "$WORK/prefix/share/landline/A-ELE.DTA"
  start uninstalled "$WORK/empty" "$WORK/prefix/bin/landline"
  if answer uninstalled; then
    wait_text uninstalled "File not found in module landline at openTextFile"
    hit_key uninstalled
    expect_end uninstalled 1 "landline: A-ELE.DTA: $NOT_FOUND"
  fi
else
  fail "cmake --install into a scratch prefix failed"
  sed 's/^/  | /' "$WORK/install.log"
fi

[ -d "$SRC/data" ] || fail "no data folder in $SRC"

if [ "$FAILURES" = 0 ]; then
  echo "PASS: data files in tmux"
  exit 0
fi
echo "FAIL: data files in tmux ($FAILURES failures)"
exit 1
