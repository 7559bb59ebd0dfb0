#!/usr/bin/env bash
# Runs every measuring piece of bench/ once, one after the other, and prints one table of
# their figures (each piece prints its own lines as it goes, and "figure KEY VALUE NOTE"
# lines for the table). The table is also written to BUILD/bench/table.md, and the summary
# of the ten figures a user asks about to BUILD/bench/summary.md; with BENCH_README=1 the
# table replaces the one in bench/README.md and the summary the one in README.md.
#
#   table.sh BUILD-DIR      (make bench runs it)
#
# BENCH_QUICK=1 shortens every piece (a 1-minute practice instead of 10, a 64 MiB file
# instead of 1 GiB) for trying things out; the pieces' own variables (TIMELINE_SECONDS,
# PLAY_SECONDS, IDLE_SECONDS, SYSCPU_SECONDS, FILE_MIB, PRESSES, STILL_SECONDS, STARTUP_RUNS,
# PROGRESS_MIB, WIRE_MARKS, MEMORY_SECONDS) set each length on its own. No piece records the
# sink in a run whose CPU it reports: a recorder changes the server's cost many times over.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
source "$SRC/bench/bench_signals.sh"
BIN="$BUILD/landline"
OUT="$BUILD/bench"
mkdir -p "$OUT"
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  export TIMELINE_SECONDS=${TIMELINE_SECONDS:-60} PLAY_SECONDS=${PLAY_SECONDS:-20}
  export IDLE_SECONDS=${IDLE_SECONDS:-5} FILE_MIB=${FILE_MIB:-64} PRESSES=${PRESSES:-20}
  export STILL_SECONDS=${STILL_SECONDS:-5} STARTUP_RUNS=${STARTUP_RUNS:-5}
  export SYSCPU_SECONDS=${SYSCPU_SECONDS:-5}
  export READ_BACK_TEXTS=${READ_BACK_TEXTS:-2} WIRE_MARKS=${WIRE_MARKS:-5}
  export MEMORY_SECONDS=${MEMORY_SECONDS:-10}
fi

failed=()
: >"$OUT/figures.txt"
# A piece written PIECE:pipewire runs on a private PipeWire instead of PulseAudio, through
# PipeWire's own protocol (PIECE:pipewire:pulse through its PulseAudio server), PIECE:alsa
# straight through ALSA on the build's test device.
for piece in startup progress_memory status_redraw keying_latency keyboard_latency wire \
    wire_sound first_sound read_back reader_speed practice sound_timeline system_cpu system_cpu:pipewire \
    system_cpu:pipewire:pulse system_cpu:alsa sounder_edge sounder_edge:pipewire memory \
    memory:pipewire memory:pipewire:pulse; do
  echo "== $piece"
  IFS=: read -r script server audio <<<"$piece"
  server=${server:-pulseaudio} log="$OUT/${piece//:/.}.log"
  # On PipeWire, what auto takes there: its own protocol.
  [ "$server" = pipewire ] && audio=${audio:-pipewire}
  SOUND_SERVER=$server TEST_AUDIO=${audio:-pulse} bash "$SRC/bench/$script.sh" "$BIN" 2>&1 |
    tee "$log" | grep -v '^figure '
  [ "${PIPESTATUS[0]}" = 0 ] || failed+=("$piece")
  grep '^figure ' "$log" >>"$OUT/figures.txt"
done

command="make bench"
[ "${BENCH_QUICK:-0}" = 1 ] && command="make bench BENCH_QUICK=1"
python3 "$SRC/bench/bench_table.py" "$OUT/figures.txt" "$command" >"$OUT/table.md"
python3 "$SRC/bench/bench_table.py" "$OUT/figures.txt" "$command" summary >"$OUT/summary.md"

echo
cat "$OUT/table.md"
if [ "${BENCH_README:-0}" = 1 ]; then
  python3 "$SRC/bench/readme_table.py" "$SRC/bench/README.md" "$OUT/table.md"
  python3 "$SRC/bench/readme_table.py" "$SRC/README.md" "$OUT/summary.md"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: these pieces failed: ${failed[*]} (logs in $OUT)"
  exit 1
fi
