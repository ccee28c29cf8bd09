#!/usr/bin/env bash
# Soak: the real window and renderer (frame_bench) on lavapipe under a private Xvfb with the
# validation layer, for FRAMES frames or until SECONDS have passed (the frame bench is then
# asked to close). Passes when the run ends cleanly with every frame drawn, resident memory
# after the first 1,000 frames and at the end differ by less than 1 MB, and the validation
# layer reported nothing. Each run works in a directory of its own under WORKROOT
# (soak.XXXXXX), removed when the soak passes and kept for inspection when it fails.
#
# Usage: soak.sh FRAME_BENCH FRAMES WORKROOT [SECONDS]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"

if (($# < 3)); then
  echo "usage: $0 FRAME_BENCH FRAMES WORKROOT [SECONDS]" >&2
  exit 2
fi
bench=$(realpath "$1")
frames=$2
workroot=$3
limit=${4:-0}
readonly MAX_GROWTH_KB=1024

mkdir -p "$workroot" && work=$(mktemp -d "$workroot/soak.XXXXXX") || exit 2
failed=1
# shellcheck disable=SC2317,SC2329 # run by the EXIT trap, which shellcheck does not see past the final exit
cleanup() {
  corvane_stop_xvfb
  if ((failed)); then echo "[soak] kept for inspection: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
corvane_vulkan_env "$work" validate || exit 2
corvane_start_xvfb || exit 2

# The bench reads asset/ from its working directory, like the program.
cd "$(dirname "$bench")" || exit 2
start=$SECONDS
"${CORVANE_VK_ENV[@]}" DISPLAY="$DISPLAY" "$bench" "$frames" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
if ((limit > 0)); then
  # Past the time limit the window gets the close request a window manager would send.
  while kill -0 "$pid" 2>/dev/null && ((SECONDS - start < limit)); do sleep 1; done
  if kill -0 "$pid" 2>/dev/null; then
    wid=$(xdotool search --name '^Vulkan$' 2>/dev/null | head -n1)
    [[ -n "$wid" ]] && "$(dirname "$bench")/tools/wmclose" "$wid"
  fi
fi
wait "$pid"
status=$?
elapsed=$((SECONDS - start))

value() { awk -v k="$1" '$1 == k { print $2 }' "$work/stdout.txt"; }
drawn=$(value frames)
rss_start=$(value rss_kb_start)
rss_end=$(value rss_kb_end)
fps=$(value fps)
growth=$((${rss_end:-0} - ${rss_start:-0}))
abs_growth=${growth#-}
validation=$(corvane_validation_problems "$work/validation.log" --expect-all)

echo "soak: status $status, $drawn of $frames frames in ${elapsed} s ($fps fps)," \
  "RSS after 1000 frames ${rss_start} KB, at the end ${rss_end} KB (growth ${growth} KB)," \
  "validation: ${validation:-clean}"

failed=0
fail() {
  echo "FAIL [soak]: $*" >&2
  failed=1
}
((status == 0)) || fail "exit status $status"
[[ -s "$work/stderr.txt" ]] && fail "standard error: $(head -c 2000 "$work/stderr.txt")"
if ((limit == 0)); then
  [[ "$drawn" == "$frames" ]] || fail "drew ${drawn:-no} frames, want $frames"
fi
[[ "$rss_start" =~ ^[0-9]+$ && "$rss_end" =~ ^[0-9]+$ ]] || fail "no memory figures"
((abs_growth < MAX_GROWTH_KB)) || fail "resident memory changed by $growth KB (limit $MAX_GROWTH_KB KB)"
[[ -z "$validation" ]] || fail "validation:"$'\n'"$(head -c 4000 <<<"$validation")"
exit "$failed"
