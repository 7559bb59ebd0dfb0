# Sourceable helper: the built binary in tmux sessions of a private tmux server.
#
#   tmux_setup BIN SRC NAME   a scratch folder ($WORK) with a copy of data/, a private socket
#   start NAME COLS ROWS ARGS...
#                             runs $BIN ARGS in a session of its own, in $START_DIR (default
#                             $WORK/data), with the settings VAR=VALUE... in $START_ENV and
#                             stderr into $WORK/NAME.err; when it ends, the pane records its
#                             exit status ($WORK/NAME.status) and the terminal modes. BIN,
#                             START_DIR and START_ENV can be given for one call, as in
#                             `START_DIR=/x start ...`
#   keys NAME KEY...          tmux send-keys
#   row_of NAME ROW, screen_of NAME, show NAME (the screen and stderr, for a failure)
#   wait_row NAME ROW TEXT [SECONDS], expect_row NAME ROW TEXT, wait_text NAME TEXT
#   expect_restored NAME [TEXT]
#                             the program has ended and left the terminal as it found it: the
#                             modes back, and TEXT (of the trainer's screen) gone with the
#                             alternate screen, or without TEXT, tmux's alternate-screen flag off
#   expect_ended NAME STATUS [TEXT]
#                             the same, and the exit status is STATUS
#   first_questions NAME      Enter at the three start-up questions
#   play_file NAME FILE       menu choice 4 with FILE, at the speeds offered
#   to_keying NAME [first] [MODE]
#                             menu choice 6 with the default send text and the tone (or MODE,
#                             C for the clicks), up to manual keying; with first, Enter at the
#                             start-up questions before
#   fail TEXT, verdict WHAT   (common.sh) count a failure; print PASS or FAIL and exit
#   tmux_cleanup              for the EXIT trap: ends what is left (the helpers in $PIDS
#                             among it), removes $WORK
#
# The environment (PULSE_SERVER and the like) is that of the caller when the first session
# starts.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tmux_setup() {
  BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  SRC=$2
  SOCKET=landline-$3-$$
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-$3.XXXXXX")
  need_tools tmux
  [ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }
  # A fresh copy of the data folder, so that nothing the program might write lands in the
  # source tree.
  mkdir -p "$WORK/data"
  cp -r "$SRC/data/." "$WORK/data/"
}

tmux_cleanup() {
  # A program stuck in a read would outlive its pane: end each one that has not ended.
  local pidfile
  end_helpers
  for pidfile in "$WORK"/*.pid; do
    [ -f "$pidfile" ] && [ ! -f "${pidfile%.pid}.status" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null
  done
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK"
}

start() {
  local name=$1 columns=$2 rows=$3
  shift 3
  cat >"$WORK/$name.sh" <<SCRIPT
cd "${START_DIR:-$WORK/data}"
ulimit -c 0
bash -c 'echo \$\$ > "$WORK/$name.pid"; exec ${START_ENV:+env $START_ENV} "$BIN" $*' 2>"$WORK/$name.err"
echo \$? > "$WORK/$name.status"
stty -a > "$WORK/$name.stty"
exec sleep 600
SCRIPT
  tmux -L "$SOCKET" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" \
    "bash $WORK/$name.sh"
}

keys() {
  local name=$1
  shift
  tmux -L "$SOCKET" send-keys -t "$name" "$@"
}

screen_of() { tmux -L "$SOCKET" capture-pane -p -t "$1"; }
row_of() { screen_of "$1" | sed -n "$2p" | sed 's/[[:space:]]*$//'; }

show() {
  screen_of "$1" | sed 's/^/  | /'
  [ -s "$WORK/$1.err" ] && sed 's/^/  stderr: /' "$WORK/$1.err"
  return 0
}

# wait_row NAME ROW TEXT [SECONDS]: waits up to 10 s (or SECONDS) until the row (trailing
# blanks aside) is TEXT.
wait_row() {
  for _ in $(seq 1 $((${4:-10} * 20))); do
    [ "$(row_of "$1" "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
  show "$1"
  return 1
}

# wait_text NAME TEXT: waits up to 10 s until TEXT shows anywhere on the screen.
wait_text() {
  for _ in $(seq 1 200); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: '$2' never showed"
  show "$1"
  return 1
}

expect_row() {
  [ "$(row_of "$1" "$2")" = "$3" ] || fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
}

expect_restored() {
  local name=$1 text=${2:-} mode
  for _ in $(seq 1 100); do
    [ -s "$WORK/$name.stty" ] && break
    sleep 0.1
  done
  if [ ! -s "$WORK/$name.stty" ]; then
    fail "$name: the program did not end"
    show "$name"
    return 1
  fi
  for mode in echo icanon isig icrnl opost ixon; do
    grep -Eq "(^|[[:space:]])$mode([[:space:]]|$)" "$WORK/$name.stty" ||
      fail "$name: terminal left without '$mode'"
  done
  if [ -z "$text" ]; then
    [ "$(tmux -L "$SOCKET" display-message -p -t "$name" '#{alternate_on}')" = 0 ] ||
      fail "$name: the alternate screen was not left"
    return 0
  fi
  sleep 0.2
  ! screen_of "$name" | grep -qF -- "$text" || fail "$name: the alternate screen was not left"
}

expect_ended() {
  local name=$1 status=$2
  expect_restored "$name" "${3:-}" || return 1
  [ "$(cat "$WORK/$name.status")" = "$status" ] ||
    fail "$name: exit status '$(cat "$WORK/$name.status")', expected $status"
}

first_questions() {
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" || return 1
  keys "$1" Enter
  wait_text "$1" "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_text "$1" "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
}

play_file() {
  wait_text "$1" "Enter menu number (1-7)" || return 1
  keys "$1" 4 Enter
  wait_text "$1" "Enter file name" || return 1
  keys "$1" "$2" Enter
  wait_text "$1" "Overall wpm" && keys "$1" Enter
  wait_text "$1" "Character wpm" && keys "$1" Enter
}

to_keying() {
  local name=$1
  if [ "${2:-}" = first ]; then
    first_questions "$name" || return 1
  fi
  wait_text "$name" "Enter menu number (1-7)" || return 1
  keys "$name" 6 Enter
  wait_text "$name" "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" || return 1
  keys "$name" Enter
  wait_text "$name" "USE TONE OR CLICK (T/C) [ T ] ?" || return 1
  if [ -n "${3:-}" ]; then keys "$name" "$3" Enter; else keys "$name" Enter; fi
  wait_text "$name" "KEEP YOUR WRIST LOOSE" || return 1
}
