#!/usr/bin/env bash
# Usage: temp_paths.sh WORKROOT
#
# A script whose temporary folder cannot be made stops there: with TMPDIR=/nonexistent each
# command below must fail without trying to make a file anywhere else (an unchecked mktemp
# leaves an empty path, and the script's files would land in /). As root each runs in a mount
# namespace of its own with / read-only, so that such an attempt is refused, and seen, rather
# than made; for another user / is not writable anyway. Stand-ins take the place of the
# programs the benchmark checks for, and of vkcube.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$root/scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
work=$(corvane_workroot "$0" temp-paths "$@") || exit 2

# name | command, run from the clone's root
# shellcheck disable=SC2016 # expanded by the case's own shell
readonly CASES='
bench-render-run | bash bench/render/run "$STAND_IN_BUILD" --quick
vulkan-env       | source scripts/lib/vulkan_env.sh && corvane_vulkan_env "$(mktemp -d)" nolayers
concurrent-runs  | bash tests/scripts/concurrent_runs.sh
'
# What a file made or tried outside the missing TMPDIR says.
readonly OUTSIDE_RE='Read-only file system|Permission denied'

build="$work/build"
mkdir -p "$build"
for program in corvane frame_bench triangle_floor window_floor; do
  printf '#!/bin/sh\n' >"$build/$program"
  chmod +x "$build/$program"
done
stand_ins "$work/bin" vkcube

# COMMAND...: runs it with / read-only when root could write there.
with_root_read_only() {
  if [[ $(id -u) -ne 0 ]]; then
    "$@"
    return
  fi
  # shellcheck disable=SC2016 # the inner shell's arguments
  unshare --mount --propagation private -- bash -c 'mount -o remount,bind,ro / && exec "$@"' \
    with-root-read-only "$@"
}

failures=0
while IFS='|' read -r name command; do
  name=$(corvane_trim "$name") command=$(corvane_trim "$command")
  [[ -z "$name" ]] && continue
  status=0
  output=$(cd "$root" && with_root_read_only env TMPDIR=/nonexistent PATH="$work/bin:$PATH" \
    STUB_LOG="$work/calls.log" STAND_IN_BUILD="$build" bash -c "$command" 2>&1 </dev/null) ||
    status=$?
  problems=()
  ((status != 0)) || problems+=("it went on as if nothing had failed (exit 0)")
  outside=$(grep -E "$OUTSIDE_RE" <<<"$output")
  [[ -z "$outside" ]] || problems+=("it tried to make files outside TMPDIR: $outside")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    for problem in "${problems[@]}"; do echo "FAIL [$name]: $problem"; done
  else
    echo "ok [$name] (exit $status)"
  fi
done <<<"$CASES"

((failures == 0)) && rm -rf "$work"
((failures == 0))
