#!/usr/bin/env bash
# Usage: e2e_run_case.sh WORKROOT
#
# The end-to-end runner's own checks (tests/e2e/run_case.sh): each one fails on a run that
# breaks it. run_case.sh runs the cases of tests/scripts/fixtures/e2e/cases.txt against a
# stand-in for the program, which writes what a run of the program wrote (its records, its
# output, its exit status, the validation layer's log), and the runner must pass the right
# run and fail each wrong one with the failures that name its fault, and no other:
#   - the exit status, a death by signal, standard output, a line cut short, a line that is no
#     record, each record's values, records missing, added or out of order, the fatal stop's
#     reason, one unwanted, and the validation log, clean or not;
#   - a case or a table it cannot read, a program or a close tool that is not there, is
#     refused (status 2) before anything is made;
#   - a passed run leaves nothing in its WORKROOT, a failed one keeps its folder and names it;
#     --work empties an earlier run's folder, and refuses a folder that holds other files.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"
work=$(corvane_workroot "$0" e2e-run-case "$@") || exit 2
run_case="$here/../e2e/run_case.sh"
fixtures="$here/fixtures/e2e"

failures=0
problem() { # RUN TEXT...
  echo "FAIL [$1]: ${*:2}" >&2
  failures=$((failures + 1))
}

# The installed layer's start-up messages, which a clean validation log holds.
manifest=$(corvane_validation_manifest) &&
  corvane_validation_settings "$manifest" /dev/null >/dev/null || exit 2

# ---- what a stand-in run writes ----------------------------------------------------------

record() { # LINE MESSAGE: a record as the entry writes it
  printf '2025-03-04T05:06:07.089+0100\tINFO\tcmd/main.cpp:%s\t%s\n' "$1" "$2"
}
# The lines of standard error a run table names. The model beside the stand-in has 3
# positions.
declare -A LINE=(
  [mesh]=$(record 33 'err%!(EXTRA <nil>, uint64=3)')
  [mesh-4]=$(record 33 'err%!(EXTRA <nil>, uint64=4)')
  [mesh-error]=$(record 33 'err%!(EXTRA error=open asset/model/sphere.obj: no such file, uint64=3)')
  [mesh-cut]=$(record 33 'err%!(EXTRA error=parse float "": invalid syntax, uint64=9)')
  [mesh-cut-other]=$(record 33 'err%!(EXTRA error=parse float "x": invalid syntax, uint64=9)')
  [mesh-seconds]=$'2025-03-04T05:06:07+0100\tINFO\tcmd/main.cpp:33\terr%!(EXTRA <nil>, uint64=3)'
  [window-vulkan]=$(record 36 'err%!(EXTRA error=Vulkan support is either not configured in SDL or not available in current SDL video driver (offscreen) or platform)')
  [init-frag]=$(record 40 'err%!(EXTRA error=open asset/shaders/frag.spv: no such file or directory)')
  [idle]=$(record 48 'err%!(EXTRA <nil>)')
  [idle-half]=$(record 48 'err%!(EXTRA <n')
  [sdl-warning]='error: XDG_RUNTIME_DIR is invalid or not set in the environment.'
  [panic-loader]='panic: no Vulkan loader from SDL: No Vulkan loader has been loaded'
  [panic-other]='panic: vkCreateInstance: VK_ERROR_INCOMPATIBLE_DRIVER'
  [stack]=$'\ncorvane::sdl::CreateLoaderFromSDL()\n\t/src/engine/window/sdl.cpp:62\nmain\n\t/src/cmd/main.cpp:38'
)

# One message of the layer's log: ID KIND.
layer_message() {
  printf 'Validation %s: [ %s ] | MessageID = 0x22d4d810 | noted\n    Objects: 1\n' "$2" "$1"
}

