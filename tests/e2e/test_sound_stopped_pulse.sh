#!/usr/bin/env bash
# The sound server stopped (SIGSTOP) while the trainer is at the menu, a practice and then
# manual keying started against it, and the server continued after a while. The trainer keeps
# at most one stream of its own on the server at any moment (as the server lists them), F9
# pauses a practice within 100 ms while the server is stopped, and the sound is heard again
# once the server is back, within 1 s of a stall of 4 or 5 s in the middle of the practice,
# with the text going on all the while. SOUND_SERVER=pipewire stops the whole private PipeWire;
# TEST_AUDIO=alsa:pulse goes through ALSA's plugin for the server.
# Usage: test_sound_stopped_pulse.sh <landline-binary> <source-dir>
# ctest processors: 5
set -u
source "$2/tests/e2e/pulse_env.sh"
need_tools pulseaudio pactl python3
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" stopped
STOPPED=""
WATCH_PID=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  [ -n "$STOPPED" ] && server_signal CONT
  [ -n "$WATCH_PID" ] && kill "$WATCH_PID" 2>/dev/null
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
pulse_start || { echo "FAIL: the private sound server did not start"; exit 1; }
mkfifo "$WORK/key"

server_signal() {
  if [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    kill -"$1" -- -"$PULSE_PID"
  else
    kill -"$1" "$PULSE_PID"
  fi
}

# Counts the trainer's streams on the server, every 50 ms, into $WORK/streams.
watch_streams() {
  while :; do
    timeout 2 pactl list sink-inputs 2>/dev/null | grep -c 'application.process.binary = "landline"' \
      >>"$WORK/streams"
    sleep 0.05
  done
}

# heard_after WHAT: records 3 s while the trainer plays; tone must be heard.
heard_after() {
  record_start "$WORK/$1.raw" || { fail "$1: the recorder did not start"; return 1; }
  sleep 3
  record_stop
  python3 - "$WORK/$1.raw" "$1" <<'PY' || fail "$1: no sound after the server came back"
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
loud = sum(1 for x in samples if abs(x) > 1000)
print("%s: %.2f s of tone heard after the server came back" % (sys.argv[2], loud / 48000))
sys.exit(0 if loud > 48000 * 0.2 else 1)
PY
}

stop_for() {  # stop_for SECONDS: the server stopped that long, the streams counted from then
  server_signal STOP
  STOPPED=1
  sleep "$1"
}

continue_server() {
  : >"$WORK/streams"
  watch_streams &
  WATCH_PID=$!
  server_signal CONT
  STOPPED=""
  sleep 3
  kill "$WATCH_PID" 2>/dev/null
  wait "$WATCH_PID" 2>/dev/null
  WATCH_PID=""
  local most
  most=$(sort -n "$WORK/streams" | tail -1)
  echo "$1: at most ${most:-?} of the trainer's streams on the server after it continued"
  [ "${most:-9}" -le 1 ] || fail "$1: $most of the trainer's streams on the server"
}

sed -i '7s/^4/3/' "$WORK/data/A-ELE.DTA"  # the letter gap, in units
start run 80 25 --audio "$AUDIO" --port1 "sim:$WORK/key"
wait_row run 10 "Cw speed adjust [ 1 ] ?" || verdict "the stopped server"
keys run Enter
wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" || verdict "the stopped server"

# Practice, started against the stopped server: a file of dots at 50 words a minute with a
# letter gap of three units, so that no sound lasts 50 ms (the trainer takes a live key
# between two sounds, and the shipped gap of four units lasts 87.5 ms at that speed).
python3 -c 'print("E" * 1500, end="\r\n")' >"$WORK/data/P.TXT"
stop_for 0.5
keys run 4 Enter
wait_row run 11 "Enter file name  [ MORSE.TXT ] ?" && keys run P.TXT Enter
wait_row run 15 "Overall wpm  [ 5 ] ?" && keys run 50 Enter
wait_row run 17 "Character wpm  [ 15 ] ?" && keys run 50 Enter
# Each pause notice the trainer writes is stamped as tmux reads it from the trainer's
# terminal, so the time measured is the trainer's and not that of polling the screen.
cat >"$WORK/stamp.py" <<'PY'
import os, sys, time
tail = b""
while True:
    data = os.read(0, 65536)
    if not data:
        break
    text = tail + data
    found = text.count(b"Press any key to continue")
    for _ in range(found):
        with open(sys.argv[1], "a") as out:
            out.write("%d\n" % time.time_ns())
    tail = text[-32:] if not found else b""
PY
: >"$WORK/notices"
tmux -L "$SOCKET" pipe-pane -O -t run "exec python3 -u $WORK/stamp.py $WORK/notices"
sleep 1
for try in 1 2 3 4 5 6; do
  sent=$(date +%s%N)
  keys run F9
  waited=""
  for _ in $(seq 1 300); do
    shown=$(sed -n "${try}p" "$WORK/notices")
    if [ -n "$shown" ]; then
      waited=$(((shown - sent) / 1000000))
      break
    fi
    sleep 0.01
  done
  echo "F9 $try with the server stopped: ${waited:-never} ms"
  [ -n "$waited" ] && [ "$waited" -le 100 ] || fail "F9 took ${waited:-ever} ms with the server stopped"
  [ -n "$waited" ] && keys run Space
  sleep 0.7
done
tmux -L "$SOCKET" pipe-pane -t run
sleep 3
continue_server practice
heard_after practice

# The server stalls in the middle of the practice, for 4 s and for 5 s (the trainer takes a
# device that renders nothing for 5 s as lost): once it continues the sound is heard again
# within 1 s, and the text goes on all the while (the trainer is never held by the sound
# device). The recording's clock places its frames on the monotonic clock.
stall_for() {
  RECORDER=$(dirname "$BIN")/recorder record_start "$WORK/stall.raw" ||
    { fail "stall: the recorder did not start"; return; }
  sleep 1
  server_signal STOP
  STOPPED=1
  sleep "$1"
  local continued
  continued=$(python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))')
  server_signal CONT
  STOPPED=""
  : >"$WORK/texts"
  for _ in $(seq 1 60); do
    echo "$(python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))') $(screen_of run | sed -n 5,14p | md5sum | cut -c1-8)" >>"$WORK/texts"
    sleep 0.05
  done
  record_stop
  python3 - "$WORK/stall.raw" "$continued" "$WORK/texts" "$1" <<'PY' || fail "stall of $1 s: the sound or the text was held after the server continued"
import array, sys
raw, continued, texts, what = sys.argv[1], float(sys.argv[2]), sys.argv[3], "stall of %s s" % sys.argv[4]
samples = array.array("h", open(raw, "rb").read())
frame0 = float(open(raw + ".clock").read().split()[0])
first = next((frame0 + i / 48000 for i in range(max(0, int((continued - frame0) * 48000)), len(samples))
              if abs(samples[i]) > 1000), None)
ok = first is not None and first - continued <= 1.0
print("%s: tone heard %s after the server continued" %
      (what, "never" if first is None else "%.3f s" % (first - continued)))
seen = [line.split() for line in open(texts)]
changes = [float(t) for (t, h), (_, before) in zip(seen[1:], seen) if h != before]
gaps = [b - a for a, b in zip([continued] + changes, changes + [float(seen[-1][0])])]
print("%s: the text moved %d times in %.1f s after it, the longest still %.2f s" %
      (what, len(changes), float(seen[-1][0]) - continued, max(gaps)))
sys.exit(0 if ok and max(gaps) <= 1.0 else 1)
PY
}
stall_for 4
stall_for 5
keys run Escape
wait_row run 9 "Enter menu number (1-7) [ 4 ] ?" || verdict "the stopped server"

# Manual keying, started against the stopped server.
stop_for 0.5
keys run 6 Enter
wait_text run "ENTER SEND TEXT FILE NAME (???.TXT) [ SEND1.TXT ] ?" && keys run Enter
wait_text run "USE TONE OR CLICK (T/C) [ T ] ?" && keys run Enter
wait_text run "KEEP YOUR WRIST LOOSE" || verdict "the stopped server"
exec 9>"$WORK/key"
for _ in 1 2 3; do printf 1 >&9; sleep 0.3; printf 0 >&9; sleep 0.7; done
sleep 3
continue_server keying
# The key worked again once the server is back: each key-down heard.
( sleep 2.6; for _ in 1 2 3 4 5 6; do printf 1 >&9; sleep 0.15; printf 0 >&9; sleep 0.15; done ) &
keyer=$!
heard_after keying
wait "$keyer"
exec 9>&-
keys run Escape
wait_text run "Enter menu number (1-7)" && keys run 7 Enter
expect_restored run "Enter menu number"
verdict "at most one stream on the stopped server, F9 at once, and the sound back after it"
