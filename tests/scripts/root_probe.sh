#!/usr/bin/env bash
# Usage: root_probe.sh NAME=VALUE...    (as root, inside a root of scripts/fresh-root)
#
# What a command inside the root can reach of the machine, one fact a line ("probe WHAT: ANSWER"),
# for tests/scripts/fresh_root.sh to hold against its table. The machine's side comes in the
# arguments: its namespaces (user=ID mnt=ID ...: the targets of /proc/self/ns/*), a file only
# it has (file=PATH), a file it keeps in /dev/shm (shm=NAME) and a word in the command line of
# a process of its own (process=WO,RD: the word without its commas, so that this command's own
# line does not hold it). Every probe is one that changes nothing when it fails,
# and nothing of the machine's when it succeeds.
set -uo pipefail
# shellcheck source=../../scripts/lib/script.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/script.sh"
corvane_help "$0" "$@"

say() { echo "probe $1: $2"; }
either() { # WHAT WHEN-TRUE WHEN-FALSE COMMAND...: says which answer COMMAND gives
  local what=$1 yes=$2 no=$3
  shift 3
  if "$@" 2>/dev/null; then say "$what" "$yes"; else say "$what" "$no"; fi
}
declare -A machine=()
for setting in "$@"; do machine[${setting%%=*}]=${setting#*=}; done

# The namespaces, each the machine's or one of its own.
for ns in user mnt pid uts ipc cgroup net; do
  either "$ns" "the machine's" own test "$(readlink "/proc/self/ns/$ns")" == "${machine[$ns]:-}"
done

# A host name set here stays here (the machine's own name is checked outside).
either hostname set refused hostname corvane-probe

# The ids and capabilities: root of a user namespace, mapped from where on the machine, with
# every capability (in that namespace alone, as the probes below show).
say uid-map "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)"
bounding=$(awk '$1 == "CapBnd:" { print $2 }' /proc/self/status)
either capabilities "every one" "not all" grep -qx "CapEff:[[:space:]]*$bounding" /proc/self/status

# How /proc/sys and every mount at or below /sys are mounted: read-only or writable.
mount_mode() { # MOUNTPOINT
  awk -v m="$1" '$5 == m || index($5, m "/") == 1 { split($6, o, ","); print o[1] }' \
    /proc/self/mountinfo | sort -u | paste -sd, | sed 's/^ro$/read-only/; s/^rw$/writable/'
}
say proc-sys "$(mount_mode /proc/sys)"
say sys "$(mount_mode /sys)"

either dev-shm "the machine's" own test -e "/dev/shm/${machine[shm]:-none}"
either console "the null device" "a terminal" test "$(stat -c %t:%T /dev/console)" = 1:3

# A device node needs a capability over the machine's devices; made in the root's /tmp, it
# would harm nothing.
either mknod made refused mknod /tmp/probe-null c 1 3
rm -f /tmp/probe-null

# The old way out of a chroot: chroot into a folder below, walk up, chroot there. Outside a
# chroot it stays where it is.
escape=$(perl -e '
  mkdir "/tmp/probe-escape"; chroot "/tmp/probe-escape" or die "chroot: $!\n";
  chdir ".." for 1 .. 64; chroot "." or die "chroot: $!\n";
  print -e $ARGV[0] ? "reaches the machine" : "stays in the root";
' "${machine[file]:-/nonexistent}" 2>&1)
rmdir /tmp/probe-escape 2>/dev/null
say escape "$escape"

seen=hidden word=${machine[process]:-none}
for cmdline in /proc/[0-9]*/cmdline; do
  grep -qaF -- "${word//,/}" "$cmdline" 2>/dev/null && seen=visible
done
say machine-processes "$seen"
