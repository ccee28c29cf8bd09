#!/usr/bin/env bash
# Usage: tests/docs/facts.sh
#
# What README.md and docs/ state about the code, held to the code, so that a page cannot go
# stale silently:
#   - every path they name in backticks (cmd/…, engine/…, tests/…, scripts/… and the other
#     folders of the tree) exists;
#   - in docs/architecture.md's "where to change what" map, each "`FILE`: `NAME`, `NAME`"
#     names what FILE holds;
#   - the README's sample records are a clean run's: one per row of tests/e2e/records.txt
#     marked `always`, each with the caller line of that record's Infof in cmd/main.cpp, the
#     mesh record with the model's number of positions; and every cmd/main.cpp:LINE the README
#     names is such a line.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$root/scripts/lib/script.sh"
corvane_help "$0" "$@"
cd "$root" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
readonly PAGES=(README.md docs/architecture.md docs/reliability.md docs/performance.md)
readonly TOP='(\.ci|asset|bench|cmake|cmd|docs|engine|fuzz|library|plugin|scripts|tests|tools)'

# ---- paths --------------------------------------------------------------------------------

for page in "${PAGES[@]}"; do
  while IFS= read -r path; do
    # Patterns (tests/<area>/, …_test.cpp) stand for many files, not one; the SPIR-V files
    # are the build's (build/asset/shaders/), named where the program reads them.
    [[ "$path" == *[\<\>…*{}]* || "$path" == asset/shaders/*.spv ]] && continue
    [[ -e "$path" ]] || fail "$page names \`$path\`, which does not exist"
  done < <(grep -oE "\`$TOP/[A-Za-z0-9_.+/<>…*{}-]*\`" "$page" | tr -d '`' | sort -u)
done

# ---- the map's names ----------------------------------------------------------------------

map=$(sed -n '/^## Where to change what/,/^## /p' docs/architecture.md)
[[ -n "$map" ]] || fail "docs/architecture.md has no \"Where to change what\" section"
while IFS= read -r pair; do
  file=${pair%%\`:*}
  file=${file#\`}
  names=${pair#*: }
  for name in $(grep -oE '`[^`]+`' <<<"$names" | tr -d '`'); do
    grep -qwF -- "$name" "$file" 2>/dev/null ||
      fail "the map says $file holds \`$name\`; it does not"
  done
done < <(grep -oE '`[^` ]+`: `[^`]+`(, `[^`]+`)*' <<<"$map")

# ---- the README's sample records ----------------------------------------------------------

# The records every clean run writes: the unconditional Infof statements of main, in order.
mapfile -t always_lines < <(grep -nE '^  mlog::Infof\("err"' cmd/main.cpp | cut -d: -f1)
mapfile -t any_lines < <(grep -nE 'mlog::Infof\("err"' cmd/main.cpp | cut -d: -f1)
always_rows=$(grep -cE '^[a-z-]+[[:space:]]*\|[[:space:]]*always[[:space:]]*\|' tests/e2e/records.txt)
((${#always_lines[@]} == always_rows)) ||
  fail "cmd/main.cpp writes ${#always_lines[@]} records in every run, tests/e2e/records.txt marks $always_rows rows always"

record_re=$'^[0-9T:.+-]+Z?[+-]?[0-9]*\tINFO\tcmd/main\\.cpp:([0-9]+)\t(.*)$'
sample_lines=()
sample_messages=()
while IFS= read -r line; do
  [[ "$line" =~ $record_re ]] || continue
  sample_lines+=("${BASH_REMATCH[1]}")
  sample_messages+=("${BASH_REMATCH[2]}")
done <README.md
[[ "${sample_lines[*]}" == "${always_lines[*]}" ]] ||
  fail "the README's sample records come from cmd/main.cpp lines ${sample_lines[*]:-none}; a clean run's come from ${always_lines[*]}"
positions=$(grep -c '^v ' asset/model/sphere.obj)
[[ "${sample_messages[0]:-}" == "err%!(EXTRA <nil>, uint64=$positions)" ]] ||
  fail "the README's mesh record reads '${sample_messages[0]:-}', a clean run's 'err%!(EXTRA <nil>, uint64=$positions)'"
while IFS= read -r n; do
  [[ " ${any_lines[*]} " == *" $n "* ]] ||
    fail "the README names cmd/main.cpp:$n, which writes no record (the records are on lines ${any_lines[*]})"
done < <(grep -oE 'cmd/main\.cpp:[0-9]+' README.md | cut -d: -f2 | sort -u)

((failures == 0)) && echo "the pages agree with the code"
((failures == 0))
