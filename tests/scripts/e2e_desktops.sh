#!/usr/bin/env bash
# Usage: e2e_desktops.sh WORKROOT
#
# What the end-to-end desktops (tests/e2e/desktops.sh) decide of a run, each shown wrong on
# what the X tools and the compositors would say, with stand-ins for xprop, xwininfo and
# swaymsg (no X server or compositor is started):
#   - openbox counts as up only once it has loaded its theme; sway and weston only once their
#     sockets listen, not when a file of that name is there;
#   - the window's size, and a maximised window's, as X gives them (the frame read in its
#     order); sway's window is the one of the program's process with the program's title, and
#     weston's is found by the title the program gave it;
#   - a stopped desktop leaves nothing: its processes and X server end, its stage (with the
#     runtime folder in it) goes, its files copied for a look; a stage that is not the one
#     mktemp made, or a link, is left alone.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"
work=$(corvane_workroot "$0" e2e-desktops "$@") || exit 2
fixtures="$here/fixtures/e2e"

problems=0
problem() { # CASE TEXT...
  echo "FAIL [$1]: ${*:2}" >&2
  problems=$((problems + 1))
}

# What desktops.sh reads of run_case.sh's.
note() { :; }
fail() { :; }
prog_pid=4242
stderr_file="$fixtures/wayland.log"
# The fixtures' title, whatever the program's is.
CORVANE_WINDOW_TITLE=Vulkan
# shellcheck source=../e2e/desktops.sh
source "$here/../e2e/desktops.sh"

# CASE WANT COMMAND...: COMMAND prints WANT and succeeds, or fails when WANT is `fails`.
expect() {
  local name=$1 want=$2 got status=0
  got=$("${@:3}") || status=$?
  if [[ $want == fails ]]; then
    ((status != 0)) || problem "$name" "succeeds with '$got', want a failure"
  elif ((status != 0)) || [[ "$got" != "$want" ]]; then
    problem "$name" "gives '$got' (status $status), want '$want'"
  fi
}

# ---- what the X tools say ----------------------------------------------------------------

# xprop and xwininfo as they answer for openbox's root window and the program's window:
# root_props, workarea, frame_props and window_info, each a text with \n between its lines.
# shellcheck disable=SC2317,SC2329 # called by the functions of desktops.sh that expect runs
xprop() {
  case "$*" in
    *_OB_THEME*) printf '%b\n' "$root_props" ;;
    *_NET_WORKAREA*) printf '_NET_WORKAREA(CARDINAL) = %s\n' "$workarea" ;;
    *_NET_FRAME_EXTENTS*) printf '%b\n' "$frame_props" ;;
    *) return 1 ;;
  esac
}
# shellcheck disable=SC2317,SC2329 # called by the functions of desktops.sh that expect runs
xwininfo() {
  [[ -n "$window_info" ]] || return 1
  printf '%b\n' "$window_info"
}

# openbox names its theme on the root window a moment after it takes the screen. What xprop
# says of the root window | fails, or nothing when openbox is up
readonly CHECK='_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x20020b'
for props in "$CHECK\n_OB_THEME(UTF8_STRING) = \"Clearlooks\"|" \
  "$CHECK\n_OB_THEME:  not found.|fails" \
  "_NET_SUPPORTING_WM_CHECK:  not found.\n_OB_THEME:  not found.|fails"; do
  root_props=${props%|*}
  expect "openbox: $root_props" "${props##*|}" window_manager_up
done

desktop=x11 wid=4194306
window_info='xwininfo: Window id: 0x400002 "Vulkan"\n\n  Absolute upper-left X:  321\n  Absolute upper-left Y:  172\n  Relative upper-left X:  1\n  Relative upper-left Y:  20\n  Width: 900\n  Height: 500\n  Depth: 24\n  Border width: 0\n  Map State: IsViewable\n  Corners:  +321+172  -59+172  -59-352  +321-352\n  -geometry 900x500+320+152'
expect "x11 size" "900 500" desktop_size
window_info=
expect "x11 size, no window" fails desktop_size

