#!/usr/bin/env bash
# The built binary in a real terminal (tmux) as a user meets its console: Esc and a key typed
# at once at a prompt, a paste into a prompt, the size notice (keys behind it dropped, Ctrl-C
# quits from it), the signals that end the program (terminal put back), and what --audio
# says when its device cannot be opened.
# Usage: test_console_tmux.sh <landline-binary> <source-dir>
set -u
source "$2/tests/e2e/tmux_env.sh"
tmux_setup "$1" "$2" console
trap tmux_cleanup EXIT

QUESTION1="Cw speed adjust [ 1 ] ?"

# 1. Esc and a key typed at once are two keys: Esc clears the line, the key stays on it.
start esc 80 25 --audio null
if wait_row esc 10 "$QUESTION1"; then
  keys esc "xy" Escape "n"
  sleep 0.3
  [ "$(row_of esc 10)" = "$QUESTION1 n" ] ||
    fail "esc: after 'xy', Esc, 'n' the line is '$(row_of esc 10)', expected '$QUESTION1 n'"
fi

# 2. A paste into a prompt is kept whole.
PASTE="this is a longer line pasted in one go.."
start paste 80 25 --audio null
if wait_row paste 10 "$QUESTION1"; then
  tmux -L "$SOCKET" set-buffer -b clip "$PASTE"
  tmux -L "$SOCKET" paste-buffer -b clip -t paste
  sleep 0.3
  [ "$(row_of paste 10)" = "$QUESTION1 $PASTE" ] ||
    fail "paste: the line is '$(row_of paste 10)', expected the whole paste"
fi

# 3. Behind the size notice keys do not answer the question, and Ctrl-C quits at once.
start small 60 20 --audio null
if wait_text small "Ctrl-C"; then
  keys small "0.5" Enter
  sleep 0.3
  tmux -L "$SOCKET" resize-window -t small -x 80 -y 25
  if wait_row small 10 "$QUESTION1" && [ "$(row_of small 11)" != "" ]; then
    fail "small: keys typed behind the notice reached the question"
  fi
fi
start quit 60 20 --audio null
if wait_text quit "Ctrl-C"; then
  keys quit C-c
  expect_ended quit 130
fi

# 4. Every signal that would end the process ends the program with the terminal put back.
SIGNALS="USR1 USR2 ALRM PIPE XCPU PROF RTMIN"
for sig in $SIGNALS; do start "sig$sig" 80 25 --audio null; done
for sig in $SIGNALS; do
  wait_row "sig$sig" 10 "$QUESTION1" || continue
  kill -"$sig" "$(cat "$WORK/sig$sig.pid")"
done
for sig in $SIGNALS; do
  expect_ended "sig$sig" $((128 + $(kill -l "$sig")))
done

# 5. A chosen sound device that cannot be opened says what would work.
NO_SERVER="PULSE_SERVER=unix:$WORK/no-server"
START_ENV=$NO_SERVER start audiopulse 80 25 --audio pulse
START_ENV=$NO_SERVER start audioalsa 80 25 --audio alsa:nosuchdevice
for name in audiopulse audioalsa; do
  expect_ended "$name" 1
  if ! grep -q -- "--audio null" "$WORK/$name.err" || ! grep -q -- "--audio auto" "$WORK/$name.err"; then
    fail "$name: the message does not say what would work: '$(cat "$WORK/$name.err")'"
  fi
done
"$BIN" --audio loud </dev/null 2>"$WORK/bad.err"
grep -q "alsa:DEVICE" "$WORK/bad.err" || fail "bad --audio value: no alsa:DEVICE in '$(head -1 "$WORK/bad.err")'"

verdict "console in tmux"
