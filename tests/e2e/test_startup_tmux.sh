#!/usr/bin/env bash
# The built binary in a real terminal (tmux, 80x25): the start-up screen and its three
# questions, the terminal put back as found when the program ends (normally and on
# SIGTERM), the notice of a window that is too small, and the refusals without a terminal.
# Usage: test_startup_tmux.sh <landline-binary> <source-dir>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$2
SOCKET=landline-test-$$
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-startup.XXXXXX")
FAILURES=0

# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
[ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }

# ---- without a terminal, and the options

out=$("$BIN" </dev/null 2>"$WORK/err"); status=$?
[ "$status" = 2 ] || fail "stdin not a terminal: exit status $status, expected 2"
[ "$(cat "$WORK/err")" = "landline: standard input and output must be a terminal" ] ||
  fail "stdin not a terminal: stderr was '$(cat "$WORK/err")'"
[ -z "$out" ] || fail "stdin not a terminal: printed '$out' on stdout"

"$BIN" --help >"$WORK/help" 2>&1; status=$?
[ "$status" = 0 ] || fail "--help: exit status $status"
grep -q -- "--audio" "$WORK/help" || fail "--help does not mention --audio"

[ "$("$BIN" --version)" = "landline $(sed -n 's/^project(landline VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")" ] ||
  fail "--version printed '$("$BIN" --version)'"

for bad in "--bogus" "--audio loud" "--audio" "--port1"; do
  # shellcheck disable=SC2086
  "$BIN" $bad </dev/null >/dev/null 2>"$WORK/err"; status=$?
  [ "$status" = 2 ] || fail "'$bad': exit status $status, expected 2"
  grep -q "^usage: landline" "$WORK/err" || fail "'$bad': no usage on stderr"
done

# ---- in tmux

# A fresh copy of the data folder for each run, so that nothing the program might write
# lands in the source tree.
mkdir -p "$WORK/data"
if [ -d "$SRC/data" ]; then cp -r "$SRC/data/." "$WORK/data/"; fi

# start NAME COLUMNS ROWS: runs the program in a session of its own; when it ends, the pane
# records its exit status and the terminal modes and stays open.
start() {
  local name=$1 columns=$2 rows=$3
  cat >"$WORK/$name.sh" <<SCRIPT
cd "$WORK/data"
ulimit -c 0
bash -c 'echo \$\$ > "$WORK/$name.pid"; exec "$BIN" --audio null'
echo \$? > "$WORK/$name.status"
stty -a > "$WORK/$name.stty"
exec sleep 600
SCRIPT
  tmux -L "$SOCKET" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" \
    "bash $WORK/$name.sh"
}

screen_of() { tmux -L "$SOCKET" capture-pane -p -t "$1"; }
row_of() { screen_of "$1" | sed -n "$2p" | sed 's/[[:space:]]*$//'; }

# wait_row NAME ROW TEXT: waits up to 10 s until the row (trailing blanks aside) is TEXT.
wait_row() {
  for _ in $(seq 1 100); do
    [ "$(row_of "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}

expect_row() {
  [ "$(row_of "$1" "$2")" = "$3" ] || fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
}

wait_file() {
  for _ in $(seq 1 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# expect_restored NAME: the program has ended and left the terminal as it found it.
expect_restored() {
  local name=$1
  if ! wait_file "$WORK/$name.stty"; then
    fail "$name: the program did not end"
    screen_of "$name" | sed 's/^/  | /'
    return
  fi
  local mode
  for mode in echo icanon isig icrnl opost ixon; do
    grep -Eq "(^|[[:space:]])$mode([[:space:]]|$)" "$WORK/$name.stty" ||
      fail "$name: terminal left without '$mode'"
  done
  # The main screen is back: the trainer's text was in the alternate one.
  sleep 0.2
  screen_of "$name" | grep -q "Cw speed adjust" && fail "$name: the alternate screen was not left"
}

QUESTION1="Cw speed adjust [ 1 ] ?"
QUESTION2="CW tone / sounder clicks (T/C) [ T ] ?"
QUESTION3="Do you have a color monitor (y/N) [ Y ] ?"

# 1. The start-up questions answered with Enter, then the menu choice that ends the program.
start startup 80 25
if wait_row startup 10 "$QUESTION1"; then
  expect_row startup 5 "   Press 'ENTER' key to enter [ ] bracketed defaults"
  expect_row startup 6 "   Press 'Esc' key to go back to main menu"
  expect_row startup 8 "   ( 1.00 = MORSE speed standard )"
  expect_row startup 9 "   ( 0.84 = 16% faster )"
  tmux -L "$SOCKET" send-keys -t startup Enter
  if wait_row startup 12 "$QUESTION2"; then
    tmux -L "$SOCKET" send-keys -t startup Enter
    if wait_row startup 14 "$QUESTION3"; then
      expect_row startup 10 "$QUESTION1"
      expect_row startup 12 "$QUESTION2"
      tmux -L "$SOCKET" send-keys -t startup Enter
      # The main menu follows; its choice 7 ends the program.
      wait_row startup 9 "Enter menu number (1-7) [ 1 ] ?" &&
        tmux -L "$SOCKET" send-keys -t startup 7 Enter
      expect_restored startup
    fi
  fi
fi

# 2. SIGTERM at the first question ends the program cleanly with status 128 + 15.
start sigterm 80 25
if wait_row sigterm 10 "$QUESTION1"; then
  kill -TERM "$(cat "$WORK/sigterm.pid")"
  expect_restored sigterm
  [ "$(cat "$WORK/sigterm.status" 2>/dev/null)" = 143 ] ||
    fail "sigterm: exit status '$(cat "$WORK/sigterm.status" 2>/dev/null)', expected 143"
fi

# 3. A crash signal still puts the terminal back, then dies of the signal (128 + 11).
start crash 80 25
if wait_row crash 10 "$QUESTION1"; then
  kill -SEGV "$(cat "$WORK/crash.pid")"
  expect_restored crash
  [ "$(cat "$WORK/crash.status" 2>/dev/null)" = 139 ] ||
    fail "crash: exit status '$(cat "$WORK/crash.status" 2>/dev/null)', expected 139"
fi

# 4. Too small a window shows the notice until it is enlarged; the program goes on.
start small 60 20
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

if [ "$FAILURES" = 0 ]; then
  echo "PASS: start-up in tmux"
  exit 0
fi
echo "FAIL: start-up in tmux ($FAILURES failures)"
exit 1