# DIR STDERR STDOUT STATUS LOG: the stand-in program DIR/corvane, with its asset/, and what it
# writes, from a row of the runs table below.
make_program() {
  local dir=$1 names=$2 stdout=$3 status=$4 log=$5 name id
  mkdir -p "$dir/asset/model"
  printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$dir/asset/model/sphere.obj"
  {
    for name in $names; do
      [[ $name == unended ]] && continue
      [[ -n "${LINE[$name]+set}" ]] || { echo "error: no line named '$name'" >&2 && return 1; }
      printf '%s\n' "${LINE[$name]}"
    done
  } >"$dir/stderr.txt"
  [[ " $names " == *" unended "* ]] && truncate -s -1 "$dir/stderr.txt"
  case $stdout in
    -) : ;;
    notice) echo "Validation Layer Info - Logging validation error to $dir/validation.log" ;;
    *) printf '%s\n' "$stdout" ;;
  esac >"$dir/stdout.txt"
  echo "$status" >"$dir/status"
  rm -f "$dir/validation.log"
  local part
  [[ $log == none ]] && log=
  for part in $log; do
    case $part in
      expected) for id in "${CORVANE_EXPECTED_VALIDATION[@]}"; do layer_message "$id" "Performance Warning"; done ;;
      # All but the first expected message.
      short) for id in "${CORVANE_EXPECTED_VALIDATION[@]:1}"; do layer_message "$id" "Performance Warning"; done ;;
      vuid) layer_message VUID-vkQueueSubmit-pSignalSemaphores-00067 Error ;;
      advice) layer_message "$CORVANE_RESIZE_ADVICE" "Performance Warning" ;;
      *) echo "error: no log part named '$part'" >&2 && return 1 ;;
    esac >>"$dir/validation.log"
  done
  # The stand-in runs under run_case.sh's clean environment, so it reads all it needs from
  # its own folder; the layer's log goes where the settings file sends it.
  cat >"$dir/corvane" <<'PROGRAM'
#!/usr/bin/env bash
here=$(dirname "$0")
log=$(sed -n 's/^khronos_validation\.log_filename = //p' "${VK_LAYER_SETTINGS_PATH:-/dev/null}")
[[ -n "$log" && -f "$here/validation.log" ]] && cp "$here/validation.log" "$log"
cat "$here/stdout.txt"
cat "$here/stderr.txt" >&2
status=$(<"$here/status")
[[ $status == KILL ]] && kill -KILL $$
exit "$status"
PROGRAM
  chmod +x "$dir/corvane"
}

# ---- what run_case.sh says of a run ------------------------------------------------------

