#!/usr/bin/env bash
# Usage: tests/scripts/fresh_root.sh WORKROOT [CASE...]    (as root)
#
# That scripts/fresh-root cannot harm the machine it runs on: one case per line of the table
# below (or the CASEs named), each run on a copy of this working tree in a folder of this
# run's own under WORKROOT. After every case the mount table (findmnt) and the host name must
# be as before, no process may be left of the case, the copy's files outside build-roots/
# must be unchanged, and the files that links of the cases point to (a scratch tmpfs that
# stands in for /proc, a file of someone else's) must still be there as they were; then each
# case asserts its own exit status, output and what is left of the root.
#
# The test runs in mount, PID, UTS and IPC namespaces of its own, with its scratch folder on a
# tmpfs there: killed even with -9, it leaves no mount and no process behind, and what a case
# mounts or renames never reaches the machine. The first case makes a real root with
# mmdebstrap; the others use a stand-in mmdebstrap that runs the real one with that root
# copied in place of the packages (quick, and told to wait or fail), and a git that can be
# told to wait before a clone, so that an interrupt lands inside the stage it is meant for.
# CORVANE_TEST_BASE names such a root to start from instead of the first case.
set -uo pipefail

here=$(cd -P "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
source_root=$(cd "$here/../.." && pwd -P)
# shellcheck source=../../scripts/lib/script.sh
source "$source_root/scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh_root.sh: runs as root, as scripts/fresh-root does" >&2
  exit 2
fi
if [[ "${CORVANE_FRESH_ROOT_TEST:-}" != inside ]]; then
  # --kill-child: the test's namespaces end with the process that started it.
  exec env CORVANE_FRESH_ROOT_TEST=inside unshare --mount --pid --uts --ipc --fork \
    --kill-child --propagation private --mount-proc -- bash "$0" "$@"
fi
(($# >= 1)) || corvane_workroot "$0" fresh-root-test
workroot=$1
shift
only=" $* "
scratch=$(corvane_workroot "$0" fresh-root-test "$workroot") || exit 2
mount -t tmpfs -o mode=0755 corvane-fresh-root-test "$scratch"

# name | clone | options | release | stand-in | command | signals | status | before | after | output
#   clone      plain; space (a path with a space in it); linked (run through a link to the
#              plain copy); mnt (a copy under /mnt, run through a link); foreign (a copy
#              owned by another user)
#   stand-in   real (no stand-in), copy, wait, fail, wait-clone, no-namespaces (an unshare
#              that fails)
#   command    {machine} stands for what root_probe.sh needs to know of the machine
#   signals    SIGNAL@TEXT[;SIGNAL@TEXT]: once TEXT is in the output, SIGNAL goes to the
#              script (INT to its process group, as Ctrl-C does; TERM and KILL to the script
#              itself); the first waits a second more, to land inside its stage
#   before     what the case puts in build-roots/ first (see prepare)
#   after      gone, kept (with its marker), kept-or-gone or untouched (exactly as it was
#              put there)
#   output     TEXT[;TEXT]: each must be in the output; !TEXT must not
# shellcheck disable=SC2016 # the commands are expanded in the root, not here
readonly CASES='
real-root             | plain   | --keep | bookworm        | real          | test ! -L /proc && test -d /proc/self && grep -q bookworm /etc/os-release | - | 0 | -          | kept         | base system
isolation             | plain   | -      | bookworm        | copy          | bash tests/scripts/root_probe.sh {machine} | -                          | 0   | -          | gone         | exit 0
as-user               | plain   | --user | bookworm        | copy          | test "$(id -un)" = newcomer && sudo -n test -w /root/.  | -             | 0   | -          | gone         | exit 0
in-memory             | plain   | --in-memory | bookworm   | copy          | test "$(findmnt -n -o FSTYPE /)" = tmpfs && test -d ~/corvane/scripts | - | 0   | -          | gone         | exit 0
interrupt-base        | plain   | -      | bookworm        | wait          | true                  | INT@==== fresh-root: the base system         | 130 | -          | gone         | -
kill-base             | plain   | -      | bookworm        | wait          | true                  | KILL@==== fresh-root: the base system        | 137 | -          | kept         | -
after-a-kill          | plain   | -      | bookworm        | copy          | true                  | -                                            | 0   | -          | gone         | removing what an earlier run left
term-in-the-clone     | plain   | -      | bookworm        | wait-clone    | true                  | TERM@==== fresh-root: the clone              | 143 | -          | gone         | -
interrupt-command     | plain   | -      | bookworm        | copy          | sleep 600 & sleep 600 | INT@fresh: sleep                             | 130 | -          | gone         | -
kill-command          | plain   | -      | bookworm        | copy          | sleep 600 & sleep 600 | KILL@fresh: sleep                            | 137 | -          | kept         | -
interrupt-twice       | plain   | -      | bookworm        | copy          | mkdir ~/many && cd ~/many && printf "%s\n" {1..300000} >../names && xargs -a ../names touch && echo made the "fi"les && sleep 600 | INT@made the files;INT@removing the root of this run | 130 | - | kept-or-gone | removing the root of this run
failing-base          | plain   | -      | bookworm        | fail          | true                  | -                                            | 1   | -          | gone         | the stand-in fails
full-disk             | plain   | -      | bookworm        | copy          | true                  | -                                            | 1   | small-disk | gone         | the disk is full
leftover-proc-link    | plain   | -      | bookworm        | copy          | true                  | -                                            | 0   | proc-link  | gone         | exit 0
leftover-not-ours     | plain   | -      | bookworm        | copy          | true                  | -                                            | 2   | unmarked   | untouched    | was not made by fresh-root
leftover-a-link       | plain   | -      | bookworm        | copy          | true                  | -                                            | 2   | root-link  | untouched    | is a link
leftover-bind-mount   | linked  | -      | bookworm        | copy          | true                  | -                                            | 2   | bind-mount | untouched    | has mounts inside
linked-lock           | plain   | -      | bookworm        | copy          | true                  | -                                            | 2   | lock-link  | -            | is a link
release-dot-dot       | plain   | -      | ../asset        | copy          | true                  | -                                            | 2   | -          | gone         | unknown release
option-after-release  | plain   | -      | bookworm --keep | copy          | true                  | -                                            | 2   | -          | gone         | options go before it
clone-with-space      | space   | -      | bookworm        | copy          | test -d ~/corvane/scripts | -                                        | 0   | -          | gone         | exit 0
clone-under-mnt       | mnt     | -      | bookworm        | copy          | test -d ~/corvane/scripts | -                                        | 0   | -          | gone         | exit 0
foreign-clone         | foreign | -      | bookworm        | copy          | true                  | -                                            | 2   | -          | gone         | dubious ownership;!is not a commit
two-runs-at-once      | plain   | -      | bookworm        | copy          | sleep 3               | -                                            | 2   | running    | gone         | another run
no-namespaces         | plain   | -      | bookworm        | no-namespaces | true                  | -                                            | 2   | -          | gone         | refuses the namespaces
'
# What root_probe.sh must answer in the isolation case; the ids are fresh-root's first block.
id_base=$(sed -n 's/^readonly ID_BASE=\([0-9]*\) .*/\1/p' "$source_root/scripts/fresh-root")
readonly PROBE_EXPECTED="
user: own
mnt: own
pid: own
uts: own
ipc: own
cgroup: own
net: the machine's
hostname: set
uid-map: 0 $id_base 65536
capabilities: every one
proc-sys: read-only
sys: read-only
dev-shm: own
console: the null device
mknod: refused
escape: stays in the root
machine-processes: hidden
"

# ---- the scratch world --------------------------------------------------------------------

fake_proc="$scratch/fake-proc"
victim="$scratch/someone-else's-file"
mkdir -p "$fake_proc" "$scratch/bin" "$scratch/mnt"
mount -t tmpfs -o size=1m corvane-fake-proc "$fake_proc"
echo "the scratch /proc's own file" >"$fake_proc/canary"
echo "not fresh-root's to change" >"$victim"
# /mnt of this namespace: a clone below it must not be hidden by a bind over it.
mount -t tmpfs -o mode=0755 corvane-test-mnt /mnt
host_file="$scratch/only-on-this-machine"
: >"$host_file"
shm_canary=corvane-fresh-root-test-$$
: >"/dev/shm/$shm_canary"
process_word=corvane-machine-process-$$
(exec -a "$process_word" sleep 100000) &
marker_process=$!
cleanup() {
  kill "$marker_process" 2>/dev/null
  rm -f "/dev/shm/$shm_canary"
  # The tmpfs would go with this namespace; its mount point on the machine goes now.
  cd / && umount -R -l "$scratch" && rmdir "$scratch"
}
corvane_on_exit cleanup
mounts_at_start=$(host_mounts)

# The copies: this working tree's files (tracked and new), as one commit.
make_copy() { # DEST
  mkdir -p "$1"
  (cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$1" 2>/dev/null)
  (cd "$1" && git init -q && git add -A && git -c user.name=test -c user.email=test@invalid \
    commit -qm "the tree under test")
}
declare -A copies=(
  [plain]="$scratch/clone"
  [space]="$scratch/with space/clone"
  [mnt]=/mnt/clone
  [foreign]="$scratch/foreign/clone"
)
for copy in "${copies[@]}"; do make_copy "$copy"; done
chown -R 65534:65534 "${copies[foreign]}"
# A link to a copy is the path a case runs it through.
ln -s "${copies[plain]}" "$scratch/link-to-clone"
ln -s /mnt "$scratch/link-to-mnt"
declare -A run_through=(
  [plain]=${copies[plain]}
  [space]=${copies[space]}
  [linked]="$scratch/link-to-clone"
  [mnt]="$scratch/link-to-mnt/clone"
  [foreign]=${copies[foreign]}
)

# The stand-ins. mmdebstrap's runs inside the session's namespaces, where the scratch folder's
# path cannot be entered: the root to copy comes as file descriptor 9, opened by this test.
cat >"$scratch/bin/mmdebstrap" <<'EOF'
#!/usr/bin/env bash
args=()
for arg in "$@"; do
  case $arg in
    --variant=*) args+=(--variant=custom) ;;
    --include=*) ;;
    *) args+=("$arg") ;;
  esac
done
case ${STUB_MMDEBSTRAP:-copy} in
  fail) echo "E: the stand-in fails, as the test asks" >&2; exit 1 ;;
  wait) sleep 600 ;;
