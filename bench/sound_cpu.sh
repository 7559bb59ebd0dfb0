#!/usr/bin/env bash
# CPU the program spends on sound: while a minute of code plays through PulseAudio (a private
# server with a null sink, nothing recording it), and while it waits with nothing to play (the stream corked).
# Usage: sound_cpu.sh <landline-binary>   (soundcheck is built beside it)
set -u
BIN_DIR=$(cd "$(dirname "$1")" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
PLAY_SECONDS=${PLAY_SECONDS:-60}
IDLE_SECONDS=${IDLE_SECONDS:-10}
[ -x "$BIN_DIR/soundcheck" ] || { echo "sound_cpu: $BIN_DIR/soundcheck not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
trap pulse_stop EXIT
source "$SRC/bench/bench_signals.sh"
pulse_start || { echo "sound_cpu: no PulseAudio server"; exit 1; }
echo "sound_cpu: ${PLAY_SECONDS} s of code at 20 wpm, then ${IDLE_SECONDS} s with nothing to play"
"$BIN_DIR/soundcheck" cpu --audio pulse --retries 5 --play "$PLAY_SECONDS" --idle "$IDLE_SECONDS"
