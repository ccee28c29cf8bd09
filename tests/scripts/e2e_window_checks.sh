#!/usr/bin/env bash
# Usage: e2e_window_checks.sh WORKROOT
#
# The window checks' own checks (tests/e2e/window_checks.sh): each one fails on a window that
# breaks it, and passes the right one. Screenshots are drawn by ImageMagick from the triangle
# of tests/scripts/fixtures/e2e/picture.txt, mixed in linear light as the sRGB swapchain mixes
# it, and the desktop is a stand-in that shows them (no X server or compositor is started):
#   - the picture: the right one at two sizes passes; a stale image of another size, a clear
#     colour 8 off in one channel (twice the tolerance), the triangle moved, upside down, its
#     colours turned, mixed in sRGB, or not there fails, and a picture table that cannot be
#     checked is refused;
#   - a window drawn at a size: the window's own size, its screenshot's, and on Wayland the
#     size of the last buffer the program attached (WAYLAND_DEBUG), however libwayland writes
#     its ids; a program that ends meanwhile;
#   - the screenshot against another build's, where the triangle is;
#   - size hints that pin the window's size;
#   - a minimised window that goes on using the CPU time of drawing, and the CPU time read of
#     a real process.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
work=$(corvane_workroot "$0" e2e-window-checks "$@") || exit 2
fixtures="$here/fixtures/e2e"

problems=0
problem() { # CASE TEXT...
  echo "FAIL [$1]: ${*:2}" >&2
  problems=$((problems + 1))
}

# ---- what window_checks.sh reads of the run ----------------------------------------------

# What the checks report, as run_case.sh's fail and note would.
said=()
fail() { said+=("$*"); }
note() { :; }
picture_file="$fixtures/picture.txt"
same_shot=
stderr_file=/dev/null
prog_pid=$$
# A clock that passes 5 s at each wait, so that a check that waits for a change gives up at
# once.
sleep() { SECONDS=$((SECONDS + 5)); }
# shellcheck source=../e2e/window_checks.sh
source "$here/../e2e/window_checks.sh"

