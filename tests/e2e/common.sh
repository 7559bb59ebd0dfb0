# Sourced by tmux_env.sh and pulse_env.sh, and by every end-to-end script: what each needs.
#
#   need_tools TOOL...   fails the test at once when one of them is not installed (run_e2e.sh
#                        skips it before that, outside CI, for the tools it knows)
#   fail TEXT            counts a failure ($FAILURES) and says it
#   verdict WHAT         prints PASS: WHAT, or FAIL: WHAT with the count, and exits 0 or 1
#   work_folder NAME     a scratch folder of the test's own in $WORK, removed at its exit
#   wait_log FILE PATTERN [SECONDS]
#                        until a line of FILE matches the extended regex PATTERN (default 5 s);
#                        a failure, with the file's last lines, if none does
#   need_pykob SRC       PyKOB's package in $PYKOB ($LANDLINE_PYKOB, else ../shared/peers/pykob
#                        beside the checkout SRC); the test is skipped, saying so, without it
#   PIDS+=($!)           a helper started in the background, ended by end_helpers (which
#                        tmux_cleanup calls)
#
# SIGINT, SIGTERM and SIGHUP end a script through its EXIT trap, which stops the servers and
# sessions it started and removes its folders (bash leaves the trap out on a SIGINT).

trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
}

FAILURES=0
fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

verdict() {
  if [ "$FAILURES" = 0 ]; then
    echo "PASS: $1"
    exit 0
  fi
  echo "FAIL: $1 ($FAILURES failures)"
  exit 1
}

work_folder() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-$1.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
}

PIDS=()
end_helpers() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  return 0
}

wait_log() {
  for _ in $(seq 1 $((${3:-5} * 20))); do
    grep -Eq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line '$2' in $(basename "$1")"
  sed 's/^/  | /' "$1" 2>/dev/null | tail -20
  return 1
}

need_pykob() {
  PYKOB=${LANDLINE_PYKOB:-$(cd "$1/.." && pwd)/shared/peers/pykob}
  if [ ! -f "$PYKOB/pykob/internet.py" ]; then
    echo "SKIP: PyKOB not found at $PYKOB"
    exit 77
  fi
}
