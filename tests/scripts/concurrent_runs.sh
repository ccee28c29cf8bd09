#!/usr/bin/env bash
# Usage: tests/scripts/concurrent_runs.sh    (from a clone where scripts/test has run)
#
# Two runs at once of what a user starts by hand share nothing and both succeed, one case per
# line below: two scripts/run (each prints its own log, from a folder of its own), also in the
# same second as process 1 of PID namespaces of their own, and two end-to-end runs in one
# build tree. After each, the machine's mount table (findmnt) and the
# clone's files outside the build folders must be as they were.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$root/scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$root/tests/scripts/checks.sh"
cd "$root" || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/concurrent-runs.XXXXXX") || exit 2
# shellcheck disable=SC2016 # expanded when the trap runs
corvane_on_exit 'rm -rf "$work"'
# A clock that says the same second to both runs of a case, and the first process of a PID
# namespace of its own for each (its process id is 1 in both): nothing of a run's own name
# may come from either. (The namespace keeps the /proc it is given: a root's /proc/sys is
# mounted read-only, and the kernel lets a user namespace mount a proc only where none is
# covered.)
mkdir "$work/bin"
printf '#!/bin/sh\necho 20260101-000000\n' >"$work/bin/date"
chmod +x "$work/bin/date"
export CORVANE_SAME_SECOND="$work/bin"

# name | the command, run twice at once
# shellcheck disable=SC2016 # expanded by the case's own shell
readonly CASES='
two-scripts-run            | scripts/run
two-scripts-run-as-pid-one | PATH="$CORVANE_SAME_SECOND:$PATH" unshare --user --map-root-user --pid --fork scripts/run
two-e2e-runs               | ctest --preset release -L e2e -j 2
'


failures=0
while IFS='|' read -r name command; do
  name=$(corvane_trim "$name") command=$(corvane_trim "$command")
  [[ -z "$name" ]] && continue
  problems=()
  mounts_before=$(host_mounts)
  files_before=$(files_sum . ./.git "./build*")
  bash -c "$command" >"$work/$name.1" 2>&1 &
  first=$!
  bash -c "$command" >"$work/$name.2" 2>&1 &
  second=$!
  for run in 1 2; do
    pid=$first
    ((run == 2)) && pid=$second
    wait "$pid" || problems+=("run $run failed (exit $?): $(tail -n 5 "$work/$name.$run")")
  done
  if [[ "$name" == two-scripts-run* ]]; then
    # Each printed the log of its own run: two records, and the folder it names is its own.
    for run in 1 2; do
      records=$(grep -c $'\tINFO\tcmd/main\\.cpp:' "$work/$name.$run")
      ((records == 2)) || problems+=("run $run printed $records records, want its own 2")
    done
    folder() { sed -n 's/^---- log (standard error of corvane, also in \(.*\)\/corvane.log)$/\1/p' "$1"; }
    one=$(folder "$work/$name.1") two=$(folder "$work/$name.2")
    [[ -n "$one" && "$one" != "$two" ]] ||
      problems+=("the two runs did not work in folders of their own ('$one', '$two')")
  fi
  [[ "$(host_mounts)" == "$mounts_before" ]] || problems+=("the mount table changed")
  [[ "$(files_sum . ./.git "./build*")" == "$files_before" ]] || problems+=("files of the clone changed")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    for problem in "${problems[@]}"; do echo "FAIL [$name]: $problem"; done
  else
    echo "ok [$name]"
  fi
done <<<"$CASES"
((failures == 0))
