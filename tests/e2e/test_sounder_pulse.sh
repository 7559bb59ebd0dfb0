#!/usr/bin/env bash
# The sounder against the sound heard: the built binary in tmux with --sounder sim:FILE, its
# sound recorded from a private PulseAudio (or PipeWire) null sink. A file practice of PARIS
# at 20 wpm and manual keying with the simulated key (--port1 sim:FIFO): every sounder edge
# must lie within 2 ms of the edge of the recorded sound. The median and worst offsets are
# reported. The real serial ports are never opened.
# Usage: test_sounder_pulse.sh <landline-binary> <source-dir>
# ctest processors: 5
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" sounderpulse
RECORDER=$(dirname "$BIN")/recorder
[ -x "$RECORDER" ] || { echo "FAIL: $RECORDER is not built"; exit 1; }
CHECK="$SRC/tests/tools/sounder_check.py"
KEYER="$SRC/tests/tools/keying_check.py"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
mkfifo "$WORK/key"
printf 'PARIS\r\n' >"$WORK/data/P.TXT"

pulse_start || { echo "FAIL: the private sound server did not start"; exit 1; }
# Practice and keying each in a recording of its own: a change of PipeWire's period, which
# keying brings, moves its recorder.
record_start "$WORK/practice.raw" || { echo "FAIL: the recorder did not start"; exit 1; }
start run 80 25 --audio "$AUDIO" --sounder "sim:$WORK/sounder" --port1 "sim:$WORK/key"
wait_row run 10 "Cw speed adjust [ 1 ] ?" || verdict "the sounder against the recording"
keys run Enter
wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" && keys run 4 Enter
wait_row run 11 "Enter file name  [ MORSE.TXT ] ?" && keys run P.TXT Enter
wait_row run 15 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
wait_row run 17 "Character wpm  [ 15 ] ?" && keys run 20 Enter
wait_row run 5 "PARIS" 30
if wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" 20; then
  sleep 0.5
  record_stop
  record_start "$WORK/keying.raw" || fail "the recorder did not start again"
  keys run 6 Enter
  wait_text run "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" && keys run Enter
  wait_text run "USE TONE OR CLICK (T/C) [ T ] ?" && keys run Enter
  if wait_text run "KEEP YOUR WRIST LOOSE"; then
    sleep 0.3
    timeout 30 python3 "$KEYER" key "$WORK/key" "$WORK/edges" 0.2 0.3 0.05 0.3 0.5 0.3 ||
      fail "the simulated key took no keying"
    keys run Escape
  fi
  wait_text run "Enter menu number (1-7)" && keys run 7 Enter
fi
expect_ended run 0 "Enter menu number"
sleep 0.5
record_stop
# What PulseAudio's null sink may render ahead: at most the latency landline asked of it in
# the run (the practice's 200 ms; the sink keeps what it took for it into the keying).
# PipeWire's PulseAudio server tells its read index a little after the graph cycle that
# moved it: up to 2 ms.
ahead=(0 0)
[ "$AUDIO" = pulse ] && [ "${SOUND_SERVER:-pulseaudio}" = pulseaudio ] && ahead=(200 200)
[ "$AUDIO" = pulse ] && [ "${SOUND_SERVER:-pulseaudio}" = pipewire ] && ahead=(2 2)
python3 "$CHECK" recorded "$WORK/sounder" "$WORK/practice.raw" "$PULSE_RATE" "${ahead[0]}" ||
  fail "the sounder does not move with the recorded sound of the practice"
python3 "$CHECK" recorded "$WORK/sounder" "$WORK/keying.raw" "$PULSE_RATE" "${ahead[1]}" ||
  fail "the sounder does not move with the recorded sound of the keying"
verdict "every sounder edge lies within 2 ms of the recorded sound's edge"