# OUTPUT: each failure run_case.sh reports, NUL-terminated: the text after "FAIL [CASE]: "
# with the lines that continue it (a validation log's problems), up to the next failure, a
# note, or standard error's copy.
failures_in() {
  perl -0ne 's/^--- standard error of .*//ms;
    print "$1\0" while /^FAIL \[[^]]*\]: (.*?)\n(?=FAIL \[|\[|\z)/msg' <<<"$1"
}

one_holds() { # TEXT ALL...: whether one of ALL holds TEXT
  local text=$1 one
  for one in "${@:2}"; do [[ "$one" == *"$text"* ]] && return 0; done
  return 1
}
holds_one() { # TEXT ALL...: whether TEXT holds one of ALL
  local text=$1 one
  for one in "${@:2}"; do [[ "$text" == *"$one"* ]] && return 0; done
  return 1
}

# RUN STATUS OUTPUT ROOT WANT: whether run_case.sh ended as WANT says, and left ROOT so.
judge() {
  local run=$1 status=$2 out=$3 root=$4 want=$5
  local said=() wants=() w s
  mapfile -d '' said < <(failures_in "$out")
  case $want in
    pass)
      ((status == 0 && ${#said[@]} == 0)) ||
        problem "$run" "status $status, want a pass:"$'\n'"$out"
      [[ -z "$(ls -A "$root" 2>/dev/null)" ]] ||
        problem "$run" "a passed run left $(ls -A "$root") in its WORKROOT"
      return
      ;;
    refused\ *)
      if ((status != 2)) || [[ "$out" != *"${want#refused }"* ]]; then
        problem "$run" "status $status, want 2 with '${want#refused }':"$'\n'"$out"
      fi
      [[ -z "$(ls -A "$root" 2>/dev/null)" ]] ||
        problem "$run" "a refused run made $(ls -A "$root") in its WORKROOT"
      return
      ;;
  esac
  ((status == 1)) || problem "$run" "status $status, want 1 (failed)"
  mapfile -t wants <<<"${want// ; /$'\n'}"
  for w in "${wants[@]}"; do
    one_holds "$w" "${said[@]}" ||
      problem "$run" "no failure says '$w'; its failures:"$'\n'"$(printf '  %s\n' "${said[@]}")"
  done
  for s in "${said[@]}"; do
    holds_one "$s" "${wants[@]}" || problem "$run" "a failure not wanted: $s"
  done
  # The one folder the run made, kept and named (the note may follow a copy of a cut line).
  local kept
  kept=$(sed -n 's/.*\[[^]]*\] kept for inspection: //p' <<<"$out")
  [[ -n "$kept" && -f "$kept/stderr.txt" && "$(ls -A "$root")" == "$(basename "$kept")" ]] ||
    problem "$run" "a failed run must keep its one folder and name it; it named '$kept'," \
      "its WORKROOT holds: $(ls -A "$root" 2>/dev/null)"
}

# ARGUMENTS...: runs run_case.sh on the fixture tables with no display to be found (a case
# without one must reach no desktop of the machine's), sets status and out.
run_runner() {
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY bash "$run_case" --cases "$fixtures/cases.txt" \
    --records "$fixtures/records.txt" "$@" 2>&1) || status=$?
}

# ---- the runs ------------------------------------------------------------------------------

# run | case of the fixture cases | standard error: names of LINE in order (unended: the last
#   without its newline) | standard output: - (none), notice (the layer's) or a text | exit
#   status, or KILL | the validation log: none, or what it holds (expected, short, vuid,
#   advice) | what run_case.sh must say: pass, or its failures, ' ; '-separated, each a text
#   one failure holds (@FIRST@: the first expected message, @ADVICE@: CORVANE_RESIZE_ADVICE);
#   every failure it reports must hold one
RUNS=$(cat <<'TABLE'
clean            | clean     | mesh idle                      | notice | 0    | expected        | pass
stdout           | quiet     | mesh idle                      | hello  | 0    | none            | standard output is not empty: hello
status           | quiet     | mesh idle                      | -      | 3    | none            | exit status 3, want 0
signal           | quiet     | mesh idle                      | -      | KILL | none            | the program died of signal 9
wrong-value      | quiet     | mesh-4 idle                    | -      | 0    | none            | record 1 (mesh): 'err%!(EXTRA <nil>, uint64=4)', want the empty error, 3
unwanted-error   | quiet     | mesh-error idle                | -      | 0    | none            | record 1 (mesh): 'err%!(EXTRA error=open asset/model/sphere.obj: no such file, uint64=3)', want the empty error, 3
missing          | quiet     | mesh                           | -      | 0    | none            | record 2 (idle) is missing ; 1 records, want 2
extra            | quiet     | mesh idle idle                 | -      | 0    | none            | 3 records, want 2
order            | quiet     | idle mesh                      | -      | 0    | none            | record 1 (mesh): 'err%!(EXTRA <nil>)' ; record 2 (idle): 'err%!(EXTRA <nil>, uint64=3)'
half-line        | quiet     | mesh idle-half unended         | -      | 0    | none            | standard error ends inside a line ; record 2 (idle) is missing ; 1 records, want 2
not-a-record     | quiet     | mesh sdl-warning idle          | -      | 0    | none            | a line that is no record: 'error: XDG_RUNTIME_DIR
no-milliseconds  | quiet     | mesh idle mesh-seconds         | -      | 0    | none            | a line that is no record: '2025-03-04T05:06:07+0100
grown            | grown     | mesh-4 idle                    | -      | 0    | none            | pass
not-grown        | grown     | mesh idle                      | -      | 0    | none            | record 1 (mesh): 'err%!(EXTRA <nil>, uint64=3)', want the empty error, 4
error-as-wanted  | mesh-cut  | mesh-cut idle                  | -      | 0    | none            | pass
another-error    | mesh-cut  | mesh-cut-other idle            | -      | 0    | none            | want an error matching /^parse float "": invalid syntax$/, 9
any-values       | mesh-any  | mesh-error idle                | -      | 0    | none            | pass
last-record      | init-stop | mesh init-frag                 | -      | 0    | none            | pass
past-the-last    | init-stop | mesh init-frag idle            | -      | 0    | none            | 3 records, want 2
fatal-stop       | no-loader | mesh window-vulkan panic-loader stack | - | 2  | none            | pass
other-reason     | no-loader | mesh window-vulkan panic-other stack  | - | 2  | none            | panic line 'panic: vkCreateInstance: VK_ERROR_INCOMPATIBLE_DRIVER', want 'panic: ' and /^no Vulkan loader from SDL/
no-fatal-stop    | no-loader | mesh window-vulkan             | -      | 2    | none            | panic line '', want
unwanted-stop    | quiet     | mesh idle panic-loader stack   | -      | 2    | none            | exit status 2, want 0 ; unexpected fatal stop: 'panic: no Vulkan loader
stack-alone      | quiet     | mesh idle stack                | -      | 0    | none            | standard error holds a line that is no record
unwanted-message | clean     | mesh idle                      | notice | 0    | expected vuid   | VUID-vkQueueSubmit-pSignalSemaphores-00067
message-missing  | clean     | mesh idle                      | notice | 0    | short           | the expected message @FIRST@ is missing
layer-inactive   | clean     | mesh idle                      | -      | 0    | none            | the validation layer was not active
invalid-heard    | invalid   | mesh idle                      | notice | 0    | expected vuid   | pass
invalid-unheard  | invalid   | mesh idle                      | notice | 0    | expected        | the validation layer reported nothing on invalid input
resize-advice    | resized   | mesh idle                      | notice | 0    | expected advice | no window titled
shot-advice      | shot      | mesh idle                      | notice | 0    | expected advice | no window titled ; @ADVICE@
TABLE
)
readonly RUNS
while IFS='|' read -r run case_name names stdout prog_status log want; do
  want=${want//@FIRST@/${CORVANE_EXPECTED_VALIDATION[0]}}
  want=${want//@ADVICE@/$CORVANE_RESIZE_ADVICE}
  make_program "$work/$run/program" "$names" "$stdout" "$prog_status" "$log" || exit 2
  run_runner "$case_name" "$work/$run/program/corvane" /bin/true "$work/$run/root"
  judge "$run" "$status" "$out" "$work/$run/root" "$want"
done < <(table_cells "$RUNS")

# ---- what it refuses ---------------------------------------------------------------------

# run | case | the program | the close tool | what it must say
REFUSED=$(cat <<'TABLE'
no-program     | clean       | missing | there   | no program at
no-close-tool  | clean       | there   | missing | no close tool at
no-case        | nope        | there   | there   | no case named 'nope'
unknown-record | unknown-row | there   | there   | no record named 'world'
TABLE
)
readonly REFUSED
while IFS='|' read -r run case_name program tool want; do
  make_program "$work/$run/program" "mesh idle" - 0 expected || exit 2
  exe="$work/$run/program/corvane" close=/bin/true
  [[ $program == missing ]] && exe="$work/$run/program/gone"
  [[ $tool == missing ]] && close="$work/$run/program/wmclose"
  run_runner "$case_name" "$exe" "$close" "$work/$run/root"
  judge "$run" "$status" "$out" "$work/$run/root" "refused $want"
done < <(table_cells "$REFUSED")

# ---- --work ------------------------------------------------------------------------------

# An earlier run's folder is emptied first: its screenshot is not taken for this run's.
make_program "$work/named/program" "mesh idle" notice 0 expected || exit 2
named="$work/named/earlier"
mkdir -p "$named" && : >"$named/.e2e-run" && : >"$named/screenshot.png"
run_runner --work "$named" clean "$work/named/program/corvane" /bin/true
((status == 0)) || problem named-earlier "status $status, want 0:"$'\n'"$out"
[[ -e "$named/screenshot.png" ]] && problem named-earlier "the earlier run's screenshot.png is still there"
[[ -f "$named/stderr.txt" ]] || problem named-earlier "the run's stderr.txt was not kept"

# A folder of other files is refused, and keeps them.
named="$work/named/foreign"
mkdir -p "$named" && echo mine >"$named/notes.txt"
run_runner --work "$named" clean "$work/named/program/corvane" /bin/true
if ((status != 2)) || [[ "$out" != *"refusing to empty $named"* ]]; then
  problem named-foreign "status $status, want 2, refusing to empty it:"$'\n'"$out"
fi
[[ "$(cat "$named/notes.txt" 2>/dev/null)" == mine ]] || problem named-foreign "notes.txt was lost"

if ((failures)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
echo "run_case.sh fails each planted fault, and passes the runs without one"
