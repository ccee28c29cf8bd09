# The checks of the window a case's program shows, for run_case.sh, which sources this file:
# its size and picture against picture.txt (check_window, and check_same_shot against another
# build's screenshot) and its size hints (check_resizable). They report through run_case.sh's
# fail and note, and read its picture_file, same_shot and work.

pixel() { # FILE X Y: the pixel's colour as RRGGBB
  /usr/bin/convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-6 | tr a-f A-F
}

# Prints picture.txt's window size and background colour (W H RRGGBB), then the points a
# screenshot is checked at with the colour each must have, one a line: X Y RRGGBB
# background|triangle WHAT. The points: 2 pixels in from each corner, the centre, and one near
# each vertex (a sixteenth of the way to the middle of the triangle). Inside the triangle the
# colour is the vertices' colours weighted by where the point is, mixed in linear light and
# stored as sRGB; elsewhere it is the background's.
picture_points() {
  # shellcheck disable=SC2154 # run_case.sh's, which sources this file
  table_rows "$picture_file" | awk -F'|' '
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
      if (kind == "window") { width = trim($2) + 0; height = trim($3) + 0 }
      else if (kind == "background") background = colour(trim($4))
      else if (kind == "vertex" && ++n <= 3) { vx[n] = trim($2) + 0; vy[n] = trim($3) + 0; vc[n] = colour(trim($4)) }
      else { print "error: a row of kind \"" kind "\" (want a window, a background, three vertices)"; failed = 1; exit 1 }
    }
    END {
      if (failed) exit 1
      if (width < 8 || height < 8 || background == "" || n != 3) {
        print "error: want a window, a background and three vertices"; exit 1
      }
      # From the shader'"'"'s -1..1 to pixels.
      for (k = 1; k <= 3; k++) { vx[k] = (vx[k] + 1) / 2 * width; vy[k] = (vy[k] + 1) / 2 * height }
      x1 = vx[1]; y1 = vy[1]; c1 = vc[1]; x2 = vx[2]; y2 = vy[2]; c2 = vc[2]; x3 = vx[3]; y3 = vy[3]; c3 = vc[3]
      area = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3)
      if (area == 0) { print "error: the three vertices lie on a line"; exit 1 }
      print width, height, background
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

check_window() { # the title is found by the search; size and picture here
  local wid=$1 points
  if ! points=$(picture_points) || [[ "$points" == error:* ]]; then
    fail "$picture_file: $points"
    return
  fi
  local width height background geom
  read -r width height background <<<"$points"
  points=$(tail -n +2 <<<"$points")
  geom=$(xwininfo -id "$wid" 2>/dev/null | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}')
  [[ "$geom" == "${width}x$height" ]] || fail "window is $geom, want ${width}x$height"

  local centre_x centre_y centre_want centre_is
  read -r centre_x centre_y centre_want centre_is _ < <(grep -F ' the centre' <<<"$points")
  if [[ "$centre_is" != triangle ]] ||
    (($(colour_distance "$centre_want" "$background") < TRIANGLE_CONTRAST)); then
    fail "$picture_file: the centre must be the triangle's and clearly unlike the background" \
      "#$background, but it is #$centre_want ($centre_is)"
    return
  fi

  # The first frames may not be there yet: wait until the centre shows the triangle.
  # shellcheck disable=SC2154 # run_case.sh's, which sources this file
  local shot="$work/screenshot.png" centre i
  for ((i = 0; i < 20; i++)); do
    if import -window "$wid" "$shot" 2>/dev/null; then
      centre=$(pixel "$shot" "$centre_x" "$centre_y")
      [[ -n "$centre" ]] && (($(colour_distance "$centre" "$centre_want") <= COLOUR_TOLERANCE)) && break
    fi
    sleep 0.25
  done
  local x y want is what got
  while read -r x y want is what; do
    got=$(pixel "$shot" "$x" "$y")
    if [[ ! "$got" =~ ^[0-9A-F]{6}$ ]]; then
      fail "no pixel at ($x $y) in the screenshot"
    elif (($(colour_distance "$got" "$want") > COLOUR_TOLERANCE)); then
      fail "pixel at ($x $y), $what, is #$got, want #$want (the $is's, ±$COLOUR_TOLERANCE a channel)"
    fi
  done <<<"$points"
  note "screenshot $shot: centre #${centre:-none}"
  [[ -n "$same_shot" ]] && check_same_shot "$shot"
}

check_same_shot() { # SHOT: compared with $same_shot where the triangle is
  local box differ
  box=$(/usr/bin/convert "$same_shot" -format '%@' info: 2>/dev/null)
  if [[ ! "$box" =~ ^[0-9]+x[0-9]+\+[0-9]+\+[0-9]+$ ]]; then
    fail "no triangle in the reference picture $same_shot"
    return
  fi
  # compare prints the number of pixels that differ (the AE metric) on standard error.
  differ=$(/usr/bin/compare -metric AE "${1}[$box]" "${same_shot}[$box]" null: 2>&1)
  [[ "$differ" == 0 ]] ||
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
