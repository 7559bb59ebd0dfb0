#!/usr/bin/env bash
# Working a wire with PyKOB, the MorseKOB community's own programs (tests/tools/pykob_peer.py
# drives its client, Sender and Reader), through the test relay on 127.0.0.1: the built
# binary in tmux as office LL on wire 7, the simulated key as its key. Its ctest parts:
#   send   40 s keyed here (crossing keep-alives) read exactly, blanks aside, by PyKOB's Reader
#          from what PyKOB's client hands on
#   read   PyKOB's Sender's 30 s read here exactly, blanks aside
#   idle   an office's first packet after a long idle (it opens with -40000) is heard
#   hold   a key held 1.5 s reaches PyKOB's client as a mark of 1.5 s
#   three  three PyKOB offices and this one on one wire, each heard by the others
#   typed  "CQ DE LL" typed here while a PyKOB office sends waits (row 15 shows it) until the
#          wire is free, then goes out as code PyKOB's Reader reads as the same
# Skipped (77) where PyKOB is missing.
# Usage: test_wire_pykob_tmux.sh <landline-binary> <source-dir>
# ctest parts: send read idle hold three typed
# ctest cost: 60
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
PEER="$2/tests/tools/pykob_peer.py"
need_pykob "$2"
tmux_setup "$1" "$2" wirepykob
trap tmux_cleanup EXIT
TOOL="$SRC/tests/tools/wire_relay.py"
SEND="$SRC/tests/tools/keying_check.py"
KEY=$WORK/key
mkfifo "$KEY"

# blankless TEXT: the text with its blanks (and PyKOB's line ends) taken out.
blankless() { printf '%s' "$1" | tr -d ' \n'; }
# copy_area: rows 16 to 25 as one text, the office tags and blanks taken out.
copy_area() { screen_of w | sed -n '16,25p' | sed 's/<[^>]*>//g' | tr -d ' \n'; }
# expect_copy TEXT [SECONDS]: until the copy area holds TEXT, blanks aside.
expect_copy() {
  local want
  want=$(blankless "$1")
  for _ in $(seq 1 $((${2:-10} * 20))); do
    [ "$(copy_area)" = "$want" ] && return 0
    sleep 0.05
  done
  fail "the copy area reads '$(copy_area)', expected '$want'"
  show w
  return 1
}

python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" 100 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")
start w 80 25 --audio null --wire 7 --office LL --wire-server "127.0.0.1:$PORT" --port1 "sim:$KEY"
to_keying w first && wait_log "$WORK/relay.log" " DAT LL 2 0" || { verdict "PyKOB"; }

case ${E2E_PART:-send} in
  send)
    TEXT="NOW IS THE TIME FOR ALL GOOD MEN TO COME TO THE AID OF THE PARTY"
    python3 "$PEER" read "$PORT" 7 PK "$WORK/pk.read" --seconds 70 >/dev/null &
    PIDS+=($!)
    wait_log "$WORK/relay.log" " DAT PK 2 0"
    timeout 80 python3 "$SEND" send "$KEY" "$WORK/text.edges" 18 "$TEXT" || fail "the key took no keying"
    wait "${PIDS[-1]}"
    # " * " is MKOB's mark of a break: here the first code of a sender new to PyKOB.
    got=$(blankless "$(cat "$WORK/pk.read")" | sed 's/^\*//')
    [ "$got" = "$(blankless "$TEXT")" ] || fail "PyKOB read '$(cat "$WORK/pk.read")'"
    # The sending crossed keep-alives: IDs of LL among its code.
    awk '$3 == "DAT" && $4 == "LL" { if ($6 > 0) code = 1; else if (code) id++ } END { exit !(id >= 2) }' \
      "$WORK/relay.log" || fail "the sending crossed no keep-alive"
    ;;
  read)
    TEXT="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG WHILE THE CAT NAPS"
    TEXT_LETTERS=$(blankless "$TEXT")
    python3 "$PEER" send "$PORT" 7 PK "$TEXT" --seconds 40 >"$WORK/pk.sent"
    grep -q "sent ${#TEXT_LETTERS} packets" "$WORK/pk.sent" || fail "PyKOB $(cat "$WORK/pk.sent")"
    # Every character exactly, the first word of a new sender among them.
    letters() { screen_of w | sed -n '16,25p' | sed 's/<[^>]*>//g' | tr -d ' \n'; }
    for _ in $(seq 1 200); do
      [ "$(letters)" = "$TEXT_LETTERS" ] && break
      sleep 0.05
    done
    [ "$(letters)" = "$TEXT_LETTERS" ] ||
      fail "the copy area reads '$(copy_area)', expected '$TEXT'"
    ;;
  idle)
    python3 - "$TOOL" "$PORT" <<'PY'
