#!/usr/bin/env bash
# The progress record at sizes no practice makes, read by --progress under a memory limit
# far below their size: 200 MB of records, and a sparse 8 GB file of NUL bytes with one
# record after it. Each is reported whole, with no more memory than a small record takes.
# Usage: test_faults_progress.sh <landline-binary> <source-dir>
set -u
BIN=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
LIMIT_KB=${LIMIT_KB:-262144}
LINE=$'2026-05-01 10:00:00\t5\t20\t20\t2\t120\t108\t8\t4\t0\tK=60/59\tM=60/49'
failed=0

# check NAME EXPECTED...: --progress on the record in $WORK/NAME, under the limit, ends well
# and prints every EXPECTED line.
check() {
  local name=$1 status
  shift
  (ulimit -v "$LIMIT_KB" && XDG_STATE_HOME="$WORK/$name" exec "$BIN" --progress) \
    >"$WORK/$name.out" 2>"$WORK/$name.err"
  status=$?
  if [ "$status" != 0 ] || [ -s "$WORK/$name.err" ]; then
    echo "FAIL: $name: status $status, said: $(head -c 300 "$WORK/$name.err")"
    failed=1
    return
  fi
  local expected
  for expected in "$@"; do
    if ! grep -qxF -- "$expected" "$WORK/$name.out"; then
      echo "FAIL: $name: no line \"$expected\" in:"
      head -20 "$WORK/$name.out"
      failed=1
      return
    fi
  done
  echo "ok: $name"
}

mkdir -p -m 700 "$WORK/big/landline" "$WORK/sparse/landline"
# 200 MB: 3,490,000 lines of 60 bytes.
python3 - "$WORK/big/landline/progress.tsv" "$LINE" <<'PY'
import sys
path, line = sys.argv[1], sys.argv[2] + "\n"
block = line * 10000
with open(path, "w") as f:
    for _ in range(349):
        f.write(block)
PY
check big "landline progress: 3490000 practices, 2026-05-01 to 2026-05-01" \
  "Koch lesson reached: 3 of 43 (KMR)"

truncate -s 8G "$WORK/sparse/landline/progress.tsv"
printf '\n%s\n' "$LINE" >>"$WORK/sparse/landline/progress.tsv"
check sparse "landline progress: 1 practice, 2026-05-01 to 2026-05-01" \
  "1 damaged line of the record skipped"

[ "$failed" = 0 ] && echo "PASS: the progress record in bounded memory"
exit "$failed"
