# The desktops an end-to-end case runs the program under, for run_case.sh, which sources this
# file and calls desktop_* below; a case names its desktop in its env column (x11 when it
# names none):
#   x11      a private Xvfb and no window manager: xdotool sets the window's size exactly
#   openbox  the same with openbox managing the window: maximise, restore, minimise
#   sway     sway's headless backend: swaymsg sizes the window (floating, so that it keeps the
#            size it is given) and asks it to close, grim shoots the compositor's picture
#   weston   weston's headless backend with its kiosk shell, which sets the window to the size
#            of the output; weston-screenshooter shoots. Nothing outside weston can ask a
#            window to close, so the program gets SIGTERM, which SDL turns into the same quit
#            event a close request gives.
# The Wayland compositors run as an ordinary user (sway refuses root): when the case runs as
# root, they, the program and their tools run as the user nobody, in a folder of the run's own
# under /tmp (the stage) that nobody owns, with the program and its assets copied there. The
# stage's path is short too, since a Wayland socket's path has room for 107 bytes.
#
# They read run_case.sh's work, prog_pid, stderr_file and fail, and set:
#   desktop_env      what the program's environment gets (DISPLAY, or WAYLAND_DISPLAY)
#   desktop_noise_re the lines of the program's standard error that are the desktop's, not
#                    the program's (empty: none)
#   desktop_stage    the folder the program runs in when it is not the work folder (Wayland)
#   as_user          the prefix that runs a command as the desktop's user (empty: as we are)
#   wid              the program's X window, once found

# shellcheck disable=SC2154 # prog_pid and stderr_file are the sourcing script's, as the header says

# The output of the Wayland compositors, in pixels: not the window's own size, so that a
# compositor that sets the size is told from one that leaves the program's, and room for
# the sizes a case gives the window.
readonly WAYLAND_OUTPUT_WIDTH=1280 WAYLAND_OUTPUT_HEIGHT=1024
# Seconds a desktop has to come up.
readonly DESKTOP_START_LIMIT=20

desktop=x11
desktop_env=()
desktop_noise_re=
desktop_stage=
desktop_pids=()
desktop_owner=
as_user=()
tool_env=()
wid=

# ---- choosing and preparing -------------------------------------------------------------

# The lines WAYLAND_DEBUG=client writes: "[time] ", then the message ("{queue} " first,
# in libwayland 1.23 and later).
readonly WAYLAND_DEBUG_RE='^\[[0-9:. ]+\] '
# What mktemp makes the stage as; nothing else is ever removed as one.
readonly STAGE_PATTERN=/tmp/corvane-e2e.XXXXXX

desktop_is_wayland() { [[ $desktop == sway || $desktop == weston ]]; }

# DIR EXE: sets run_dir and run_exe, where the program runs and what is started: DIR and EXE
# on X; for a Wayland desktop the stage (a private folder under /tmp, to be handed to nobody
# when we are root) with copies of EXE and DIR's asset/ in it.
desktop_prepare() {
  local dir=$1 exe=$2
  run_dir=$dir
  run_exe=$exe
  desktop_is_wayland || return 0
  desktop_stage=$(mktemp -d "$STAGE_PATTERN") || return 1
  run_dir=$desktop_stage/app
  run_exe=$run_dir/$(basename "$exe")
  mkdir "$run_dir" && cp "$exe" "$run_exe" && cp -r "$dir/asset" "$run_dir/asset" || return 1
  if (($(id -u) == 0)); then
    desktop_owner="$(id -u nobody):$(id -g nobody)" || return 1
    as_user=(setpriv --reuid="${desktop_owner%:*}" --regid="${desktop_owner#*:}" --clear-groups
      --no-new-privs)
  fi
}

# Hands the stage to the desktop's user, once everything the run writes before the start is in
# it.
desktop_hand_over() {
  [[ -n "$desktop_owner" ]] || return 0
  chown -R "$desktop_owner" "$desktop_stage"
}