esac
cp -a /proc/self/fd/9/. "${@: -2:1}/" || exit 1
exec 9<&-
exec /usr/bin/mmdebstrap --skip=setup,update,check/empty "${args[@]}"
EOF
cat >"$scratch/bin/git" <<'EOF'
#!/usr/bin/env bash
[[ "$1" == clone && -n "${STUB_GIT_WAIT:-}" ]] && sleep 600
exec /usr/bin/git "$@"
EOF
cat >"$scratch/bin/unshare" <<'EOF'
#!/usr/bin/env bash
[[ -n "${STUB_UNSHARE_FAILS:-}" ]] && { echo "unshare: unshare failed: Operation not permitted" >&2; exit 1; }
exec /usr/bin/unshare "$@"
EOF
chmod +x "$scratch/bin/"*

base=
use_base() { # DIR: the root the stand-in copies from here on
  base=$1
  exec 9<"$base"
}
[[ -n "${CORVANE_TEST_BASE:-}" ]] && use_base "$CORVANE_TEST_BASE"

# ---- the checks ---------------------------------------------------------------------------

failures=0 case_failures=0
fail() {
  echo "FAIL [$name]: $*"
  case_failures=$((case_failures + 1))
}

# Puts what a case needs into build-roots/ before it runs.
prepare() { # WHAT CLONE
  local dir="$2/build-roots/bookworm"
  mkdir -p "$2/build-roots"
  case $1 in
    proc-link)
      # A leftover root of an interrupted run inside a container: its proc links elsewhere.
      mkdir -p "$dir/fs"
      echo "left by an earlier run" >"$dir/.made-by-fresh-root"
      ln -s "$fake_proc" "$dir/fs/proc"
      ;;
    unmarked)
      mkdir -p "$dir/fs/etc"
      echo "somebody's own" >"$dir/fs/etc/precious"
      ;;
    root-link)
      # A root folder that is a link to someone's marked folder.
      mkdir -p "$scratch/elsewhere"
      echo "somebody's own" >"$scratch/elsewhere/.made-by-fresh-root"
      ln -s "$scratch/elsewhere" "$dir"
      ;;
    bind-mount)
      # A marked leftover with someone's folder bound inside it, on the same file system.
      mkdir -p "$dir/fs/home/bound" "$scratch/bound"
      echo "left by an earlier run" >"$dir/.made-by-fresh-root"
      echo "somebody's own" >"$scratch/bound/precious"
      mount --bind "$scratch/bound" "$dir/fs/home/bound"
      ;;
    lock-link)
      rm -rf "$2/build-roots/bookworm.lock"
      ln -s "$victim" "$2/build-roots/bookworm.lock"
      ;;
    small-disk) mount -t tmpfs -o size=16m corvane-small-disk "$2/build-roots" ;;
    running)
      # A first run of the same release, still at work when the case's own run starts.
      (cd "$2" && PATH="$scratch/bin:$PATH" setsid bash scripts/fresh-root bookworm 'sleep 20' \
        >"$scratch/first-run.log" 2>&1) &
      first_run=$!
      wait_for "$scratch/first-run.log" "fresh: sleep 20" || fail "the first run did not start"
      ;;
  esac
}

