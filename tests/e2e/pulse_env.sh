# Sourceable helper: a private PulseAudio server with a null sink, and a recorder of what
# the sink plays. Nothing here touches the user's own sound setup.
#
#   pulse_start          start the server in a fresh folder; exports PULSE_SERVER, HOME and
#                        XDG_RUNTIME_DIR so that every client started afterwards uses it
#   record_start FILE    record nullsink.monitor (raw s16le, mono, 48000 Hz) into FILE, and
#                        return once the recorder runs and the sink has settled. Where
#                        RECORDER names the recorder tool of the build, it is used, and
#                        FILE.clock gets the monotonic time of the recording's frame 0
#                        (on PipeWire its pw_recorder, which reads the graph's own clock).
#                        Either asks the source for RECORD_LATENCY_MS (default 200): a
#                        recorder's latency request moves the sink's own, so it asks for
#                        more than the program does and leaves the sink to the program.
#                        With RECORD_PASSIVE set, PipeWire's recorder does not keep the graph
#                        running (it stops when the program's stream rests, as with nobody
#                        recording).
#   record_stop          stop the recorder and wait until FILE is complete
#   pulse_stop           stop the recorder and the server, remove the folder (safe to call twice,
#                        fit for `trap pulse_stop EXIT`)
#
#   pulse_server SOCKET LOG
#                        start one more server in the background (PULSE_PID), listening at
#                        $PULSE_DIR/SOCKET with the null sink, its log in $PULSE_DIR/LOG.log
#   pulse_again FILE     a second server on the first one's address, once its recorder runs
#                        into FILE (a trainer's server that went away, come back)
#
# PULSE_DIR is the folder, PULSE_PID and RECORD_PID the processes started; AUDIO is what the
# program under test is given for --audio.
#
# SOUND_SERVER=alsa starts no server: ALSA straight to the build's test device, which plays
# on the monotonic clock like a sound card and records what it plays (built beside the
# recorder, BIN or BIN_DIR, whichever the test names). record_start points it at FILE.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PULSE_DIR=""
PULSE_PID=""
RECORD_PID=""
PULSE_RATE=48000
AUDIO=${TEST_AUDIO:-pulse}  # on PipeWire, TEST_AUDIO=pipewire takes its own protocol

