# Sourceable helper: the built binary in tmux sessions of a private tmux server.
#
#   tmux_setup BIN SRC NAME   a scratch folder ($WORK) with a copy of data/, a private socket
#   start NAME COLS ROWS ARGS...
#                             runs the program in data/ in a session of its own; when it ends,
#                             the pane records its exit status and the terminal modes
#   keys NAME KEY...          tmux send-keys
#   row_of NAME ROW, screen_of NAME, wait_row NAME ROW TEXT, expect_row NAME ROW TEXT,
#   wait_text NAME TEXT, expect_restored NAME TEXT-OF-THE-TRAINER-SCREEN
#   tmux_verdict WHAT         prints PASS or FAIL and exits
#
# The environment (PULSE_SERVER and the like) is that of the caller when tmux_setup runs.

FAILURES=0

tmux_setup() {
  BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  SRC=$2
  SOCKET=landline-$3-$$
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-$3.XXXXXX")
  command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
  [ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }
  # A fresh copy of the data folder, so that nothing the program might write lands in the
  # source tree.
  mkdir -p "$WORK/data"
  cp -r "$SRC/data/." "$WORK/data/"
}

tmux_cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$WORK"
}

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

start() {
  local name=$1 columns=$2 rows=$3
  shift 3
  cat >"$WORK/$name.sh" <<SCRIPT
cd "$WORK/data"
ulimit -c 0
bash -c 'echo \$\$ > "$WORK/$name.pid"; exec "$BIN" $*'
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

# wait_row NAME ROW TEXT [SECONDS]: waits up to 10 s (or SECONDS) until the row (trailing
# blanks aside) is TEXT.
wait_row() {
  for _ in $(seq 1 $((${4:-10} * 20))); do
    [ "$(row_of "$1" "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}

# wait_text NAME TEXT: waits up to 10 s until TEXT shows anywhere on the screen.
wait_text() {
  for _ in $(seq 1 200); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: '$2' never showed"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}

expect_row() {
  [ "$(row_of "$1" "$2")" = "$3" ] || fail "$1: row $2 is '$(row_of "$1" "$2")', expected '$3'"
}

# expect_restored NAME TEXT: the program has ended and left the terminal as it found it, and
# TEXT (something of the trainer's screen) is gone with the alternate screen.
expect_restored() {
  local name=$1 text=$2 mode
  for _ in $(seq 1 100); do
    [ -s "$WORK/$name.stty" ] && break
    sleep 0.1
  done
  if [ ! -s "$WORK/$name.stty" ]; then
    fail "$name: the program did not end"
    screen_of "$name" | sed 's/^/  | /'
    return
  fi
  for mode in echo icanon isig icrnl opost ixon; do
    grep -Eq "(^|[[:space:]])$mode([[:space:]]|$)" "$WORK/$name.stty" ||
      fail "$name: terminal left without '$mode'"
  done
  sleep 0.2
  screen_of "$name" | grep -qF -- "$text" && fail "$name: the alternate screen was not left"
}

tmux_verdict() {
  if [ "$FAILURES" = 0 ]; then
    echo "PASS: $1"
    exit 0
  fi
  echo "FAIL: $1 ($FAILURES failures)"
  exit 1
}
