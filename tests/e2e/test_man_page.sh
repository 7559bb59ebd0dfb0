#!/usr/bin/env bash
# The man page: groff renders it without a warning, within 80 columns (as man shows it on
# an 80-column terminal), with the sections a user and a packager look for, and the options
# that --help lists.
# Usage: test_man_page.sh <landline-binary> <source-dir>
set -u
PAGE=$2/docs/landline.1
source "$2/tests/e2e/common.sh"
work_folder man

# -P-cbou: plain characters, no overstriking, so that the columns can be counted.
groff -ww -man -Tutf8 -rLL=78n -P-cbou "$PAGE" >"$WORK/page" 2>"$WORK/warnings"
[ -s "$WORK/warnings" ] && fail "groff warns: $(head -3 "$WORK/warnings")"
width=$(wc -L <"$WORK/page")
[ "$width" -le 80 ] || fail "a line is $width columns wide: $(awk 'length > 80' "$WORK/page" | head -1)"

for section in NAME SYNOPSIS DESCRIPTION "THE MENU" "DURING PRACTICE" "THE CODE" OPTIONS FILES \
  EXAMPLES "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$section" "$WORK/page" || fail "no section $section"
done
sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$WORK/page" | tr -d '\n ' >"$WORK/synopsis"
for word in "alsa:DEVICE" "--port1PATH|sim:PATH|keyboard[:ctrl]|evdev:PATH[:KEY]" \
  "--port2PATH|sim:PATH|keyboard[:ctrl]|evdev:PATH[:KEY]" "--score" "--read-back" "-h|--help" \
  "-V|--version"; do
  grep -qF -- "$word" "$WORK/synopsis" || fail "the synopsis lacks $word"
done
# The option list is the one of --help: the same options in the same order, each with the
# same argument.
sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' "$WORK/page" | sed -n 's/^       \(-.*\)/\1/p' >"$WORK/man-options"
"$1" --help | sed -n 's/^  \(-.*\)/\1/p' | sed 's/  .*//' >"$WORK/help-options"
[ -s "$WORK/help-options" ] || fail "--help lists no option"
diff "$WORK/help-options" "$WORK/man-options" >"$WORK/options-diff" ||
  fail "the man page's options differ from --help's (< --help, > man page): $(cat "$WORK/options-diff")"

# The 13 fields of the element profile, each on its own numbered line.
fields=$(sed -n '/^FILES$/,/^THE TERMINAL$/p' "$WORK/page" | grep -cE '^ {7}( {3,})?[0-9]{1,2} {2,}')
[ "$fields" = 13 ] || fail "FILES lists $fields fields of A-ELE.DTA, not 13"

verdict "the man page"
