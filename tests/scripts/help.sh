#!/usr/bin/env bash
# Usage: help.sh WORKROOT
#
# Every script of the project (each file with a #! line under .ci/, bench/, scripts/ and
# tests/) answers --help with its usage on standard output and exit status 0, and does
# nothing else: with stand-ins for apt, cmake and ctest first on PATH, none of them is called.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
work=$(corvane_workroot "$0" help "$@") || exit 2
stand_ins "$work/bin" cmake ctest apt-get dpkg-query sudo mmdebstrap unshare

failures=0
checked=0
while IFS= read -r -d '' script; do
  head -c 2 "$script" | grep -q '^#!' || continue
  # The stand-in answers to any name, so it has no usage of its own.
  [[ "$script" == "$here/stub" ]] && continue
  name=${script#"$root/"}
  : >"$work/calls.log"
  status=0
  out=$(PATH="$work/bin:$PATH" STUB_LOG="$work/calls.log" "$script" --help 2>"$work/stderr") ||
    status=$?
  problems=()
  ((status == 0)) || problems+=("exit status $status, want 0")
  grep -qi 'usage' <<<"$out" || problems+=("no usage on standard output")
  [[ -s "$work/stderr" ]] && problems+=("standard error: $(head -c 200 "$work/stderr")")
  [[ -s "$work/calls.log" ]] && problems+=("it called $(head -n1 "$work/calls.log")")
  if ((${#problems[@]})); then
    echo "FAIL $name --help: $(printf '%s; ' "${problems[@]}")" >&2
    failures=$((failures + 1))
  fi
  checked=$((checked + 1))
done < <(find "$root/.ci" "$root/bench" "$root/scripts" "$root/tests" -type f -print0 | sort -z)

rm -rf "$work"
echo "$checked scripts checked, $failures without a proper --help"
((failures == 0))
