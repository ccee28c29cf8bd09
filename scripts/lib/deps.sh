# Shared by scripts/run, scripts/test and scripts/bench: installs the Debian packages the
# build, the tests and the benchmarks need, and nothing when all are present already.
# Source it, then call corvane_install_deps.

# One list for every script, so a fresh machine gets the same set whatever it runs first.
CORVANE_PACKAGES=(
  build-essential cmake ninja-build clang-14 libclang-rt-14-dev
  libsdl2-dev libvulkan-dev glslc
  libspdlog-dev libfmt-dev libgtest-dev libbenchmark-dev libboost-stacktrace-dev
  libfast-float-dev libtinyobjloader-dev
  mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  xvfb x11-utils x11-apps xdotool imagemagick libx11-dev
  gnuplot-nox
)

# Prints the packages of the list that dpkg does not report as installed.
corvane_missing_packages() {
  local pkg status
  for pkg in "${CORVANE_PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == installed ]] || printf '%s\n' "$pkg"
  done
}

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
  corvane_apt install -y "${missing[@]}" || return 1
}

# Installs whatever the build, the tests and the benchmarks need.
corvane_install_deps() {
  corvane_install_packages "${CORVANE_PACKAGES[@]}"
}

# Makes Debian's source packages of SUITE (bookworm, trixie, ...) reachable to apt-get source:
# one deb-src entry of our own, on the mirror and keyring the machine already uses. Binary
# packages still come from the machine's own suites only.
corvane_add_deb_src() {
  local suite=$1 file="/etc/apt/sources.list.d/corvane-src-$1.sources"
  [[ -f "$file" ]] && return 0
  local mirror
  mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list.d/*.sources \
             /etc/apt/sources.list 2>/dev/null | head -n1 | tr -d ' ')
  mirror=${mirror:-http://deb.debian.org/debian}
  local entry
  entry=$(printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$mirror" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg)
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  printf '%s\n' "$entry" | "${sudo[@]}" tee "$file" >/dev/null || return 1
  corvane_apt update
}

# Fetches Debian's source package PACKAGE of SUITE into the folder DEST (one folder per
# package) and unpacks it there; prints the unpacked tree's path. A tree already in DEST is
# reused, so the download happens once. With --download-only as a fourth argument the files
# are fetched but not unpacked, and DEST is printed.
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
  corvane_add_deb_src "$suite" >&2 || return 1
  mkdir -p "$dest"
  (cd "$dest" && corvane_apt source --download-only "$package/$suite" >&2) || return 1
  if [[ "$mode" == --download-only ]]; then
    printf '%s\n' "$dest"
    return 0
  fi
  (cd "$dest" && dpkg-source --no-check -x ./*.dsc >&2) || return 1
  find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n1
}
