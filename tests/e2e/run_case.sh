#!/usr/bin/env bash
# Runs one case of cases.txt against the real program and checks what it did.
#
# Usage: run_case.sh [OPTIONS] CASE CORVANE WMCLOSE WORKROOT
#   CASE      a name from cases.txt
#   CORVANE   the built program (its asset/ beside it is copied into the working directory)
#   WMCLOSE   the tool that sends WM_DELETE_WINDOW
#   WORKROOT  where the case's working directory is made (kept for inspection)
# Options:
#   --cases FILE      read the case from FILE, a table of the same columns, not cases.txt
#   --launch PROGRAM  start the program as `PROGRAM CORVANE` (scripts/lib/wine-run runs the
#                     Windows build under Wine), not CORVANE itself
#   --launch-option OPTION  an option for PROGRAM, before CORVANE (repeatable)
#   --same-shot PNG   a `shot` case's screenshot must equal PNG pixel for pixel where the
#                     triangle is (the bounding box of PNG's pixels that are not black)
#
# The case gets its own X server, its own validation log and its own working directory, so
# cases can run in parallel.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"

usage() {
  echo "usage: $0 [--cases FILE] [--launch PROGRAM [--launch-option OPTION]...] [--same-shot PNG] CASE CORVANE WMCLOSE WORKROOT" >&2
  exit 2
}
cases_file="$here/cases.txt"
launch=()
launch_options=()
same_shot=
while [[ "${1:-}" == --* ]]; do
  (($# >= 2)) || usage
  case $1 in
    --cases) cases_file=$(realpath "$2") ;;
    --launch) launch=("$(realpath "$2")") ;;
    --launch-option) launch_options+=("$2") ;;
    --same-shot) same_shot=$(realpath "$2") ;;
    *) usage ;;
  esac
  shift 2
done
(($# == 4)) || usage
case_name=$1
exe=$(realpath "$2")
wmclose=$(realpath "$3")
workroot=$4

# Seconds a run may take before it counts as hung.
readonly RUN_LIMIT=60
# Seconds the program has to end after the close request.
readonly CLOSE_LIMIT=20
# Seconds the program keeps drawing before the checks (and after a resize).
readonly DRAW_TIME=2

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}
note() { echo "[$case_name] $*" >&2; }
trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

# ---- the case ---------------------------------------------------------------------------

line=$(grep -E "^${case_name}[[:space:]]*\|" "$cases_file" || true)
if [[ -z "$line" ]]; then
  echo "no case named '$case_name' in $cases_file" >&2
  exit 2
fi
IFS='|' read -r _ setup envs want_status flow validation expect <<<"$line"
setup=$(trim "$setup")
envs=$(trim "$envs")
want_status=$(trim "$want_status")
flow=$(trim "$flow")
validation=$(trim "$validation")
expect=$(trim "$expect")

assets="$(dirname "$exe")/asset"
work="$workroot/$case_name"
rm -rf "$work"
mkdir -p "$work"
cp -r "$assets" "$work/asset"
model_positions=$(grep -c '^v ' "$assets/model/sphere.obj")

# Deterministic bytes, so a failing case fails the same way on every run.
random_bytes() { # COUNT SEED
  perl -e 'srand($ARGV[1]); print map { chr(int(rand(256))) } 1 .. $ARGV[0]' "$1" "$2"
}
seed=$(printf '%s' "$case_name" | cksum | cut -d' ' -f1)

apply_setup() { # one edit, run inside $work
  local verb=$1
  shift
  case $verb in
    rm) rm -rf -- "$1" ;;
    empty) : >"$1" ;;
    head)
      head -c "$1" "$2" >"$2.tmp" && mv "$2.tmp" "$2"
      ;;
    random) random_bytes "$1" "$seed" >"$2" ;;
    garbage)
      # The five header words (magic, version, generator, bound, schema) stay valid.
      { head -c 20 "$1" && random_bytes 4096 "$seed"; } >"$1.tmp" && mv "$1.tmp" "$1"
      ;;
    shaped)
      # Instructions whose word counts fit the module exactly, with random opcodes and
      # operands: past any shape check, down to the driver's compiler.
      {
        head -c 20 "$1"
        perl -e 'srand($ARGV[0]);
          for (1 .. 512) { my $n = 1 + int(rand(4));
            print pack("V", ($n << 16) | int(rand(65536)));
            print pack("V", int(rand(4294967296))) for 2 .. $n; }' "$seed"
      } >"$1.tmp" && mv "$1.tmp" "$1"
      ;;
    longline)
      {
        printf '# '
        head -c 1048576 /dev/zero | tr '\0' 'x'
        printf '\n'
        cat "$1"
        printf 'v'
        head -c 1048576 /dev/zero | tr '\0' ' '
        printf '0.5 0.25 0.125\n'
      } >"$1.tmp" && mv "$1.tmp" "$1"
      ;;
    dir) rm -f -- "$1" && mkdir -p -- "$1" ;;
    glslc) glslc -o "$2" "$here/fixtures/$1" ;;
    swap) mv "$1" "$1.tmp" && mv "$2" "$1" && mv "$1.tmp" "$2" ;;
    *)
      echo "unknown setup verb '$verb'" >&2
      exit 2
      ;;
  esac
}

