# shellcheck shell=bash
# What the script checks of tests/scripts share. Source it after scripts/lib/script.sh:
#   host_mounts              the machine's mount table, sorted (findmnt)
#   files_sum DIR PRUNE...   one checksum of every file below DIR but the PRUNE paths (./build-roots)
#   stand_ins DIR TOOL...    DIR/TOOL for each TOOL, each the stand-in tests/scripts/stub
#   table_cells TEXT         the rows of a table a check writes (cells separated by '|'), each
#                            cell trimmed, without blank lines and comments: read -r A B C...

host_mounts() { findmnt -rn -o TARGET,FSTYPE,SOURCE | sort; }

files_sum() { # DIR PRUNE...
  local dir=$1 prune=() path
  shift
  for path in "$@"; do prune+=(-path "$path" -o); done
  (cd "$dir" && find . \( "${prune[@]}" -false \) -prune -o -type f -print0 | sort -z |
    xargs -0 sha256sum | sha256sum)
}

stand_ins() { # DIR TOOL...
  local dir=$1 tool
  shift
  mkdir -p "$dir"
  for tool in "$@"; do
    ln -s "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/stub" "$dir/$tool"
  done
}

table_cells() { # TEXT
  sed -E 's/[[:space:]]*\|[[:space:]]*/|/g; s/^[[:space:]]+//; s/[[:space:]]+$//; /^(#|$)/d' <<<"$1"
}
