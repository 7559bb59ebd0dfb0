#!/usr/bin/env bash
# Peak memory (VmHWM) of landline in a random practice at 20 wpm of MEMORY_SECONDS (60) on
# the sound of the run (a private PulseAudio server; SOUND_SERVER=pipewire, PipeWire through
# its own protocol, with TEST_AUDIO=pulse through its PulseAudio server), and with --audio
# null and, beside it on the same server and at the same time, the peers that are installed
# sending random code at 20 wpm, on the PulseAudio run: morse (Debian's morse) and cw (unixcw's), both
# through PulseAudio. Nothing records the sink.
# Usage: bench/memory.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${MEMORY_SECONDS:-60}
source "$SRC/tests/e2e/pulse_env.sh"
source "$SRC/tests/e2e/tmux_env.sh"
source "$SRC/bench/bench_signals.sh"
tmux_setup "$BIN" "$SRC" memory
trap 'peers_stop; tmux_cleanup; pulse_stop' EXIT
pulse_start || { echo "memory: the private sound server did not start"; exit 1; }

case "${SOUND_SERVER:-pulseaudio}:$AUDIO" in
  pipewire:pipewire) sound=PipeWire key=pipewire ;;
  pipewire:*) sound="PipeWire via pipewire-pulse" key=pipewire_pulse ;;
  alsa:*) sound=ALSA key=alsa ;;
  *) sound=PulseAudio key=pulse ;;
esac

# practice_peak NAME AUDIO: landline's peak resident memory in KiB over the practice, in PEAK.
practice_peak() {
  PEAK=""
  start "$1" 80 25 --audio "$2"
  wait_row "$1" 10 "Cw speed adjust [ 1 ] ?" && keys "$1" Enter
  wait_row "$1" 12 "CW tone / sounder clicks (T/C) [ T ] ?" && keys "$1" Enter
  wait_row "$1" 14 "Do you have a color monitor (y/N) [ Y ] ?" && keys "$1" Enter
  wait_row "$1" 9 "Enter menu number (1-7) [ 1 ] ?" || return 1
  keys "$1" 1 Enter
  wait_row "$1" 15 "Enter menu number (1-4) [ 4 ] ?" && keys "$1" 1 Enter
  wait_row "$1" 19 "Overall wpm  [ 5 ] ?" && keys "$1" 20 Enter
  wait_row "$1" 21 "Character wpm  [ 15 ] ?" && keys "$1" 20 Enter
  wait_text "$1" "MIN:SEC" || return 1
  bench_sleep "$SECONDS_EACH"
  PEAK=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$(cat "$WORK/$1.pid")/status")
  keys "$1" Escape
  wait_text "$1" "Enter menu number (1-7)" && keys "$1" 7 Enter
}

# peer_start NAME COMMAND...: the peer sends random groups for as long as landline's practice
# and a little more, beside it; peer_peak NAME waits for it and gives its peak resident
# memory in KiB in PEAK ("ended" when it stopped before its time).
PEER_PIDS=()
peer_start() {
  local name=$1
  shift
  python3 - "$((SECONDS_EACH + 10))" "$@" >"$WORK/peer.$name" <<'PY' &
import random, signal, subprocess, sys
seconds, command = float(sys.argv[1]), sys.argv[2:]
random.seed(1)
text = " ".join("".join(random.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(5))
                for _ in range(2000)) + "\n"
peer = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
def stop(*_):
    peer.kill()
    sys.exit(1)
for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(number, stop)
try:
    peer.stdin.write(text.encode())
    peer.stdin.flush()
except BrokenPipeError:
    pass
try:
    peer.wait(seconds)
    print("ended")  # it stopped before its time: no figure
except subprocess.TimeoutExpired:
    # Its own high-water mark (a child's rusage would count the fork of this Python).
    with open("/proc/%d/status" % peer.pid) as status:
        peak = [line.split()[1] for line in status if line.startswith("VmHWM:")][0]
    peer.terminate()
    try:
        peer.wait(2)
    except subprocess.TimeoutExpired:  # morse takes SIGTERM for its own end of a line
        peer.kill()
        peer.wait()
    print(peak)
PY
  PEER_PIDS+=("$name:$!")
}
peer_peak() {
  local entry
  PEAK=ended
  for entry in "${PEER_PIDS[@]}"; do
    [ "${entry%%:*}" = "$1" ] && bench_wait "${entry#*:}" && PEAK=$(cat "$WORK/peer.$1")
  done
}
peers_stop() {
  local entry
  for entry in "${PEER_PIDS[@]}"; do kill "${entry#*:}" 2>/dev/null; done
}

# The peers installed, on the PulseAudio run: each its own process, so that they can send
# beside the practice.
declare -A peer_commands=([morse]="morse -r -w 20" [cw]="cw -s p -w 20")
peers_run=()
if [ "$key" = pulse ]; then
  for name in morse cw; do
    if command -v "$name" >/dev/null; then
      # shellcheck disable=SC2086  # the command's words
      peer_start "$name" ${peer_commands[$name]}
      peers_run+=("$name")
    fi
  done
fi

practice_peak run "$AUDIO"
peak=$PEAK
[ -n "$peak" ] || { echo "memory: the practice did not run"; show run; exit 1; }
echo "memory: landline on $sound, peak $peak KiB over a ${SECONDS_EACH} s practice at 20 wpm"
peers=""
for name in "${peers_run[@]}"; do
  peer_peak "$name"
  echo "memory: $name (PulseAudio) on $sound, peak $PEAK KiB"
  [ "$PEAK" != ended ] && peers+="$name $(awk -v k="$PEAK" 'BEGIN { printf "%.2f", k / 1024 }') MiB, "
done
if [ "$key" = pulse ]; then
  peers=${peers:-"no peer installed (morse, cw), "}
  peers+="on the same server in the same run; "
fi
echo "figure memory_kib_$key $peak ${peers}${SECONDS_EACH} s, VmHWM, nothing recording"
if [ "$key" = pulse ]; then
  practice_peak null null
  peak=$PEAK
  echo "memory: landline with --audio null, peak $peak KiB"
  echo "figure memory_kib_null $peak no sound library loaded; ${SECONDS_EACH} s, VmHWM"
fi
