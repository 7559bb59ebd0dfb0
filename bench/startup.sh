#!/usr/bin/env bash
# Start-up time: from starting the program on an 80x25 pseudo-terminal to its first question
# on the screen, with sound through PulseAudio (a private server with a null sink) as a
# learner's machine would have it.
# Usage: startup.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${STARTUP_RUNS:-20}
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-startup.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/bench/bench_signals.sh"
cp "$SRC/data/A-ELE.DTA" "$WORK/"
pulse_start || { echo "startup: no PulseAudio server"; exit 1; }
python3 "$SRC/bench/startup_time.py" "$RUNS" "$WORK" "$BIN" --audio pulse
