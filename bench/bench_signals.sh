# Sourced by every bench piece: SIGINT, SIGTERM and SIGHUP end the piece through its EXIT
# trap, which stops the servers, sessions and folders it started. A long wait is
# `bench_sleep SECONDS` or `bench_wait PID` (of a command started in the background), which a
# signal cuts short: bash runs a trap only once the command in the foreground has ended.
BENCH_WAITING=""
bench_wait() {
  BENCH_WAITING=$1
  wait "$1"
  local status=$?
  BENCH_WAITING=""
  return "$status"
}
bench_sleep() {
  sleep "$1" &
  bench_wait $!
}
bench_signalled() {
  [ -n "$BENCH_WAITING" ] && kill "$BENCH_WAITING" 2>/dev/null
  exit "$1"
}
trap 'bench_signalled 129' HUP
trap 'bench_signalled 130' INT
trap 'bench_signalled 143' TERM
