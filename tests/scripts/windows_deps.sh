#!/usr/bin/env bash
# Usage: windows_deps.sh WORKROOT
#
# A Windows dependencies' prefix from an earlier version, which built fmt's and spdlog's
# libraries into it, loses them and the MinGW build's cache that found them, and keeps every
# other dependency's files; a prefix without them keeps its cache, which a later run made. A
# fixture build-windows/ with files of both kinds goes through the clean-up that
# corvane_windows_deps starts with.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$root/scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
# shellcheck source=../../scripts/lib/deps.sh
source "$root/scripts/lib/deps.sh"
# shellcheck source=../../scripts/lib/windows_deps.sh
source "$root/scripts/lib/windows_deps.sh"
work=$(corvane_workroot "$0" windows-deps "$@") || exit 2

# path below build-windows/ | after the clean-up
readonly FILES='
deps/.stamps/fmt                          | gone
deps/.stamps/spdlog                       | gone
deps/include/fmt/core.h                   | gone
deps/include/spdlog/spdlog.h              | gone
deps/lib/libfmt.a                         | gone
deps/lib/libspdlog.a                      | gone
deps/lib/cmake/fmt/fmt-config.cmake       | gone
deps/lib/cmake/spdlog/spdlogConfig.cmake  | gone
deps/lib/pkgconfig/fmt.pc                 | gone
deps/lib/pkgconfig/spdlog.pc              | gone
mingw/CMakeCache.txt                      | gone
deps/.stamps/sdl2                         | kept
deps/include/SDL2/SDL.h                   | kept
deps/include/tiny_obj_loader.h            | kept
deps/lib/libSDL2.dll.a                    | kept
deps/lib/cmake/SDL2/SDL2Config.cmake      | kept
deps/lib/pkgconfig/sdl2.pc                | kept
mingw/build.ninja                         | kept
'

top="$work/build-windows"
CORVANE_WIN_PREFIX="$top/deps"
while IFS='|' read -r path _; do
  mkdir -p "$(dirname "$top/$path")" && : >"$top/$path"
done < <(table_cells "$FILES")

failures=0
corvane_win_forget_built_header_libraries
while IFS='|' read -r path want; do
  state=kept
  [[ -e "$top/$path" ]] || state=gone
  if [[ "$state" != "$want" ]]; then
    echo "FAIL: build-windows/$path is $state after the clean-up, want $want"
    failures=$((failures + 1))
  fi
done < <(table_cells "$FILES")

# The next run's prefix has neither stamp: the cache its configure made stays.
: >"$top/mingw/CMakeCache.txt"
corvane_win_forget_built_header_libraries
if [[ ! -e "$top/mingw/CMakeCache.txt" ]]; then
  echo "FAIL: a clean-up with no stamp of fmt or spdlog in the prefix removed the MinGW cache"
  failures=$((failures + 1))
fi

((failures == 0)) && echo "an earlier prefix's fmt and spdlog go, and only they"
((failures == 0))
