#!/usr/bin/env bash
# Runs one end-to-end test: run_e2e.sh SCRIPT BINARY SOURCE-DIR.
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
exec bash "$script" "$@"