# work area | the frame's extents, left, right, top, bottom (- none) | the client area
MAXIMISED=$(cat <<'TABLE'
0, 0, 1280, 1024, 0, 0, 1280, 1024 | 1, 1, 20, 5 | 1278 999
0, 0, 1280, 1000                   | 2, 4, 24, 6 | 1274 970
0, 0, 1280, 1024                   | -           | fails
TABLE
)
readonly MAXIMISED
while IFS='|' read -r workarea frame_props want; do
  if [[ $frame_props == - ]]; then
    frame_props='_NET_FRAME_EXTENTS:  not found.'
  else
    frame_props="_NET_FRAME_EXTENTS(CARDINAL) = $frame_props"
  fi
  expect "maximised in $workarea, $frame_props" "$want" desktop_maximised_size
done < <(table_cells "$MAXIMISED")
unset -f xprop xwininfo

# ---- what the compositors say ------------------------------------------------------------

# sway's tree: the program's window (process 4242, floating), beside another process's window
# of the same title and another window of the program's.
# shellcheck disable=SC2317,SC2329 # called by the functions of desktops.sh that expect runs
desktop_tool() { cat "$tree"; }
desktop=sway
tree="$fixtures/sway-tree.json"
expect "sway window" "190 262 900 500" sway_window_rect
expect "sway size" "900 500" desktop_size
prog_pid=4343
expect "sway, another process" fails sway_window_rect
prog_pid=4242
unset -f desktop_tool

desktop=weston
expect "weston titled" "" weston_window_titled
CORVANE_WINDOW_TITLE=Vulk expect "weston, another title" fails weston_window_titled

# The runtime folder: nothing, a file named as a socket, weston's socket, and sway's too.
listen() { # PATH: a Unix socket there, left when the process ends
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$ARGV[0]: $!\n"' "$1"
}
desktop_stage="$work/sockets"
mkdir -p "$desktop_stage/xdg-runtime"
expect "runtime empty: weston" fails weston_up
: >"$desktop_stage/xdg-runtime/wayland-1"
expect "a file, no socket: weston" fails weston_up
rm "$desktop_stage/xdg-runtime/wayland-1"
listen "$desktop_stage/xdg-runtime/wayland-1"
expect "wayland socket: weston" "" weston_up
expect "wayland socket alone: sway" fails sway_up
listen "$desktop_stage/xdg-runtime/sway-ipc.0.123.sock"
expect "both sockets: sway" "" sway_up
desktop_stage=

# ---- a stopped desktop -------------------------------------------------------------------

# What this run made under /tmp, removed however it ends.
made_in_tmp=()
# shellcheck disable=SC2317,SC2329 # run by the EXIT trap
remove_made() { ((${#made_in_tmp[@]})) && rm -rf -- "${made_in_tmp[@]}"; }
corvane_on_exit remove_made

desktop=sway
desktop_stage=$(mktemp -d "$STAGE_PATTERN") || exit 2
stage=$desktop_stage
made_in_tmp+=("$stage")
mkdir -p "$stage/xdg-runtime" "$stage/app"
listen "$stage/xdg-runtime/wayland-1"
echo "sway's log" >"$stage/sway.log"
sleep 60 &
desktop_pids=($!)
sleep 60 &
CORVANE_XVFB_PID=$!
pids=("${desktop_pids[0]}" "$CORVANE_XVFB_PID")
mkdir -p "$work/kept"
desktop_stop "$work/kept"
[[ -e "$stage" ]] && problem stop "the stage $stage (and its xdg-runtime) is still there"
[[ "$(cat "$work/kept/sway.log" 2>/dev/null)" == "sway's log" ]] ||
  problem stop "the stage's sway.log was not kept in the run's folder"
for pid in "${pids[@]}"; do
  kill -0 "$pid" 2>/dev/null && problem stop "process $pid of the desktop still runs" && kill "$pid"
done
[[ -z "$desktop_stage" ]] || problem stop "the stage is still named: $desktop_stage"

# Not the stage: a folder of another name, and a link of the stage's form to a folder.
mkdir -p "$work/not-a-stage/xdg-runtime" "$work/target"
desktop_stage="$work/not-a-stage"
desktop_stop "$work/kept"
[[ -d "$work/not-a-stage/xdg-runtime" ]] || problem stop "a folder that is not a stage was removed"
link=$(mktemp -u "$STAGE_PATTERN") && ln -s "$work/target" "$link" || exit 2
made_in_tmp+=("$link")
desktop_stage=$link
desktop_stop "$work/kept"
[[ -L "$link" && -d "$work/target" ]] || problem stop "a link of the stage's form, or its target, was removed"

if ((problems)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
echo "desktops.sh fails each planted fault, and passes the desktops without one"
