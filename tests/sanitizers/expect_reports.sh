#!/usr/bin/env bash
# Usage: expect_reports.sh CANARY
#
# The sanitizer leg's proof that its build is sanitized: each fault CANARY commits must be
# reported by AddressSanitizer or UBSan. A build that silently lost its sanitizers passes every
# other test; it fails this one. Outside a sanitizer test run (CORVANE_EXPECT_SANITIZERS unset,
# which the clang-sanitizers test presets set) it reports itself skipped.
set -uo pipefail
# shellcheck source=../../scripts/lib/script.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
if (($# != 1)); then
  echo "usage: $0 CANARY" >&2
  exit 2
fi
if [[ -z "${CORVANE_EXPECT_SANITIZERS:-}" ]]; then
  echo "skipped: not a sanitizer run (CORVANE_EXPECT_SANITIZERS is unset)"
  exit 77
fi
status=0
# fault | the report it must draw
while IFS='|' read -r fault report; do
  output=$("$1" "$fault" 2>&1)
  if [[ "$output" == *"$report"* ]]; then
    echo "ok: $fault reported ($report)"
  else
    echo "FAIL: $fault went unreported: want '$report' from a sanitized build; it printed:"
    head -c 600 <<<"$output"
    status=1
  fi
done <<'FAULTS'
heap-overflow|ERROR: AddressSanitizer: heap-buffer-overflow
use-after-free|ERROR: AddressSanitizer: heap-use-after-free
signed-overflow|runtime error: signed integer overflow
FAULTS
exit "$status"
