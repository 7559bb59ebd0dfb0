#!/usr/bin/env bash
# Recordings end to end: the built binary in tmux with --record and the simulated key
# (--port1 sim:FIFO). What is keyed in manual keying is appended to the recording, one JSON
# line of the KOB format a packet, the file made 0644 and appended to by a second run, never
# truncated; menu choice 4 plays it back and shows what the reader makes of it; a shipped
# recording plays; a symbolic link is refused. The real serial ports are never opened.
# Usage: test_recording_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" recording
trap tmux_cleanup EXIT
KEY=$WORK/key
mkfifo "$KEY"
SEND="$SRC/tests/tools/keying_check.py"
REC=$WORK/mine.pkrec



# Each line one JSON object of the format, from the key; prints the number of lines.
check_lines() {
  python3 - "$1" <<'PY'
import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    assert set(o) == {"ts", "w", "s", "o", "t", "c"}, o
    assert o["o"] == 4 and o["w"] == 0 and o["t"] == "" and o["s"] == "", o
    assert 0 < len(o["c"]) <= 50 and all(isinstance(x, int) and x != 0 for x in o["c"]), o
    n += 1
print(n)
PY
}

start rec 80 25 --audio null --record "$REC" --port1 "sim:$KEY"
if first_questions rec && to_keying rec; then
  timeout 60 python3 "$SEND" send "$KEY" "$WORK/edges" 20 "PARIS CQ" ||
    fail "the simulated key took no keying"
  sleep 0.5
  keys rec Escape
  lines=$(check_lines "$REC") || fail "a line of $REC is not of the format"
  [ "${lines:-0}" -ge 7 ] || fail "$REC holds ${lines:-no} lines, expected one a character"
  [ "$(stat -c %a "$REC")" = 644 ] || fail "$REC has mode $(stat -c %a "$REC"), not 644"
  # Played back, the reader reads what was keyed, as it is heard.
  if play_file rec "$REC"; then
    wait_row rec 5 "PARIS CQ" 20
    wait_text rec "Enter menu number (1-7)"
  fi
  # A shipped recording, until Esc.
  if play_file rec STEADY.PKREC; then
    for _ in $(seq 1 200); do
      case "$(row_of rec 5)" in THE\ QUICK*) break ;; esac
      sleep 0.05
    done
    case "$(row_of rec 5)" in
      THE\ QUICK*) ;;
      *) fail "STEADY.PKREC reads '$(row_of rec 5)', expected THE QUICK ..." ;;
    esac
    keys rec Escape
  fi
  wait_text rec "Enter menu number (1-7)" && keys rec 7 Enter
fi
expect_ended rec 0 "Enter menu number"
before=$(wc -l <"$REC")

# A second run appends.
start again 80 25 --audio null --record "$REC" --port1 "sim:$KEY"
if first_questions again && to_keying again; then
  timeout 60 python3 "$SEND" send "$KEY" "$WORK/edges" 20 "EE" || fail "the simulated key took no keying"
  sleep 0.5
  keys again Escape
  wait_text again "Enter menu number (1-7)" && keys again 7 Enter
fi
expect_ended again 0 "Enter menu number"
after=$(wc -l <"$REC")
[ "$after" -gt "$before" ] || fail "the second run left $after lines of $before"
check_lines "$REC" >/dev/null || fail "a line of $REC is not of the format after the second run"

# A symbolic link is not recorded to, and the program says so before it starts.
ln -s "$WORK/elsewhere.pkrec" "$WORK/link.pkrec"
start link 80 25 --audio null --record "$WORK/link.pkrec"
expect_ended link 1
grep -qF "link.pkrec" "$WORK/link.err" || fail "no message naming the link: $(cat "$WORK/link.err")"
[ -e "$WORK/elsewhere.pkrec" ] && fail "the link was followed"
verdict "what is keyed is recorded, and recordings play back read"
