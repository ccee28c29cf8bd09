#!/usr/bin/env bash
# Usage: tests/scripts/fresh_root.sh WORKROOT    (as root)
#
# That scripts/fresh-root cannot harm the machine it runs on: one case per line of the table
# below, each run on a copy of this working tree in a folder of this run's own under
# WORKROOT. After every case the machine's mount table (findmnt) must be as before, no
# process may be left inside the case's folders, the copy's files outside build-roots/ must
# be unchanged, and a scratch tmpfs that stands in for /proc (leftover roots link their proc
# to it, never to the real /proc) must still be mounted with its file intact; then each case
# asserts its own exit status, output and what is left of the root.
#
# The first case makes a real root with debootstrap; the others use a stand-in debootstrap
# that copies that root (quick, and told to wait or fail), and a git that can be told to wait
# before a clone, so that an interrupt lands inside the stage it is meant for.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$source_root/scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=checks.sh
source "$here/checks.sh"
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh_root.sh: runs as root, as scripts/fresh-root does" >&2
  exit 2
fi
scratch=$(corvane_workroot "$0" fresh-root-test "$@") || exit 2

# name | clone | release | stand-ins | command | signal at stage | status | root after | output
#   clone       plain, or space (a path with a space in it)
#   stand-ins   real (no stand-in), copy, wait-debootstrap, fail-debootstrap, wait-clone,
#               no-namespaces (an unshare that fails)
#   signal      SIGNAL@TEXT: once TEXT is in the output, SIGNAL goes to the script (INT to its
#               process group, as Ctrl-C does; TERM and KILL to the script itself)
#   before      what the case puts in build-roots/bookworm first (see prepare)
#   root after  gone, kept (with its marker) or untouched (exactly as it was put there)
readonly CASES='
real-root          | plain | bookworm | real             | test ! -L /proc && test -d /proc/self && grep -q bookworm /etc/os-release | -                               | 0   | -              | kept      | base system
interrupt-debootstrap | plain | bookworm | wait-debootstrap | true                          | INT@==== fresh-root: debootstrap  | 130 | -              | gone      | -
kill-debootstrap   | plain | bookworm | wait-debootstrap | true                               | KILL@==== fresh-root: debootstrap | 137 | -              | kept      | -
after-a-kill       | plain | bookworm | copy             | true                               | -                               | 0   | -              | gone      | exit 0
term-in-the-clone  | plain | bookworm | wait-clone       | true                               | TERM@==== fresh-root: the clone   | 143 | -              | gone      | -
interrupt-command  | plain | bookworm | copy             | sleep 600 & sleep 600              | INT@fresh: sleep                | 130 | -              | gone      | -
kill-command       | plain | bookworm | copy             | sleep 600 & sleep 600              | KILL@fresh: sleep               | 137 | -              | kept      | -
failing-debootstrap | plain | bookworm | fail-debootstrap | true                              | -                               | 1   | -              | gone      | debootstrap failed
leftover-proc-link | plain | bookworm | copy             | true                               | -                               | 0   | proc-link      | gone      | exit 0
leftover-not-ours  | plain | bookworm | copy             | true                               | -                               | 2   | unmarked       | untouched | was not made by fresh-root
release-dot-dot    | plain | ../asset | copy             | true                               | -                               | 2   | -              | -         | unknown release
clone-with-space   | space | bookworm | copy             | test -d ~/corvane/scripts          | -                               | 0   | -              | gone      | exit 0
two-runs-at-once   | plain | bookworm | copy             | sleep 3                            | -                               | 2   | running        | gone      | another run
no-namespaces      | plain | bookworm | no-namespaces    | true                               | -                               | 2   | -              | gone      | refuses new mount and PID namespaces
'

# ---- the scratch world --------------------------------------------------------------------

