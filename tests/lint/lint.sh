#!/usr/bin/env bash
# Usage: tests/lint/lint.sh format|shellcheck
#
# The checkers the field trusts, over the whole tree, as the tests lint.format and
# lint.shellcheck run them. With `format`, clang-format (the root's .clang-format) over every
# C and C++ source: each line it would change is named, and the check fails. With
# `shellcheck`, shellcheck (the root's .shellcheckrc) over every script: each file under .ci/,
# bench/, scripts/, tests/ and tools/ whose #! line names bash or sh, and each *.sh there
# without one (a library the bash scripts source) as bash.
# clang-format 14, 19 and 21 (Debian 12, 13 and testing) format the tree alike, so each
# release checks with its own; shellcheck 0.9, 0.10 and 0.11 agree on it too.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$root/scripts/lib/script.sh"
corvane_help "$0" "$@"
cd "$root" || exit 2

# TOOL: fails, saying which package brings it, when TOOL is not installed.
need() {
  command -v "$1" >/dev/null && return 0
  echo "FAIL: $1 is not installed (Debian's package $1; scripts/test installs it)" >&2
  exit 1
}

# A check that finds nothing to check has lost its files, not passed.
fail_empty() { # WHAT
  echo "FAIL: no $1 found below $root" >&2
  exit 1
}

# The files below FOLDER... that the find tests after -- select, NUL-separated, sorted.
files_in() { # FOLDER... -- FIND-TEST...
  local folders=()
  while [[ "$1" != -- ]]; do
    folders+=("$1")
    shift
  done
  shift
  find "${folders[@]}" -type f "$@" -print0 | sort -z
}

check_format() {
  need clang-format
  local files=()
  mapfile -d '' files < <(files_in bench cmd engine fuzz library plugin tests tools -- \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \))
  echo "$(clang-format --version): ${#files[@]} files"
  ((${#files[@]})) || fail_empty "C or C++ source"
  clang-format --dry-run -Werror "${files[@]}"
}

check_shellcheck() {
  need shellcheck
  local file line scripts=() libraries=()
  while IFS= read -r -d '' file; do
    IFS= read -r line <"$file"
    if [[ "$line" =~ ^#!.*[/\ ](bash|sh)(\ |$) ]]; then
      scripts+=("$file")
    elif [[ "$line" != '#!'* && "$file" == *.sh ]]; then
      libraries+=("$file")
    fi
  done < <(files_in .ci bench scripts tests tools --)
  echo "shellcheck $(shellcheck --version | sed -n 's/^version: //p'):" \
    "${#scripts[@]} scripts, ${#libraries[@]} sourced libraries"
  ((${#scripts[@]} && ${#libraries[@]})) || fail_empty "script or library"
  local status=0
  shellcheck "${scripts[@]}" || status=1
  shellcheck --shell=bash "${libraries[@]}" || status=1
  return "$status"
}

case ${1:-} in
  format) check_format ;;
  shellcheck) check_shellcheck ;;
  *)
    echo "usage: $0 format|shellcheck" >&2
    exit 2
    ;;
esac