import importlib.util, socket, struct, sys, time
found = importlib.util.spec_from_file_location("relay", sys.argv[1])
relay = importlib.util.module_from_spec(found)
found.loader.exec_module(relay)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.connect(("127.0.0.1", int(sys.argv[2])))
s.send(struct.pack("<hh", 4, 7))
s.send(relay.data_packet("IDLE", 2, []))
time.sleep(0.5)
s.send(relay.data_packet("IDLE", 3, [-200, 60]))       # E
time.sleep(2)
s.send(relay.data_packet("IDLE", 4, [-40000, 180]))    # T, after "40 s" of idle
time.sleep(2)
s.send(struct.pack("<hh", 2, 0))
PY
    expect_copy "ET" 5
    ;;
  hold)
    python3 "$PEER" read "$PORT" 7 PK "$WORK/pk.read" --seconds 8 >/dev/null &
    PIDS+=($!)
    wait_log "$WORK/relay.log" " DAT PK 2 0"
    timeout 20 python3 "$SEND" key "$KEY" "$WORK/held.edges" 1.5 0.5 || fail "the key took no keying"
    wait "${PIDS[-1]}"
    # PyKOB's client handed on (-space, +1) and then (-n, +2), n the hold from the close.
    awk '{ if ($NF == 1) latched = 1; else if (latched && $NF == 2 && NF == 3) { n = -$2; exit } }
         END { if (n < 1480 || n > 1520) { print "held " n " ms"; exit 1 } }' "$WORK/pk.read.codes" ||
      fail "PyKOB did not hear a 1.5 s hold: $(tr '\n' '|' <"$WORK/pk.read.codes")"
    ;;
  three)
    python3 "$PEER" read "$PORT" 7 PK3 "$WORK/pk3.read" --seconds 30 >/dev/null &
    PIDS+=($!)
    READER=$!
    wait_log "$WORK/relay.log" " DAT PK3 2 0"
    python3 "$PEER" send "$PORT" 7 PK1 "CQ CQ" --delay 1 --seconds 6 >/dev/null &
    PIDS+=($!)
    python3 "$PEER" send "$PORT" 7 PK2 "DE PK" --delay 8 --seconds 13 >/dev/null &
    PIDS+=($!)
    expect_copy "CQCQ" 12
    expect_copy "CQCQDEPK" 12
    sleep 4
    timeout 20 python3 "$SEND" send "$KEY" "$WORK/hi.edges" 18 "HI" || fail "the key took no keying"
    wait "$READER"
    got=$(blankless "$(cat "$WORK/pk3.read")" | tr -d "*")  # PyKOB breaks at each new sender
    [ "$got" = "CQCQDEPKHI" ] || fail "PyKOB read '$(cat "$WORK/pk3.read")'"
    ;;
  typed)
    # The status line's speeds: characters at 15 wpm, spread to 5 overall.
    python3 "$PEER" read "$PORT" 7 PK "$WORK/pk.read" --wpm 15 --seconds 45 >/dev/null &
    PIDS+=($!)
    READER=$!
    wait_log "$WORK/relay.log" " DAT PK 2 0"
    python3 "$PEER" send "$PORT" 7 PK1 "VVV VVV" --delay 0.5 --seconds 10 >/dev/null &
    PIDS+=($!)
    wait_log "$WORK/relay.log" " DAT PK1 [0-9]+ [1-9]"
    keys w -l "CQ DE LX"
    keys w BSpace
    keys w -l "L"
    wait_text w "to send: CQ DE LL"
    # Nothing of it goes out while PK1 sends.
    grep -q " DAT LL [0-9]* [1-9]" "$WORK/relay.log" && fail "typed code went out while PK1 sent"
    wait "$READER"
    got=$(blankless "$(cat "$WORK/pk.read")" | tr -d "*")
    [ "$got" = "VVVVVVCQDELL" ] || fail "PyKOB read '$(cat "$WORK/pk.read")'"
    # LL's code came after PK1's last.
    awk '$3 == "DAT" && $6 > 0 { if ($4 == "PK1") { if (ll) bad = 1 } else if ($4 == "LL") ll = 1 }
         END { exit bad || !ll }' "$WORK/relay.log" || fail "LL's code crossed PK1's"
    expect_copy "VVVVVVCQDELL" 5
    ;;
esac
keys w Escape
wait_text w "Enter menu number (1-7)" && keys w 7 Enter
expect_ended w 0
verdict "a wire with PyKOB's offices: ${E2E_PART:-send}"
