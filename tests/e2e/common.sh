# Sourced by tmux_env.sh and pulse_env.sh: what every end-to-end script needs.
#
#   need_tools TOOL...   fails the test at once when one of them is not installed (run_e2e.sh
#                        skips it before that, outside CI, for the tools it knows)
#
# SIGINT, SIGTERM and SIGHUP end a script through its EXIT trap, which stops the servers and
# sessions it started and removes its folders (bash leaves the trap out on a SIGINT).

trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
}