# What a failed case shows of its desktop: whether each of its processes still runs, and the
# end of each log it wrote.
desktop_report() { # DIR
  local pid log
  for pid in "${desktop_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then echo "$desktop (process $pid) still runs"; else echo "$desktop (process $pid) has ended"; fi
  done
  for log in "$1/openbox.log" "$desktop_stage/sway.log" "$desktop_stage/weston.log"; do
    [[ -s "$log" ]] || continue
    echo "--- the end of $log:"
    tail -n 15 "$log"
  done
}

# Every process of the desktop, then the stage (its files go to DIR first, for a look).
desktop_stop() { # DIR
  local pid
  for pid in "${desktop_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  desktop_pids=()
  corvane_stop_xvfb
  # Only the folder mktemp made: a path of that form, a folder and no link.
  if [[ "$desktop_stage" == "${STAGE_PATTERN%XXXXXX}"?????? && -d "$desktop_stage" &&
    ! -L "$desktop_stage" ]]; then
    find "$desktop_stage" -maxdepth 1 -type f -exec cp -t "$1" {} + 2>/dev/null
    rm -rf -- "$desktop_stage"
  fi
  desktop_stage=
}

# Runs a tool as the desktop's user, in the desktop's environment.
desktop_tool() {
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$desktop_stage" \
    XDG_RUNTIME_DIR="$desktop_stage/xdg-runtime" "${desktop_env[@]}" "${tool_env[@]}" "$@"
}

# Waits up to DESKTOP_START_LIMIT seconds for COMMAND to succeed.
wait_until() {
  local i
  for ((i = 0; i < DESKTOP_START_LIMIT * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# ---- starting -------------------------------------------------------------------------

desktop_start() { # DIR: the folder for the desktop's logs
  case $desktop in
    x11)
      corvane_start_xvfb || return 1
      desktop_env=(DISPLAY="$DISPLAY")
      ;;
    openbox)
      corvane_start_xvfb || return 1
      desktop_env=(DISPLAY="$DISPLAY")
      env -i PATH=/usr/bin:/bin HOME="$1" DISPLAY="$DISPLAY" openbox --sm-disable \
        >"$1/openbox.log" 2>&1 &
      desktop_pids+=($!)
      # A window manager announces itself on the root window once it manages windows.
      wait_until window_manager_up || {
        echo "error: openbox did not come up (its log: $1/openbox.log)" >&2
        return 1
      }
      ;;
    sway) sway_start ;;
    weston) weston_start ;;
  esac
}

