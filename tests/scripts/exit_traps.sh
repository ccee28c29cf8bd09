#!/usr/bin/env bash
# Usage: exit_traps.sh WORKROOT
#
# A script's clean-up (corvane_on_exit) runs once, in the script's own shell, however its
# children end. Bash would also run it in each child forked for `COMMAND &` or `( ... ) &`
# that is killed before it has started, and that child would remove or stop what the script
# still uses. Each case below is a script that sets its clean-up, starts children and kills
# them at once, then exits with a status of its own: the clean-up must have run exactly once,
# in the script's own process, and the status must be the script's.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
work=$(corvane_workroot "$0" exit-traps "$@") || exit 2

# name | what the script does after setting its clean-up | its exit status
# shellcheck disable=SC2016 # expanded by the case's own shell
readonly CASES='
commands-killed-at-once  | for i in $(seq 40); do sleep 60 & kill $!; done; wait; exit 0 | 0
subshells-killed-at-once | for i in $(seq 40); do (sleep 60) & kill $!; done; wait; exit 7 | 7
'

failures=0
while IFS='|' read -r name body want_status; do
  name=$(corvane_trim "$name") body=$(corvane_trim "$body") want_status=$(corvane_trim "$want_status")
  [[ -z "$name" ]] && continue
  ran="$work/$name.ran"
  status=0
  # shellcheck disable=SC2016 # expanded by the case's own shell
  bash -c 'source "$1"; corvane_on_exit "echo \$BASHPID >>\"$2\""; echo "$BASHPID" >"$2.self"
    '"$body" _ "$here/../../scripts/lib/script.sh" "$ran" 2>/dev/null || status=$?
  runs=$(wc -l <"$ran" 2>/dev/null || echo 0)
  problem=
  if ((runs != 1)); then
    problem="the clean-up ran $runs times, want once"
  elif [[ "$(cat "$ran")" != "$(cat "$ran.self")" ]]; then
    problem="the clean-up ran in process $(cat "$ran"), not in the script's own $(cat "$ran.self")"
  elif [[ "$status" != "$want_status" ]]; then
    problem="exit status $status, want $want_status"
  fi
  if [[ -n "$problem" ]]; then
    echo "FAIL [$name]: $problem" >&2
    failures=$((failures + 1))
  else
    echo "ok [$name]"
  fi
done <<<"$CASES"

if ((failures)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
