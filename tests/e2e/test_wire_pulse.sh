#!/usr/bin/env bash
# A peer's sending on a wire is heard: the built binary in tmux as office LL on wire 7 of the
# test relay (tests/tools/wire_relay.py, 127.0.0.1), its sound recorded from a private
# PulseAudio server's null sink; a peer keys "PARIS L0" at 15 wpm by the timing model. The
# recording, read by its tones' lengths, holds "PARIS L0", and the copy area shows it under
# the peer's ID.
# Usage: test_wire_pulse.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" wirepulse
RECORDER=$(dirname "$BIN")/recorder
TOOL="$SRC/tests/tools/wire_relay.py"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
mkfifo "$WORK/key"

attempt_once() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -f "$WORK/port" "$WORK"/*.log "$WORK"/w.*
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" 60 &
  PIDS+=($!)
  for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
  local port
  port=$(cat "$WORK/port")
  start w 80 25 --audio "$AUDIO" --wire 7 --office LL --wire-server "127.0.0.1:$port" \
    --port1 "sim:$WORK/key"
  to_keying w first || return 1
  python3 "$TOOL" peer "$port" 7 W1AW "$WORK/w1aw.log" --send 0.5 15 "PARIS L0" 14 &
  PIDS+=($!)
  sleep 8
  wait_text w "<W1AW> PARIS L0" || return 1
  sleep 1
  keys w Escape
  wait_text w "Enter menu number (1-7)" || return 1
  keys w 7 Enter
  for _ in $(seq 1 50); do [ -f "$WORK/w.status" ] && break; sleep 0.1; done
  [ "$(cat "$WORK/w.status" 2>/dev/null)" = 0 ] || { echo "the program did not end with 0"; return 1; }
  record_stop
  python3 "$SRC/tests/tools/recording.py" read "$WORK/recording.raw" --rate "$PULSE_RATE" \
    --expect "PARIS L0"
}

pulse_check attempt_once "a peer's PARIS L0 is heard as sent and read under its ID" \
  "the peer's sending was not heard as sent"
