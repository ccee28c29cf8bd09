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

# Installs whatever is missing: apt-get update once, then one install, through sudo
# when not root. Does nothing (and calls no apt) when everything is there.
corvane_install_deps() {
  local missing
  mapfile -t missing < <(corvane_missing_packages)
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "error: not root and sudo is missing; install as root: ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "${missing[@]}" </dev/null || return 1
}