if [[ "$setup" != "-" ]]; then
  IFS=';' read -ra edits <<<"$setup"
  for edit in "${edits[@]}"; do
    read -ra words <<<"$edit"
    (cd "$work" && apply_setup "${words[@]}") || {
      echo "setup '$edit' failed" >&2
      exit 2
    }
  done
fi

# ---- the environment --------------------------------------------------------------------

layers=validate
[[ " $envs " == *" nolayers "* ]] && layers=nolayers
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"
corvane_vulkan_env "$work" "$layers" || exit 2
vlog="$work/validation.log"
run_env=("${CORVANE_VK_ENV[@]}")
with_display=1
for e in $envs; do
  case $e in
    -) ;;
    nolayers) ;;
    nodriver)
      run_env+=(VK_DRIVER_FILES="$work/no-driver.json" VK_ICD_FILENAMES="$work/no-driver.json")
      ;;
    nodisplay) with_display=0 ;;
    *)
      echo "unknown env '$e'" >&2
      exit 2
      ;;
  esac
done

cleanup() {
  if [[ -n "${prog_pid:-}" ]] && kill -0 "$prog_pid" 2>/dev/null; then
    kill -KILL "$prog_pid" 2>/dev/null
  fi
  corvane_stop_xvfb
}
trap cleanup EXIT

if ((with_display)); then
  corvane_start_xvfb || exit 2
  run_env+=(DISPLAY="$DISPLAY")
fi

# ---- the run ----------------------------------------------------------------------------

wait_exit() { # LIMIT: waits for the program, sets prog_status (or 'hung')
  local limit=$1 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$prog_pid" 2>/dev/null; then
      wait "$prog_pid"
      prog_status=$?
      prog_pid=
      return 0
    fi
    sleep 0.1
  done
  kill -KILL "$prog_pid" 2>/dev/null
  wait "$prog_pid" 2>/dev/null
  prog_pid=
  prog_status=hung
}

pixel() { # FILE X Y: the pixel's colour as RRGGBB
  /usr/bin/convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-6
}

