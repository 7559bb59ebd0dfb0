#!/usr/bin/env bash
# Only the sound library of the device in use is loaded, and only once it is chosen: with
# --audio null none of libpulse, libpipewire and libasound is mapped into the process, with
# --audio pulse (and auto, on a PulseAudio server with no PipeWire) libpulse alone.
# Usage: test_sound_libraries_pulse.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/pulse_env.sh"
source "$2/tests/e2e/tmux_env.sh"
need_tools pulseaudio pactl
tmux_setup "$1" "$2" libraries
trap 'tmux_cleanup; pulse_stop' EXIT
pulse_start || { echo "FAIL: the private PulseAudio server did not start"; exit 1; }
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

# The sound libraries the running program has mapped, by name, in one line.
mapped() {
  grep -oE 'lib(pulse|pipewire-0\.3|asound)\.so' "/proc/$(cat "$WORK/$1.pid")/maps" |
    sort -u | tr '\n' ' ' | sed 's/ $//'
}

while IFS=';' read -r name audio want; do
  start "$name" 80 25 --audio "$audio"
  if wait_text "$name" "Cw speed adjust"; then
    got=$(mapped "$name")
    [ "$got" = "$want" ] || fail "--audio $audio: mapped '$got', expected '$want'"
  else
    fail "--audio $audio: no first question"; show "$name"
  fi
  tmux -L "$SOCKET" kill-session -t "$name"
done <<'CASES'
null;null;
pulse;pulse;libpulse.so
auto;auto;libpulse.so
CASES

verdict "only the sound library in use is loaded"
