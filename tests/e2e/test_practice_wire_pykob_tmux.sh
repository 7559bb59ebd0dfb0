#!/usr/bin/env bash
# A practice sent onto a wire, read by PyKOB (tests/tools/pykob_peer.py drives its client and
# Reader) through the test relay on 127.0.0.1: the built binary in tmux as office LL on wire
# 7 plays a text file (menu choice 4) at 20 wpm; PyKOB's Reader reads the same, the closer
# opened before the code and closed after it, and the office leaves the wire at the end.
# Skipped (77) where PyKOB is missing.
# Usage: test_practice_wire_pykob_tmux.sh <landline-binary> <source-dir>
# ctest cost: 20
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
PEER="$2/tests/tools/pykob_peer.py"
need_pykob "$2"
tmux_setup "$1" "$2" practicewire
trap tmux_cleanup EXIT
TOOL="$SRC/tests/tools/wire_relay.py"
TEXT="CQ CQ DE LL"
printf '%s' "$TEXT" >"$WORK/data/WIRE.TXT"

python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" 60 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
python3 "$PEER" read "$PORT" 7 PK "$WORK/pk.read" --seconds 20 >/dev/null &
READER=$!
PIDS+=($READER)
wait_log "$WORK/relay.log" " DAT PK 2 0"

start w 80 25 --audio null --wire 7 --office LL --wire-server "127.0.0.1:$PORT"
first_questions w
wait_text w "Enter menu number (1-7)" && keys w 4 Enter
wait_text w "Enter file name" && keys w WIRE.TXT Enter
wait_text w "Overall wpm" && keys w 20 Enter
wait_text w "Character wpm" && keys w 20 Enter
wait_log "$WORK/relay.log" " DAT LL [0-9]+ 2 -32767 2$" 5
# The practice screen is the practice's own.
expect_row w 15 "$(printf '%080d' 0 | tr 0 -)"
# The practice ends with the file: the closer closed after the code, then DIS.
wait_log "$WORK/relay.log" " DAT LL [0-9]+ 2 -32767 1$" 15
wait_log "$WORK/relay.log" " DIS$" 2
awk '$3 == "DAT" && $4 == "LL" && $6 > 0 {
       if ($7 == -32767 && $8 == 2) opened = NR
       else if ($7 == -32767 && $8 == 1) closed = NR
       else { code++; if (!opened || closed) bad = 1 }
     }
     END { exit bad || !code }' "$WORK/relay.log" || fail "LL's code went out with its closer closed"
wait "$READER"
# " * " is MKOB's mark of a break: the first code of a sender new to PyKOB, and the closer;
# the closer closed at the end holds the circuit, read as "_" by PyKOB's Reader.
got=$(tr -d ' \n*' <"$WORK/pk.read" | sed 's/_*$//')
[ "$got" = "$(printf '%s' "$TEXT" | tr -d ' ')" ] || fail "PyKOB read '$(cat "$WORK/pk.read")' ('$got')"
keys w 7 Enter
expect_ended w 0
verdict "a practice onto the wire, read by PyKOB"
