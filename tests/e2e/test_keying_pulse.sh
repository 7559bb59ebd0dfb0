#!/usr/bin/env bash
# Manual key sending end to end: the built binary in tmux, reached through menu choice 6, a
# simulated key (--port1 sim:FIFO) worked by a script, and the sound recorded from a private
# PulseAudio server's null sink. Each key-down and key-up must be heard, as a tone lasting
# the hold or as the click-down and click-up spaced by it; the time from each edge to its
# sound reaching the server is measured and reported. The real serial ports are never opened.
# Usage: test_keying_pulse.sh <landline-binary> <source-dir>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$2
PROBE=$(dirname "$BIN")/libpa_write_probe.so
CHECK="$SRC/tests/tools/keying_check.py"
SOCKET=landline-keying-$$
# Latency budget per edge, median over the edges; a loaded machine gets some room.
MEDIAN_LIMIT_MS=${MEDIAN_LIMIT_MS:-5}
[ -x "$BIN" ] || { echo "FAIL: $BIN is not built"; exit 1; }
[ -f "$PROBE" ] || { echo "FAIL: $PROBE is not built"; exit 1; }
for tool in tmux pulseaudio parecord pactl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-keying.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
mkfifo "$WORK/key"

screen() { tmux -L "$SOCKET" capture-pane -p -t keying 2>/dev/null; }
send() { tmux -L "$SOCKET" send-keys -t keying "$@"; }
# wait_for TEXT: until the screen shows TEXT (up to 10 s).
wait_for() {
  local i
  for i in $(seq 1 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "the screen never showed '$1':"
  screen | sed 's/^/  | /'
  return 1
}

# answer TEXT: types TEXT and Enter once the cursor is at a question's "? ".
answer() {
  [ -n "$1" ] && send -l "$1"
  send Enter
  sleep 0.2
}

keying_mode() {  # keying_mode ANSWER: menu choice 6, the default send text, tone or clicks
  wait_for "Enter menu number (1-7)" || return 1
  answer 6
  wait_for "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" || return 1
  answer ""
  wait_for "USE TONE OR CLICK (T/C)" || return 1
  answer "$1"
  wait_for "KEEP YOUR WRIST LOOSE" || return 1
  sleep 0.3
}

attempt_once() {
  rm -f "$WORK"/*.edges "$WORK/probe.log"
  tmux -L "$SOCKET" kill-server 2>/dev/null
  record_start "$WORK/recording.raw" || { echo "recorder did not start"; return 1; }
  tmux -L "$SOCKET" new-session -d -s keying -x 80 -y 25 \
    "cd '$WORK' && PULSE_SERVER='$PULSE_SERVER' HOME='$HOME' XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' \
     LD_PRELOAD='$PROBE' LANDLINE_PROBE_LOG='$WORK/probe.log' \
     '$BIN' --audio pulse --port1 'sim:$WORK/key'; echo \$? >'$WORK/status'; sleep 30"
  wait_for "Cw speed adjust" || return 1
  answer ""
  answer ""
  answer ""
  keying_mode T || return 1
  python3 "$CHECK" key "$WORK/key" "$WORK/tone.edges" 0.15 0.35 0.40 0.35 0.08 0.35 || return 1
  send Escape
  keying_mode C || return 1
  python3 "$CHECK" key "$WORK/key" "$WORK/clicks.edges" 0.25 0.35 0.12 0.35 0.50 0.35 || return 1
  send Escape
  wait_for "Enter menu number (1-7)" || return 1
  answer 7
  local i
  for i in $(seq 1 50); do [ -f "$WORK/status" ] && break; sleep 0.1; done
  [ "$(cat "$WORK/status" 2>/dev/null)" = 0 ] || { echo "the program did not end with 0"; return 1; }
  sleep 0.3
  record_stop
  # A-ELE.DTA: click-down 2500 Hz for 0.12 ticks, click-up 800 Hz for 0.08; the tone is the
  # start-up 750 Hz.
  local report
  report=$(python3 "$CHECK" check --rate "$PULSE_RATE" --probe "$WORK/probe.log" \
    "$WORK/recording.raw" "tone:750:$WORK/tone.edges" "clicks:2500:0.12:800:0.08:$WORK/clicks.edges")
  local verdict=$?
  echo "$report"
  [ "$verdict" = 0 ] || return 1
  local median
  for median in $(echo "$report" | sed -n 's/.*median \([0-9.]*\) ms.*/\1/p'); do
    python3 -c "import sys; sys.exit(0 if $median <= $MEDIAN_LIMIT_MS else 1)" ||
      { echo "latency median $median ms is above $MEDIAN_LIMIT_MS ms"; return 1; }
  done
}

pulse_check attempt_once "every key movement is heard, in tone and in clicks, with its hold" \
  "the key is not heard as it was worked"