# Undoes what prepare put there, once the case is checked.
unprepare() { # WHAT CLONE
  local dir="$2/build-roots/bookworm"
  case $1 in
    unmarked) rm -rf "$dir" ;;
    root-link) rm -f "$dir" && rm -rf "$scratch/elsewhere" ;;
    bind-mount) umount "$dir/fs/home/bound" && rm -rf "$dir" "$scratch/bound" ;;
    lock-link) rm -f "$2/build-roots/bookworm.lock" ;;
    small-disk) umount "$2/build-roots" ;;
  esac
}

wait_for() { # LOG TEXT: up to 120 s
  local i
  for ((i = 0; i < 1200; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

tree_of() { # DIR: what is in it, to compare before and after
  (cd "$1" 2>/dev/null && find . -printf '%p %y %s\n' | sort)
}

# Every process but this test's own and the marker: what a case left running.
left_processes() {
  local p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    ((p == 1 || p == BASHPID || p == marker_process)) && continue
    [[ "$(cat "/proc/$p/stat" 2>/dev/null)" == *") "[^Z]* ]] || continue
    grep -q "^PPid:[[:space:]]*$BASHPID$" "/proc/$p/status" 2>/dev/null && continue
    printf '%s: %s\n' "$p" "$(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")"
  done
}

# What root_probe.sh is told of the machine.
machine_facts() {
  local ns facts=()
  for ns in user mnt pid uts ipc cgroup net; do facts+=("$ns=$(readlink "/proc/self/ns/$ns")"); done
  facts+=("file=$host_file" "shm=$shm_canary" "process=${process_word:0:8},${process_word:8}")
  printf '%q ' "${facts[@]}"
}

run_case() {
  local copy=${copies[$clone]:-${copies[plain]}} from=${run_through[$clone]}
  dir="$copy/build-roots/bookworm"
  local env=(env PATH="$scratch/bin:$PATH") options=()
  case $stand_in in
    real) env=(env) ;;
    wait) env+=(STUB_MMDEBSTRAP=wait) ;;
    fail) env+=(STUB_MMDEBSTRAP=fail) ;;
    wait-clone) env+=(STUB_GIT_WAIT=1) ;;
    no-namespaces) env+=(STUB_UNSHARE_FAILS=1) ;;
  esac
  [[ "$opts" != - ]] && read -ra options <<<"$opts"
  read -ra release_words <<<"$release"
  command=${command//\{machine\}/$(machine_facts)}

  [[ "$before" != - ]] && prepare "$before" "$copy"
  local left_before mounts_before files_before host_name
  left_before=$(tree_of "$dir")
  mounts_before=$(host_mounts)
  files_before=$(files_sum "$copy" ./build-roots)
  host_name=$(hostname)

  log="$scratch/$name.log"
  began=$SECONDS
  # A shell started with SIGINT ignored (nohup, a background job) passes that on; the script
  # gets the default back, or an INT case would wait out its command.
  (cd "$from" && exec env --default-signal=INT setsid "${env[@]}" bash scripts/fresh-root \
    "${options[@]}" "${release_words[@]}" "$command" >"$log" 2>&1 </dev/null) &
  pid=$!
  local signal sig text first=1
  IFS=';' read -ra signals <<<"$signals"
  for signal in "${signals[@]}"; do
    [[ "$signal" == - ]] && continue
    sig=${signal%%@*} text=${signal#*@}
    if wait_for "$log" "$text"; then
      ((first)) && sleep 1 # inside the stage, not at its first line
      # The subshell exec'd env, which exec'd setsid, which exec'd bash: one process, its
      # own group.
      if [[ "$sig" == INT ]]; then kill -INT -- "-$pid"; else kill "-$sig" "$pid"; fi
    else
      fail "'$text' never appeared, so no $sig was sent"
    fi
    first=0
  done
  status=0
  # (the shell's own "Killed" notice of a case killed on purpose is no news)
  { wait "$pid" || status=$?; } 2>/dev/null
  if [[ -n "$first_run" ]]; then
    wait "$first_run" || fail "the first run, which the second must leave alone, failed"
    grep -q 'exit 0' "$scratch/first-run.log" || fail "the first run did not finish its command"
  fi

  # What every case must leave as it was.
  local i left
  for ((i = 0; i < 100; i++)); do
    left=$(left_processes)
    [[ -z "$left" ]] && break
    sleep 0.1
  done
  [[ -z "$left" ]] || fail "processes left: $left"
  local mounts_after
  mounts_after=$(host_mounts)
  [[ "$mounts_after" == "$mounts_before" ]] ||
    fail "the mount table changed: $(diff <(echo "$mounts_before") <(echo "$mounts_after") | grep '^[<>]' | head -5)"
  [[ "$(hostname)" == "$host_name" ]] || fail "the host name changed to $(hostname)"
  [[ "$(files_sum "$copy" ./build-roots)" == "$files_before" ]] || fail "files of the clone changed"
  [[ "$(cat "$fake_proc/canary" 2>/dev/null)" == "the scratch /proc's own file" ]] ||
    fail "the scratch /proc lost its file"
  [[ "$(cat "$victim")" == "not fresh-root's to change" ]] || fail "someone else's file was changed"

  # What the case asserts.
  [[ "$status" == "$want_status" ]] || fail "exit status $status, want $want_status"
  local text texts
  IFS=';' read -ra texts <<<"$want_output"
  for text in "${texts[@]}"; do
    case $text in
      -) ;;
      !*) grep -qF -- "${text#!}" "$log" && fail "the output says '${text#!}'" ;;
      *) grep -qF -- "$text" "$log" || fail "the output lacks '$text'" ;;
    esac
  done
  case $after in
    gone) [[ ! -e "$dir" ]] || fail "the root $dir is still there" ;;
    kept) [[ -f "$dir/.made-by-fresh-root" ]] || fail "the root $dir (with its marker) is gone" ;;
    kept-or-gone) [[ ! -e "$dir" || -f "$dir/.made-by-fresh-root" ]] ||
      fail "the root $dir is there without its marker" ;;
    untouched) [[ "$(tree_of "$dir")" == "$left_before" ]] || fail "$dir was changed" ;;
  esac
  if [[ "$name" == isolation ]]; then
    local answers
    answers=$(sed -n 's/^probe //p' "$log")
    [[ "$answers" == "$(grep . <<<"$PROBE_EXPECTED")" ]] ||
      fail "the command could reach more than it may: $(diff <(grep . <<<"$PROBE_EXPECTED") <(echo "$answers") | grep '^[<>]')"
  fi
  if [[ "$name" == real-root ]]; then
    if mv "$dir/fs" "$scratch/base" && rm -rf "$dir" "$scratch/base/root/corvane"; then
      use_base "$scratch/base"
    else
      fail "no root to keep"
    fi
  fi
  [[ "$before" != - ]] && unprepare "$before" "$copy"
}

