#!/usr/bin/env bash
# Runs one case of cases.txt against the real program and checks what it did.
#
# Usage: run_case.sh [OPTIONS] CASE CORVANE WMCLOSE WORKROOT
#        run_case.sh [OPTIONS] --work DIR CASE CORVANE WMCLOSE
#   CASE      a name from cases.txt
#   CORVANE   the built program (its asset/ beside it is copied into the working directory)
#   WMCLOSE   the tool that sends WM_DELETE_WINDOW
#   WORKROOT  where the run makes its working directory, a new one for every run
#             (CASE.XXXXXX): removed when the case passes, kept for inspection when it fails
# Options:
#   --work DIR        run in DIR instead, emptied first and kept however the case ends, for a
#                     caller that reads what the run left (a `shot` case's screenshot.png); a
#                     DIR that holds anything but an earlier run's files is refused
#   --cases FILE      read the case from FILE, a table of the same columns, not cases.txt
#   --records FILE    read what the program must write from FILE, a table of the same
#                     columns, not records.txt
#   --launch PROGRAM  start the program as `PROGRAM CORVANE` (scripts/lib/wine-run runs the
#                     Windows build under Wine), not CORVANE itself
#   --launch-option OPTION  an option for PROGRAM, before CORVANE (repeatable)
#   --same-shot PNG   a `shot` case's screenshot must equal PNG pixel for pixel where the
#                     triangle is (the bounding box of what differs from PNG's border colour)
#
# What the program must write comes from records.txt, what its window must show from
# picture.txt, the window's title and size from scripts/lib/window.sh. Every run gets its own
# desktop (desktops.sh), validation log and working directory, so cases, and whole runs of
# them, can go in parallel. A case whose desktop this release cannot run says SKIPPED, why, and
# exits 77.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"
# shellcheck source=../../scripts/lib/deps.sh
source "$here/../../scripts/lib/deps.sh"

usage() {
  echo "usage: $0 [--work DIR] [--cases FILE] [--records FILE] [--launch PROGRAM [--launch-option OPTION]...] [--same-shot PNG] CASE CORVANE WMCLOSE [WORKROOT]" >&2
  exit 2
}
cases_file="$here/cases.txt"
records_file="$here/records.txt"
picture_file="$here/picture.txt"
named_work=
launch=()
launch_options=()
same_shot=
while [[ "${1:-}" == --* ]]; do
  (($# >= 2)) || usage
  case $1 in
    --work) named_work=$(realpath -m "$2") ;;
    --cases) cases_file=$(realpath "$2") ;;
    --records) records_file=$(realpath "$2") ;;
    --launch) launch=("$(realpath "$2")") ;;
    --launch-option) launch_options+=("$2") ;;
    --same-shot) same_shot=$(realpath "$2") ;;
    *) usage ;;
  esac
  shift 2
