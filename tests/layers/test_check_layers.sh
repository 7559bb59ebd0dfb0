#!/usr/bin/env bash
# The layer check on a small source tree: it passes the includes that run down and fails, at
# the right line, on each kind that does not.
#   test_check_layers.sh CHECK_LAYERS
set -euo pipefail
check=$1
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT

# One header a folder, each including the one below, as the real tree does.
make_tree() {
  rm -rf "$fixture/src" && mkdir -p "$fixture/src/devices" "$fixture/src/console/standins"
  local folder below
  echo '#include "console/console.hpp"' >"$fixture/src/console/standins/standins.hpp"
  for folder in console morse trainer screen sound practice keying wire app; do
    mkdir -p "$fixture/src/$folder"
    echo '#pragma once' >"$fixture/src/$folder/$folder.hpp"
  done
  for folder in morse:console trainer:morse screen:trainer sound:screen practice:sound \
                keying:sound wire:sound app:practice app:keying app:wire devices:console; do
    below=${folder#*:}
    folder=${folder%:*}
    echo "#include \"$below/$below.hpp\"" >>"$fixture/src/$folder/$folder.hpp"
  done
  printf '#include "app/app.hpp"\n#include "devices/devices.hpp"\n' >"$fixture/src/main.cpp"
}

failures=0
# file the include is added to | the include | pass or fail
while IFS='|' read -r file include expected; do
  make_tree
  echo "$include" >>"$fixture/src/$file"
  line=$(wc -l <"$fixture/src/$file")
  set +e
  out=$("$check" "$fixture/src" 2>&1)
  rc=$?
  set -e
  case $expected in
    pass) ok=$([ $rc -eq 0 ] && [ -z "$out" ] && echo yes || echo no) ;;
    fail) ok=$([ $rc -eq 1 ] && [ "$(echo "$out" | wc -l)" -eq 1 ] &&
               [[ $out == "$fixture/src/$file:$line: "* ]] && echo yes || echo no) ;;
  esac
  if [ "$ok" != yes ]; then
    echo "FAIL: $file with $include should $expected; rc $rc, said: $out"
    failures=$((failures + 1))
  fi
done <<'CASES'
app/app.hpp|#include "keying/keying.hpp"|pass
app/app.hpp|#include "console/console.hpp"|pass
keying/keying.hpp|#include "screen/screen.hpp"|pass
trainer/trainer.hpp|#include <cmath>|pass
devices/devices.hpp|#include <termios.h>|pass
devices/devices.hpp|#include "devices/devices.hpp"|pass
main.cpp|#include "trainer/trainer.hpp"|pass
sound/sound.hpp|#include "practice/practice.hpp"|fail
trainer/trainer.hpp|#include "app/app.hpp"|fail
screen/screen.hpp|  #  include "sound/sound.hpp"|fail
practice/practice.hpp|#include "keying/keying.hpp"|fail
keying/keying.hpp|#include "practice/practice.hpp"|fail
console/console.hpp|#include "devices/devices.hpp"|fail
console/console.hpp|#include "trainer/trainer.hpp"|fail
trainer/trainer.hpp|#include "devices/devices.hpp"|fail
app/app.hpp|#include "devices/devices.hpp"|fail
devices/devices.hpp|#include "trainer/trainer.hpp"|fail
screen/screen.hpp|#include <termios.h>|fail
sound/sound.hpp|#include <pulse/simple.h>|fail
keying/keying.hpp|#include <alsa/asoundlib.h>|fail
trainer/trainer.hpp|#include <sys/ioctl.h>|fail
app/app.hpp|#include <sys/socket.h>|fail
practice/practice.hpp|#include <netdb.h>|fail
keying/keying.hpp|#include <arpa/inet.h>|fail
screen/screen.hpp|#include <arpa/telnet.h>|fail
trainer/trainer.hpp|#include <netinet/in.h>|fail
sound/sound.hpp|#include <pipewire/pipewire.h>|fail
sound/sound.hpp|#include <spa/param/audio/format-utils.h>|fail
devices/devices.hpp|#include <sys/socket.h>|pass
devices/devices.hpp|#include <pipewire/pipewire.h>|pass
trainer/trainer.hpp|#include <sys/types.h>|pass
app/app.hpp|#include "main.cpp"|fail
practice/practice.hpp|#include "nowhere.hpp"|fail
morse/morse.hpp|#include "console/console.hpp"|pass
trainer/trainer.hpp|#include "morse/morse.hpp"|pass
wire/wire.hpp|#include "morse/morse.hpp"|pass
morse/morse.hpp|#include "trainer/trainer.hpp"|fail
morse/morse.hpp|#include <sys/socket.h>|fail
wire/wire.hpp|#include <sys/socket.h>|fail
keying/keying.hpp|#include "wire/wire.hpp"|fail
wire/wire.hpp|#include "keying/keying.hpp"|fail
practice/practice.hpp|#include "wire/wire.hpp"|fail
console/standins/standins.hpp|#include "morse/morse.hpp"|fail
app/app.hpp|#include "console/standins/standins.hpp"|fail
console/console.hpp|#include "console/standins/standins.hpp"|fail
main.cpp|#include "console/standins/standins.hpp"|fail
devices/devices.hpp|#include "console/standins/standins.hpp"|fail
CASES

make_tree
"$check" "$fixture/src" || { echo "FAIL: the tree that runs down was refused"; failures=$((failures + 1)); }
[ $failures -eq 0 ] && echo "check-layers: every case as expected"
exit $((failures > 0))