# A run of this test, killed with -9 while a case of it runs, leaves no mount and no process;
# started with SIGINT ignored, its interrupt case still ends at the interrupt.
this_test_killed() {
  local mounts_before mark=corvane-nested-test-$$ i left nested_pid
  mounts_before=$(host_mounts)
  began=$SECONDS
  log="$scratch/nested.log"
  (trap '' INT && exec env -u CORVANE_FRESH_ROOT_TEST CORVANE_TEST_BASE="$base" \
    CORVANE_TEST_MARK="$mark" setsid bash "$here/fresh_root.sh" "$scratch/nested" \
    interrupt-command kill-command >"$log" 2>&1 </dev/null) &
  nested_pid=$!
  wait_for "$log" "ok [interrupt-command]" ||
    fail "its interrupt case did not end (SIGINT ignored from the start?): $(tail -n 3 "$log")"
  marked() {
    local p
    for p in /proc/[0-9]*; do
      grep -qaF "CORVANE_TEST_MARK=$mark" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
    done
  }
  # Until a fresh-root of its next case runs.
  for ((i = 0; i < 600; i++)); do
    for p in $(marked); do grep -qaF scripts/fresh-root "/proc/$p/cmdline" 2>/dev/null && break 2; done
    sleep 0.1
  done
  kill -KILL "$nested_pid"
  { wait "$nested_pid"; } 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    left=$(marked)
    [[ -z "$left" ]] && break
    sleep 0.1
  done
  [[ -z "$left" ]] || fail "processes of the killed test left: $(for p in $left; do
    tr '\0' ' ' <"/proc/$p/cmdline"; echo; done 2>/dev/null)"
  [[ "$(host_mounts)" == "$mounts_before" ]] ||
    fail "the killed test left mounts: $(diff <(echo "$mounts_before") <(host_mounts) | grep '^[<>]' | head -5)"
}