fake_proc="$scratch/fake-proc"
mkdir -p "$fake_proc" "$scratch/bin"
mount -t tmpfs -o size=1m corvane-fake-proc "$fake_proc"
echo "the scratch /proc's own file" >"$fake_proc/canary"
cleanup() {
  local pid
  for pid in $(inside_pids); do kill -KILL "$pid" 2>/dev/null; done
  mountpoint -q "$fake_proc" && umount "$fake_proc"
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

# Every process of the cases' sessions (each case runs in a session of its own, which
# chroot, env and runuser keep), or with its root or working folder in the scratch folder.
sessions=()
inside_pids() {
  local p link stat sid
  for p in /proc/[0-9]*; do
    stat=$(cat "$p/stat" 2>/dev/null) || continue
    read -r _ _ _ _ sid _ <<<"${stat##*) }"
    if [[ " ${sessions[*]} " == *" $sid "* ]]; then
      echo "${p#/proc/}"
      continue
    fi
    for link in "$p/root" "$p/cwd"; do
      link=$(readlink "$link" 2>/dev/null) || continue
      if [[ "$link" == "$scratch" || "$link" == "$scratch/"* ]]; then
        echo "${p#/proc/}"
        break
      fi
    done
  done
}

# The copies: this working tree's files (tracked and new), as one commit.
make_copy() { # DEST
  mkdir -p "$1"
  (cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$1" 2>/dev/null)
  (cd "$1" && git init -q && git add -A && git -c user.name=test -c user.email=test@invalid \
    commit -qm "the tree under test")
}
plain_clone="$scratch/clone"
space_clone="$scratch/with space/clone"
make_copy "$plain_clone"
make_copy "$space_clone"

# The stand-ins. debootstrap's copies the first case's root and, as debootstrap does in a
# container, leaves its proc a link: to the scratch tmpfs here.
cat >"$scratch/bin/debootstrap" <<EOF
#!/usr/bin/env bash
target=\${@: -2:1}
case \${STUB_DEBOOTSTRAP:-copy} in
  fail) echo "E: the stand-in fails, as the test asks"; exit 1 ;;
  wait) sleep 600 ;;
esac
cp -a "$scratch/base/." "\$target/" && rm -rf "\$target/proc" && ln -s "$fake_proc" "\$target/proc"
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

# ---- the checks ---------------------------------------------------------------------------

failures=0 case_failures=0
fail() {
  echo "FAIL [$name]: $*"
  case_failures=$((case_failures + 1))
}

# Puts what a case needs into build-roots/bookworm before it runs.
prepare() { # WHAT CLONE
  local dir="$2/build-roots/bookworm"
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
    running)
      # A first run of the same release, still at work when the case's own run starts.
      (cd "$2" && PATH="$scratch/bin:$PATH" setsid bash scripts/fresh-root bookworm 'sleep 20' \
        >"$scratch/first-run.log" 2>&1) &
      first_run=$!
      sessions+=("$first_run")
      wait_for "$scratch/first-run.log" "fresh: sleep 20" || fail "the first run did not start"
      ;;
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

