#!/usr/bin/env bash
# `make install` as a packager runs it, into a staging folder (DESTDIR): it builds the
# program only, installs it stripped with its data files, the man page, the README and the
# licence; `make uninstall` takes all of it away again. `make help` lists every target.
# Usage: test_make_install.sh <landline-binary> <source-dir>
# ctest cost: 12
set -u
SRC=$2
source "$2/tests/e2e/common.sh"
work_folder make-install
# Run as from a shell, not as a sub-make of `make test`; at the lowest priority, so that its
# compiler does not starve the timed tests that run beside it.
mk() {
  (cd "$SRC" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL nice -n 19 make --no-print-directory "$@")
}

mk help >"$WORK/help" 2>&1 || fail "make help failed"
for target in $(sed -n 's/^\.PHONY://p' "$SRC/Makefile" | tr -d '\\'); do
  grep -Eq "^  $target( |$)" "$WORK/help" || fail "make help does not list '$target'"
done

STAGE=$WORK/stage
PREFIX=/usr/local
if mk install BUILD="$WORK/build" JOBS=8 PREFIX=$PREFIX DESTDIR="$STAGE" >"$WORK/install.log" 2>&1; then
  [ ! -e "$WORK/build/landline_tests" ] || fail "make install built the unit tests too"
  [ ! -e "$WORK/build/soundcheck" ] || fail "make install built the test tools too"
  ROOT=$STAGE$PREFIX
  for file in bin/landline share/landline/A-ELE.DTA share/landline/MORSE.TXT \
    share/landline/SEND1.TXT share/landline/STEADY.PKREC share/landline/HEAVY.PKREC \
    share/man/man1/landline.1 share/doc/landline/README.md \
    share/doc/landline/LICENSE; do
    [ -f "$ROOT/$file" ] || fail "make install did not install $file"
  done
  # Only the shipped data files, whatever else lies in data/.
  shipped=$(cd "$ROOT/share/landline" 2>/dev/null && ls -A | tr '\n' ' ')
  [ "$shipped" = "A-ELE.DTA HEAVY.PKREC MORSE.TXT SEND1.TXT STEADY.PKREC " ] ||
    fail "make install put into share/landline: $shipped"
  readelf -S "$ROOT/bin/landline" 2>/dev/null | grep -q '\.symtab' && fail "the program was not stripped"
  cmp -s "$SRC/LICENSE" "$ROOT/share/doc/landline/LICENSE" || fail "the installed licence differs"
  if mk uninstall BUILD="$WORK/build" DESTDIR="$STAGE" >"$WORK/uninstall.log" 2>&1; then
    left=$(find "$STAGE" -type f)
    [ -z "$left" ] || fail "make uninstall left $(echo "$left" | tr '\n' ' ')"
    [ ! -e "$ROOT/share/landline" ] || fail "make uninstall left the data folder"
    [ ! -e "$ROOT/share/doc/landline" ] || fail "make uninstall left the doc folder"
  else
    fail "make uninstall failed"
    sed 's/^/  | /' "$WORK/uninstall.log" | tail -20
  fi
else
  fail "make install failed"
  sed 's/^/  | /' "$WORK/install.log" | tail -20
fi

verdict "make install and uninstall"
