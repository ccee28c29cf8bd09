#!/usr/bin/env bash
# Usage: tests/docs/facts.sh [TREE]
#
# What README.md and the pages of docs/ state about the code, held to the code, so that a page
# cannot go stale silently (TREE: the clone to check, by default the one this file is in):
#   - every path they name in backticks (cmd/…, engine/…, tests/…, scripts/… and the other
#     folders of the tree) exists;
#   - in docs/architecture.md's "where to change what" map, each "`FILE`: `NAME`, `NAME`"
#     names what FILE holds;
#   - the README's sample records are a clean run's: one per row of tests/e2e/records.txt
#     marked `always`, each with the caller line of that record's Infof in cmd/main.cpp, the
#     mesh record with the model's number of positions; and every cmd/main.cpp:LINE the README
#     names is such a line;
#   - the window's size and title, wherever a page gives them, are the program's (their one
#     place, engine/window/main_window.hpp, read as the scripts read it), and the README gives
#     both;
#   - each package list of the pages' package table ("| for | packages |") is one the scripts
#     install (an array of scripts/lib/deps.sh, or a script's own install), word for word, and
#     each of those is in the table;
#   - the releases the pages name are scripts/fresh-root's RELEASES: each release a page runs
#     scripts/fresh-root with, each "Debian N (name)", each release column of the times table
#     ("fresh / warm"), and every release has its column, its row and its place in .ci/run.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
root=${1:-$(cd "$here/../.." && pwd)}
cd "$root" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
PAGES=(README.md docs/*.md)
readonly PAGES
readonly TOP='(\.ci|asset|bench|cmake|cmd|docs|engine|fuzz|library|plugin|scripts|tests|tools)'

# PAGE as one line, so that a phrase broken across lines reads whole.
flat() { tr '\n' ' ' <"$1" | tr -s ' '; }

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
# shellcheck disable=SC2016 # the backticks are the page's, not a command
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

# ---- the window --------------------------------------------------------------------------

# The tree's own reader of the window's values, on the tree's own header.
# shellcheck source=../../scripts/lib/window.sh
if ! source scripts/lib/window.sh || ! corvane_window_facts 2>/dev/null; then
  fail "the window's size and title cannot be read from engine/window/main_window.hpp"
else
  width=$CORVANE_WINDOW_WIDTH height=$CORVANE_WINDOW_HEIGHT title=$CORVANE_WINDOW_TITLE
  for page in "${PAGES[@]}"; do
    # A size is the window's where a title follows it ("640×720 SDL2 window titled …") or a
    # present mode (a frame figure's window).
    while IFS= read -r size; do
      size=${size%% *}
      [[ "$size" == "$width"[×x]"$height" ]] ||
        fail "$page gives the window as $size; the program's is ${width}×$height (engine/window/main_window.hpp)"
    done < <(flat "$page" |
      grep -oE '\b[0-9]+[×x][0-9]+( [A-Za-z0-9]+){0,2} (titled|MAILBOX|FIFO|IMMEDIATE)\b')
    while IFS= read -r titled; do
      [[ "$titled" == "titled \"$title\"" ]] ||
        fail "$page says the window is $titled; the program's is titled \"$title\" (engine/window/main_window.hpp)"
    done < <(flat "$page" | grep -oE 'titled "[^"]*"')
  done
  flat README.md | grep -qE "\b${width}[×x]${height}\b" ||
    fail "README.md does not give the window's size, ${width}×$height"
  flat README.md | grep -qF "titled \"$title\"" ||
    fail "README.md does not give the window's title, \"$title\""
fi

# ---- the package lists --------------------------------------------------------------------

# What the scripts install, one list a line: NAME<tab>PACKAGES.
installed_lists() {
  (
    # shellcheck source=../../scripts/lib/deps.sh
    source scripts/lib/deps.sh || exit 1
    local array words
    for array in $(compgen -A arrayvar CORVANE_ | grep '_PACKAGES$'); do
      words="${array}[*]"
      printf '%s\t%s\n' "$array (scripts/lib/deps.sh)" "${!words}"
    done
  )
  local script
  for script in scripts/*; do
    [[ -f "$script" ]] || continue
    sed -nE 's/^[[:space:]]*corvane_install_packages(( [a-z0-9.+-]+)+)$/\1/p' "$script" |
      while read -r packages; do printf '%s\t%s\n' "$script's install" "$packages"; done
  done
}
mapfile -t lists < <(installed_lists)
[[ "${lists[*]}" == *CORVANE_RUN_PACKAGES* ]] || fail "scripts/lib/deps.sh's package lists cannot be read"
table_lists=()
for page in "${PAGES[@]}"; do
  # The package cells of the table headed "| for | packages |", one backticked list a line.
  # shellcheck disable=SC2016 # the backticks are the page's, not a command
  mapfile -t -O "${#table_lists[@]}" table_lists < <(
    awk '/^\| *for *\| *packages *\|/ { on = 1; next } on && !/^\|/ { on = 0 }
      on && /^\| *`/ { n = split($0, cell, "|"); print cell[3] }' "$page" |
      grep -oE '`[^`]+`' | tr -d '`' | sed "s|^|$page\t|")
done
((${#table_lists[@]})) || fail "no page has the package table (\"| for | packages |\")"
for row in "${table_lists[@]}"; do
  page=${row%%$'\t'*} packages=${row#*$'\t'}
  known=0
  for list in "${lists[@]}"; do [[ "${list#*$'\t'}" == "$packages" ]] && known=1; done
  ((known)) || fail "$page's package table lists \`$packages\`, which is none of the lists the scripts install: $(printf '%s\n' "${lists[@]}" | cut -f1 | paste -sd,)"
done
for list in "${lists[@]}"; do
  name=${list%%$'\t'*} packages=${list#*$'\t'}
  listed=0
  for row in "${table_lists[@]}"; do [[ "${row#*$'\t'}" == "$packages" ]] && listed=1; done
  ((listed)) || fail "the package table lacks $name: \`$packages\`"
done

# ---- the releases -------------------------------------------------------------------------

read -ra releases < <(sed -nE 's/^readonly RELEASES=\(([^)]*)\)$/\1/p' scripts/fresh-root)
declare -A release_title=()
while IFS='|' read -r name what; do
  release_title[$name]=${what%%,*}
done < <(sed -nE 's/^ *\[([a-z]+)\]="([^"]*)"$/\1|\2/p' scripts/fresh-root)
if ((${#releases[@]} == 0)); then
  fail "scripts/fresh-root's RELEASES cannot be read"
fi
is_release() { [[ " ${releases[*]} " == *" $1 "* ]]; }
# The release each `scripts/fresh-root …` of a page runs, when it names one.
fresh_root_releases() { # PAGE
  # shellcheck disable=SC2016 # the backticks are the page's, not a command
  grep -oE '`scripts/fresh-root[^`]*`' "$1" | tr -d '`' | while read -r -a words; do
    for word in "${words[@]:1}"; do
      [[ "$word" =~ ^[a-z]+$ ]] && echo "$word" && break
    done
  done
}
proven=" "
for page in "${PAGES[@]}"; do
  while IFS= read -r name; do
    is_release "$name" ||
      fail "$page runs scripts/fresh-root $name; its releases are ${releases[*]}"
    proven+="$name "
  done < <(fresh_root_releases "$page")
  while IFS= read -r pair; do
    [[ "$pair" =~ ^(Debian [0-9]+)\ \(([a-z]+)$ ]] || continue
    name=${BASH_REMATCH[2]}
    if is_release "$name" && [[ "${release_title[$name]:-}" != "${BASH_REMATCH[1]}" ]]; then
      fail "$page says ${BASH_REMATCH[1]} ($name; scripts/fresh-root calls $name ${release_title[$name]:-nothing}"
    fi
  done < <(flat "$page" | grep -oE 'Debian [0-9]+ \([a-z]+')
  # The times table: a column "TITLE fresh / warm" per release.
  header=$(grep -m1 -E '^\|.*fresh / warm' "$page") || continue
  columns=" "
  while IFS= read -r column; do
    column=$(corvane_trim "${column% fresh / warm*}")
    found=
    for name in "${releases[@]}"; do [[ "${release_title[$name]:-}" == "$column" ]] && found=$name; done
    [[ -n "$found" ]] || fail "$page's times table has a column for $column, which is no release of scripts/fresh-root"
    columns+="$found "
  done < <(tr '|' '\n' <<<"$header" | grep 'fresh / warm')
  for name in "${releases[@]}"; do
    [[ "$columns" == *" $name "* ]] ||
      fail "$page's times table has no column for ${release_title[$name]:-$name} ($name)"
  done
done
for name in "${releases[@]}"; do
  [[ "$proven" == *" $name "* ]] ||
    fail "no page runs scripts/fresh-root $name: the release ${release_title[$name]:-} has no row"
  grep -v '^[[:space:]]*#' .ci/run | grep -qw -- "$name" ||
    fail ".ci/run never names $name, though the pages say CI proves ${release_title[$name]:-$name}"
done

((failures == 0)) && echo "the pages agree with the code"
((failures == 0))
