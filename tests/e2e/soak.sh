#!/usr/bin/env bash
# Soak: the real window and renderer (frame_bench) on lavapipe under a private Xvfb with the
# validation layer, for FRAMES frames or until SECONDS have passed (the frame bench is then
# asked to close). Passes when the run ends cleanly with every frame drawn, resident memory
# after the first 1,000 frames grows by less than 1 MB by the end, and the validation
# layer reported nothing. Each run works in a directory of its own under WORKROOT
# (soak.XXXXXX), removed when the soak passes and kept for inspection when it fails.
#
# With --resizes N (a multiple of 4) the window is instead given N sizes in turn while the
# bench draws (each held for a few frames' time), then asked to close; FRAMES only bounds the
# frames. That runs twice: under the validation layer, which must report nothing, and with the
# layer hidden, where the resident memory after the first half of the sizes and at the end, at
# the same size, must grow by less than 2 MB: less than the images of one swapchain at the
# cycle's smallest size, so that a swapchain (or its memory) kept per size change fails at
# once. The layer's own memory grows with every swapchain it has seen (docs/reliability.md), so
# it cannot be in the process whose memory is held flat. In both runs the window must show the
# picture at the last size, so the swapchain really followed.
#
# Usage: soak.sh [--resizes N] FRAME_BENCH FRAMES WORKROOT [SECONDS]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"
# shellcheck source=desktops.sh
source "$here/desktops.sh"
# shellcheck source=window_checks.sh
source "$here/window_checks.sh"

