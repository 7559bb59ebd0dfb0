#!/usr/bin/env bash
# The first sound of a practice: a file practice at 50 wpm (tone) and at 10/20 wpm (clicks),
# each the program's first sound, recorded from a private PulseAudio null sink and set
# against the speaker's timeline aligned on the first sound's start only (see
# tests/e2e/test_first_sound_pulse.sh, which this runs). The figure is the worst boundary of
# the 50 wpm practice.
# Usage: first_sound.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
source "$SRC/bench/bench_signals.sh"
out=$(bash "$SRC/tests/e2e/test_first_sound_pulse.sh" "$BIN" "$SRC" 2>&1)
status=$?
echo "$out" | sed 's/^/first_sound: /'
echo "$out" | awk '/^tone:/ {t = 1; next} t && /worst boundary/ {
  for (i = 1; i <= NF; i++) if ($i == "boundary") { print "figure first_sound_error_ms " $(i + 1) " every boundary of " $1 " tones against the timeline from the first sound; the clicks at 10/20 wpm alike"; exit } }'
exit $status
