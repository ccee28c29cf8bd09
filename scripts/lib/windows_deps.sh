# The Windows build's dependencies, cross-built with MinGW-w64 once into a private prefix
# (build-windows/deps) from the running Debian release's own sources, or staged there from its
# header-only packages, so the Windows build uses the versions the Linux build does. Source it
# (after deps.sh), then call corvane_windows_deps ROOT. Each dependency is built only while its
# stamp in the prefix is missing; delete build-windows/ to start over.
#
#   SDL2, tinyobjloader            the release's source packages, built with CMake
#   GoogleTest                     the sources Debian's googletest package ships
#   libbacktrace                   from the source package of MinGW's GCC (gcc-12, gcc-14)
#   Boost, fast_float, fmt,        the release's headers (header-only as used here), seen
#   spdlog, Vulkan headers         through build-windows/host, never installed into

corvane_windows_deps() {
  local root=$1
  local top="$root/build-windows"
  CORVANE_WIN_PREFIX="$top/deps"
  CORVANE_WIN_HOST="$top/host"
  CORVANE_WIN_SRC="$top/src"
  CORVANE_WIN_WORK="$top/deps-build"
  CORVANE_WIN_TOOLCHAIN="$root/cmake/mingw-w64.cmake"
  mkdir -p "$CORVANE_WIN_PREFIX/.stamps" "$CORVANE_WIN_SRC" "$CORVANE_WIN_WORK"

  CORVANE_DEBIAN_SUITE=$(corvane_release) || return 1
  corvane_win_forget_linked_headers
  corvane_win_forget_built_header_libraries
  corvane_win_host_headers || return 1
  local pids=() pid status=0
  corvane_win_dep sdl2 corvane_win_cmake_source libsdl2 \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_VULKAN=ON &
  pids+=($!)
  # Its own tests (two more programs) are of no use here.
  corvane_win_dep tinyobjloader corvane_win_cmake_source tinyobjloader -DBUILD_TESTING=OFF &
  pids+=($!)
  corvane_win_dep googletest corvane_win_cmake /usr/src/googletest googletest \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON &
  pids+=($!)
  corvane_win_dep libbacktrace corvane_win_libbacktrace &
  pids+=($!)
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  return "$status"
}

# An older version of this script linked the host's header folders into the prefix itself,
# where an install could write through them; those links and their package files go, and so
# does the MinGW build's cache, which found the headers there.
corvane_win_forget_linked_headers() {
  [[ -f "$CORVANE_WIN_PREFIX/.stamps/headers" ]] || return 0
  local dir
  for dir in boost fast_float vulkan vk_video; do
    if [[ -L "$CORVANE_WIN_PREFIX/include/$dir" ]]; then rm -f "$CORVANE_WIN_PREFIX/include/$dir"; fi
  done
  rm -rf "$CORVANE_WIN_PREFIX/lib/cmake/FastFloat" "$CORVANE_WIN_PREFIX/lib/cmake/VulkanHeaders"
  rm -f "$CORVANE_WIN_PREFIX/.stamps/headers"
  corvane_win_forget_mingw_cache
}

# Earlier versions built fmt's and spdlog's libraries into the prefix, where the build, which
# uses both header-only, would still find them first; they go, and so does the MinGW build's
# cache, which found them there.
corvane_win_forget_built_header_libraries() {
  local name stamps="$CORVANE_WIN_PREFIX/.stamps"
  [[ -f "$stamps/fmt" || -f "$stamps/spdlog" ]] || return 0
  for name in fmt spdlog; do
    rm -rf "$CORVANE_WIN_PREFIX/include/$name" "$CORVANE_WIN_PREFIX/lib/cmake/$name"
    rm -f "$CORVANE_WIN_PREFIX/lib/lib$name.a" "$CORVANE_WIN_PREFIX/lib/pkgconfig/$name.pc" \
      "$stamps/$name"
  done
  corvane_win_forget_mingw_cache
}

# The MinGW build's CMake cache, beside the prefix, which remembers where it found each
# dependency: its next configure looks again.
corvane_win_forget_mingw_cache() {
  rm -f "$(dirname "$CORVANE_WIN_PREFIX")/mingw/CMakeCache.txt"
}

