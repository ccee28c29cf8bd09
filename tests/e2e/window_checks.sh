# What a case does to the program's window and what it checks it shows, for run_case.sh, which
# sources this file (after desktops.sh): the flows `shot`, `resize` and `states`, the picture at
# any size against picture.txt (check_drawn), the picture against another build's screenshot
# (check_same_shot), the size hints (check_resizable) and the CPU time while minimised
# (check_idle_while_minimised). They report through run_case.sh's fail and note, and read its
# picture_file, same_shot, work, prog_pid and stderr_file (soak.sh sets the same).

# shellcheck disable=SC2154 # picture_file, prog_pid and stderr_file are the sourcing script's, as the header says

# Seconds the window has to show the picture at a size it was given (the first frames, or the
# frames after a rebuild), and how long the program then goes on drawing at that size.
readonly SHOW_LIMIT=10
readonly DWELL_TIME=1
# Seconds of CPU time measured while drawing and while minimised.
readonly IDLE_SECONDS=2

pixel() { # FILE X Y: the pixel's colour as RRGGBB
  /usr/bin/convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-6 | tr a-f A-F
}

# W H: prints picture.txt's background colour, then the points a screenshot of a W x H window
# is checked at with the colour each must have, one a line: X Y RRGGBB background|triangle
# WHAT. The points: 2 pixels in from each corner, the centre, and one near each vertex (a
# sixteenth of the way to the middle of the triangle), so that the corners of the triangle
# move with the size. Inside the triangle the colour is the vertices' colours weighted by where
# the point is, mixed in linear light and stored as sRGB; elsewhere it is the background's.
picture_points() {
  corvane_table_rows "$picture_file" | awk -F'|' -v width="$1" -v height="$2" '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function byte(c, k) { return (index(HEX, substr(c, 2 * k + 1, 1)) - 1) * 16 + index(HEX, substr(c, 2 * k + 2, 1)) - 1 }
    function linear(b) { b /= 255; return b <= 0.04045 ? b / 12.92 : ((b + 0.055) / 1.055) ^ 2.4 }
    function stored(v) { v = v <= 0.0031308 ? v * 12.92 : 1.055 * v ^ (1 / 2.4) - 0.055; return int(v * 255 + 0.5) }
    function colour(c) {
      c = toupper(c)
      if (c !~ COLOUR) { print "error: colour \"" c "\" is not RRGGBB"; failed = 1; exit 1 }
      return c
    }
    function point(x, y, what,   px, py, w1, w2, w3, k, c) {
      # The pixel centre, in the triangle by its barycentric weights.
      px = x + 0.5; py = y + 0.5
      w1 = ((y2 - y3) * (px - x3) + (x3 - x2) * (py - y3)) / area
      w2 = ((y3 - y1) * (px - x3) + (x1 - x3) * (py - y3)) / area
      w3 = 1 - w1 - w2
      if (w1 < 0 || w2 < 0 || w3 < 0) { print x, y, background, "background", what; return }
      c = ""
      for (k = 0; k < 3; k++)
        c = c sprintf("%02X", stored(w1 * linear(byte(c1, k)) + w2 * linear(byte(c2, k)) + w3 * linear(byte(c3, k))))
      print x, y, c, "triangle", what
    }
    BEGIN { HEX = "0123456789ABCDEF"; COLOUR = "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$" }
    {
      kind = trim($1)
      if (kind == "background") background = colour(trim($4))
      else if (kind == "vertex" && ++n <= 3) { vx[n] = trim($2) + 0; vy[n] = trim($3) + 0; vc[n] = colour(trim($4)) }
      else { print "error: a row of kind \"" kind "\" (want a background and three vertices)"; failed = 1; exit 1 }
    }
    END {
      if (failed) exit 1
      if (background == "" || n != 3) { print "error: want a background and three vertices"; exit 1 }
      if (width < 8 || height < 8) { print "error: a window of " width "x" height " is too small to check"; exit 1 }
      # From the shader'"'"'s -1..1 to pixels.
      for (k = 1; k <= 3; k++) { vx[k] = (vx[k] + 1) / 2 * width; vy[k] = (vy[k] + 1) / 2 * height }
      x1 = vx[1]; y1 = vy[1]; c1 = vc[1]; x2 = vx[2]; y2 = vy[2]; c2 = vc[2]; x3 = vx[3]; y3 = vy[3]; c3 = vc[3]
      area = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3)
      if (area == 0) { print "error: the three vertices lie on a line"; exit 1 }
      print background
      point(2, 2, "the top left corner"); point(width - 3, 2, "the top right corner")
      point(2, height - 3, "the bottom left corner"); point(width - 3, height - 3, "the bottom right corner")
      point(int(width / 2), int(height / 2), "the centre")
      mx = (x1 + x2 + x3) / 3; my = (y1 + y2 + y3) / 3
      for (k = 1; k <= 3; k++)
        point(int(vx[k] + (mx - vx[k]) / 16), int(vy[k] + (my - vy[k]) / 16), "near the vertex #" vc[k])
    }'
}

