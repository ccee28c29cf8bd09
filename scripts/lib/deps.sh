# Shared by the scripts: installs the Debian packages a step needs, and nothing when all are
# present already; fetches Debian's source packages with an apt state of our own.
# Source it after script.sh, then call corvane_install_for run|test|bench|windows.
#
# The names are those of every supported release (Debian 12 and 13): where a tool's package
# carries its version (clang, its compiler-rt), the release's unversioned metapackage brings
# the version that release ships.

# Building the program and its close tool in build/ and running it, also headless.
CORVANE_RUN_PACKAGES=(
  build-essential cmake ninja-build git
  libsdl2-dev libvulkan-dev glslc
  libspdlog-dev libfmt-dev libboost-stacktrace-dev libfast-float-dev libx11-dev
  mesa-vulkan-drivers xvfb xdotool imagemagick
)
# The tests on top: their libraries (tinyobjloader is the OBJ loader's peer in the
# differential test and the bench), the sanitizer and fuzz build, the validation layer, vkcube
# (the frame bench's peer), the X tools the end-to-end checks read the window with, and the
# checkers of the code's form (the lint tests).
CORVANE_TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev libtinyobjloader-dev
  clang libclang-rt-dev
  vulkan-validationlayers vulkan-tools x11-utils
  clang-format shellcheck
)
# The desktops the end-to-end cases run the program under besides a bare Xvfb
# (tests/e2e/desktops.sh), each with the packages it needs: a window manager, to maximise and
# minimise the window, and two headless Wayland compositors with their screenshot tools.
# Installed where the release has them; a case whose desktop the release lacks is skipped.
CORVANE_DESKTOPS=(openbox sway weston)
CORVANE_DESKTOP_PACKAGES=(openbox wmctrl sway grim weston)
# The benchmarks' plot.
CORVANE_BENCH_PACKAGES=(gnuplot-nox)
# The Windows build: MinGW-w64 and what builds the Windows dependencies from Debian's sources
# (dpkg-source; GoogleTest's sources ship in the googletest package).
CORVANE_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  googletest dpkg-dev xz-utils
)
# Wine, which runs the Windows build's tests. Installed where the release has it: a release
# may be without it for a while (Debian testing at times), and the Windows build is still
# made there; what needs Wine says it is skipped.
CORVANE_WINE_PACKAGES=(wine wine64)

# Runs apt-get as root (through sudo when not root), waiting for another apt or dpkg to let go
# of its lock rather than failing, and never asking questions.
corvane_apt() {
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "error: not root and sudo is missing; run as root: apt-get $*" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q \
    -o DPkg::Lock::Timeout=600 "$@" </dev/null
}

# Prints those of the given packages that are not installed.
corvane_missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == installed ]] || printf '%s\n' "$pkg"
  done
}

