#!/usr/bin/env bash
# The Debian package as `make deb` builds it without root: its file list, its version (the
# one --version prints), lintian's verdict on the .deb and the .dsc (no error, no warning),
# and the autopkgtest's commands run against the package's tree unpacked in a folder.
# Usage: test_debian_package.sh <landline-binary> <source-dir>
set -u
BIN=$1
SRC=$2
missing=""
for tool in dpkg-buildpackage dpkg-deb dh lintian python3; do
  command -v "$tool" >/dev/null || missing+=" $tool"
done
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: test_debian_package needs${missing}, which is not installed"
    exit 1
  fi
  echo "SKIP: test_debian_package needs${missing}, which is not installed (make deps installs it)"
  exit 77
fi
source "$2/tests/e2e/common.sh"
work_folder deb
finish() { verdict "the Debian package"; }

VERSION=$("$BIN" --version | sed -n '1s/^landline //p')
ARCH=$(dpkg --print-architecture)
# Run as from a shell, not as a sub-make of `make test`.
if ! (cd "$SRC" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  make --no-print-directory deb BUILD="$WORK/build" JOBS=4) >"$WORK/make.log" 2>&1; then
  fail "make deb failed"
  sed 's/^/  | /' "$WORK/make.log" | tail -30
  finish
fi
OUT=$WORK/build/deb
DEB=$OUT/landline_${VERSION}_$ARCH.deb
DSC=$OUT/landline_$VERSION.dsc
[ -f "$DEB" ] || { fail "no $(basename "$DEB") (the changelog's version is not --version's?)"; ls "$OUT"; finish; }
[ -f "$DSC" ] || fail "no $(basename "$DSC")"

# Every file of the package, and nothing else.
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$WORK/files"
sort >"$WORK/expected" <<LIST
usr/bin/landline
usr/share/doc/landline/README.md.gz
usr/share/doc/landline/changelog.gz
usr/share/doc/landline/copyright
usr/share/landline/A-ELE.DTA
usr/share/landline/HEAVY.PKREC
usr/share/landline/MORSE.TXT
usr/share/landline/SEND1.TXT
usr/share/landline/STEADY.PKREC
usr/share/lintian/overrides/landline
usr/share/man/man1/landline.1.gz
LIST
diff "$WORK/expected" "$WORK/files" >"$WORK/files.diff" ||
  fail "the package's files differ (< expected, > packaged): $(tr '\n' ' ' <"$WORK/files.diff")"
depends=$(dpkg-deb -f "$DEB" Depends)
grep -q 'libc6' <<<"$depends" || fail "Depends lacks the shared libraries: '$depends'"
# The sound libraries are opened at run time, so that no linking names them: the package does.
for library in libasound2 libpipewire-0.3-0 libpulse0; do
  grep -qw "$library" <<<"$depends" || fail "Depends lacks $library: '$depends'"
done
[ -n "$(dpkg-deb -f "$DEB" Recommends)" ] || fail "no Recommends of a sound server"

# lintian: no error, no warning (information and overridden tags aside).
lintian --fail-on error,warning "$DSC" "$DEB" >"$WORK/lintian" 2>&1 ||
  fail "lintian: $(grep -E '^[EW]:' "$WORK/lintian" | head -10 | tr '\n' ' ')"
grep -E '^[EW]:' "$WORK/lintian" && fail "lintian reports errors or warnings"

# The autopkgtest's commands, on the package's tree: the program from its bin, its data from
# its share, started in a folder of its own.
mkdir -p "$WORK/root" "$WORK/tmp"
dpkg-deb -x "$DEB" "$WORK/root"
cmp -s "$SRC/debian/copyright" "$WORK/root/usr/share/doc/landline/copyright" ||
  fail "the installed copyright file is not debian/copyright"
gzip -dc "$WORK/root/usr/share/man/man1/landline.1.gz" | cmp -s - "$SRC/docs/landline.1" ||
  fail "the installed man page is not docs/landline.1"
sed -n 's/^Tests: *//p' "$SRC/debian/tests/control" >"$WORK/tests"
[ -s "$WORK/tests" ] || fail "debian/tests/control names no test"
for name in $(cat "$WORK/tests"); do
  if ! (cd "$WORK/tmp" && PATH="$WORK/root/usr/bin:$PATH" AUTOPKGTEST_TMP="$WORK/tmp" \
    timeout 120 sh "$SRC/debian/tests/$name") >"$WORK/$name.log" 2>&1; then
    fail "the autopkgtest $name failed:"
    sed 's/^/  | /' "$WORK/$name.log" | tail -20
  fi
done
finish