# Runs the builder (the remaining arguments) unless the prefix has NAME's stamp; the build
# log goes to build-windows/deps-build/NAME.log and is shown only when the build fails.
corvane_win_dep() {
  local name=$1
  shift
  local stamp="$CORVANE_WIN_PREFIX/.stamps/$name"
  [[ -f "$stamp" ]] && return 0
  local log="$CORVANE_WIN_WORK/$name.log" started=$SECONDS
  echo "  building $name for Windows (log: $log)"
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "error: the Windows build of $name failed; the whole log is $log" >&2
    return 1
  fi
  echo "  $name: $((SECONDS - started)) s"
  : >"$stamp"
}

# Configures, builds and installs the CMake project in SOURCE into the prefix.
corvane_win_cmake() { # SOURCE NAME CMAKE-ARGS...
  local source=$1 name=$2
  shift 2
  local build="$CORVANE_WIN_WORK/$name"
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$CORVANE_WIN_TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$CORVANE_WIN_PREFIX" \
    "$@" &&
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" &&
    cmake --install "$build"
}

# The same for Debian's source package PACKAGE, fetched into build-windows/src once.
corvane_win_cmake_source() { # PACKAGE CMAKE-ARGS...
  local package=$1
  shift
  local tree
  tree=$(corvane_fetch_source "$CORVANE_DEBIAN_SUITE" "$package" "$CORVANE_WIN_SRC/$package") ||
    return 1
  corvane_win_cmake "$tree" "$package" "$@"
}

# libbacktrace reads the DWARF line tables MinGW's GCC writes into the PE file, which gives
# the stack text function names, files and lines. GCC builds it for itself and never installs
# it, so its archive and headers are copied into the prefix by hand, from the sources of the
# GCC that MinGW's compiler is.
corvane_win_libbacktrace() {
  local major
  # -dumpversion says 12-posix on Debian 12, 14-posix on Debian 13.
  major=$(x86_64-w64-mingw32-gcc-posix -dumpversion) || return 1
  major=${major%%[!0-9]*}
  local dest="$CORVANE_WIN_SRC/gcc-$major"
  corvane_fetch_source "$CORVANE_DEBIAN_SUITE" "gcc-$major" "$dest" --download-only >/dev/null ||
    return 1
  local orig
  orig=$(compgen -G "$dest/gcc-${major}_*.orig.tar.gz" | head -n1)
  [[ -n "$orig" ]] || return 1
  # gcc-14_14.2.0.orig.tar.gz holds the upstream tree gcc-14.2.0.
  local upstream=${orig##*/gcc-"${major}"_}
  upstream=gcc-${upstream%.orig.tar.gz}
  local tree="$dest/$upstream" part parts=()
  if [[ ! -d "$tree" ]]; then
    # The upstream tree is a tarball inside the orig tarball; only libbacktrace and the
    # autoconf helpers its configure script expects one level up are unpacked, beside the
    # tree and renamed into place once complete.
    for part in 'libbacktrace/*' 'config/*' 'include/*' config.guess config.sub install-sh \
      ltmain.sh missing mkinstalldirs compile depcomp test-driver ar-lib; do
      parts+=("$upstream/$part")
    done
    # A subshell, so that its EXIT trap removes the partial tree on every way out.
    (
      partial=$(mktemp -d "$tree.partial.XXXXXX") || exit 1
      # shellcheck disable=SC2016 # expanded when the trap runs
      corvane_on_exit 'rm -rf "$partial"'
      tar -xOzf "$orig" --wildcards '*/gcc-*-dfsg.tar.xz' |
        tar -xJf - -C "$partial" --wildcards "${parts[@]}" &&
        mv -T "$partial/$upstream" "$tree"
    ) || return 1
  fi
  local build="$CORVANE_WIN_WORK/libbacktrace"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" &&
    "$tree/libbacktrace/configure" --host=x86_64-w64-mingw32 --disable-shared \
      CC=x86_64-w64-mingw32-gcc-posix CFLAGS="-O2 -g1" &&
    make -j "$(nproc 2>/dev/null || echo 2)" libbacktrace.la) || return 1
  mkdir -p "$CORVANE_WIN_PREFIX/lib" "$CORVANE_WIN_PREFIX/include"
  cp "$build/.libs/libbacktrace.a" "$CORVANE_WIN_PREFIX/lib/" &&
    cp "$tree/libbacktrace/backtrace.h" "$build/backtrace-supported.h" "$build/gstdint.h" \
      "$CORVANE_WIN_PREFIX/include/"
}