# Prints those of the given packages that this release's package lists have no candidate for.
corvane_unavailable_packages() {
  local pkg candidate
  for pkg in "$@"; do
    candidate=$(apt-cache policy "$pkg" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    [[ -z "$candidate" || "$candidate" == "(none)" ]] && printf '%s\n' "$pkg"
  done
  return 0
}

# Installs those of the given packages that are missing: apt-get update once, then one
# install. Does nothing (and calls no apt) when all are there. After --optional, packages
# that are installed only where the release has them; each one it lacks is named in one line.
corvane_install_packages() {
  local - # pipefail for this function alone: apt's status must survive the filter below
  set -o pipefail
  local required=() optional=() pkg
  while (($#)) && [[ "$1" != --optional ]]; do
    required+=("$1")
    shift
  done
  (($#)) && shift
  optional=("$@")
  local missing=() wanted=() absent=()
  mapfile -t missing < <(corvane_missing_packages "${required[@]}")
  mapfile -t wanted < <(corvane_missing_packages "${optional[@]}")
  # Optional packages the lists already know to be absent need no apt-get update.
  if ((${#wanted[@]})) && ((${#missing[@]} == 0)); then
    mapfile -t absent < <(corvane_unavailable_packages "${wanted[@]}")
    if ((${#absent[@]} == ${#wanted[@]})); then
      corvane_note_unavailable "${absent[@]}"
      return 0
    fi
  fi
  if ((${#missing[@]} + ${#wanted[@]} == 0)); then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]} ${wanted[*]}" >&2
  if ! corvane_apt update; then
    echo "error: apt-get update failed; nothing was installed" >&2
    return 1
  fi
  mapfile -t absent < <(corvane_unavailable_packages "${wanted[@]}")
  ((${#absent[@]})) && corvane_note_unavailable "${absent[@]}"
  for pkg in "${wanted[@]}"; do
    [[ " ${absent[*]} " == *" $pkg "* ]] || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  # debconf's "delaying package configuration" notice is apt-utils missing, nothing more.
  if ! corvane_apt install -y "${missing[@]}" 2>&1 |
    { grep -v 'delaying package configuration, since apt-utils is not installed' || true; } >&2
  then
    echo "error: apt-get could not install: ${missing[*]}" >&2
    return 1
  fi
}

corvane_note_unavailable() { # PACKAGE...
  echo "note: $(corvane_release_name) has no package $*; what needs it is skipped" >&2
}

# Installs what the named steps need: run (build and run), test, bench, windows. Each step
# includes run's packages.
corvane_install_for() {
  local step packages=("${CORVANE_RUN_PACKAGES[@]}") optional=()
  corvane_forget_old_sources || return 1
  for step in "$@"; do
    case $step in
      run) ;;
      test)
        packages+=("${CORVANE_TEST_PACKAGES[@]}")
        optional+=("${CORVANE_DESKTOP_PACKAGES[@]}")
        ;;
      bench) packages+=("${CORVANE_TEST_PACKAGES[@]}" "${CORVANE_BENCH_PACKAGES[@]}") ;;
      windows)
        packages+=("${CORVANE_WINDOWS_PACKAGES[@]}")
        optional+=("${CORVANE_WINE_PACKAGES[@]}")
        ;;
      *)
        echo "corvane_install_for: unknown step '$step'" >&2
        return 1
        ;;
    esac
  done
  corvane_install_packages "${packages[@]}" --optional "${optional[@]}"
}

# Wine's 64-bit loader, which Debian installs outside PATH (CORVANE_WINE names another), its
# server beside it, and whether Wine can run the Windows build here.
CORVANE_WINE=${CORVANE_WINE:-/usr/lib/wine/wine64}
# shellcheck disable=SC2034 # for the scripts that source this file
CORVANE_WINESERVER=$(dirname "$CORVANE_WINE")/wineserver
corvane_have_wine() {
  [[ -x "$CORVANE_WINE" ]]
}

# What a run without Wine skips, in the one line its summary says it with.
corvane_without_wine() {
  echo "the Windows build's tests under Wine: $(corvane_release_name) has no Wine package" \
    "(the MinGW build is still built)"
}

# Prints why this release cannot run the end-to-end cases under DESKTOP (one of
# CORVANE_DESKTOPS, or x11), in one line; nothing when it can.
corvane_desktop_missing() { # DESKTOP
  local tools=() tool missing=()
  case $1 in
    x11) tools=(Xvfb xdotool) ;;
    openbox) tools=(Xvfb xdotool openbox wmctrl) ;;
    sway) tools=(sway swaymsg grim) ;;
    weston) tools=(weston weston-screenshooter) ;;
    *)
      echo "no desktop named '$1'"
      return 0
      ;;
  esac
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "$(corvane_release_name) has no ${missing[*]}"
    return 0
  fi
  # weston's headless backend has no seat, and SDL 2.26 (Debian 12's) crashes in SDL_Init
  # under a compositor without one; 2.32 runs there.
  local sdl
  sdl=$(dpkg-query -W -f='${Version}' libsdl2-2.0-0 2>/dev/null)
  if [[ $1 == weston && -n "$sdl" ]] && dpkg --compare-versions "$sdl" lt 2.32; then
    echo "SDL ${sdl%%+*} of $(corvane_release_name) crashes in SDL_Init under weston's" \
      "headless backend, which has no seat (the Wayland cases run under sway there)"
  fi
  return 0
}

# What the release cannot run of the end-to-end cases, one line a desktop, as scripts/test's
# summary says it.
corvane_without_desktops() {
  local desktop missing
  for desktop in "${CORVANE_DESKTOPS[@]}"; do
    missing=$(corvane_desktop_missing "$desktop")
    [[ -n "$missing" ]] && echo "the end-to-end cases under $desktop: $missing"
  done
  return 0
}

# Earlier versions of these scripts left a deb-src entry of theirs in the machine's apt
# configuration for good; they are ours, so they go (and apt forgets their index).
corvane_forget_old_sources() {
  local old=() file
  for file in /etc/apt/sources.list.d/corvane-src-*.sources; do
    [[ -f "$file" ]] && old+=("$file")
  done
  ((${#old[@]})) || return 0
  echo "Removing apt sources an earlier corvane left behind: ${old[*]}" >&2
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" rm -f "${old[@]}" && corvane_apt update >/dev/null
}

# The running release's code name (bookworm, trixie, forky, ...).
corvane_release() {
  (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:?}")
}

# The running release as its users call it ("Debian GNU/Linux 13 (trixie)").
corvane_release_name() {
  (. /etc/os-release && printf '%s\n' "${PRETTY_NAME:-$ID}")
}

# The Debian mirror the machine's own apt configuration uses.
corvane_mirror() {
  local mirror
  mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list 2>/dev/null | head -n1 | tr -d ' ')
  printf '%s\n' "${mirror:-http://deb.debian.org/debian}"
}

# Fetches Debian's source package PACKAGE of SUITE into the folder DEST (one folder per
# package) and unpacks it there; prints the unpacked tree's path. DEST appears only once it is
# complete (everything is fetched and unpacked beside it, then renamed into place), so an
# interrupted run never leaves a DEST that looks finished, and a DEST that is there is reused
# (one without the mark of completion is an older script's, unpacked in place: made anew).
# With --download-only as a fourth argument the files are fetched but not unpacked, and DEST
# is printed.
#
# apt runs on a state of its own in a temporary folder (its source list, index and cache), so
# nothing of the machine's apt configuration changes and no root is needed. The folder is one
# apt's sandbox user can reach, so a download as root is sandboxed as usual. Both temporary
# folders go on every way out of the function (a subshell, for its own EXIT trap).
corvane_fetch_source() (
  suite=$1 package=$2 dest=$3 mode=${4:-}
  complete=.corvane-complete
  if [[ -d "$dest" && ! -f "$dest/$complete" ]]; then
    rm -rf -- "$dest" || exit 1
  fi
  if [[ ! -d "$dest" ]]; then
    state='' partial=''
    # shellcheck disable=SC2016 # expanded when the trap runs
    corvane_on_exit 'rm -rf "$state" "$partial"'
    state=$(mktemp -d "${TMPDIR:-/tmp}/corvane-apt.XXXXXX") || exit 1
    partial=$(mktemp -d "$dest.partial.XXXXXX") || exit 1
    chmod 0755 "$state"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" \
      "$state/download"
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
      "$(corvane_mirror)" "$suite" >"$state/sources.list"
    [[ $(id -u) -eq 0 ]] && getent passwd _apt >/dev/null && chown _apt "$state/download"
    apt=(apt-get -q -o Dir::Etc::SourceList="$state/sources.list"
      -o Dir::Etc::SourceParts="$state/parts" -o Dir::State::Lists="$state/lists"
      -o Dir::Cache="$state/cache")
    "${apt[@]}" update >&2 || exit 1
    packaged=1
    if ! (cd "$state/download" && "${apt[@]}" source --download-only "$package/$suite" >&2); then
      # A mirror that holds the upstream tarball but not Debian's packaging files of this
      # version (seen on a partial mirror of testing) still gives the release's own upstream
      # source: apt kept the tarball only after checking it against the signed index.
      compgen -G "$state/download/*.orig.tar.*" >/dev/null || exit 1
      packaged=0
      echo "note: the mirror lacks Debian's packaging files of $package ($suite);" \
        "its upstream source of the same version is used" >&2
    fi
    mv "$state"/download/* "$partial/" || exit 1
    if [[ "$mode" != --download-only ]]; then
      if ((packaged)); then
        (cd "$partial" && dpkg-source --no-check -x ./*.dsc >&2) || exit 1
      else
        tar -xf "$(compgen -G "$partial/*.orig.tar.*" | head -n1)" -C "$partial" || exit 1
      fi
    fi
    : >"$partial/$complete"
    mv -T "$partial" "$dest" || exit 1
    partial=
  fi
  if [[ "$mode" == --download-only ]]; then
    printf '%s\n' "$dest"
  else
    find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n1
  fi
)
