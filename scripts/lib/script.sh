# What the scripts share besides packages: --help from a script's own header, and the lock
# its builds take. Source it, then:
#   corvane_help "$0" "$@"      # answers --help with the script's header comment, exit 0
#   corvane_workroot "$0" NAME "$@"  # for a test taking one WORKROOT: a fresh folder in it
#   corvane_trim TEXT           # TEXT without leading and trailing blanks (a table's cell)
#   corvane_table_rows FILE     # a table's rows, without its comments and blank lines
#   corvane_build PRESET [-DNAME=VALUE... --] [CMAKE-BUILD-ARGUMENTS...]
#   corvane_on_exit COMMAND     # COMMAND as this shell's EXIT trap, run by no child of it

# Prints the comment block at the top of SCRIPT (after the #! line), which starts with its
# usage, and exits 0, when the first argument is --help.
corvane_help() { # SCRIPT ARGUMENTS...
  [[ "${2:-}" == --help ]] || return 0
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
  exit 0
}

corvane_trim() { # TEXT
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

corvane_table_rows() { # FILE
  grep -v -E '^[[:space:]]*(#|$)' "$1"
}

# For a check whose one argument is a WORKROOT: prints a fresh folder NAME.XXXXXX made in it,
# or says the usage and exits 2.
corvane_workroot() { # SCRIPT NAME ARGUMENTS...
  local script=$1 name=$2
  shift 2
  if (($# != 1)); then
    echo "usage: $script WORKROOT" >&2
    exit 2
  fi
  mkdir -p "$1" && mktemp -d "$(realpath "$1")/$name.XXXXXX"
}

# Configures and builds PRESET (cmake --preset, with the -D settings before a --, then
# cmake --build --preset). Builds of one clone take turns, so that two scripts at once never
# run two builds in one tree: the lock is held on CMakePresets.json, which every build reads,
# so it needs no file of its own.
corvane_build() { # PRESET [-DNAME=VALUE... --] [CMAKE-BUILD-ARGUMENTS...]
  local preset=$1 settings=()
  shift
  if [[ " $* " == *" -- "* ]]; then
    while [[ "$1" != -- ]]; do
      settings+=("$1")
      shift
    done
    shift
  fi
  local here lock status=0
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  exec {lock}<"$here/CMakePresets.json"
  if ! flock --nonblock "$lock"; then
    echo "waiting for another build in $here to end" >&2
    flock "$lock"
  fi
  (cd "$here" && cmake --preset "$preset" "${settings[@]}" >/dev/null &&
    cmake --build --preset "$preset" "$@") ||
    status=$?
  exec {lock}<&-
  return "$status"
}

# Sets COMMAND (a trap's text) as the EXIT trap of this shell alone. Bash runs a shell's EXIT
# trap in a child it forked for `COMMAND &` as well, when the child is killed before it has
# started COMMAND: a kill right after the `&`, or soon after on a busy machine, or a Ctrl-C to
# the whole group. That child would remove or stop what the shell still uses; guarded by the
# shell's own process id, it does nothing.
corvane_on_exit() { # COMMAND
  # shellcheck disable=SC2064 # the shell's id now, COMMAND's words when the trap runs
  trap "[[ \$BASHPID == $BASHPID ]] && { $1; }" EXIT
}
