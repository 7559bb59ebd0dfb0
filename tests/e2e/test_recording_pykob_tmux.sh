#!/usr/bin/env bash
# Recordings as PyKOB writes and reads them: a recording made by PyKOB's Recorder (a silence
# of 42 s, text lines) plays as menu choice 4 and reads right; a --record file of landline's
# plays through PyKOB's recorder and its Reader reads what was keyed. Skipped (77) where
# PyKOB is not there.
# Usage: test_recording_pykob_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
PEER="$2/tests/tools/pykob_peer.py"
need_pykob "$2"
tmux_setup "$1" "$2" recording_pykob
trap tmux_cleanup EXIT
KEY=$WORK/key
mkfifo "$KEY"
SEND="$SRC/tests/tools/keying_check.py"


# 1. PyKOB's recording, with its long silence in the middle.
PK=$WORK/pykob.pkrec
python3 "$PEER" record "$PK" "CQ CQ|DE PK" --wpm 18 >"$WORK/record.log" 2>&1 ||
  fail "PyKOB's Recorder wrote nothing: $(cat "$WORK/record.log")"
grep -q -- '-42431' "$PK" || fail "PyKOB's recording holds no long silence"
# 2. landline's own, keyed.
REC=$WORK/mine.pkrec
start rec 80 25 --audio null --record "$REC" --port1 "sim:$KEY"
if first_questions rec && to_keying rec; then
  timeout 60 python3 "$SEND" send "$KEY" "$WORK/edges" 18 "PARIS CQ" ||
    fail "the simulated key took no keying"
  sleep 0.5
  keys rec Escape
  if play_file rec "$PK"; then
    wait_row rec 5 "CQ CQ DE PK" 30 || fail "PyKOB's recording reads '$(row_of rec 5)'"
    wait_text rec "Enter menu number (1-7)"
  fi
  wait_text rec "Enter menu number (1-7)" && keys rec 7 Enter
fi
expect_ended rec 0 "Enter menu number"
python3 "$PEER" readrec "$REC" "$WORK/read.txt" --wpm 18 >"$WORK/readrec.log" 2>&1 ||
  fail "PyKOB could not play $REC: $(cat "$WORK/readrec.log")"
read=$(tr -s ' \n' ' ' <"$WORK/read.txt" | sed 's/^ *//; s/ *$//')
[ "$(echo "$read" | tr -d ' ')" = "PARISCQ" ] || fail "PyKOB read '$read' from $REC, not PARIS CQ"
verdict "PyKOB's recordings play, and PyKOB plays landline's"
