#!/usr/bin/env bash
# The program writes no file: a whole session (start-up, a practice of each kind with live
# keys and the pause, manual keying with the simulated key, the end) run in a read-only
# folder, with sound through a private PulseAudio server, and with a home, a temporary
# folder and a runtime folder of its own that start empty. Afterwards every file of the
# folder is as it was (content, mode, times) and the other folders are still empty.
# Usage: test_faults_readonly_pulse.sh <landline-binary> <source-dir>
# ctest cost: 11
set -u
source "$2/tests/e2e/tmux_env.sh"
source "$2/tests/e2e/pulse_env.sh"
tmux_setup "$1" "$2" readonly
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  chmod -R u+w "$WORK" 2>/dev/null
  tmux_cleanup
  pulse_stop
}
trap cleanup EXIT
need_tools pulseaudio pactl
pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }

# The program's own surroundings, all empty; the key's FIFO lives apart, since writing to it
# is the test's doing.
mkdir -p "$WORK/home" "$WORK/tmp" "$WORK/run" "$WORK/keydir"
mkfifo "$WORK/keydir/key"
REAL_BIN=$BIN
BIN=$WORK/landline-env.sh
cat >"$BIN" <<SCRIPT
#!/bin/sh
exec env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
  HOME="$WORK/home" TMPDIR="$WORK/tmp" XDG_RUNTIME_DIR="$WORK/run" PULSE_SERVER="$PULSE_SERVER" \
  "$REAL_BIN" "\$@"
SCRIPT
chmod +x "$BIN"

# Everything about the folder's files but the time they were last read.
inventory() {
  (cd "$1" && find . -printf '%p %y %m %s %T@ %C@\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
chmod -R a-w "$WORK/data"
BEFORE=$(inventory "$WORK/data")

ask() {  # ask QUESTION ANSWER: the answer (and Enter) once the question shows
  wait_text ro "$1" || return 1
  [ -n "$2" ] && keys ro -l "$2"
  keys ro Enter
}
practise() {  # practise: the speeds, then a second of the practice and Esc
  ask "Overall wpm" 30 || return 1
  ask "Character wpm" 30 || return 1
  wait_text ro "Esc for menu, Ctrl-Break to quit" || return 1
  sleep 1
}

session() {
  ask "Cw speed adjust" "" || return 1
  ask "CW tone / sounder clicks (T/C)" "" || return 1
  ask "Do you have a color monitor (y/N)" "" || return 1
  # Random, with two live keys and the pause.
  ask "Enter menu number (1-7)" 1 || return 1
  ask "Enter menu number (1-4)" "" || return 1
  practise || return 1
  keys ro F1 F4 F9
  wait_text ro " Press any key to continue " || return 1
  keys ro x
  sleep 0.5
  keys ro Escape
  # User characters.
  ask "Enter menu number (1-7)" 2 || return 1
  ask "Enter user string" "" || return 1
  ask "Repeat characters twice (y/N)" "" || return 1
  practise || return 1
  keys ro Escape
  # Keyboard.
  ask "Enter menu number (1-7)" 3 || return 1
  practise || return 1
  keys ro p a r i s
  sleep 1
  keys ro Escape
  # File.
  ask "Enter menu number (1-7)" 4 || return 1
  ask "Enter file name" "" || return 1
  practise || return 1
  keys ro Escape
  # Koch.
  ask "Enter menu number (1-7)" 5 || return 1
  ask "Enter number of Koch characters (2-43)" "" || return 1
  practise || return 1
  keys ro Escape
  # Manual keying, the simulated key pressed and released twice.
  ask "Enter menu number (1-7)" 6 || return 1
  ask "ENTER SEND TEXT FILE NAME (???.TXT)" "" || return 1
  ask "USE TONE OR CLICK (T/C)" "" || return 1
  wait_text ro "KEEP YOUR WRIST LOOSE" || return 1
  local edge
  for edge in 1 0 1 0; do
    printf %s "$edge" >"$WORK/keydir/key"
    sleep 0.2
  done
  keys ro Escape
  ask "Enter menu number (1-7)" 7 || return 1
}

start ro 80 25 --port1 "sim:$WORK/keydir/key"
session
expect_restored ro "Enter menu number"
[ "$(cat "$WORK/ro.status" 2>/dev/null)" = 0 ] ||
  fail "exit status '$(cat "$WORK/ro.status" 2>/dev/null)', expected 0"
AFTER=$(inventory "$WORK/data")
if [ "$AFTER" != "$BEFORE" ]; then
  fail "the session changed its folder"
  diff <(echo "$BEFORE") <(echo "$AFTER") | sed 's/^/  | /'
fi
for folder in home tmp run; do
  left=$(cd "$WORK/$folder" && find . -mindepth 1 | head)
  [ -z "$left" ] && continue
  fail "the session wrote into its $folder folder: $left"
done

verdict "a whole session writes no file"
