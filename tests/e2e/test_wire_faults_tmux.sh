#!/usr/bin/env bash
# A wire that misbehaves, end to end, each case an office of its own on a relay of its own
# (tests/tools/wire_relay.py, 127.0.0.1): garbage and short datagrams from the server's
# address, a flood of 10,000 datagrams a second for 5 s, well-formed code from another
# address, and no server at all (nothing on the port). The keying goes on through each (the
# key is read back under the office's ID), nothing from the faults is shown or kept, the
# memory stays bounded, and every way out (Ctrl-C, SIGTERM, SIGHUP, Esc) sends DIS.
# Usage: test_wire_faults_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" wirefaults
trap tmux_cleanup EXIT
TOOL="$SRC/tests/tools/wire_relay.py"
SEND="$SRC/tests/tools/keying_check.py"

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$(cat "$WORK/$1.pid")/status"; }
# keyed NAME: "E" on the office's key is read back under its ID.
keyed() {
  timeout 20 python3 "$SEND" send "$WORK/$1.key" "$WORK/$1.edges" 15 "E" || fail "$1: no keying"
  wait_text "$1" "<LL> E"
}

# The closed port of a socket gone: nothing listens there.
NOBODY=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for name in garbage flood other; do
  python3 "$TOOL" fault "$WORK/$name.port" "$WORK/$name.log" "$name" 60 &
  PIDS+=($!)
done
for name in garbage flood other nobody; do
  [ "$name" = nobody ] || for _ in $(seq 1 100); do [ -s "$WORK/$name.port" ] && break; sleep 0.05; done
  port=$NOBODY
  [ "$name" = nobody ] || port=$(cat "$WORK/$name.port")
  mkfifo "$WORK/$name.key"
  start "$name" 80 25 --audio null --wire 3 --office LL --wire-server "127.0.0.1:$port" \
    --port1 "sim:$WORK/$name.key"
done
for name in garbage flood other nobody; do
  to_keying "$name" first || fail "$name: no keying"
done

# Flood: the keying answers while it lasts, and the memory does not grow with it.
if wait_log "$WORK/flood.log" " CON 3$"; then
  sleep 0.5
  before=$(rss_kb flood)
  keyed flood
  sleep 3
  after=$(rss_kb flood)
  [ $((after - before)) -lt 8192 ] || fail "flood: the memory grew from ${before} kB to ${after} kB"
  kill -TERM "$(cat "$WORK/flood.pid")"
  expect_ended flood 143 "KEEP YOUR WRIST LOOSE"
  wait_log "$WORK/flood.log" " DIS$" || fail "flood: SIGTERM sent no DIS"
fi

if wait_log "$WORK/garbage.log" " CON 3$"; then
  keyed garbage
  expect_row garbage 17 ""
  keys garbage C-c
  wait_log "$WORK/garbage.log" " DIS$" || fail "garbage: Ctrl-C sent no DIS"
  wait_text garbage "Hit any key to return to system" && sleep 0.7 && keys garbage Enter
  expect_ended garbage 130 "KEEP YOUR WRIST LOOSE"
fi

if wait_log "$WORK/other.log" " CON 3$"; then
  keyed other
  sleep 0.5
  ! screen_of other | grep -qF "<OTHER>" || fail "other: code from another address was shown"
  case "$(row_of other 15)" in
    "-- Wire 3: 0 heard, "*) ;;
    *) fail "other: row 15 is '$(row_of other 15)', expected no office heard" ;;
  esac
  kill -HUP "$(cat "$WORK/other.pid")"
  expect_ended other 129 "KEEP YOUR WRIST LOOSE"
  wait_log "$WORK/other.log" " DIS$" || fail "other: SIGHUP sent no DIS"
fi

# No server: one line says so, and the keying goes on.
wait_text nobody "Wire server 127.0.0.1:$NOBODY: nothing answers there"
keyed nobody
keys nobody Escape
wait_text nobody "Enter menu number (1-7)" && keys nobody 7 Enter
expect_ended nobody 0

verdict "a wire's faults: garbage, a flood, another address, no server"
