#!/usr/bin/env bash
# Working a wire end to end: the built binary in tmux as office LL on wire 7 of the test relay
# (tests/tools/wire_relay.py, on 127.0.0.1 at a port of its own), the simulated key as its key.
# It connects with CON and its ID and keeps alive within 11 s; "HI" keyed reaches a peer with
# every hold and space within 5 ms; a key held 1 s goes out as +1 and then (-n, +2); another
# peer's "PARIS L0", timed by the timing model, stands in the copy area under that peer's ID;
# Esc sends DIS.
# Usage: test_wire_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" wire
trap tmux_cleanup EXIT
TOOL="$SRC/tests/tools/wire_relay.py"
SEND="$SRC/tests/tools/keying_check.py"
KEY=$WORK/key
mkfifo "$KEY"


python3 "$TOOL" relay "$WORK/port" "$WORK/relay.log" 90 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")

start w 80 25 --audio null --wire 7 --office LL --wire-server "127.0.0.1:$PORT" --port1 "sim:$KEY"
if to_keying w first && wait_log "$WORK/relay.log" " CON 7$" && wait_log "$WORK/relay.log" " DAT LL 2 0"; then
  LL=$(grep " DAT LL 2 0" "$WORK/relay.log" | head -1 | cut -d' ' -f2)
  python3 "$TOOL" peer "$PORT" 7 PEER "$WORK/peer.log" 40 &
  PIDS+=($!)
  wait_log "$WORK/relay.log" " DAT PEER 2 0"
  timeout 30 python3 "$SEND" send "$KEY" "$WORK/hi.edges" 15 "HI" || fail "the key took no keying"
  sleep 0.5
  python3 "$TOOL" check-sent "$WORK/peer.log" LL "$WORK/hi.edges" ||
    fail "the peer did not receive HI as keyed"
  timeout 30 python3 "$SEND" key "$KEY" "$WORK/held.edges" 1.0 0.3 || fail "the key took no keying"
  python3 "$TOOL" check-latch "$WORK/peer.log" LL || fail "a key held 1 s sent no latch and unlatch"
  wait_text w "<LL> HI"
  # PARIS L0 from a second office, keyed at 15 wpm: about 8 s, then the jitter delay.
  python3 "$TOOL" peer "$PORT" 7 W1AW "$WORK/w1aw.log" --send 0.5 15 "PARIS L0" 15 &
  PIDS+=($!)
  sleep 7
  wait_text w "<W1AW> PARIS L0"
  case "$(row_of w 15)" in
    "-- Wire 7: 2 heard, "*) ;;
    *) fail "row 15 is '$(row_of w 15)', expected the wire and 2 offices heard" ;;
  esac
  expect_row w 8 "NOW IS THE TIME FOR ALL GOOD MEN TO COME TO THE AID OF THE PARTY."
  # Keep-alives: CON again within 11 s, each time.
  awk -v port="$LL" '$2 == port && $3 == "CON" { if (last && $1 - last > 11) bad = 1; last = $1; n++ }
       END { exit !(n >= 2 && !bad) }' "$WORK/relay.log" ||
    fail "LL did not keep alive within 11 s: $(grep -c " $LL CON" "$WORK/relay.log") CONs"
  keys w Escape
  wait_log "$WORK/relay.log" " $LL DIS$" || fail "Esc sent no DIS"
  wait_text w "Enter menu number (1-7)" && keys w 7 Enter
fi
expect_ended w 0
verdict "an office on a wire: connect, keep alive, send the key, read a peer, leave"