while IFS='|' read -r name clone release stand_in command signal want_status before after want_output; do
  name=$(corvane_trim "$name")
  [[ -z "$name" ]] && continue
  clone=$(corvane_trim "$clone") release=$(corvane_trim "$release") stand_in=$(corvane_trim "$stand_in")
  command=$(corvane_trim "$command") signal=$(corvane_trim "$signal") want_status=$(corvane_trim "$want_status")
  before=$(corvane_trim "$before") after=$(corvane_trim "$after") want_output=$(corvane_trim "$want_output")
  case_failures=0
  first_run=
  copy=$plain_clone
  [[ "$clone" == space ]] && copy=$space_clone
  dir="$copy/build-roots/bookworm"

  env=(env)
  options=()
  case $stand_in in
    real) options=(--keep) ;;
    copy) env+=(PATH="$scratch/bin:$PATH") ;;
    wait-debootstrap) env+=(PATH="$scratch/bin:$PATH" STUB_DEBOOTSTRAP=wait) ;;
    fail-debootstrap) env+=(PATH="$scratch/bin:$PATH" STUB_DEBOOTSTRAP=fail) ;;
    wait-clone) env+=(PATH="$scratch/bin:$PATH" STUB_GIT_WAIT=1) ;;
    no-namespaces) env+=(PATH="$scratch/bin:$PATH" STUB_UNSHARE_FAILS=1) ;;
  esac

  [[ "$before" != - ]] && prepare "$before" "$copy"
  left_before=$(tree_of "$dir")
  mounts_before=$(host_mounts)
  files_before=$(files_sum "$copy" ./build-roots)

  log="$scratch/$name.log"
  began=$SECONDS
  (cd "$copy" && exec setsid "${env[@]}" bash scripts/fresh-root "${options[@]}" "$release" \
    "$command" >"$log" 2>&1 </dev/null) &
  pid=$!
  sessions+=("$pid")
  if [[ "$signal" != - ]]; then
    sig=${signal%%@*} text=${signal#*@}
    if wait_for "$log" "$text"; then
      sleep 1 # inside the stage, not at its first line
      # The subshell exec'd setsid, which exec'd bash: one process, its own group.
      if [[ "$sig" == INT ]]; then kill -INT -- "-$pid"; else kill "-$sig" "$pid"; fi
    else
      fail "'$text' never appeared, so no $sig was sent"
    fi
  fi
  status=0
  # (the shell's own "Killed" notice of a case killed on purpose is no news)
  { wait "$pid" || status=$?; } 2>/dev/null
  if [[ -n "$first_run" ]]; then
    wait "$first_run" || fail "the first run, which the second must leave alone, failed"
    grep -q 'exit 0' "$scratch/first-run.log" || fail "the first run did not finish its command"
  fi

  # What every case must leave as it was.
  for ((i = 0; i < 100; i++)); do
    [[ -z "$(inside_pids)" ]] && break
    sleep 0.1
  done
  left=$(inside_pids)
  [[ -z "$left" ]] && left_text= ||
    left_text=$(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done 2>/dev/null)
  [[ -z "$left" ]] || fail "processes left inside: $left_text"
  mounts_after=$(host_mounts)
  [[ "$mounts_after" == "$mounts_before" ]] ||
    fail "the mount table changed: $(diff <(echo "$mounts_before") <(echo "$mounts_after") | grep '^[<>]' | head -5)"
  [[ "$(files_sum "$copy" ./build-roots)" == "$files_before" ]] || fail "files of the clone changed"
  [[ "$(cat "$fake_proc/canary" 2>/dev/null)" == "the scratch /proc's own file" ]] ||
    fail "the scratch /proc lost its file"

  # What the case asserts.
  [[ "$status" == "$want_status" ]] || fail "exit status $status, want $want_status"
  [[ "$want_output" == - ]] || grep -qF -- "$want_output" "$log" ||
    fail "the output lacks '$want_output'"
  case $after in
    gone) [[ ! -e "$dir" ]] || fail "the root $dir is still there" ;;
    kept) [[ -f "$dir/.made-by-fresh-root" ]] || fail "the root $dir (with its marker) is gone" ;;
    untouched) [[ "$(tree_of "$dir")" == "$left_before" ]] || fail "$dir was changed" ;;
  esac
  if [[ "$name" == real-root ]]; then
    # The root the stand-in debootstrap copies from here on.
    mv "$dir/fs" "$scratch/base" && rm -rf "$scratch/base/root/corvane" || fail "no root to keep"
  fi
  [[ "$before" == unmarked ]] && rm -rf "$dir"

  if ((case_failures)); then
    failures=$((failures + 1))
    echo "--- output of [$name]:"
    tail -n 15 "$log"
  else
    echo "ok [$name] ($((SECONDS - began)) s, exit $status)"
  fi
  [[ "$name" == real-root ]] && ((case_failures)) && break
done <<<"$CASES"

if ((failures)); then
  echo "$failures cases failed" >&2
  exit 1
fi
echo "all cases passed"