window_viewable() { xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# openbox announces itself as it takes the screen, and names its theme once it has loaded it,
# just before it manages windows; a window mapped before then waits on it.
window_manager_up() {
  local root
  root=$(xprop -root _NET_SUPPORTING_WM_CHECK _OB_THEME 2>/dev/null)
  [[ "$root" == *"window id"* && "$root" == *'_OB_THEME(UTF8_STRING) = '* ]]
}

# NAME: prints the path of the socket NAME (a pattern) in the desktop's runtime folder once it
# listens; fails before.
runtime_socket() {
  local socket
  socket=$(find "$desktop_stage/xdg-runtime" -maxdepth 1 -type s -name "$1" | head -n1)
  [[ -n "$socket" ]] && printf '%s\n' "$socket"
}
sway_up() { runtime_socket 'wayland-*' >/dev/null && runtime_socket 'sway-ipc.*' >/dev/null; }
weston_up() { runtime_socket 'wayland-*' >/dev/null; }

sway_start() {
  local title_re
  title_re=$(corvane_window_title_re) || return 1
  # One output of a known size, no borders around the window, no X server, and the program's
  # window floating: a tiled window would fill the output whatever it is told.
  "${as_user[@]}" tee "$desktop_stage/sway.conf" >/dev/null <<CONF
output HEADLESS-1 resolution ${WAYLAND_OUTPUT_WIDTH}x$WAYLAND_OUTPUT_HEIGHT
default_border none
default_floating_border none
xwayland disable
for_window [title="$title_re"] floating enable
CONF
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$desktop_stage" \
    XDG_RUNTIME_DIR="$desktop_stage/xdg-runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 sway -c "$desktop_stage/sway.conf" >"$desktop_stage/sway.log" 2>&1 &
  desktop_pids+=($!)
  if ! wait_until sway_up; then
    echo "error: sway did not come up: $(tail -n 5 "$desktop_stage/sway.log")" >&2
    return 1
  fi
  desktop_env=(WAYLAND_DISPLAY="$(basename "$(runtime_socket 'wayland-*')")")
  tool_env=(SWAYSOCK="$(runtime_socket 'sway-ipc.*')")
  desktop_noise_re=$WAYLAND_DEBUG_RE
}

weston_start() {
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$desktop_stage" \
    XDG_RUNTIME_DIR="$desktop_stage/xdg-runtime" weston --backend=headless --renderer=pixman \
    --width="$WAYLAND_OUTPUT_WIDTH" --height="$WAYLAND_OUTPUT_HEIGHT" --shell=kiosk \
    --socket=wayland-e2e --idle-time=0 --no-config --debug >"$desktop_stage/weston.log" 2>&1 &
  desktop_pids+=($!)
  if ! wait_until weston_up; then
    echo "error: weston did not come up: $(tail -n 5 "$desktop_stage/weston.log")" >&2
    return 1
  fi
  desktop_env=(WAYLAND_DISPLAY="$(basename "$(runtime_socket 'wayland-*')")")
  # Under a compositor without a seat (weston's headless backend has none), the decoration
  # plugin SDL loads there (libdecor's GTK one) says so on standard error. GLib starts the
  # line with an empty one.
  # shellcheck disable=SC2034 # run_case.sh reads it
  desktop_noise_re="$WAYLAND_DEBUG_RE|^$|^\\(corvane:[0-9]+\\): Gdk-CRITICAL \\*\\*: [0-9:.]+: gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \\(seat\\)' failed\$"
}


# ---- the window -----------------------------------------------------------------------

# Waits for the program's window (by its title) for up to LIMIT seconds; sets wid on X, once
# the window is mapped (a window manager maps it some time after the program asks).
desktop_find_window() { # LIMIT
  case $desktop in
    x11 | openbox)
      wid=$(corvane_find_window "$prog_pid" "$1") || return 1
      wait_for_window "$1" window_viewable || {
        note "window $wid was made but never mapped"
        return 1
      }
      ;;
    sway) wait_for_window "$1" sway_window_rect ;;
    weston) wait_for_window "$1" weston_window_titled ;;
  esac
}

# Waits up to LIMIT seconds for CHECK to succeed while the program runs.
wait_for_window() { # LIMIT CHECK
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    "$2" >/dev/null && return 0
    kill -0 "$prog_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Prints "X Y W H" of the program's window in sway's tree: the node of the program's process
# with the window's title.
sway_window_rect() {
  desktop_tool swaymsg -r -t get_tree 2>/dev/null | perl -MJSON::PP -e '
    my ($pid, $title) = @ARGV;
    local $/;
    my $tree = JSON::PP->new->decode(<STDIN>);
    sub walk {
      my $n = shift;
      if (($n->{pid} // 0) == $pid && ($n->{name} // "") eq $title) {
        print join(" ", @{ $n->{rect} }{qw(x y width height)}), "\n";
        exit 0;
      }
      walk($_) for @{ $n->{nodes} // [] }, @{ $n->{floating_nodes} // [] };
    }
    walk($tree);
    exit 1;
  ' "$prog_pid" "$CORVANE_WINDOW_TITLE"
}

# weston tells nothing of its windows; the program's own requests show the title it gave.
weston_window_titled() {
  grep -qF "set_title(\"$CORVANE_WINDOW_TITLE\")" "$stderr_file" 2>/dev/null
}

# Prints the size, W H, the window must have before anything is done to it: the program's own,
# but where the desktop sets it.
desktop_start_size() {
  if [[ $desktop == weston ]]; then
    echo "$WAYLAND_OUTPUT_WIDTH $WAYLAND_OUTPUT_HEIGHT"
  else
    echo "$CORVANE_WINDOW_WIDTH $CORVANE_WINDOW_HEIGHT"
  fi
}

# Prints the window's size, W H, as the desktop has it now.
desktop_size() {
  local rect
  case $desktop in
    x11 | openbox)
      xwininfo -id "$wid" 2>/dev/null | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { if (w) print w, h }'
      ;;
    sway)
      rect=$(sway_window_rect) || return 1
      cut -d' ' -f3- <<<"$rect"
      ;;
    weston) echo "$WAYLAND_OUTPUT_WIDTH $WAYLAND_OUTPUT_HEIGHT" ;;
  esac
}

