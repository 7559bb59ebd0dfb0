#!/usr/bin/env bash
# Runs one end-to-end test: run_e2e.sh SCRIPT BINARY SOURCE-DIR.
#
# The end-to-end tests run side by side (`ctest -j`), so each one runs here in a world of its
# own: a fresh folder that holds its HOME, XDG_* folders and TMUX_TMPDIR (so tmux -L names a
# server of this test alone), nothing of the caller's sound server, display or session bus,
# and every signal at its default handling (`nohup make test` would otherwise hand an ignored
# SIGHUP down to the program under test). The folder goes when the test ends. TMPDIR stays
# the caller's, so that the paths the program shows stay short enough for its screen.
# A new test is parallel-safe when it
#   - keeps what it writes in a folder of its own (mktemp -d "${TMPDIR:-/tmp}/landline-...")
#     or under $HOME,
#   - starts its sound server with pulse_start (pulse_env.sh: a server, socket and runtime
#     folder of its own) and its terminals with tmux_setup/start (tmux_env.sh),
#   - waits for what it asserts (wait_row, wait_text, a file appearing) rather than for a
#     fixed time where it can, and gives a loaded machine room in its deadlines,
#   - ends everything it started in its EXIT trap.
# Only a test that truly needs something of the machine's alone (a fixed port, a device)
# takes a RESOURCE_LOCK of that name in CMakeLists.txt. Comment lines of a test tell
# CMakeLists.txt more: "# ctest cost: SECONDS", about how long it runs, starts the long ones
# first; "# ctest parts: A B..." makes it one test a part (E2E_PART=A...), run side by side;
# "# ctest processors: 5" is for a test timed to the millisecond, whose server, recorder and
# program need cores to spare: on 15 cores at most three run at once, beside lighter tests.
#
# The end-to-end tests need tools that a machine for the unit tests may lack: tmux, a
# PulseAudio server and its tools, python3, groff. Outside CI a tool that a test (or a
# helper it sources) names and that is not installed skips the test with a message (status
# 77, which ctest counts as skipped); in CI (CI=true) the test fails instead.
set -u
script=$1
shift
here=$(dirname "$script")
text=$(cat "$script")
for helper in tmux_env.sh pulse_env.sh; do
  if grep -q "$helper" <<<"$text"; then text+=$'\n'$(cat "$here/$helper"); fi
done
missing=""
# On PipeWire (SOUND_SERVER=pipewire) its own programs are needed too.
[ "${SOUND_SERVER:-}" = pipewire ] && text+=$'\n'"pipewire wireplumber pipewire-pulse dbus-run-session"
for tool in tmux pulseaudio pactl parecord python3 groff pipewire wireplumber pipewire-pulse \
  dbus-run-session; do
  if grep -qw -- "$tool" <<<"$text" && ! command -v "$tool" >/dev/null; then
    missing+=" $tool"
  fi
done
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $(basename "$script" .sh) needs${missing}, which is not installed"
    exit 1
  fi
  echo "SKIP: $(basename "$script" .sh) needs${missing}, which is not installed" \
    "(make deps installs it)"
  exit 77
fi

PRIVATE=$(mktemp -d "${TMPDIR:-/tmp}/landline-e2e.XXXXXX") || exit 1
trap 'rm -rf "$PRIVATE"' EXIT
mkdir -p "$PRIVATE"/{home,run,config,cache,data,state,tmux}
chmod 700 "$PRIVATE/run"
export HOME="$PRIVATE/home" XDG_RUNTIME_DIR="$PRIVATE/run" \
  XDG_CONFIG_HOME="$PRIVATE/config" XDG_CACHE_HOME="$PRIVATE/cache" \
  XDG_DATA_HOME="$PRIVATE/data" XDG_STATE_HOME="$PRIVATE/state" TMUX_TMPDIR="$PRIVATE/tmux"
unset TMUX TMUX_PANE PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PIPEWIRE_REMOTE \
  PIPEWIRE_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# Bash cannot undo a signal ignored when it started; env can, where it is new enough.
defaults=()
env --default-signal true 2>/dev/null && defaults=(env --default-signal)
"${defaults[@]}" bash "$script" "$@"
