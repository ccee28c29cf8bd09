#!/usr/bin/env bash
# Usage: docs_facts.sh WORKROOT
#
# The docs checker's own checks (tests/docs/facts.sh): each one fails on a tree that breaks
# it. Every case below plants one fault in a copy of this clone's pages, code and scripts (in
# a folder of this run's own under WORKROOT), runs facts.sh on the copy, and wants it to fail
# with the line that names the fault. The unchanged copy must pass.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
work=$(corvane_workroot "$0" docs-facts "$@") || exit 2

# case | file | the planted fault (a perl substitution over the whole file; \x7c for a bar) |
#   what facts.sh must say
CASES=$(cat <<'TABLE'
missing-path    | docs/scripts.md       | s{`tools/wmclose\.c`}{`tools/wmclose2.c`}       | names `tools/wmclose2.c`, which does not exist
map-name        | docs/architecture.md  | s{(`cmd/entry_world\.cpp`: )`NewEntryWorld`}{$1`NewStartWorld`} | the map says cmd/entry_world.cpp holds `NewStartWorld`; it does not
record-line     | README.md             | s{(INFO\tcmd/main\.cpp:)(\d+)(\terr%!\(EXTRA <nil>\)\n)}{$1 . ($2 + 1) . $3}e | the README's sample records come from cmd/main.cpp lines
record-value    | README.md             | s{uint64=1225\)}{uint64=1224)}                   | the README's mesh record reads 'err%!(EXTRA <nil>, uint64=1224)'
record-rows     | tests/e2e/records.txt | s{^window(\s*)\x7c failure}{window$1\x7c always}m | tests/e2e/records.txt marks 3 rows always
named-line      | README.md             | s{`cmd/main\.cpp:\d+`}{`cmd/main.cpp:1`}         | the README names cmd/main.cpp:1, which writes no record
page-size       | README.md             | s{640×720}{800×600}                              | README.md gives the window as 800×600; the program's is 640×720
program-size    | engine/window/main_window.hpp | s{Width = 640;}{Width = 800;}; s{Height = 720;}{Height = 600;} | README.md gives the window as 640×720; the program's is 800×600
program-title   | engine/window/main_window.hpp | s{Title\[\] = "Vulkan";}{Title[] = "corvane";} | README.md says the window is titled "Vulkan"; the program's is titled "corvane"
window-unread   | engine/window/main_window.hpp | s{kMainWindowHeight = 720}{kMainWindowHeight = kMainWindowWidth} | the window's size and title cannot be read
no-size         | README.md             | s{resizable 640×720 SDL2 window titled}{resizable SDL2 window titled} | README.md does not give the window's size, 640×720
package-added   | scripts/lib/deps.sh   | s{xdotool imagemagick}{xdotool imagemagick wmctrl} | the package table lacks CORVANE_RUN_PACKAGES (scripts/lib/deps.sh)
package-list    | scripts/lib/deps.sh   | s{^(CORVANE_BENCH_PACKAGES)}{CORVANE_WAYLAND_PACKAGES=(sway grim)\n$1}m | the package table lacks CORVANE_WAYLAND_PACKAGES (scripts/lib/deps.sh): `sway grim`
package-page    | docs/scripts.md       | s{`wine wine64`}{`wine`}                         | docs/scripts.md's package table lists `wine`, which is none of the lists the scripts install
fresh-root-pkg  | scripts/fresh-root    | s{^corvane_install_packages mmdebstrap$}{corvane_install_packages mmdebstrap uidmap}m | the package table lacks scripts/fresh-root's install: `mmdebstrap uidmap`
release-run     | README.md             | s{`scripts/fresh-root bookworm`}{`scripts/fresh-root buster`} | README.md runs scripts/fresh-root buster; its releases are bookworm trixie testing
release-pair    | README.md             | s{Debian 12 \(bookworm\)}{Debian 12 (trixie)}    | README.md says Debian 12 (trixie; scripts/fresh-root calls trixie Debian 13
times-column    | docs/testing.md       | s{Debian 13 fresh / warm}{Debian 14 fresh / warm} | docs/testing.md's times table has a column for Debian 14, which is no release of scripts/fresh-root
release-added   | scripts/fresh-root    | s{^(readonly RELEASES=\(.*) testing\)}{$1 testing sid)}m; s{^(\s*)\[testing\]}{$1\[sid\]="Debian unstable"\n$1\[testing\]}m | docs/testing.md's times table has no column for Debian unstable (sid)
ci-release      | .ci/run               | s{^testing: .*\n}{}m                               | .ci/run never names testing
TABLE
)
readonly CASES

# A copy of the clone without its builds: what facts.sh reads, and what the pages name.
copy_tree() { # DEST
  local entry
  mkdir -p "$1"
  for entry in "$source_root"/* "$source_root"/.ci; do
    case ${entry##*/} in build | build-* | out) continue ;; esac
    cp -r "$entry" "$1/"
  done
}

failures=0
copy_tree "$work/clean"
if out=$(bash "$source_root/tests/docs/facts.sh" "$work/clean" 2>&1); then
  echo "ok [unchanged]"
else
  echo "FAIL [unchanged]: facts.sh fails on the clone as it is:" >&2
  echo "$out" >&2
  failures=$((failures + 1))
fi

while IFS='|' read -r name file fault want; do
  name=$(corvane_trim "$name")
  [[ -z "$name" ]] && continue
  file=$(corvane_trim "$file") fault=$(corvane_trim "$fault") want=$(corvane_trim "$want")
  tree="$work/$name"
  cp -r "$work/clean" "$tree"
  before=$(cksum <"$tree/$file")
  perl -0pi -e "$fault" "$tree/$file"
  problems=()
  [[ "$(cksum <"$tree/$file")" != "$before" ]] || problems+=("the fault was not planted: $fault changes nothing in $file")
  status=0
  out=$(bash "$source_root/tests/docs/facts.sh" "$tree" 2>&1) || status=$?
  ((status != 0)) || problems+=("facts.sh passed")
  [[ "$out" == *"$want"* ]] || problems+=("its output lacks: $want")
  if ((${#problems[@]})); then
    echo "FAIL [$name]: $(printf '%s; ' "${problems[@]}")" >&2
    printf '%s\n' "$out" | head -n 10 >&2
    failures=$((failures + 1))
  else
    echo "ok [$name]"
    rm -rf "$tree"
  fi
done <<<"$CASES"

if ((failures)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