# The window's picture, as the desktop shows it, to FILE (PNG).
desktop_shot() { # FILE
  local x y w h shot
  case $desktop in
    x11 | openbox) import -window "$wid" "$1" 2>/dev/null ;;
    sway)
      read -r x y w h < <(sway_window_rect) || return 1
      desktop_tool grim -g "$x,$y ${w}x$h" "$desktop_stage/shot.png" 2>/dev/null &&
        mv -f "$desktop_stage/shot.png" "$1"
      ;;
    weston)
      # weston-screenshooter writes the whole output into its working directory, by the time.
      rm -rf "$desktop_stage/shots" && "${as_user[@]}" mkdir "$desktop_stage/shots" &&
        (cd "$desktop_stage/shots" && desktop_tool weston-screenshooter >/dev/null 2>&1) || return 1
      shot=$(find "$desktop_stage/shots" -name '*.png' | head -n1)
      [[ -n "$shot" ]] && mv -f "$shot" "$1"
      ;;
  esac
}

# Asks the desktop to make the window W x H.
desktop_resize() { # W H
  case $desktop in
    x11 | openbox) xdotool windowsize "$wid" "$1" "$2" ;;
    sway) sway_command "resize set $1 $2" ;;
    *) return 1 ;;
  esac
}

sway_command() { # COMMAND: on the program's window alone
  local title_re
  title_re=$(corvane_window_title_re) || return 1
  desktop_tool swaymsg "[pid=$prog_pid title=\"$title_re\"] $1" >/dev/null
}

# The close request a user gives.
desktop_close() { # WMCLOSE
  case $desktop in
    x11 | openbox) "$1" "$wid" ;;
    sway) sway_command kill ;;
    weston) kill -TERM "$prog_pid" ;;
  esac
}

# ---- window states, under a window manager ----------------------------------------------

desktop_maximise() { wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz; }
desktop_restore() { wmctrl -i -r "$wid" -b remove,maximized_vert,maximized_horz; }
window_state_is() { xprop -id "$wid" WM_STATE 2>/dev/null | grep -q "window state: $1"; }
desktop_minimise() { xdotool windowminimize "$wid" && wait_until window_state_is Iconic; }
# Activating an iconified window is how a task bar gives it back.
desktop_unminimise() { wmctrl -i -a "$wid" && wait_until window_state_is Normal; }

# Prints the size a maximised window's client area has: the work area less the frame the
# window manager puts around it (read once the window is maximised; the frame changes then).
desktop_maximised_size() {
  local area frame
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *\([0-9, ]*\)$/\1/p' | tr -d ' ')
  frame=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *\([0-9, ]*\)$/\1/p' | tr -d ' ')
  [[ -n "$area" && -n "$frame" ]] || return 1
  local aw ah l r t b
  IFS=, read -r _ _ aw ah _ <<<"$area"
  IFS=, read -r l r t b <<<"$frame"
  echo "$((aw - l - r)) $((ah - t - b))"
}
