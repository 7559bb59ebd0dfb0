# Sourced by keying_latency.sh and keyboard_latency.sh, after BIN, SRC and NAME (the piece's
# name, which starts each of its lines) are set: a private PulseAudio server with a null sink
# and the recorder built beside the program, the program in the tmux session "bench", and
# the key pressed and checked against the recording.
#
#   keying_start COMMAND   copies the profile and the send text into $WORK, makes the FIFO
#                          $WORK/key, starts the server and the recorder, runs COMMAND in
#                          $WORK in the session, and answers the start-up questions and menu
#                          choice 6 in tone mode up to manual keying
#   keying_presses WHAT    presses the key PRESSES times (60 ms down, 90 ms up) through
#                          $WORK/key, stops the recorder and checks the recording against
#                          the key's edges into $WORK/latency.txt, printed
#   send KEY..., shows TEXT
#                          send-keys, and waiting for TEXT on the screen

RECORDER=$(dirname "$BIN")/recorder
CHECK="$SRC/tests/tools/keying_check.py"
PRESSES=${PRESSES:-50}
SOCKET=landline-bench-$NAME-$$
[ -x "$RECORDER" ] || { echo "$NAME: $RECORDER not built"; exit 1; }
source "$SRC/tests/e2e/pulse_env.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-bench.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  pulse_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$SRC/bench/bench_signals.sh"

source "$SRC/bench/bench_tmux.sh"

keying_start() {
  cp "$SRC/data/A-ELE.DTA" "$SRC/data/SEND1.TXT" "$WORK/"
  mkfifo "$WORK/key"
  pulse_start || { echo "$NAME: no PulseAudio server"; exit 1; }
  record_start "$WORK/recording.raw" || { echo "$NAME: the recorder did not start"; exit 1; }
  tmux -L "$SOCKET" new-session -d -s bench -x 80 -y 25 "cd '$WORK' && exec $1"
  to_manual_keying
}

keying_presses() {
  local times=() _
  for _ in $(seq 1 "$PRESSES"); do times+=(0.06 0.09); done
  python3 "$CHECK" key "$WORK/key" "$WORK/edges" "${times[@]}"
  echo "$NAME: $PRESSES presses of $1, tone mode"
  sleep 0.5
  record_stop
  python3 "$CHECK" check --rate "$PULSE_RATE" --clock "$WORK/recording.raw.clock" \
    "$WORK/recording.raw" "tone:750:$WORK/edges" >"$WORK/latency.txt"
  sed "s/^/$NAME: /" "$WORK/latency.txt"
}