# Debian's header-only packages serve MinGW unchanged, and so do fmt's and spdlog's headers,
# which corvane uses header-only: their compiled libraries would go unused. build-windows/host
# holds links to their header folders (never the host's whole /usr/include, which holds
# glibc's) and CMake package files of the same target names their own packages and vcpkg's
# define. Nothing is ever installed into it (the dependencies install into
# build-windows/deps), so nothing can write through a link into the host's folders. Made anew
# on every run: it costs nothing.
corvane_win_host_headers() {
  local inc="$CORVANE_WIN_HOST/include" dir
  rm -rf "$CORVANE_WIN_HOST"
  mkdir -p "$inc" "$CORVANE_WIN_HOST/lib/cmake"
  # Boost is used header-only (Boost.Stacktrace with the libbacktrace backend).
  for dir in boost fast_float fmt spdlog vulkan vk_video; do
    ln -s "/usr/include/$dir" "$inc/$dir" || return 1
  done
  # fast_float's own package files locate the headers relative to themselves.
  local fastfloat
  fastfloat=$(corvane_cmake_package_dir FastFloat) || return 1
  cp -r "$fastfloat" "$CORVANE_WIN_HOST/lib/cmake/FastFloat" || return 1
  # The others' expect Debian's own layout, and fmt's and spdlog's name their compiled
  # libraries too; these define the same header-only targets over build-windows/host/include.
  corvane_win_host_package VulkanHeaders VulkanHeadersConfigVersion.cmake \
    VulkanHeadersConfig.cmake <<'CONFIG' || return 1
# Debian's Vulkan headers (libvulkan-dev), seen through build-windows/host for the MinGW build.
if(NOT TARGET Vulkan::Headers)
  add_library(Vulkan::Headers INTERFACE IMPORTED)
  get_filename_component(_vulkan_headers_include "${CMAKE_CURRENT_LIST_DIR}/../../../include"
                         ABSOLUTE)
  set_target_properties(Vulkan::Headers PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES "${_vulkan_headers_include}")
  unset(_vulkan_headers_include)
endif()
CONFIG
  corvane_win_host_package fmt fmt-config-version.cmake fmt-config.cmake <<'CONFIG' || return 1
# Debian's fmt headers (libfmt-dev) in their header-only form, seen through build-windows/host
# for the MinGW build.
if(NOT TARGET fmt::fmt-header-only)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  get_filename_component(_fmt_include "${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
  set_target_properties(fmt::fmt-header-only PROPERTIES
                        INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1"
                        INTERFACE_INCLUDE_DIRECTORIES "${_fmt_include}")
  unset(_fmt_include)
endif()
CONFIG
  corvane_win_host_package spdlog spdlogConfigVersion.cmake \
    spdlogConfig.cmake <<'CONFIG' || return 1
# Debian's spdlog headers (libspdlog-dev) in their header-only form, on the external fmt as
# Debian builds it, seen through build-windows/host for the MinGW build.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(fmt CONFIG)
if(NOT TARGET spdlog::spdlog_header_only)
  add_library(spdlog::spdlog_header_only INTERFACE IMPORTED)
  get_filename_component(_spdlog_include "${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
  set_target_properties(spdlog::spdlog_header_only PROPERTIES
                        INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL"
                        INTERFACE_INCLUDE_DIRECTORIES "${_spdlog_include}"
                        INTERFACE_LINK_LIBRARIES "Threads::Threads;fmt::fmt-header-only")
  unset(_spdlog_include)
endif()
CONFIG
}

# NAME's package files in build-windows/host: the host's own version file of NAME beside a
# config file whose text is the standard input.
corvane_win_host_package() { # NAME VERSION-FILE CONFIG-FILE
  local from dest="$CORVANE_WIN_HOST/lib/cmake/$1"
  from=$(corvane_cmake_package_dir "$1") || return 1
  mkdir -p "$dest" && cp "$from/$2" "$dest/" && cat >"$dest/$3"
}

# The folder of the host's CMake package files for NAME: Debian 12 puts them under /usr/lib
# (with or without the multiarch folder), Debian 13 under /usr/share/cmake too.
corvane_cmake_package_dir() { # NAME
  local dir
  for dir in /usr/lib/cmake/"$1" /usr/lib/*-linux-gnu/cmake/"$1" /usr/share/cmake/"$1"; do
    if [[ -d "$dir" ]]; then
      printf '%s\n' "$dir"
      return 0
    fi
  done
  echo "error: no CMake package files of $1 on this machine" >&2
  return 1
}