# CASE WANT: whether the check just run said what WANT says: - (nothing), or a text one of
# its failures holds.
judge() {
  local name=$1 want=$2 all
  all=$(printf '%s\n' "${said[@]}")
  if [[ $want == - ]]; then
    ((${#said[@]} == 0)) || problem "$name" "a right window fails: $all"
  elif [[ "$all" != *"$want"* ]]; then
    problem "$name" "want a failure saying '$want', got: ${all:-none}"
  fi
  said=()
}

# ---- the screenshots -----------------------------------------------------------------------

# The triangles drawn, each vertex X,Y,RRGGBB with X and Y from -1 to 1 across the window.
declare -A TRIANGLE=(
  [right]='0.1,-0.8,FF0000 0.8,0.6,00FF00 -0.7,0.8,0000FF'
  # A tenth of the window to the right.
  [moved]='0.3,-0.8,FF0000 1.0,0.6,00FF00 -0.5,0.8,0000FF'
  [upside-down]='0.1,0.8,FF0000 0.8,-0.6,00FF00 -0.7,-0.8,0000FF'
  # Each colour a vertex on.
  [turned]='0.1,-0.8,0000FF 0.8,0.6,FF0000 -0.7,0.8,00FF00'
  [none]=''
)

# FILE WxH BACKGROUND TRIANGLE MIX: a screenshot, as an 8-bit PNG, of the TRIANGLE's vertex
# colours mixed across it in MIX (linear, or srgb: mixed as stored) on BACKGROUND.
draw() {
  local file=$1 size=$2 background=$3 mix=$5 w=${2%x*} h=${2#*x} v x y c
  local points=() colours=''
  for v in ${TRIANGLE[$4]}; do
    IFS=, read -r x y c <<<"$v"
    x=$(awk -v v="$x" -v n="$w" 'BEGIN { printf "%.2f", (v + 1) / 2 * n }')
    y=$(awk -v v="$y" -v n="$h" 'BEGIN { printf "%.2f", (v + 1) / 2 * n }')
    points+=("$x,$y")
    colours+="$x,$y #$c "
  done
  if ((${#points[@]} == 0)); then
    convert -size "$size" "xc:#$background" -depth 8 "PNG24:$file"
    return
  fi
  local linear=(-colorspace RGB) stored=(-colorspace sRGB)
  [[ $mix == srgb ]] && linear=() stored=()
  convert -size "$size" xc:black "${linear[@]}" -sparse-color Barycentric "$colours" \
    "${stored[@]}" "$work/mix.png" &&
    convert -size "$size" xc:black +antialias -fill white -draw "polygon ${points[*]}" \
      "$work/mask.png" &&
    convert -size "$size" "xc:#$background" "$work/mix.png" "$work/mask.png" -composite \
      -depth 8 "PNG24:$file"
}

# shot | drawn at | background | triangle | mixed in | checked at | what the differences
#   hold (- none)
SHOTS=$(cat <<'TABLE'
right        | 900x500 | 204060 | right       | linear | 900x500 | -
right-tall   | 320x800 | 204060 | right       | linear | 320x800 | -
stale-size   | 640x720 | 204060 | right       | linear | 900x500 | the screenshot is 640x720, want 900x500
clear-colour | 900x500 | 204068 | right       | linear | 900x500 | the top left corner, is #204068, want #204060
moved        | 900x500 | 204060 | moved       | linear | 900x500 | near the vertex #0000FF, is #204060
upside-down  | 900x500 | 204060 | upside-down | linear | 900x500 | near the vertex #FF0000, is #204060
turned       | 900x500 | 204060 | turned      | linear | 900x500 | near the vertex #FF0000, is #
in-srgb      | 900x500 | 204060 | right       | srgb   | 900x500 | the centre, is #
none         | 900x500 | 204060 | none        | linear | 900x500 | the centre, is #204060
TABLE
)
readonly SHOTS
while IFS='|' read -r name drawn background triangle mix checked want; do
  draw "$work/$name.png" "$drawn" "$background" "$triangle" "$mix" || exit 2
  status=0
  differences=$(picture_differences "$work/$name.png" "${checked%x*}" "${checked#*x}") || status=$?
  ((status == 0)) || problem "$name" "the check ended with status $status: $differences"
  if [[ $want == - ]]; then
    [[ -z "$differences" ]] || problem "$name" "the right picture differs: $differences"
  elif [[ "$differences" != *"$want"* ]]; then
    problem "$name" "want a difference saying '$want', got: ${differences:-none}"
  fi
done < <(table_cells "$SHOTS")

# A picture table that cannot be checked is refused (status 2), not passed: one without a
# background, one whose triangle leaves the centre of the window to the background.
no_background() { grep -v '^background' "$fixtures/picture.txt"; }
centre_outside() { sed 's/^vertex .*//' "$fixtures/picture.txt" && printf '%s\n' \
  'vertex | -0.9 | -0.9 | FF0000' 'vertex | -0.1 | -0.9 | 00FF00' 'vertex | -0.9 | -0.1 | 0000FF'; }
for table in no_background centre_outside; do
  "$table" >"$work/$table.txt"
  status=0
  differences=$(picture_file="$work/$table.txt" picture_differences "$work/right.png" 900 500) ||
    status=$?
  ((status == 2)) || problem "$table" "a table that cannot be checked ends with status $status: $differences"
done

# ---- a window drawn at a size ------------------------------------------------------------

# The desktop: a window of window_size showing the screenshot shown, on Wayland when the
# program's requests are in a log.
desktop_size() { echo "$window_size"; }
desktop_shot() { cp "$work/$shown.png" "$1"; }
desktop_is_wayland() { [[ $stderr_file != /dev/null ]]; }
# The requests of a Wayland run at 900x500, in libwayland 1.22's ids (wl_buffer@7), 1.23's
# (wl_buffer#7, after the queue), cut before the compositor asked for 900x500, and without
# the request that made the buffer last attached.
cp "$fixtures/wayland.log" "$work/wayland-1.22.log"
sed -E 's/@([0-9])/#\1/g; s/^(\[[^]]*\]) /\1 {Default Queue} /' "$fixtures/wayland.log" >"$work/wayland-1.23.log"
sed '/configure(900, 500/,$d' "$fixtures/wayland.log" >"$work/wayland-before-resize.log"
grep -v create_immed "$fixtures/wayland.log" >"$work/wayland-unannounced.log"
sed '/attach/,$d' "$fixtures/wayland.log" >"$work/wayland-no-buffer.log"

# case | the window's size | its screenshot | the program's Wayland requests (- on X) | the
#   program still runs | what check_drawn says (- nothing)
DRAWN=$(cat <<'TABLE'
x11              | 900 500 | right      | -              | yes | -
window-size      | 640 720 | right      | -              | yes | the window is 640x720, want 900x500
stale-screenshot | 900 500 | stale-size | -              | yes | the screenshot is 640x720, want 900x500
wayland          | 900 500 | right      | 1.22           | yes | -
wayland-1.23     | 900 500 | right      | 1.23           | yes | -
stale-buffer     | 900 500 | right      | before-resize  | yes | the program's last buffer is 640 720, want 900 500
unannounced      | 900 500 | right      | unannounced    | yes | the program's last buffer is of a size never announced
no-buffer        | 900 500 | right      | no-buffer      | yes | the program's last buffer is none
ended            | 640 720 | right      | -              | no  | the program ended
TABLE
)
readonly DRAWN
while IFS='|' read -r name window_size shown log running want; do
  stderr_file=/dev/null
  [[ $log != - ]] && stderr_file="$work/wayland-$log.log"
  prog_pid=$$
  if [[ $running == no ]]; then
    true &
    prog_pid=$!
    wait "$prog_pid"
  fi
  check_drawn "$name" 900 500 "$work/shot-$name.png"
  judge "$name" "$want"
done < <(table_cells "$DRAWN")
stderr_file=/dev/null prog_pid=$$

# A picture table that cannot be checked fails the window however it looks.
window_size='900 500' shown=right
picture_file="$work/no_background.txt" check_drawn bad-table 900 500 "$work/shot-bad-table.png"
judge bad-table "the picture check itself failed"

# ---- the screenshot against another build's ----------------------------------------------

# reference | screenshot | what check_same_shot says
SAME=$(cat <<'TABLE'
right | right | -
moved | right | pixels of the triangle's box
none  | right | no triangle in the reference picture
TABLE
)
readonly SAME
while IFS='|' read -r reference shot want; do
  same_shot="$work/$reference.png"
  check_same_shot "$work/$shot.png"
  judge "same-shot $reference" "$want"
done < <(table_cells "$SAME")
same_shot=

# ---- size hints ----------------------------------------------------------------------------

# What xprop says of the window's WM_NORMAL_HINTS: size_hints, or nothing but a failure
# when they are none.
xprop() {
  [[ $size_hints == none ]] && return 1
  printf 'WM_NORMAL_HINTS(WM_SIZE_HINTS):\n'
  printf '\t\t%s\n' "${size_hints//; /$'\n\t\t'}"
}
# hints (;-separated) | what check_resizable says
HINTS=$(cat <<'TABLE'
user specified location: 320, 152                                                        | -
program specified minimum size: 100 by 100                                               | -
program specified minimum size: 100 by 100; program specified maximum size: 1920 by 1080 | -
program specified minimum size: 640 by 720; program specified maximum size: 640 by 720   | its size hints fix it at 640 by 720
none                                                                                     | no size hints could be read
TABLE
)
readonly HINTS
while IFS='|' read -r size_hints want; do
  check_resizable 4194306
  judge "hints: $size_hints" "$want"
done < <(table_cells "$HINTS")
unset -f xprop

# ---- CPU time while minimised ------------------------------------------------------------

# The real reading: a process that has used 0.3 s of CPU time, and then waits, reads as that
# much; one that only waits, as next to nothing.
ticks_per_second=$(getconf CLK_TCK)
perl -e '1 while (times)[0] < 0.3; open(my $f, ">", $ARGV[0]); close $f; sleep 60' "$work/busy-done" &
busy=$!
command sleep 60 &
waiting=$!
for ((i = 0; i < 600; i++)); do
  [[ -e "$work/busy-done" ]] && break
  command sleep 0.1
done
busy_ticks=$(cpu_ticks "$busy") waiting_ticks=$(cpu_ticks "$waiting")
kill "$busy" "$waiting"
wait "$busy" "$waiting" 2>/dev/null
if ! ((busy_ticks >= ticks_per_second * 3 / 10 && busy_ticks < ticks_per_second * 2)); then
  problem cpu-ticks "a process that used 0.3 s reads as ${busy_ticks:-nothing} ticks ($ticks_per_second a second)"
fi
((waiting_ticks < ticks_per_second / 10)) ||
  problem cpu-ticks "a process that waits reads as $waiting_ticks ticks"

# The process's CPU time in ticks at each reading, in turn: before and after the span
# drawing, before and after the span minimised. Kept in a file, since each span is read in a
# subshell.
cpu_ticks() {
  local n r
  n=$(<"$work/readings-taken")
  echo $((n + 1)) >"$work/readings-taken"
  read -ra r <<<"$readings"
  [[ -n "${r[n]:-}" ]] && echo "${r[n]}"
}
desktop_minimise() { [[ $minimises == yes ]]; }
# case | the four readings | the window minimises | what check_idle_while_minimised says
IDLE=$(cat <<'TABLE'
waits        | 1000 1200 1200 1202 | yes | -
a-tenth      | 1000 1200 1200 1220 | yes | -
still-draws  | 1000 1200 1200 1300 | yes | minimised, the program used 100 ticks
spins-a-bit  | 1000 1200 1200 1221 | yes | minimised, the program used 21 ticks
idle-drawing | 1000 1005 1005 1005 | yes | the program used only 5 ticks
not-minimised | 1000 1200 1200 1202 | no | the window did not become iconic
unreadable   | 1000 1200 1200      | yes | could not be read while minimised
TABLE
)
readonly IDLE
while IFS='|' read -r name readings minimises want; do
  echo 0 >"$work/readings-taken"
  check_idle_while_minimised
  judge "idle $name" "$want"
done < <(table_cells "$IDLE")
unset -f sleep

if ((problems)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
echo "window_checks.sh fails each planted fault, and passes the windows without one"