check_window() { # the title is found by the search; size and picture here
  local wid=$1 geom
  geom=$(xwininfo -id "$wid" 2>/dev/null | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}')
  [[ "$geom" == 640x720 ]] || fail "window is $geom, want 640x720"

  # The triangle covers the centre; the clear colour shows at the corners. Its vertices are
  # pure red (top), green (bottom right) and blue (bottom left), interpolated between; pure
  # 1.0 and 0.0 pass the sRGB swapchain unchanged, so near a vertex its colour dominates.
  local shot="$work/screenshot.png" inside corner c i
  for ((i = 0; i < 20; i++)); do
    if import -window "$wid" "$shot" 2>/dev/null; then
      inside=$(pixel "$shot" 320 360)
      [[ -n "$inside" && "$inside" != 000000 ]] && break
    fi
    sleep 0.25
  done
  [[ -n "${inside:-}" && "$inside" != 000000 ]] ||
    fail "the pixel at the centre (inside the triangle) is '${inside:-none}', want a colour"
  for c in "2 2" "637 2" "2 717" "637 717"; do
    # shellcheck disable=SC2086
    corner=$(pixel "$shot" $c)
    [[ "$corner" == 000000 ]] || fail "corner pixel at ($c) is '$corner', want black"
  done
  local spot px py want name rgb k v
  for spot in "320 110 0 red" "545 620 1 green" "95 620 2 blue"; do
    read -r px py want name <<<"$spot"
    rgb=$(pixel "$shot" "$px" "$py")
    if [[ ! "$rgb" =~ ^[0-9A-Fa-f]{6}$ ]]; then
      fail "no pixel at ($px $py) in the screenshot"
      continue
    fi
    for k in 0 1 2; do
      v=$((16#${rgb:$((2 * k)):2}))
      if ((k == want ? v < 0xE0 : v > 0x50)); then
        fail "pixel at ($px $py) near the $name vertex is #$rgb, want $name to dominate"
        break
      fi
    done
  done
  note "screenshot $shot: centre #$inside"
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
  differ=$(/usr/bin/compare -metric AE "$1[$box]" "$same_shot[$box]" null: 2>&1)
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

cd "$work" || exit 2
((${#launch[@]})) && launch+=("${launch_options[@]}")
"${run_env[@]}" "${launch[@]}" "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt" &
prog_pid=$!
prog_status=
ended_by_itself=0

case $flow in
  ends)
    wait_exit "$RUN_LIMIT"
    ;;
  close | shot | resize)
    if wid=$(corvane_find_window "$prog_pid" "$RUN_LIMIT"); then
      sleep "$DRAW_TIME"
      [[ $flow == shot ]] && check_window "$wid"
      if [[ $flow == resize ]]; then
        check_resizable "$wid"
        for size in "900 500" "320 800"; do
          # A driver that answers with VK_ERROR_OUT_OF_DATE_KHR ends the run at the first.
          kill -0 "$prog_pid" 2>/dev/null || break
          # shellcheck disable=SC2086
          xdotool windowsize "$wid" $size || fail "xdotool windowsize $size failed"
          sleep "$DRAW_TIME"
        done
      fi
      if kill -0 "$prog_pid" 2>/dev/null; then
        "$wmclose" "$wid" || fail "wmclose failed"
      elif [[ "$expect" == *"|| ends: "* ]]; then
        ended_by_itself=1
        note "the program ended by itself before the close request"
      else
        fail "the program ended before it was asked to close"
      fi
      wait_exit "$CLOSE_LIMIT"
    else
      fail "no window titled 'Vulkan' appeared"
      wait_exit 1
    fi
    ;;
  *)
    echo "unknown flow '$flow'" >&2
    exit 2
    ;;
esac

# ---- the checks -------------------------------------------------------------------------

if [[ "$prog_status" == hung ]]; then
  fail "the program did not end in time and was killed"
elif ((prog_status > 128)); then
  fail "the program died of signal $((prog_status - 128))"
elif [[ "$prog_status" != "$want_status" ]]; then
  fail "exit status $prog_status, want $want_status"
fi

# Validation layer 1.4 announces its log file there; anything else is the program's.
program_stdout=$(grep -v -E "$CORVANE_LAYER_NOTICE_RE" "$work/stdout.txt")
[[ -n "$program_stdout" ]] && fail "standard output is not empty: $(head -c 300 <<<"$program_stdout")"

stderr_file="$work/stderr.txt"
if [[ -s "$stderr_file" && "$(tail -c1 "$stderr_file" | od -An -c | tr -d ' ')" != '\n' ]]; then
  fail "standard error ends inside a line (a half-written record)"
fi

# A record: time with milliseconds and zone, INFO, the entry's file and line, the message.
record_re=$'^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}([+-][0-9]{4}|Z)\tINFO\tcmd/main\\.cpp:[0-9]+\t(.*)$'
messages=()
panic_line=
in_panic=0
while IFS= read -r l; do
  if ((in_panic)); then
    continue # the call-stack dump follows the panic line
  elif [[ "$l" =~ $record_re ]]; then
    messages+=("${BASH_REMATCH[2]}")
  elif [[ "$l" == "panic: "* ]]; then
    panic_line=$l
    in_panic=1
  else
    fail "standard error holds a line that is no record: '$l'"
  fi
done <"$stderr_file"

# How the entry's values render after the template "err": the empty error as <nil>, an
# error as error=<text>, the position count as <type>=<n>, all inside %!(EXTRA ...).
check_record() { # INDEX KIND ARGS...
  local i=$1 kind=$2
  shift 2
  if ((i >= ${#messages[@]})); then
    fail "record $((i + 1)) ($kind) is missing"
    return
  fi
  local m=${messages[$i]}
  local count_re='[a-z0-9_]+=([0-9]+)' error_re='error=(.*)'
  case $kind in
    mesh)
      local n=$((model_positions + ${1:-0}))
      [[ "$m" =~ ^err%!\(EXTRA\ \<nil\>,\ $count_re\)$ && "${BASH_REMATCH[1]}" == "$n" ]] ||
        fail "record $((i + 1)): '$m', want the empty error and $n positions"
      ;;
    mesh-err)
      local n=$1
      shift
      local re=$*
      [[ "$m" =~ ^err%!\(EXTRA\ $error_re,\ $count_re\)$ && "${BASH_REMATCH[2]}" == "$n" &&
        "${BASH_REMATCH[1]}" =~ $re ]] ||
        fail "record $((i + 1)): '$m', want an error matching /$re/ and $n positions"
      ;;
    mesh-any)
      [[ "$m" =~ ^err%!\(EXTRA\ (\<nil\>|$error_re),\ $count_re\)$ ]] ||
        fail "record $((i + 1)): '$m', want a mesh record"
      ;;
    idle)
      [[ "$m" == 'err%!(EXTRA <nil>)' ]] ||
        fail "record $((i + 1)): '$m', want the empty error of WaitIdle"
      ;;
    err)
      local re=$*
      [[ "$m" =~ ^err%!\(EXTRA\ $error_re\)$ && "${BASH_REMATCH[1]}" =~ $re ]] ||
        fail "record $((i + 1)): '$m', want an error matching /$re/"
      ;;
  esac
}

# Two outcomes may be allowed: "KEPT || ends: ENDED", the second for a run that ended by
# itself before the close request.
if [[ "$expect" == *"|| ends: "* ]]; then
  if ((ended_by_itself)); then expect=${expect#*"|| ends: "}; else expect=${expect%%" || ends: "*}; fi
fi
want_records=0
want_panic=
IFS=$'\n' read -d '' -ra items < <(printf '%s' "$expect" | sed 's/ ; /\n/g') || true
for item in "${items[@]}"; do
  read -r kind args <<<"$item"
  if [[ $kind == panic ]]; then
    want_panic=$args
    continue
  fi
  # shellcheck disable=SC2086
  check_record "$want_records" "$kind" $args
  want_records=$((want_records + 1))
done
((${#messages[@]} == want_records)) ||
  fail "${#messages[@]} records, want $want_records"

if [[ -n "$want_panic" ]]; then
  [[ "$panic_line" =~ ^panic:\ (.+)$ && "${BASH_REMATCH[1]}" =~ $want_panic ]] ||
    fail "panic line '$panic_line', want 'panic: ' and /$want_panic/"
elif [[ -n "$panic_line" ]]; then
  fail "unexpected fatal stop: '$panic_line'"
fi

case $validation in
  clean)
    # The layer creates its log when it reads the settings: no file means it was not active.
    # Only the start-up sequence's own best-practice notes may be there, and must be.
    problems=$(corvane_validation_problems "$vlog" --expect-all)
    [[ -n "$problems" ]] && fail "validation:"$'\n'"$(head -c 4000 <<<"$problems")"
    ;;
  some)
    [[ -n "$(corvane_validation_problems "$vlog")" ]] ||
      fail "the validation layer reported nothing on invalid input"
    ;;
esac

if ((failures)); then
  echo "--- standard error of $case_name ($work/stderr.txt):" >&2
  head -c 6000 "$stderr_file" >&2
  exit 1
fi
note "ok (status $prog_status, ${#messages[@]} records)"
exit 0
