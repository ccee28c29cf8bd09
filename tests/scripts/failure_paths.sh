#!/usr/bin/env bash
# Usage: failure_paths.sh WORKROOT
#
# The set-up scripts' own failure paths, driven through stand-ins for apt, dpkg-query, cmake,
# ctest and scripts/test-windows (tests/scripts/stub): a copy of scripts/ in a folder of this
# run's own under WORKROOT is run with the stand-ins first on PATH, one case per line below,
# and its exit status, output and the calls it made are checked. Nothing is installed or
# built, and the machine's apt is never called.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
work=$(corvane_workroot "$0" failure-paths "$@") || exit 2

# case | command (after any NAME=VALUE for its environment) | missing packages |
#   absent from the release | calls that fail | exit status (0 or nonzero) |
#   the output must hold | a call that must not happen
readonly CASES='
install-fails     | scripts/run  | all  | -          | apt-get * install *                     | nonzero | error: apt-get could not install          | cmake --build*
update-fails      | scripts/run  | all  | -          | apt-get * update                        | nonzero | error: apt-get update failed              | apt-get * install *
user-build        | scripts/run  | -    | -          | cmake --build *                         | nonzero | cmake: failing, as this test asks         | cmake --preset release *-DCORVANE_WERROR=ON*
werror-asked      | CORVANE_WERROR=ON scripts/run | - | - | cmake --build *                        | nonzero | cmake: failing, as this test asks         | cmake --preset release *-DCORVANE_WERROR=OFF*
werror-misspelt   | CORVANE_WERROR=yes scripts/run | - | - | -                                     | nonzero | error: CORVANE_WERROR is '"'"'yes'"'"'  | cmake *
wine-absent       | scripts/test | wine wine64 | wine wine64 | -                              | 0       | SKIPPED: the Windows build'"'"'s tests under Wine | apt-get *
release-build     | scripts/test | -    | -          | cmake --build --preset release *        | nonzero | FAILED: release build and tests (g++)     | -
sanitizer-config  | scripts/test | -    | -          | cmake --preset clang-sanitizers         | nonzero | FAILED: sanitizer build, unit and fuzz tests | -
release-tests     | scripts/test | -    | -          | ctest --preset release *                | nonzero | FAILED: release build and tests (g++)     | -
windows-leg       | scripts/test | -    | -          | test-windows*                           | nonzero | FAILED: Windows build (MinGW-w64)         | -
all-pass          | scripts/test | -    | -          | -                                       | 0       | all tests passed                          | -
'
# The legs scripts/test starts whatever fails before them.
readonly ALL_LEGS=('cmake --preset release' 'cmake --preset clang-sanitizers' 'test-windows')

failures=0 case_failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  case_failures=$((case_failures + 1))
}

while IFS='|' read -r case_name command missing absent failing want_status want_output never; do
  case_name=$(corvane_trim "$case_name")
  [[ -z "$case_name" ]] && continue
  command=$(corvane_trim "$command") missing=$(corvane_trim "$missing") absent=$(corvane_trim "$absent")
  failing=$(corvane_trim "$failing") want_status=$(corvane_trim "$want_status")
  want_output=$(corvane_trim "$want_output") never=$(corvane_trim "$never")
  [[ "$missing" == - ]] && missing=
  [[ "$absent" == - ]] && absent=
  [[ "$failing" == - ]] && failing=

  # The copy: the scripts, the presets (the build lock's file), stand-ins on PATH and for
  # the Windows leg.
  clone="$work/$case_name"
  stand_ins "$clone/bin" cmake ctest apt-get apt-cache dpkg-query clang sudo
  cp -r "$source_root/scripts" "$source_root/CMakePresets.json" "$clone/"
  ln -sf "$here/stub" "$clone/scripts/test-windows"
  log="$clone/calls.log"
  : >"$log"
  case_failures=0

  read -ra settings <<<"$command"
  command=${settings[-1]}
  unset 'settings[-1]'
  status=0
  output=$(cd "$clone" && PATH="$clone/bin:$PATH" STUB_LOG="$log" STUB_FAIL="$failing" \
    STUB_MISSING="$missing" STUB_ABSENT="$absent" CORVANE_WINE=/nonexistent/wine64 \
    env "${settings[@]}" bash "$command" 2>&1) || status=$?
  # Without a missing Wine the Windows leg is not skipped: the host's Wine is what counts.
  [[ -z "$absent" ]] && output=$(grep -v '^SKIPPED: ' <<<"$output")

  if [[ "$want_status" == 0 ]]; then
    ((status == 0)) || fail "exit status $status, want 0"
  else
    ((status != 0)) || fail "exit status 0, want a failure"
  fi
  [[ "$output" == *"$want_output"* ]] || fail "the output lacks '$want_output'"
  if [[ -n "$never" && "$never" != - ]]; then
    # shellcheck disable=SC2053
    while IFS= read -r call; do
      [[ "$call" == $never ]] && fail "it called '$call', which must not happen here"
    done <"$log"
  fi
  if [[ "$command" == scripts/test ]]; then
    # A failed leg never stops the others, and only the failed one is named.
    for leg in "${ALL_LEGS[@]}"; do
      grep -q "^$leg" "$log" || fail "the leg '$leg' did not run"
    done
    named=$(grep -c '^FAILED: ' <<<"$output")
    [[ "$want_status" == 0 ]] && want_named=0 || want_named=1
    ((named == want_named)) || fail "$named FAILED: lines, want $want_named"
  fi
  if ((case_failures)); then
    failures=$((failures + 1))
    echo "--- output of $command in [$case_name]:" >&2
    tail -n 20 <<<"$output" >&2
  else
    echo "ok [$case_name]"
  fi
done <<<"$CASES"

if ((failures)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