report() { # HOW-IT-ENDED: the case's line, and its output's end when it failed
  if ((case_failures)); then
    failures=$((failures + 1))
    echo "--- output of [$name]:"
    tail -n 15 "$log"
  else
    echo "ok [$name] ($((SECONDS - began)) s, $1)"
  fi
}

while IFS='|' read -r name clone opts release stand_in command signals want_status before after want_output; do
  name=$(corvane_trim "$name")
  [[ -z "$name" ]] && continue
  [[ "$only" == "  " || "$only" == *" $name "* ]] || continue
  if [[ "$name" == real-root && -n "$base" ]]; then continue; fi
  clone=$(corvane_trim "$clone") opts=$(corvane_trim "$opts") release=$(corvane_trim "$release")
  stand_in=$(corvane_trim "$stand_in") command=$(corvane_trim "$command")
  signals=$(corvane_trim "$signals") want_status=$(corvane_trim "$want_status")
  before=$(corvane_trim "$before") after=$(corvane_trim "$after") want_output=$(corvane_trim "$want_output")
  case_failures=0 first_run=
  run_case
  report "exit $status"
  [[ "$name" == real-root ]] && ((case_failures)) && break
done <<<"$CASES"

if [[ "$only" == "  " || "$only" == *" this-test-killed "* ]] && [[ -n "$base" ]]; then
  name=this-test-killed case_failures=0
  this_test_killed
  report "killed"
fi

if [[ "$(host_mounts)" != "$mounts_at_start" ]]; then
  echo "FAIL: the mount table differs from the start's"
  failures=$((failures + 1))
fi
if ((failures)); then
  echo "$failures cases failed" >&2
  exit 1
fi
echo "all cases passed"