usage() {
  echo "usage: $0 [--resizes N] FRAME_BENCH FRAMES WORKROOT [SECONDS]" >&2
  exit 2
}
# The sizes the window is given in turn, and how long each is held (some frames at each).
readonly RESIZE_CYCLE=("900 500" "320 800" "1100 900" "500 400")
readonly RESIZE_HOLD=0.03
readonly MAX_GROWTH_KB=1024 MAX_RESIZE_GROWTH_KB=2048
# The swapchain's images are larger than glibc's first mmap threshold, which it raises to the
# size of each such block freed: blocks of the cycle's sizes then stay in the heap and its high
# water climbs for hundreds of size changes (8 MB seen). A fixed threshold gives every image
# back to the system when it is freed, so what stays is what is kept.
readonly RESIZE_MALLOC_ENV=(MALLOC_MMAP_THRESHOLD_=131072)
resizes=0
if [[ "${1:-}" == --resizes ]]; then
  # Whole cycles, so that the memory is read at the same size each time.
  if [[ ! "${2:-}" =~ ^[0-9]+$ ]] || (($2 % ${#RESIZE_CYCLE[@]})); then
    echo "--resizes takes a multiple of ${#RESIZE_CYCLE[@]}" >&2
    usage
  fi
  resizes=$2
  shift 2
fi
(($# >= 3)) || usage
bench=$(realpath "$1")
frames=$2
workroot=$3
limit=${4:-0}
wmclose="$(dirname "$bench")/tools/wmclose"
picture_file="$here/picture.txt"
same_shot=

mkdir -p "$workroot" && soak_work=$(mktemp -d "$workroot/soak.XXXXXX") || exit 2
failed=0
fail() {
  echo "FAIL [soak$pass_name]: $*" >&2
  failed=1
}
note() { echo "[soak$pass_name] $*" >&2; }
pid=
# shellcheck disable=SC2317,SC2329 # run by the EXIT trap, which shellcheck does not see past the final exit
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  desktop_stop "${work:-$soak_work}"
  if ((failed)); then echo "[soak] kept for inspection: $soak_work" >&2; else rm -rf "$soak_work"; fi
}
corvane_on_exit cleanup
corvane_window_facts || exit 2

resident_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null; }

# Gives the window the sizes of RESIZE_CYCLE in turn, N in all, and reads the resident memory
# once the picture shows the size, after the first half (rss_start) and at the end (rss_end),
# each after a whole cycle.
resize_soak() {
  local i size cycle=${#RESIZE_CYCLE[@]} warm_at
  warm_at=$(((resizes / 2 + cycle - 1) / cycle * cycle))
  for ((i = 1; i <= resizes; i++)); do
    size=${RESIZE_CYCLE[(i - 1) % cycle]}
    # shellcheck disable=SC2086 # W H, two words
    desktop_resize $size || fail "the window could not be resized to ${size/ /x}"
    sleep "$RESIZE_HOLD"
    if ((i == warm_at || i == resizes)); then
      # shellcheck disable=SC2086
      check_drawn "after $i sizes" $size || return 1
      if ((i == warm_at)); then rss_start=$(resident_kb "$pid"); else rss_end=$(resident_kb "$pid"); fi
    fi
  done
}

# LAYERS (validate or nolayers): one run of the bench and its checks, in a folder of its own.
soak_pass() {
  local layers=$1
  pass_name=${2:+ $2}
  work="$soak_work/$layers"
  mkdir -p "$work"
  corvane_vulkan_env "$work" "$layers" || exit 2
  desktop_start "$work" || exit 2
  # The bench reads asset/ from its working directory, like the program.
  cd "$(dirname "$bench")" || exit 2
  local start=$SECONDS
  local malloc_env=()
  ((resizes > 0)) && malloc_env=("${RESIZE_MALLOC_ENV[@]}")
  "${CORVANE_VK_ENV[@]}" "${desktop_env[@]}" "${malloc_env[@]}" "$bench" "$frames" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
  prog_pid=$pid
  rss_start='' rss_end=''
  if ((resizes > 0)); then
    if desktop_find_window 30; then
      resize_soak
      desktop_close "$wmclose"
    else
      fail "no window titled '$CORVANE_WINDOW_TITLE' appeared"
    fi
  elif ((limit > 0)); then
    # Past the time limit the window gets the close request a window manager would send.
    while kill -0 "$pid" 2>/dev/null && ((SECONDS - start < limit)); do sleep 1; done
    if kill -0 "$pid" 2>/dev/null && desktop_find_window 1; then desktop_close "$wmclose"; fi
  fi
  wait "$pid"
  local status=$? elapsed=$((SECONDS - start))
  pid=
  desktop_stop "$work"

  value() { awk -v k="$1" '$1 == k { print $2 }' "$work/stdout.txt"; }
  local drawn fps validation=
  drawn=$(value frames)
  fps=$(value fps)
  if ((resizes == 0)); then
    rss_start=$(value rss_kb_start)
    rss_end=$(value rss_kb_end)
  fi
  local resized=()
  ((resizes > 0)) && resized=(--resized)
  [[ $layers == validate ]] &&
    validation=$(corvane_validation_problems "$work/validation.log" --expect-all "${resized[@]}")
  local growth=$((${rss_end:-0} - ${rss_start:-0}))

  echo "soak$pass_name: status $status, $drawn of $frames frames in ${elapsed} s ($fps fps)," \
    "$( ((resizes > 0)) && echo "$resizes sizes, RSS after half of them" || echo "RSS after 1000 frames")" \
    "${rss_start} KB, at the end ${rss_end} KB (growth ${growth} KB)," \
    "validation: ${validation:-clean}"

  ((status == 0)) || fail "exit status $status"
  [[ -s "$work/stderr.txt" ]] && fail "standard error: $(head -c 2000 "$work/stderr.txt")"
  if ((limit == 0 && resizes == 0)); then
    [[ "$drawn" == "$frames" ]] || fail "drew ${drawn:-no} frames, want $frames"
  fi
  if [[ $layers == nolayers || $resizes == 0 ]]; then
    local max=$MAX_GROWTH_KB
    ((resizes > 0)) && max=$MAX_RESIZE_GROWTH_KB
    [[ "$rss_start" =~ ^[0-9]+$ && "$rss_end" =~ ^[0-9]+$ ]] || fail "no memory figures"
    # Memory given back is no leak: glibc trims its heap now and then (2 MB once, on Debian
    # testing).
    ((growth < max)) || fail "resident memory grew by $growth KB (limit $max KB)"
  fi
  [[ -z "$validation" ]] || fail "validation:"$'\n'"$(head -c 4000 <<<"$validation")"
}

if ((resizes > 0)); then
  soak_pass validate "under the validation layer"
  soak_pass nolayers "without the layer, for the memory"
else
  soak_pass validate
fi
exit "$failed"
