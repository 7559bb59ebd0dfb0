#!/usr/bin/env bash
# Peak memory of landline --progress on a record of PROGRESS_MIB MiB (200 unless told) of
# practices: the record is read as a stream, so the peak is that of a small one.
# Usage: progress_memory.sh <landline-binary>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$(dirname "$0")/.." && pwd)
MIB=${PROGRESS_MIB:-200}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/landline-progress.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
source "$SRC/bench/bench_signals.sh"
mkdir -p -m 700 "$WORK/landline"
python3 - "$WORK/landline/progress.tsv" "$MIB" "$BIN" <<'PY'
import os, resource, subprocess, sys, time
path, mib, binary = sys.argv[1], int(sys.argv[2]), sys.argv[3]
line = "2026-05-01 10:00:00\t5\t20\t20\t2\t120\t108\t8\t4\t0\tK=60/59\tM=60/49\n"
block = line * 10000
with open(path, "w") as f:
    while f.tell() < mib << 20:
        f.write(block)
size = os.path.getsize(path)
env = dict(os.environ, XDG_STATE_HOME=os.path.dirname(os.path.dirname(path)))
start = time.monotonic()
done = subprocess.run([binary, "--progress"], env=env, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE, text=True)
seconds = time.monotonic() - start
if done.returncode != 0 or "practices" not in done.stdout:
    print("progress_memory: --progress failed (%d): %s" % (done.returncode, done.stderr))
    sys.exit(1)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("progress_memory: %.0f MiB record, peak %d KiB, %.2f s" % (size / 2**20, peak, seconds))
print("figure progress_memory_kib %d of --progress on a %.0f MiB record, in %.2f s"
      % (peak, size / 2**20, seconds))
print("figure progress_mib %.0f" % (size / 2**20))
PY
