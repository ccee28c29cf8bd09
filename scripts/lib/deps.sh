# Shared by the scripts: installs the Debian packages a step needs, and nothing when all are
# present already; fetches Debian's source packages with an apt state of our own.
# Source it, then call corvane_install_for run|test|bench|windows.
#
# The names are those of every supported release (Debian 12 and 13): where a tool's package
# carries its version (clang, its compiler-rt), the release's unversioned metapackage brings
# the version that release ships.

# Building build/ (the release preset configures the tests and benchmarks too, so their
# libraries are here) and running the program, also headless.
CORVANE_RUN_PACKAGES=(
  build-essential cmake ninja-build git
  libsdl2-dev libvulkan-dev glslc
  libspdlog-dev libfmt-dev libboost-stacktrace-dev libfast-float-dev
  libgtest-dev libbenchmark-dev libtinyobjloader-dev libx11-dev
  mesa-vulkan-drivers xvfb xdotool imagemagick
)
# The tests on top: the sanitizer and fuzz build, the validation layer, vkcube (the frame
# bench's peer) and the X tools the end-to-end checks read the window with.
CORVANE_TEST_PACKAGES=(
  clang libclang-rt-dev
  vulkan-validationlayers vulkan-tools x11-utils
)
# The benchmarks' plot.
CORVANE_BENCH_PACKAGES=(gnuplot-nox)
# The Windows build: MinGW-w64, Wine, and what builds the Windows dependencies from Debian's
# sources (dpkg-source; GoogleTest's sources ship in the googletest package).
CORVANE_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  googletest dpkg-dev xz-utils
)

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

# Installs those of the given packages that are missing: apt-get update once, then one
# install. Does nothing (and calls no apt) when all are there.
corvane_install_packages() {
  local pkg status missing=()
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$pkg")
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  corvane_apt update || return 1
  # debconf's "delaying package configuration" notice is apt-utils missing, nothing more.
  corvane_apt install -y "${missing[@]}" 2>&1 |
    grep -v 'delaying package configuration, since apt-utils is not installed' >&2
  (( PIPESTATUS[0] == 0 ))
}

# Installs what the named steps need: run (build and run), test, bench, windows. Each step
# includes run's packages.
corvane_install_for() {
  local step packages=("${CORVANE_RUN_PACKAGES[@]}")
  corvane_forget_old_sources || return 1
  for step in "$@"; do
    case $step in
      run) ;;
      test) packages+=("${CORVANE_TEST_PACKAGES[@]}") ;;
      bench) packages+=("${CORVANE_TEST_PACKAGES[@]}" "${CORVANE_BENCH_PACKAGES[@]}") ;;
      windows) packages+=("${CORVANE_WINDOWS_PACKAGES[@]}") ;;
      *)
        echo "corvane_install_for: unknown step '$step'" >&2
        return 1
        ;;
    esac
  done
  corvane_install_packages "${packages[@]}"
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

# The running release's code name (bookworm, trixie, ...).
corvane_release() {
  (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:?}")
}

# The Debian mirror the machine's own apt configuration uses.
corvane_mirror() {
  local mirror
  mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list 2>/dev/null | head -n1 | tr -d ' ')
  printf '%s\n' "${mirror:-http://deb.debian.org/debian}"
}

# Fetches Debian's source package PACKAGE of SUITE into the folder DEST (one folder per
# package) and unpacks it there; prints the unpacked tree's path. A tree already in DEST is
# reused, so the download happens once. With --download-only as a fourth argument the files
# are fetched but not unpacked, and DEST is printed.
#
# apt runs on a state of its own in a temporary folder (its source list, index and cache), so
# nothing of the machine's apt configuration changes and no root is needed. The folder is one
# apt's sandbox user can reach, so a download as root is sandboxed as usual.
corvane_fetch_source() {
  local suite=$1 package=$2 dest=$3 mode=${4:-}
  local tree
  tree=$(find "$dest" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n1)
  if [[ -n "$tree" ]]; then
    printf '%s\n' "$tree"
    return 0
  fi
  if [[ "$mode" == --download-only ]] && compgen -G "$dest/*.dsc" >/dev/null; then
    printf '%s\n' "$dest"
    return 0
  fi
  local state
  state=$(mktemp -d "${TMPDIR:-/tmp}/corvane-apt.XXXXXX") || return 1
  chmod 0755 "$state"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$state/download"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$(corvane_mirror)" "$suite" >"$state/sources.list"
  [[ $(id -u) -eq 0 ]] && getent passwd _apt >/dev/null && chown _apt "$state/download"
  local apt=(apt-get -q -o Dir::Etc::SourceList="$state/sources.list"
    -o Dir::Etc::SourceParts="$state/parts" -o Dir::State::Lists="$state/lists"
    -o Dir::Cache="$state/cache")
  if ! { "${apt[@]}" update >&2 &&
    (cd "$state/download" && "${apt[@]}" source --download-only "$package/$suite" >&2); }; then
    rm -rf "$state"
    return 1
  fi
  mkdir -p "$dest"
  mv "$state"/download/* "$dest/"
  rm -rf "$state"
  if [[ "$mode" == --download-only ]]; then
    printf '%s\n' "$dest"
    return 0
  fi
  (cd "$dest" && dpkg-source --no-check -x ./*.dsc >&2) || return 1
  find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n1
}