done
if [[ -n "$named_work" ]]; then (($# == 3)) || usage; else (($# == 4)) || usage; fi
case_name=$1
exe=$(realpath -e "$2" 2>/dev/null)
wmclose=$(realpath -e "$3" 2>/dev/null)
workroot=${4:-}

# Seconds a run may take before it counts as hung.
readonly RUN_LIMIT=60
# Seconds the program has to end after the close request.
readonly CLOSE_LIMIT=20
# Seconds a `close` case's program draws before the close request.
readonly DRAW_TIME=2
# The exit status of a case this release cannot run (CTest's SKIP_RETURN_CODE).
readonly SKIPPED_STATUS=77

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}
note() { echo "[$case_name] $*" >&2; }
# A fault of the case or of a table rather than of the program: exit status 2.
harness_error() {
  echo "$*" >&2
  exit 2
}
[[ -n "$exe" ]] || harness_error "no program at $2"
[[ -n "$wmclose" ]] || harness_error "no close tool at $3"

# ---- the case ---------------------------------------------------------------------------

line=$(corvane_table_rows "$cases_file" | grep -E "^${case_name}[[:space:]]*\|")
[[ -n "$line" ]] || harness_error "no case named '$case_name' in $cases_file"
IFS='|' read -r _ setup envs want_status flow validation expect <<<"$line"
setup=$(corvane_trim "$setup")
envs=$(corvane_trim "$envs")
want_status=$(corvane_trim "$want_status")
flow=$(corvane_trim "$flow")
validation=$(corvane_trim "$validation")
expect=$(corvane_trim "$expect")

# ---- what the program must write --------------------------------------------------------

rec_names=()
rec_written=()
rec_kinds=()
rec_clean=()
while IFS='|' read -r name written kinds clean; do
  rec_names+=("$(corvane_trim "$name")")
  rec_written+=("$(corvane_trim "$written")")
  rec_kinds+=("$(corvane_trim "$kinds")")
  rec_clean+=("$(corvane_trim "$clean")")
done < <(corvane_table_rows "$records_file")

# EXPECT: sets `named` (a row of records.txt to the values the case gives it) and
# `want_rows`, the rows the run must write in order: every `always` row and each row the case
# names, up to the first `last` row it names.
declare -A named
want_rows=()
read_expect() {
  local items item name values i is_named
  named=()
  want_rows=()
  if [[ "$1" != - ]]; then
    IFS=$'\n' read -d '' -ra items < <(printf '%s' "$1" | sed 's/ ; /\n/g') || true
    for item in "${items[@]}"; do
      read -r name values <<<"$item"
      [[ " ${rec_names[*]} " == *" $name "* ]] || harness_error "no record named '$name' in $records_file"
      named[$name]=$values
    done
  fi
  for i in "${!rec_names[@]}"; do
    name=${rec_names[$i]}
    is_named=${named[$name]+yes}
    case ${rec_written[$i]} in
      always) want_rows+=("$i") ;;
      failure | last) [[ -n "$is_named" ]] && want_rows+=("$i") ;;
      *) harness_error "$records_file: '$name' is written '${rec_written[$i]}'" ;;
    esac
    [[ ${rec_written[$i]} == last && -n "$is_named" ]] && break
  done
  return 0
}
# Read now, so that a slip in the table stops the case before the program runs.
read_expect "$expect"

# ---- the desktop ------------------------------------------------------------------------

# shellcheck source=desktops.sh
source "$here/desktops.sh"
# shellcheck source=window_checks.sh
source "$here/window_checks.sh"
with_display=1
for e in $envs; do
  case $e in
    nodisplay) with_display=0 ;;
    x11 | openbox | sway | weston) desktop=$e ;;
  esac
done
if ((with_display)) && missing=$(corvane_desktop_missing "$desktop") && [[ -n "$missing" ]]; then
  echo "SKIPPED: e2e.$case_name: $missing"
  exit "$SKIPPED_STATUS"
fi
corvane_window_facts || harness_error "the window's title and size cannot be read"

# ---- the working directory --------------------------------------------------------------

# Marks a directory as a run's own: --work empties no directory without it.
readonly WORK_MARK=.e2e-run
if [[ -n "$named_work" ]]; then
  work=$named_work
  if [[ -e "$work" && ! -f "$work/$WORK_MARK" && -n "$(ls -A "$work" 2>/dev/null)" ]]; then
    harness_error "refusing to empty $work: it holds no earlier run's files"
  fi
  rm -rf "$work"
  mkdir -p "$work" || exit 2
else
  mkdir -p "$workroot" && work=$(mktemp -d "$workroot/$case_name.XXXXXX") || exit 2
fi
: >"$work/$WORK_MARK"
passed=0
# shellcheck disable=SC2317,SC2329 # run by the EXIT trap, which shellcheck does not see past the final exit
cleanup() {
  if [[ -n "${prog_pid:-}" ]] && kill -0 "$prog_pid" 2>/dev/null; then
    kill -KILL "$prog_pid" 2>/dev/null
    wait "$prog_pid" 2>/dev/null
  fi
  desktop_stop "$work"
  [[ -n "$named_work" ]] && return
  if ((passed)); then rm -rf "$work"; else note "kept for inspection: $work"; fi
}
corvane_on_exit cleanup

assets="$(dirname "$exe")/asset"
cp -r "$assets" "$work/asset"
model_positions=$(grep -c '^v ' "$assets/model/sphere.obj")
stderr_file="$work/stderr.txt"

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
    *) harness_error "unknown setup verb '$verb'" ;;
  esac
}

