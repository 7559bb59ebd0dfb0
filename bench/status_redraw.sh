#!/usr/bin/env bash
# The status panel's redraw by a live key in the middle of a practice, through the ANSI
# writer to the bytes for the terminal: time and bytes per redraw (landline_bench, built
# beside the program).
# Usage: status_redraw.sh <landline-binary>
set -u
BENCH=$(cd "$(dirname "$1")" && pwd)/landline_bench
[ -x "$BENCH" ] || { echo "status_redraw: $BENCH not built"; exit 1; }
"$BENCH" --benchmark_filter='^statusPanelRedraw$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  python3 -c '
import json, sys
runs = {b["aggregate_name"]: b for b in json.load(sys.stdin)["benchmarks"]
        if b.get("run_type") == "aggregate"}
median = runs["median"]
assert median["time_unit"] == "us"
print("status_redraw: median of 5 runs: %.2f us CPU, %.2f us wall, %.0f bytes a redraw"
      % (median["cpu_time"], median["real_time"], median["bytes"]))
print("figure redraw_us %.2f" % median["cpu_time"])
print("figure redraw_bytes %.0f" % median["bytes"])
'
