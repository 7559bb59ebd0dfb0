#!/usr/bin/env bash
# The built binary in a real terminal (tmux) as a user meets its console: Esc and a key typed
# at once at a prompt, a paste into a prompt, the size notice (keys behind it dropped, Ctrl-C
# quits from it), the signals that end the program (terminal put back), and what --audio
# says when its device cannot be opened.
# Usage: test_console_tmux.sh <landline-binary> <source-dir>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$2
SOCKET=landline-console-$$
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-console.XXXXXX")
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

mkdir -p "$WORK/data"
if [ -d "$SRC/data" ]; then cp -r "$SRC/data/." "$WORK/data/"; fi

# start NAME COLUMNS ROWS [OPTIONS...]: runs the program in a session of its own (options
# default to --audio null), with the settings in START_ENV; when it ends, the pane records its exit status, its stderr and
# the terminal modes, and stays open.
start() {
  local name=$1 columns=$2 rows=$3
  shift 3
  local options=${*:---audio null}
  cat >"$WORK/$name.sh" <<SCRIPT
cd "$WORK/data"
ulimit -c 0
bash -c 'echo \$\$ > "$WORK/$name.pid"; exec env $START_ENV "$BIN" $options' 2>"$WORK/$name.err"
echo \$? > "$WORK/$name.status"
stty -a > "$WORK/$name.stty"
exec sleep 600
SCRIPT
  tmux -L "$SOCKET" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" \
    "bash $WORK/$name.sh"
}

screen_of() { tmux -L "$SOCKET" capture-pane -p -t "$1"; }
row_of() { screen_of "$1" | sed -n "$2p" | sed 's/[[:space:]]*$//'; }
keys() { tmux -L "$SOCKET" send-keys -t "$@"; }

wait_row() {
  for _ in $(seq 1 100); do
    [ "$(row_of "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}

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

# expect_ended NAME STATUS: the program ended with STATUS and left the terminal as it found it.
expect_ended() {
  local name=$1 status=$2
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
  [ "$(tmux -L "$SOCKET" display-message -p -t "$name" '#{alternate_on}')" = 0 ] ||
    fail "$name: the alternate screen was not left"
}

QUESTION1="Cw speed adjust [ 1 ] ?"
START_ENV=""

# 1. Esc and a key typed at once are two keys: Esc clears the line, the key stays on it.
start esc 80 25
if wait_row esc 10 "$QUESTION1"; then
  keys esc "xy" Escape "n"
  sleep 0.3
  [ "$(row_of esc 10)" = "$QUESTION1 n" ] ||
    fail "esc: after 'xy', Esc, 'n' the line is '$(row_of esc 10)', expected '$QUESTION1 n'"
fi

# 2. A paste into a prompt is kept whole.
PASTE="this is a longer line pasted in one go.."
start paste 80 25
if wait_row paste 10 "$QUESTION1"; then
  tmux -L "$SOCKET" set-buffer -b clip "$PASTE"
  tmux -L "$SOCKET" paste-buffer -b clip -t paste
  sleep 0.3
  [ "$(row_of paste 10)" = "$QUESTION1 $PASTE" ] ||
    fail "paste: the line is '$(row_of paste 10)', expected the whole paste"
fi

# 3. Behind the size notice keys do not answer the question, and Ctrl-C quits at once.
start small 60 20
if wait_text small "Ctrl-C"; then
  keys small "0.5" Enter
  sleep 0.3
  tmux -L "$SOCKET" resize-window -t small -x 80 -y 25
  if wait_row small 10 "$QUESTION1" && [ "$(row_of small 11)" != "" ]; then
    fail "small: keys typed behind the notice reached the question"
  fi
fi
start quit 60 20
if wait_text quit "Ctrl-C"; then
  keys quit C-c
  expect_ended quit 130
fi

# 4. Every signal that would end the process ends the program with the terminal put back.
SIGNALS="USR1 USR2 ALRM PIPE XCPU PROF RTMIN"
for sig in $SIGNALS; do start "sig$sig" 80 25; done
for sig in $SIGNALS; do
  wait_row "sig$sig" 10 "$QUESTION1" || continue
  kill -"$sig" "$(cat "$WORK/sig$sig.pid")"
done
for sig in $SIGNALS; do
  expect_ended "sig$sig" $((128 + $(kill -l "$sig")))
done

# 5. A chosen sound device that cannot be opened says what would work.
START_ENV="PULSE_SERVER=unix:$WORK/no-server"
start audiopulse 80 25 --audio pulse
start audioalsa 80 25 --audio alsa:nosuchdevice
START_ENV=""
for name in audiopulse audioalsa; do
  expect_ended "$name" 1
  if ! grep -q -- "--audio null" "$WORK/$name.err" || ! grep -q -- "--audio auto" "$WORK/$name.err"; then
    fail "$name: the message does not say what would work: '$(cat "$WORK/$name.err")'"
  fi
done
"$BIN" --audio loud </dev/null 2>"$WORK/bad.err"
grep -q "alsa:DEVICE" "$WORK/bad.err" || fail "bad --audio value: no alsa:DEVICE in '$(head -1 "$WORK/bad.err")'"

if [ "$FAILURES" = 0 ]; then
  echo "PASS: console in tmux"
  exit 0
fi
echo "FAIL: console in tmux ($FAILURES failures)"
exit 1
