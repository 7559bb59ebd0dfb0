#!/usr/bin/env bash
# A long random practice at 20 wpm on the real sound path (the trainer's own menu and loop,
# the PulseAudio sink, a private server's null sink, recorded) while every core is kept busy:
# the largest error of a tone boundary against the ideal timeline, in samples, and the
# stream's underruns. The busy loops run at the lowest priority (BENCH_LOAD_NICE, default
# 19), so that a shared machine's other work goes first; 0 loads the cores in earnest.
# BENCH_LOAD_CORES sets how many loops (default one a core, 0 for none).
# Usage: sound_timeline.sh <landline-binary>   (practice_timeline is built beside it)
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
TOOL="$BIN_DIR/practice_timeline"
SECONDS_OF_PRACTICE=${TIMELINE_SECONDS:-600}
LOAD_NICE=${BENCH_LOAD_NICE:-19}
[ -x "$TOOL" ] || { echo "sound_timeline: $TOOL not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-timeline.XXXXXX")
LOAD_PIDS=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  local pid
  for pid in "${LOAD_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/bench/bench_signals.sh"
cp "$SRC/data/A-ELE.DTA" "$WORK/"
pulse_start || { echo "sound_timeline: no PulseAudio server"; exit 1; }
record_start "$WORK/recording.raw" || { echo "sound_timeline: the recorder did not start"; exit 1; }

cores=${BENCH_LOAD_CORES:-$(nproc)}
for _ in $(seq 1 "$cores"); do
  nice -n "$LOAD_NICE" bash -c 'while :; do :; done' &
  LOAD_PIDS+=($!)
done
echo "sound_timeline: ${SECONDS_OF_PRACTICE} s of random practice at 20 wpm, $cores busy loops at nice $LOAD_NICE"
(cd "$WORK" && "$TOOL" play "$SECONDS_OF_PRACTICE" "$WORK/timeline.txt") || exit 1
for pid in "${LOAD_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
LOAD_PIDS=()
sleep 0.5
record_stop
python3 "$SRC/tests/tools/recording.py" boundaries --rate "$PULSE_RATE" "$WORK/timeline.txt" \
  "$WORK/recording.raw"
echo "figure load_cores $cores busy loops at nice $LOAD_NICE"
