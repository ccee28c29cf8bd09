# A private X server for headless runs. Source it, then:
#   corvane_start_xvfb   # exports DISPLAY, sets CORVANE_XVFB_PID
#   corvane_stop_xvfb
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide.

# shellcheck source=window.sh
source "$(dirname "${BASH_SOURCE[0]}")/window.sh"

corvane_start_xvfb() {
  local numfile
  numfile=$(mktemp "${TMPDIR:-/tmp}/corvane-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numfile" \
    >/dev/null 2>&1 &
  CORVANE_XVFB_PID=$!
  local i
  for ((i = 0; i < 200; i++)); do
    # Xvfb writes the number and a newline once it accepts connections.
    if grep -qx '[0-9]\+' "$numfile"; then break; fi
    if ! kill -0 "$CORVANE_XVFB_PID" 2>/dev/null; then
      echo "error: Xvfb exited at start" >&2
      rm -f "$numfile"
      return 1
    fi
    sleep 0.05
  done
  local num
  num=$(head -n1 "$numfile")
  rm -f "$numfile"
  if [[ ! "$num" =~ ^[0-9]+$ ]]; then
    echo "error: Xvfb did not report a display number within 10 s" >&2
    kill "$CORVANE_XVFB_PID" 2>/dev/null
    return 1
  fi
  export DISPLAY=":$num"
}

corvane_stop_xvfb() {
  if [[ -n "${CORVANE_XVFB_PID:-}" ]]; then
    # Its end is not news (set -e callers would take a killed server's status for theirs).
    kill "$CORVANE_XVFB_PID" 2>/dev/null || true
    wait "$CORVANE_XVFB_PID" 2>/dev/null || true
    CORVANE_XVFB_PID=
  fi
}

# Prints the id of the program's window (its title from scripts/lib/window.sh) once it is
# mapped; fails when process PID ends first or SECONDS (default 30) pass.
corvane_find_window() {
  local pid=$1 limit=${2:-30} i id title_re
  title_re=$(corvane_window_title_re) || return 1
  for ((i = 0; i < limit * 10; i++)); do
    id=$(xdotool search --name "$title_re" 2>/dev/null | head -n1)
    if [[ -n "$id" ]]; then
      printf '%s' "$id"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