# A colour read back may differ from the computed one by the driver's rounding, per channel.
readonly COLOUR_TOLERANCE=4
# How far apart, in one channel at least, the centre's colour and the background must be, so
# that a centre within the tolerance shows the triangle and never the clear colour.
readonly TRIANGLE_CONTRAST=32

colour_distance() { # RRGGBB RRGGBB: the largest difference of a channel
  local d=0 k v
  for k in 0 2 4; do
    v=$((16#${1:k:2} - 16#${2:k:2}))
    v=${v#-}
    ((v > d)) && d=$v
  done
  echo "$d"
}

# SHOT W H: prints what in SHOT differs from the picture of a W x H window, one line each;
# nothing when it is that picture. Exit status 2 when picture.txt itself is wrong; any status
# but 0 means the check did not run to its end, and must not pass.
picture_differences() {
  local shot=$1 width=$2 height=$3 points background
  if ! points=$(picture_points "$width" "$height") || [[ "$points" == error:* ]]; then
    echo "$picture_file: $points"
    return 2
  fi
  background=$(head -n1 <<<"$points")
  points=$(tail -n +2 <<<"$points")
  local centre_want centre_is
  read -r _ _ centre_want centre_is _ < <(grep -F ' the centre' <<<"$points")
  if [[ "$centre_is" != triangle ]] ||
    (($(colour_distance "$centre_want" "$background") < TRIANGLE_CONTRAST)); then
    echo "$picture_file: the centre must be the triangle's and clearly unlike the background" \
      "#$background, but it is #$centre_want ($centre_is)"
    return 2
  fi
  local size
  size=$(/usr/bin/identify -format '%w %h' "$shot" 2>/dev/null)
  if [[ "$size" != "$width $height" ]]; then
    echo "the screenshot is ${size/ /x}, want ${width}x$height"
    return 0
  fi
  local x y want is what got
  while read -r x y want is what; do
    got=$(pixel "$shot" "$x" "$y")
    if [[ ! "$got" =~ ^[0-9A-F]{6}$ ]]; then
      echo "no pixel at ($x $y) in the screenshot"
    elif (($(colour_distance "$got" "$want") > COLOUR_TOLERANCE)); then
      echo "pixel at ($x $y), $what, is #$got, want #$want (the $is's, ±$COLOUR_TOLERANCE a channel)"
    fi
  done <<<"$points"
}

# FILE: prints W H of the last buffer the program attached to its window's surface, from its
# WAYLAND_DEBUG=client requests in FILE (shared-memory and dma-buf buffers alike); nothing
# before the first. libwayland writes ids as wl_buffer@7, or wl_buffer#7 from 1.23 on.
wayland_attached_size() {
  perl -ne '
    next unless / -> /;
    if (/get_xdg_surface\(new id xdg_surface[@#]\d+, wl_surface[@#](\d+)\)/) { $surface = $1 }
    elsif (/\.create_buffer\(new id wl_buffer[@#](\d+), -?\d+, (\d+), (\d+),/
        || /\.create_immed\(new id wl_buffer[@#](\d+), (\d+), (\d+),/) { $size{$1} = "$2 $3" }
    elsif (defined $surface && /wl_surface[@#]\Q$surface\E\.attach\(wl_buffer[@#](\d+),/) {
      $last = $size{$1} // "of a size never announced";
    }
    END { print "$last\n" if defined $last }
  ' "$1"
}

# WHAT W H [SHOT]: the window is W x H and shows the picture at that size (and, on Wayland, the buffers
# the program attaches are W x H: a compositor may scale a stale buffer to the window, which a
# screenshot alone cannot tell), within SHOW_LIMIT seconds; then the program draws on for
# DWELL_TIME. The screenshot is SHOT (default: screenshot-WxH.png in the work folder). Fails
# with what differed the last time it looked.
check_drawn() {
  local what=$1 width=$2 height=$3 deadline=$((SECONDS + SHOW_LIMIT))
  local shot=${4:-$work/screenshot-${width}x$height.png}
  local size differences buffers status
  while :; do
    differences='' buffers=''
    size=$(desktop_size)
    if [[ "$size" != "$width $height" ]]; then
      differences="the window is ${size/ /x}, want ${width}x$height"
    elif ! desktop_shot "$shot"; then
      differences="no screenshot could be taken"
    else
      differences=$(picture_differences "$shot" "$width" "$height")
      status=$?
      if ((status != 0)); then
        fail "$what: the picture check itself failed (status $status): ${differences:-no reason given}"
        return 1
      fi
    fi
    if desktop_is_wayland; then
      buffers=$(wayland_attached_size "$stderr_file")
      [[ "$buffers" == "$width $height" ]] ||
        differences+="${differences:+$'\n'}the program's last buffer is ${buffers:-none}, want $width $height"
    fi
    [[ -z "$differences" ]] && break
    if ((SECONDS >= deadline)); then
      fail "$what: after $SHOW_LIMIT s:"$'\n'"$differences"
      return 1
    fi
    kill -0 "$prog_pid" 2>/dev/null || {
      fail "$what: the program ended"
      return 1
    }
    sleep 0.25
  done
  note "$what: ${width}x$height drawn ($shot)"
  sleep "$DWELL_TIME"
}

check_same_shot() { # SHOT: compared with $same_shot where the triangle is
  local box differ
  box=$(/usr/bin/convert "$same_shot" -format '%@' info: 2>/dev/null)
  # A picture of the border colour alone trims to a box of no size.
  if [[ ! "$box" =~ ^[1-9][0-9]*x[1-9][0-9]*\+[0-9]+\+[0-9]+$ ]]; then
    fail "no triangle in the reference picture $same_shot"
    return
  fi
  # compare prints the number of pixels that differ (the AE metric) on standard error;
  # ImageMagick 7 (Debian testing) adds the normalised figure in brackets: "0 (0)".
  differ=$(/usr/bin/compare -metric AE "${1}[$box]" "${same_shot}[$box]" null: 2>&1)
  [[ "$differ" =~ ^0( \(0\))?$ ]] ||
    fail "the screenshot differs from $same_shot in '$differ' pixels of the triangle's box $box"
  note "screenshot equals $same_shot in the triangle's box $box"
}

# Xvfb without a window manager resizes a fixed-size window too, so the resize alone cannot
# tell: the size hints SDL gives X must not pin the size (a fixed-size SDL window has its
# minimum and maximum size both set to its size).
check_resizable() { # WINDOW
  local hints min max
  hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null) || {
    fail "no size hints could be read from the window"
    return
  }
  min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
  max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
  if [[ -n "$max" && "$max" == "${min:-$max}" ]]; then
    fail "the window is not resizable: its size hints fix it at $max"
  fi
}

# The process's CPU time so far, all its threads, user and system, in clock ticks.
cpu_ticks() { # PID
  local stat fields
  stat=$(<"/proc/$1/stat") || return 1
  # Fields from the third on follow the name in parentheses; utime and stime are 14 and 15.
  read -ra fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}

# A program that still draws, or spins, while minimised uses a good share of what it uses
# drawing; one that waits for events uses next to nothing. So the CPU time over IDLE_SECONDS
# while drawing is held against the same span while minimised, in the same run, with a wide
# margin: at most a tenth. Too little time while drawing to compare with is a failure too.
readonly MIN_DRAWING_TICKS=10
readonly IDLE_SHARE=10
cpu_ticks_over() { # PID SECONDS: the CPU time the process takes over the next SECONDS
  local before after
  before=$(cpu_ticks "$1") || return 1
  sleep "$2"
  after=$(cpu_ticks "$1") || return 1
  echo $((after - before))
}
check_idle_while_minimised() {
  local drawing minimised
  if ! drawing=$(cpu_ticks_over "$prog_pid" "$IDLE_SECONDS"); then
    fail "the program's CPU time could not be read"
    return 1
  fi
  if ! desktop_minimise; then
    fail "the window did not become iconic after xdotool windowminimize"
    return 1
  fi
  # The frames already submitted finish first.
  sleep 0.5
  if ! minimised=$(cpu_ticks_over "$prog_pid" "$IDLE_SECONDS"); then
    fail "the program's CPU time could not be read while minimised"
    return 1
  fi
  note "CPU time over $IDLE_SECONDS s: $drawing ticks drawing, $minimised minimised"
  if ((drawing < MIN_DRAWING_TICKS)); then
    fail "the program used only $drawing ticks of CPU time in $IDLE_SECONDS s of drawing:" \
      "too little to tell drawing from waiting"
  elif ((minimised * IDLE_SHARE > drawing)); then
    fail "minimised, the program used $minimised ticks of CPU time in $IDLE_SECONDS s, drawing" \
      "$drawing: more than a tenth, so it still draws or spins"
  fi
}

# ---- the flows ----------------------------------------------------------------------------

flow_shot() {
  local start
  start=$(desktop_start_size)
  # shellcheck disable=SC2086 # W H, two words
  check_drawn "at start" $start "$work/screenshot.png" || return
  [[ -n "$same_shot" ]] && check_same_shot "$work/screenshot.png"
  return 0
}

# Two sizes, each smaller than the first one way and larger the other, and back.
readonly RESIZES=("900 500" "320 800")
flow_resize() {
  local start size
  start=$(desktop_start_size)
  # shellcheck disable=SC2086 # W H, two words
  check_drawn "at start" $start || return
  [[ -n "$wid" ]] && check_resizable "$wid"
  for size in "${RESIZES[@]}" "$start"; do
    # shellcheck disable=SC2086
    desktop_resize $size || {
      fail "the desktop could not resize the window to ${size/ /x}"
      return
    }
    # shellcheck disable=SC2086
    check_drawn "resized to ${size/ /x}" $size || return
  done
}

flow_states() {
  local start maximised i
  start=$(desktop_start_size)
  # shellcheck disable=SC2086
  check_drawn "at start" $start || return
  desktop_maximise || {
    fail "wmctrl could not maximise the window"
    return
  }
  # The window manager first maximises, then sets the frame of a maximised window.
  for ((i = 0; i < SHOW_LIMIT * 4; i++)); do
    maximised=$(desktop_maximised_size)
    [[ -n "$maximised" && "$(desktop_size)" == "$maximised" ]] && break
    sleep 0.25
  done
  # shellcheck disable=SC2086
  check_drawn "maximised" ${maximised:-0 0} || return
  desktop_restore || {
    fail "wmctrl could not restore the window"
    return
  }
  # shellcheck disable=SC2086
  check_drawn "restored" $start || return
  check_idle_while_minimised || return
  desktop_unminimise || {
    fail "the window did not come back after wmctrl -a"
    return
  }
  # shellcheck disable=SC2086
  check_drawn "restored after the minimise" $start
}
