#!/usr/bin/env bash
# The fist of a recording and the fist record, from the built binary: --fist prints the
# golden pictures exactly, in UTF-8 and under LC_ALL=C; a file that cannot be read gets one
# line naming it (and the line); --progress shows the fist record per day, counts a damaged
# line, refuses a symbolic link in its place, and is as before where there is none.
# Usage: test_fist_report.sh <landline-binary> <source-dir>
set -u
BIN=$1
SRC=$2
source "$SRC/tests/e2e/common.sh"
work_folder fist

# golden RECORDING GOLDEN LOCALE...: --fist RECORDING in that environment prints GOLDEN.
golden() {
  local recording=$1 expected=$2
  shift 2
  env -u LC_ALL -u LC_CTYPE -u LANG "$@" "$BIN" --fist "$recording" >"$WORK/out" 2>"$WORK/err" ||
    fail "--fist $recording ended with $?: $(cat "$WORK/err")"
  [ -s "$WORK/err" ] && fail "--fist $recording said: $(cat "$WORK/err")"
  diff "$expected" "$WORK/out" >"$WORK/diff" || fail "--fist $recording ($*): $(head -20 "$WORK/diff")"
  local width
  width=$(wc -L <"$WORK/out")
  [ "$width" -le 80 ] || fail "--fist $recording ($*) is $width columns wide"
}
golden "$SRC/data/STEADY.PKREC" "$SRC/tests/golden/fist_steady.utf8.txt" LANG=C.UTF-8
golden "$SRC/data/STEADY.PKREC" "$SRC/tests/golden/fist_steady.ascii.txt" LC_ALL=C
golden "$SRC/tests/golden/two_offices.pkrec" "$SRC/tests/golden/fist_two_offices.utf8.txt" \
  LANG=en_US.UTF-8
golden "$SRC/tests/golden/two_offices.pkrec" "$SRC/tests/golden/fist_two_offices.ascii.txt" \
  LANG=C.UTF-8 LC_ALL=C

# refused FILE EXPECTED: --fist FILE fails with the one line EXPECTED and prints nothing.
refused() {
  timeout 10 "$BIN" --fist "$1" >"$WORK/out" 2>"$WORK/err"
  local status=$?
  [ "$status" = 1 ] || fail "--fist $1 ended with $status, not 1"
  [ -s "$WORK/out" ] && fail "--fist $1 printed: $(head -3 "$WORK/out")"
  [ "$(cat "$WORK/err")" = "$2" ] || fail "--fist $1 said '$(cat "$WORK/err")', not '$2'"
}
head -2 "$SRC/data/STEADY.PKREC" >"$WORK/bad.pkrec"
echo '{"ts": 1, "c": [' >>"$WORK/bad.pkrec"
"$BIN" --fist "$WORK/bad.pkrec" >"$WORK/out" 2>"$WORK/err"
[ $? = 1 ] || fail "a bad line did not end --fist with status 1"
grep -qx "landline: $WORK/bad.pkrec line 3: .*" "$WORK/err" && [ "$(wc -l <"$WORK/err")" = 1 ] ||
  fail "a bad line said: $(cat "$WORK/err")"
refused "$WORK/missing.pkrec" "landline: $WORK/missing.pkrec: No such file or directory"
refused "$WORK" "landline: $WORK: not a regular file"
# A pipe that nobody writes, and an endless device: refused at once, never read.
mkfifo "$WORK/pipe.pkrec"
ln -s /dev/zero "$WORK/zero.pkrec"
refused "$WORK/pipe.pkrec" "landline: $WORK/pipe.pkrec: not a regular file"
refused "$WORK/zero.pkrec" "landline: $WORK/zero.pkrec: not a regular file"

# The fist record beside an empty progress record.
STATE=$WORK/state
mkdir -p -m 700 "$STATE/landline"
printf 'date\tmarks\twpm\tdot\tdash\tdot_spread_%%\tletter_gap_spread_%%\n' >"$STATE/landline/fist.tsv"
printf '2027-01-03 19:50:00\t312\t15.3\t1.02\t3.05\t8.9\t12.1\n' >>"$STATE/landline/fist.tsv"
printf '2027-01-03 20:10:00\t200\t16.3\t1.00\t3.00\t7.9\t10.1\n' >>"$STATE/landline/fist.tsv"
printf '2027-01-04 0\t\t\n' >>"$STATE/landline/fist.tsv"
printf '2027-01-04 08:00:00\t150\t17.0\t1.00\t2.90\t7.0\t9.0\n' >>"$STATE/landline/fist.tsv"
chmod 600 "$STATE/landline/fist.tsv"
LC_ALL=C XDG_STATE_HOME=$STATE "$BIN" --progress >"$WORK/out" 2>"$WORK/err" ||
  fail "--progress with a fist record ended with $?: $(cat "$WORK/err")"
for line in "Fist per day: speed, dash against dot, spread of dots and of letter gaps" \
  "  2027-01-03   15.8 wpm ###      3.00 ###        8.4 % #         11.1 % ##     " \
  "  2027-01-04   17.0 wpm ###      2.90 ###        7.0 % #          9.0 % ##     " \
  "1 damaged line of the fist record skipped"; do
  grep -qxF -- "$line" "$WORK/out" || fail "--progress lacks '$line': $(cat "$WORK/out")"
done
mv "$STATE/landline/fist.tsv" "$WORK/fist.tsv"
ln -s "$WORK/fist.tsv" "$STATE/landline/fist.tsv"
XDG_STATE_HOME=$STATE "$BIN" --progress >"$WORK/out" 2>"$WORK/err"
[ $? = 1 ] && [ "$(wc -l <"$WORK/err")" = 1 ] && grep -q "fist.tsv" "$WORK/err" ||
  fail "a symbolic link in the fist record's place said: $(cat "$WORK/err")"
rm "$STATE/landline/fist.tsv"
XDG_STATE_HOME=$STATE "$BIN" --progress >"$WORK/out" 2>"$WORK/err" || fail "--progress failed"
grep -q "Fist" "$WORK/out" && fail "--progress without a fist record shows one"

verdict "--fist and the fist record"
