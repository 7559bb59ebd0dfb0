#!/usr/bin/env bash
# The sound server killed in the middle of a practice: the practice carries on at the same
# pace, silently, and once the program has ended and given the terminal back, one line on
# stderr says that the sound was lost and why.
# Usage: test_sound_lost_pulse.sh <landline-binary> <source-dir>
# ctest cost: 16
set -u
SRC=$2
source "$SRC/tests/e2e/pulse_env.sh"
need_tools pulseaudio parecord pactl
source "$SRC/tests/e2e/tmux_env.sh"
cleanup() {
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
WINDOW_SECONDS=6
EXPECTED="landline: the sound was lost (PulseAudio: Connection terminated); the program went on silently at the same pace"

# Characters of practice text on the screen (the rows between the two rules).
shown() {
  screen_of run | awk '/^-----/ { rule++; next } rule == 1' | tr -d ' \n' | wc -c
}

pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }
record_start /dev/null
tmux_setup "$1" "$SRC" soundlost
start run 80 25 --audio pulse
wait_row run 10 "Cw speed adjust [ 1 ] ?" && keys run Enter
wait_row run 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys run Enter
wait_row run 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys run Enter
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" && keys run Enter
wait_row run 15 "Enter menu number (1-4) [ 4 ] ?" && keys run 1 Enter
wait_row run 19 "Overall wpm  [ 5 ] ?" && keys run 20 Enter
wait_row run 21 "Character wpm  [ 15 ] ?" && keys run 20 Enter
wait_text run "MIN:SEC" || verdict "the practice did not start"
sleep 1
before0=$(shown)
sleep "$WINDOW_SECONDS"
before1=$(shown)
kill "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null
PULSE_PID=""
sleep "$WINDOW_SECONDS"
after=$(shown)
sent_before=$((before1 - before0)) sent_after=$((after - before1))
echo "characters shown in ${WINDOW_SECONDS} s: $sent_before with sound, $sent_after without"
# Random letters vary in length: the same pace is within a factor of two either way.
[ "$sent_before" -gt 2 ] || fail "the practice sent only $sent_before characters with sound"
[ $((sent_after * 2)) -ge "$sent_before" ] && [ "$sent_after" -le $((sent_before * 2)) ] ||
  fail "the pace changed without the server: $sent_before characters, then $sent_after"

keys run Escape
wait_row run 9 "Enter menu number (1-7) [ 1 ] ?" && keys run 7 Enter
expect_restored run "MIN:SEC"
[ "$(cat "$WORK/run.status" 2>/dev/null)" = 0 ] || fail "the program did not end with 0"
# What the program wrote on stderr once the terminal was back (start keeps it in run.err).
lines=$(grep -c "sound" "$WORK/run.err")
[ "$lines" = 1 ] || fail "$lines lines about the sound on stderr, expected one"
grep -qxF -- "$EXPECTED" "$WORK/run.err" || {
  fail "stderr does not say '$EXPECTED'"
  sed 's/^/  stderr: /' "$WORK/run.err"
}
verdict "the practice went on at its pace without the server, and the loss was told"