if [[ "$setup" != "-" ]]; then
  IFS=';' read -ra edits <<<"$setup"
  for edit in "${edits[@]}"; do
    read -ra words <<<"$edit"
    (cd "$work" && apply_setup "${words[@]}") || harness_error "setup '$edit' failed"
  done
fi

# ---- the environment --------------------------------------------------------------------

# The program runs in the work folder, or in the desktop's stage (a copy of it) where the
# desktop's user must reach it; the validation layer's settings and log go beside it.
desktop_prepare "$work" "$exe" || harness_error "the desktop's folder could not be made"
vk_dir=${desktop_stage:-$work}
layers=validate
[[ " $envs " == *" nolayers "* ]] && layers=nolayers
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"
corvane_vulkan_env "$vk_dir" "$layers" || exit 2
vlog="$vk_dir/validation.log"
run_env=("${CORVANE_VK_ENV[@]}")
for e in $envs; do
  case $e in
    - | nolayers | nodisplay | x11 | openbox | sway | weston) ;;
    nodriver)
      run_env+=(VK_DRIVER_FILES="$work/no-driver.json" VK_ICD_FILENAMES="$work/no-driver.json")
      ;;
    *) harness_error "unknown env '$e'" ;;
  esac
done

if ((with_display)); then
  desktop_hand_over || harness_error "the desktop's folder could not be handed to its user"
  desktop_start "$work" || exit 2
  run_env+=("${desktop_env[@]}")
  # Every request the program makes of a Wayland compositor, to read its buffers' sizes from.
  desktop_is_wayland && run_env+=(WAYLAND_DEBUG=client)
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

cd "$run_dir" || exit 2
((${#launch[@]})) && launch+=("${launch_options[@]}")
"${as_user[@]}" "${run_env[@]}" "${launch[@]}" "$run_exe" >"$work/stdout.txt" 2>"$stderr_file" &
prog_pid=$!
prog_status=

case $flow in
  ends)
    wait_exit "$RUN_LIMIT"
    ;;
  close | shot | resize | states)
    if desktop_find_window "$RUN_LIMIT"; then
      case $flow in
        close) sleep "$DRAW_TIME" ;;
        *) "flow_$flow" ;;
      esac
      if kill -0 "$prog_pid" 2>/dev/null; then
        desktop_close "$wmclose" || fail "the close request could not be sent"
      else
        fail "the program ended before it was asked to close"
      fi
      wait_exit "$CLOSE_LIMIT"
    else
      fail "no window titled '$CORVANE_WINDOW_TITLE' appeared"
      wait_exit 1
    fi
    ;;
  *) harness_error "unknown flow '$flow'" ;;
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
  elif [[ -n "$desktop_noise_re" && "$l" =~ $desktop_noise_re ]]; then
    continue # the desktop's, not the program's
  elif [[ "$l" =~ $record_re ]]; then
    messages+=("${BASH_REMATCH[2]}")
  elif [[ "$l" == "panic: "* ]]; then
    panic_line=$l
    in_panic=1
  else
    fail "standard error holds a line that is no record: '$l'"
  fi
done <"$stderr_file"

# KIND WANT: how a failure message names a wanted value.
describe_value() {
  case $1:$2 in
    error:-) printf 'the empty error' ;;
    error:\*) printf 'any error or none' ;;
    error:*) printf 'an error matching /%s/' "$2" ;;
    *:\*) printf 'any value' ;;
    *) printf '%s' "$2" ;;
  esac
}
# KIND WANT GOT: whether a value as the record shows it is the wanted one. GOT is <nil> or
# error=TEXT for an error, the TEXT after TYPE= for another value.
value_matches() {
  case $1:$2 in
    *:\*) return 0 ;;
    error:-) [[ "$3" == '<nil>' ]] ;;
    error:*) [[ "$3" == error=* && "${3#error=}" =~ $2 ]] ;;
    *) [[ "$3" == "$2" ]] ;;
  esac
}

