# Sourced by the benchmark pieces that drive the program in the tmux session "bench" on the
# server $SOCKET; NAME (the piece's name) starts their lines.
#   send KEY...   send-keys, and a moment for the program to take them
#   shows TEXT    waits up to 10 s for TEXT on the screen, or ends the piece saying so
#   to_manual_keying
#                 answers the start-up questions and menu choice 6 in tone mode, up to
#                 manual keying

send() { tmux -L "$SOCKET" send-keys -t bench "$@"; sleep 0.3; }
shows() {
  local i
  for i in $(seq 1 100); do
    tmux -L "$SOCKET" capture-pane -p -t bench | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "$NAME: the screen never showed '$1'"
  exit 1
}

to_manual_keying() {
  shows "Cw speed adjust"
  send Enter
  send Enter
  send Enter
  shows "Enter menu number"
  send 6 Enter
  send Enter
  send T Enter
  shows "KEEP YOUR WRIST LOOSE"
}
