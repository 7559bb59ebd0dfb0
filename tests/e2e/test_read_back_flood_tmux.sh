#!/usr/bin/env bash
# The read-back under a flood of key edges (--port1 keyboard in a terminal with the kitty
# keyboard protocol): 100,000 presses and releases in batches read at once; Esc still leads
# back to the menu at once, the program takes no core afterwards, and a hang-up of its
# terminal in the middle of a second flood ends it. The read-back sounds the clicks; a flood
# with the tone, and a simulated key written to without end, leave Esc answered at once too.
# Usage: test_read_back_flood_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
need_tools python3
tmux_setup "$1" "$2" rbflood
trap tmux_cleanup EXIT
PANE=$(cd "$SRC/tests/tools" && pwd)/kitty_pane.py
LANDLINE=$BIN
KITTY_ESC="1b 5b 32 37 75"  # CSI 27 u

# flood FIFO [BATCHES]: 100,000 presses and releases, in batches 0.2 s apart (each batch read
# at once, its edges at one moment: pieces of thousands of marks, spaced like letters).
flood() {
  python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY)
batches = int(sys.argv[2])
for _ in range(batches):
    data = b"10" * (100000 // batches)
    while data:
        data = data[os.write(fd, data):]
    time.sleep(0.2)' "$1" "${2:-25}"
}


# cpu_seconds PID: user and system time the process has used.
cpu_seconds() {
  awk '{ printf "%.2f\n", ($14 + $15) / 100 }' "/proc/$1/stat"
}

mkfifo "$WORK/keys.fifo" "$WORK/hup.fifo"
BIN=$PANE START_ENV= start flood 80 25 --answer --keys "$WORK/keys.fifo" "$WORK/flood.log" \
  "$LANDLINE" --audio null --read-back --port1 keyboard
if to_keying flood first C; then
  sleep 0.5
  flood "$WORK/keys.fifo" 25 &
  sleep 2.5  # half the flood
  started=$(date +%s.%N)
  tmux -L "$SOCKET" send-keys -t flood -H $KITTY_ESC
  if wait_text flood "Enter menu number (1-7)" 5; then
    took=$(echo "$(date +%s.%N) - $started" | bc)
    echo "Esc after the flood: back at the menu in $took s"
    # Under every core loaded the screen's own round trip through tmux takes a while: the
    # budget here is for a reader that spins, which took minutes.
    [ "$(echo "$took < 2" | bc)" = 1 ] || fail "flood: Esc took $took s"
    pid=$(cat "$WORK/flood.log.pid")
    wait  # the rest of the flood, typed into the menu's line
    before=$(cpu_seconds "$pid")
    sleep 1
    after=$(cpu_seconds "$pid")
    [ "$(echo "$after - $before < 0.2" | bc)" = 1 ] ||
      fail "flood: $(echo "$after - $before" | bc) s of CPU in the second after Esc"
    # What was left of the flood typed blanks into the menu's line: SIGTERM ends it.
    kill -TERM "$pid"
  else
    fail "flood: Esc did not lead back to the menu within 5 s"
    wait
  fi
fi
expect_ended flood 143 "KEEP YOUR WRIST LOOSE"

# esc_within NAME SECONDS WHAT: Esc typed now leads back to the menu within SECONDS.
esc_within() {
  local started took
  started=$(date +%s.%N)
  if [ "$1" = tone ]; then
    tmux -L "$SOCKET" send-keys -t "$1" -H $KITTY_ESC
  else
    keys "$1" Escape
  fi
  wait_text "$1" "Enter menu number (1-7)" || return 1
  took=$(echo "$(date +%s.%N) - $started" | bc)
  echo "$3: back at the menu in $took s"
  [ "$(echo "$took < $2" | bc)" = 1 ] || fail "$3: Esc took $took s"
}

# The tone, 50,000 presses and releases at once: a release and a press between two reads of
# the key stop the tone before it starts again, so no 200-tick tone waits behind another
# and Esc answers at once (the program takes well under 0.2 s; the budget is for tmux on a
# loaded machine). Then a simulated key written to without end: Esc answers in its middle.
mkfifo "$WORK/tone.fifo" "$WORK/sim.fifo"
BIN=$PANE START_ENV= start tone 80 25 --answer --keys "$WORK/tone.fifo" "$WORK/tone.log" \
  "$LANDLINE" --audio null --port1 keyboard
if to_keying tone first; then
  sleep 0.5
  flood "$WORK/tone.fifo" 1 &
  sleep 1
  esc_within tone 1 "tone flood"
  wait
  kill -TERM "$(cat "$WORK/tone.log.pid")"
fi
expect_ended tone 143
start sim 80 25 --audio null --port1 "sim:$WORK/sim.fifo"
if to_keying sim first; then
  sleep 0.5
  timeout 10 python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY)
while True:
    os.write(fd, b"10" * 2048)' "$WORK/sim.fifo" 2>/dev/null &
  sleep 1
  esc_within sim 1 "endless simulated key"
  kill %1 2>/dev/null
  wait
  keys sim 7 Enter
fi
expect_ended sim 0

BIN=$PANE START_ENV= start hup 80 25 --answer --keys "$WORK/hup.fifo" "$WORK/hup.log" \
  "$LANDLINE" --audio null --read-back --port1 keyboard
if to_keying hup first C; then
  sleep 0.5
  flood "$WORK/hup.fifo" 25 &
  sleep 2.5
  tmux -L "$SOCKET" kill-session -t hup
  for _ in $(seq 1 40); do
    kill -0 "$(cat "$WORK/hup.log.pid")" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$(cat "$WORK/hup.log.pid")" 2>/dev/null && fail "hup: the program did not end within 2 s"
  kill %1 2>/dev/null
  wait
fi

verdict "a flood of key edges in read-back leaves Esc and a hang-up answered at once"