check_record() { # INDEX ROW: the INDEX-th record against row ROW of records.txt
  local i=$1 row=$2
  local name=${rec_names[$row]}
  if ((i >= ${#messages[@]})); then
    fail "record $((i + 1)) ($name) is missing"
    return
  fi
  local m=${messages[$i]} kinds=() clean given=()
  [[ ${rec_kinds[$row]} != - ]] && read -ra kinds <<<"${rec_kinds[$row]}"
  read -ra clean <<<"${rec_clean[$row]}"
  # The case gives the values in order, separated by ' , '; one it leaves out is a clean run's.
  [[ -n "${named[$name]:-}" ]] && mapfile -t given < <(printf '%s\n' "${named[$name]}" | sed 's/ , /\n/g')
  local k want wants=() descs=() re=''
  for k in "${!kinds[@]}"; do
    want=${given[$k]:-${clean[$k]:-}}
    [[ -n "$want" ]] || harness_error "the case names '$name' without its value $((k + 1))"
    [[ ${clean[$k]:-} == positions ]] && clean[k]=$model_positions
    # A value is TEXT, or +K / -K: a clean run's number plus K.
    if [[ ${kinds[$k]} == value ]]; then
      [[ $want == positions ]] && want=$model_positions
      [[ $want =~ ^[+-][0-9]+$ ]] && want=$((${clean[k]:-0} + want))
    fi
    wants+=("$want")
    descs+=("$(describe_value "${kinds[$k]}" "$want")")
    # One group a value, so value K is group K + 1.
    [[ -n "$re" ]] && re+=', '
    case ${kinds[$k]} in
      error) re+='(<nil>|error=.*)' ;;
      value) re+='[a-z0-9_]+=(.*)' ;;
      *) harness_error "$records_file: '$name' has a value of kind '${kinds[$k]}'" ;;
    esac
  done
  local ok=0 got
  # A record with no values is the template alone.
  if ((${#kinds[@]} == 0)); then
    [[ "$m" == err ]] && ok=1
    descs=("the template alone")
  elif [[ "$m" =~ ^err%!\(EXTRA\ ${re}\)$ ]]; then
    got=("${BASH_REMATCH[@]}")
    ok=1
    for k in "${!kinds[@]}"; do
      value_matches "${kinds[$k]}" "${wants[$k]}" "${got[k + 1]}" || ok=0
    done
  fi
  local wanted
  wanted=$(printf '%s, ' "${descs[@]}")
  ((ok)) || fail "record $((i + 1)) ($name): '$m', want ${wanted%, }"
}

want_records=0
want_panic=
for row in "${want_rows[@]}"; do
  if [[ ${rec_kinds[$row]} == reason ]]; then
    want_panic=${named[${rec_names[$row]}]:-}
    [[ -n "$want_panic" ]] || harness_error "the case names '${rec_names[$row]}' without its reason"
    continue
  fi
  check_record "$want_records" "$row"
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
    # A case that changes the window's size may draw the advice to remake the swapchain.
    resized=()
    [[ $flow == resize || $flow == states ]] && resized=(--resized)
    problems=$(corvane_validation_problems "$vlog" --expect-all "${resized[@]}")
    [[ -n "$problems" ]] && fail "validation:"$'\n'"$(head -c 4000 <<<"$problems")"
    ;;
  some)
    [[ -n "$(corvane_validation_problems "$vlog")" ]] ||
      fail "the validation layer reported nothing on invalid input"
    ;;
esac

if ((failures)); then
  desktop_report "$work" >&2
  echo "--- standard error of $case_name ($work/stderr.txt), without the desktop's lines:" >&2
  if [[ -n "$desktop_noise_re" ]]; then
    grep -vE "$desktop_noise_re" "$stderr_file" | head -c 6000 >&2
    # A compositor that drops the program says why in the protocol's own lines (an error
    # event), which the copy above leaves out; the kept folder may be gone with a root.
    echo "--- the end of it as written, the desktop's lines among them:" >&2
    tail -n 40 "$stderr_file" | cut -c1-400 >&2
  else
    head -c 6000 "$stderr_file" >&2
  fi
  exit 1
fi
note "ok (status $prog_status, ${#messages[@]} records)"
passed=1
exit 0