# SOUND_SERVER=pipewire starts a private PipeWire with its PulseAudio server instead (what
# most current desktops run): the same socket, null sink and monitor, its own rules of
# latency and period.
pipewire_start() {
  export PIPEWIRE_RUNTIME_DIR="$PULSE_DIR/run" XDG_CONFIG_HOME="$PULSE_DIR/config"
  export XDG_STATE_HOME="$PULSE_DIR/state"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
  unset DBUS_SESSION_BUS_ADDRESS
  export PULSE_SERVER="unix:$PULSE_DIR/run/pulse/native"
  # wireplumber links nothing without a D-Bus session. It and the PulseAudio server are
  # clients of pipewire, started once its socket is there: wireplumber started before gives
  # up at once, and then no default sink can ever be set.
  setsid dbus-run-session -- sh -c 'pipewire &
    for _ in $(seq 1 200); do [ -S "$PIPEWIRE_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    wireplumber & pipewire-pulse & wait' >"$PULSE_DIR/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  local i
  for i in $(seq 1 200); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl load-module module-null-sink sink_name=nullsink rate=$PULSE_RATE channels=1 \
    >/dev/null 2>&1 || return 1
  for i in $(seq 1 100); do
    pactl list short sinks 2>/dev/null | grep -q nullsink && break
    sleep 0.05
  done
  # The default sink is kept by wireplumber: until it has come up the server answers "Not
  # supported".
  for i in $(seq 1 100); do
    pactl set-default-sink nullsink 2>/dev/null && return 0
    sleep 0.05
  done
  pactl set-default-sink nullsink
}

pulse_server() {
  pulseaudio ${PULSE_EXTRA_ARGS:-} --daemonize=no --exit-idle-time=-1 -n --disallow-exit --use-pid-file=no \
    --log-target="file:$PULSE_DIR/$2.log" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_DIR/$1" \
    -L "module-null-sink sink_name=nullsink rate=$PULSE_RATE channels=1" \
    >"$PULSE_DIR/$2.out" 2>&1 &
  PULSE_PID=$!
}

pulse_start() {
  PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/landline-pulse.XXXXXX")
  mkdir -p "$PULSE_DIR/run" "$PULSE_DIR/home"
  export XDG_RUNTIME_DIR="$PULSE_DIR/run" HOME="$PULSE_DIR/home"
  export PULSE_SERVER="unix:$PULSE_DIR/native"
  unset PULSE_SINK PULSE_SOURCE
  if [ "${SOUND_SERVER:-pulseaudio}" = alsa ]; then
    AUDIO=alsa:landline_clock
    clock_device "$PULSE_DIR/unrecorded.raw"
    return
  fi
  # A server that does not come up is no fault of the program: it is started once more, and
  # said so; a second one that does not come up fails the test.
  local attempt
  for attempt in 1 2; do
    server_up && return 0
    echo "pulse_env: the ${SOUND_SERVER:-pulseaudio} server did not start (try $attempt of 2); its log:" >&2
    tail -5 "$PULSE_DIR/pulseaudio.log" "$PULSE_DIR/pulseaudio.out" 2>/dev/null | sed 's/^/  | /' >&2
    server_down
  done
  return 1
}

# server_up: the chosen server started and answering, its null sink there.
server_up() {
  if [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    pipewire_start
    return
  fi
  pulse_server native pulseaudio
  local i
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

server_down() {
  [ -n "$PULSE_PID" ] || return 0
  if [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    kill -- -"$PULSE_PID" 2>/dev/null  # the whole private session
  fi
  kill "$PULSE_PID" 2>/dev/null
  wait "$PULSE_PID" 2>/dev/null
  PULSE_PID=""
}

# clock_device FILE: the ALSA test device, recording into FILE, in the private HOME's ALSA
# configuration.
clock_device() {
  local plugin build=${BIN_DIR:-}
  [ -n "${BIN:-}" ] && build=$(dirname "$BIN")
  [ -n "${RECORDER:-}" ] && build=$(dirname "$RECORDER")
  plugin=${build:-.}/libasound_module_pcm_landline_clock.so
  [ -f "$plugin" ] || { echo "pulse_env: $plugin is not built" >&2; return 1; }
  rm -f "$1" "$1.clock" "$1.underruns"
  cat >"$HOME/.asoundrc" <<EOF
pcm_type.landline_clock { lib "$plugin" }
pcm.landline_clock { type landline_clock file "$1" }
EOF
}

# pulse_again FILE: a second PulseAudio server, brought up on the first one's address for a
# trainer whose server went away. It listens there only once its recorder runs into FILE and
# its null sink has settled (an idle null sink holds up a new stream for a while), so that
# the trainer's way back is timed as on a real sound card.
pulse_again() {
  local first=$PULSE_SERVER
  pulse_server native2 pulseaudio2
  export PULSE_SERVER="unix:$PULSE_DIR/native2"
  local up=1
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && up=0 && break
    sleep 0.1
  done
  [ "$up" = 0 ] && record_start "$1" &&
    pactl load-module module-native-protocol-unix auth-anonymous=1 \
      socket="$PULSE_DIR/native" >/dev/null
  up=$?
  export PULSE_SERVER=$first
  return "$up"
}

record_start() {
  local file=$1 clock=$1.clock
  if [ "${SOUND_SERVER:-pulseaudio}" = alsa ]; then
    [ "$file" = /dev/null ] && file=$PULSE_DIR/unrecorded.raw
    clock_device "$file"
    return
  fi
  [ "$file" = /dev/null ] && clock=/dev/null  # a recording nobody keeps has no clock either
  local recorder=${RECORDER:-}
  # PipeWire's PulseAudio server moves what a record stream gets by up to a period whenever
  # the graph's period changes; its own recorder places every cycle on the graph's clock.
  if [ -n "$recorder" ] && [ "${SOUND_SERVER:-pulseaudio}" = pipewire ]; then
    recorder=$(dirname "$recorder")/pw_recorder
    [ -x "$recorder" ] || { echo "pulse_env: $recorder is not built" >&2; return 1; }
  fi
  if [ -n "$recorder" ]; then
    "$recorder" nullsink.monitor "$file" "$clock" "${RECORD_LATENCY_MS:-200}" \
      ${RECORD_PASSIVE:+passive} 2>"$PULSE_DIR/parecord.err" &
  else
    parecord --device=nullsink.monitor --rate=$PULSE_RATE --channels=1 --format=s16le --raw \
      --latency-msec="${RECORD_LATENCY_MS:-200}" "$file" 2>"$PULSE_DIR/parecord.err" &
  fi
  RECORD_PID=$!
  # The idle null sink works in blocks of 2 s: a client that starts playing before the
  # recorder's first block has gone through stalls. Give it that long, and some more.
  sleep 2.5
  kill -0 "$RECORD_PID" 2>/dev/null
}

record_stop() {
  if [ -n "$RECORD_PID" ]; then
    kill -INT "$RECORD_PID" 2>/dev/null
    wait "$RECORD_PID" 2>/dev/null
    RECORD_PID=""
  fi
}

pulse_stop() {
  record_stop
  server_down
  if [ -n "$PULSE_DIR" ]; then
    rm -rf "$PULSE_DIR"
    PULSE_DIR=""
  fi
}

# pulse_check ATTEMPT PASS_TEXT FAIL_TEXT: starts the server, runs the function ATTEMPT
# (which records and compares) once and exits with the verdict.
pulse_check() {
  local attempt_fn=$1 pass_text=$2 fail_text=$3
  pulse_start || { echo "FAIL: the private sound server did not start"; exit 1; }
  if "$attempt_fn"; then
    echo "PASS: $pass_text"
    exit 0
  fi
  echo "FAIL: $fail_text"
  exit 1
}
