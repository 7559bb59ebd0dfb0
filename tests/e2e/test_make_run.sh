#!/usr/bin/env bash
# `make run` on a fresh build folder builds the program only, says nothing of its own and
# starts the trainer in data/ (here without a terminal, so it refuses at once), with the
# options in ARGS.
# Usage: test_make_run.sh <landline-binary> <source-dir>
# ctest cost: 15
set -u
SRC=$2
source "$2/tests/e2e/common.sh"
work_folder make-run

# Run as from a shell, not as a sub-make of `make test`; at the lowest priority, so that its
# compiler does not starve the timed tests that run beside it.
out=$(cd "$SRC" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL nice -n 19 \
  make run BUILD="$WORK/build" JOBS=4 </dev/null 2>&1)
expected="landline: standard input and output must be a terminal"
[ "$out" = "$expected" ] || {
  fail "make run printed more than the program's own line:"
  printf '%s\n' "$out" | sed 's/^/  | /' | head -20
}
[ -x "$WORK/build/landline" ] || fail "make run did not build the program"
# ARGS are the program's options.
out=$(cd "$SRC" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  make run BUILD="$WORK/build" JOBS=4 ARGS="--version --audio null" </dev/null 2>&1 | head -1)
[ "$out" = "landline $("$1" --version | sed -n '1s/^landline //p')" ] ||
  fail "make run ARGS=--version printed '$out'"
[ ! -e "$WORK/build/landline_tests" ] || fail "make run built the unit tests too"
[ ! -e "$WORK/build/soundcheck" ] || fail "make run built the test tools too"

verdict "make run"
