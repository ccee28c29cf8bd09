#!/usr/bin/env bash
# Usage: vulkan_env.sh WORKROOT
#
# The validation set-up's own checks (scripts/lib/vulkan_env.sh), for every layer version of
# its tables, not just the installed one, on small manifests of each version's shape
# (tests/scripts/fixtures/validation_layer/):
#   - the settings file each layer gets turns on what the end-to-end runs rely on, in that
#     layer's names: every error, warning and performance message to the log, synchronisation
#     validation within and across submits, best practices; a name the layer deprecates is
#     never used, and a layer that has no name for synchronisation validation is refused;
#   - each layer version expects the start-up messages of its own row of the table;
#   - a validation log is clean only with nothing but the expected messages, in the message
#     shapes of layer 1.3 and 1.4, and with --expect-all only when each expected one is there.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/script.sh
source "$here/../../scripts/lib/script.sh"
corvane_help "$0" "$@"
# shellcheck source=../../scripts/lib/vulkan_env.sh
source "$here/../../scripts/lib/vulkan_env.sh"
work=$(corvane_workroot "$0" vulkan-env "$@") || exit 2
fixtures="$here/fixtures/validation_layer"

failures=0
fail() {
  echo "FAIL [$1]: ${*:2}" >&2
  failures=$((failures + 1))
}

# ---- the settings file, per layer --------------------------------------------------------

# VERSION: the settings that layer must get, the log being LOG.
want_settings() {
  echo 'khronos_validation.report_flags = error,warn,perf'
  echo 'khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG'
  case $1 in
    1.3.*)
      echo 'khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT,VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT'
      echo 'khronos_validation.log_filename = LOG'
      ;;
    *)
      echo 'khronos_validation.log_filename = LOG'
      echo 'khronos_validation.validate_sync = true'
      # Across submits: 1.4.363 renamed the setting and deprecates the old name.
      if [[ $1 == 1.4.309 ]]; then
        echo 'khronos_validation.syncval_submit_time_validation = true'
      else
        echo 'khronos_validation.syncval_full_validation = true'
      fi
      echo 'khronos_validation.validate_best_practices = true'
      ;;
  esac
}

for version in 1.3.239 1.4.309 1.4.363; do
  corvane_validation_settings "$fixtures/$version.json" LOG >"$work/$version.txt" 2>&1 ||
    fail "$version" "no settings: $(cat "$work/$version.txt")"
  got=$(cat "$work/$version.txt")
  [[ "$CORVANE_LAYER_VERSION" == "$version" ]] ||
    fail "$version" "the layer's version read as '$CORVANE_LAYER_VERSION'"
  if [[ "$got" != "$(want_settings "$version")" ]]; then
    fail "$version" "the settings differ (- wanted, + written):"$'\n'"$(diff <(want_settings "$version") - <<<"$got")"
  fi
done

# MANIFEST KEY...: MANIFEST without the settings and flags of these keys.
without_keys() {
  perl -MJSON::PP -0e '
    my %drop = map { $_ => 1 } @ARGV;
    my $m = JSON::PP->new->decode(<STDIN>);
    sub strip {
      my ($list) = @_;
      @$list = grep { !$drop{ $_->{key} } } @$list;
      for (@$list) { strip($_->{settings}) if $_->{settings}; strip($_->{flags}) if $_->{flags} }
    }
    strip($m->{layer}{features}{settings});
    print JSON::PP->new->encode($m);
  ' "${@:2}" <"$1"
}

# A layer that cannot be asked for synchronisation validation, or only by a name it deprecates,
# is refused, naming the need.
# case | manifest | keys taken out | the need it must name
readonly REFUSED='
no-sync         | 1.4.309 | validate_sync VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT | validate_sync
only-deprecated | 1.4.363 | syncval_full_validation                                                | syncval_full_validation
'
while IFS='|' read -r name version keys need; do
  name=$(corvane_trim "$name")
  [[ -z "$name" ]] && continue
  version=$(corvane_trim "$version") keys=$(corvane_trim "$keys") need=$(corvane_trim "$need")
  # shellcheck disable=SC2086 # the keys, one word each
  without_keys "$fixtures/$version.json" $keys >"$work/$name.json"
  if got=$(corvane_validation_settings "$work/$name.json" LOG 2>&1); then
    fail "$name" "the layer got settings:"$'\n'"$got"
  elif [[ "$got" != *"understands none of: $need "* ]]; then
    fail "$name" "refused, but not for the need of $need: $got"
  fi
done <<<"$REFUSED"

# ---- the expected start-up messages, per version -----------------------------------------

# version | the row of CORVANE_EXPECTED_BY_VERSION it takes (1: the first) | - when none
readonly EXPECTED_ROWS='
1.3.200 | -
1.3.239 | 1
1.3.290 | 1
1.4.309 | 2
1.4.328 | 2
1.4.363 | 3
1.10.0  | 3
'
while IFS='|' read -r version row; do
  version=$(corvane_trim "$version") row=$(corvane_trim "$row")
  [[ -z "$version" ]] && continue
  if [[ "$row" == - ]]; then
    corvane_expected_validation "$version" 2>/dev/null &&
      fail "expect $version" "a layer older than every row expects ${CORVANE_EXPECTED_VALIDATION[*]}"
    continue
  fi
  want=${CORVANE_EXPECTED_BY_VERSION[row - 1]#* }
  corvane_expected_validation "$version" || fail "expect $version" "no expected messages"
  [[ "${CORVANE_EXPECTED_VALIDATION[*]}" == "$want" ]] ||
    fail "expect $version" "expects '${CORVANE_EXPECTED_VALIDATION[*]}', want row $row: '$want'"
done <<<"$EXPECTED_ROWS"

# ---- reading a validation log ------------------------------------------------------------

# One message of layer VERSION's log, with the line that continues it: ID KIND TEXT.
message() { # VERSION ID KIND TEXT
  if [[ $1 == 1.3.* ]]; then
    printf '%s(WARN / PERF): msgNum: 584333584 - Validation %s: [ %s ] Object 0: handle = 0x55d0, type = VK_OBJECT_TYPE_INSTANCE; | MessageID = 0x22d4d810 | %s\n' \
      "$2" "$3" "$2" "$4"
  else
    printf 'Validation %s: [ %s ] | MessageID = 0x22d4d810 | %s\n' "$3" "$2" "$4"
  fi
  printf '    Objects: 1\n        [0] 0x55d0, type: 1, name: NULL\n'
}
# VERSION: a log of that layer holding each expected message.
expected_log() {
  local id
  for id in "${CORVANE_EXPECTED_VALIDATION[@]}"; do
    message "$1" "$id" "Performance Warning" "noted at start-up"
  done
}

# case | layer | what the log holds | the options (--expect-all, --resized) or - | a line the
# problems must hold (- none)
readonly LOGS='
clean-1.3        | 1.3.239 | expected            | --expect-all | -
clean-1.4        | 1.4.309 | expected            | --expect-all | -
error-1.3        | 1.3.239 | expected vuid       | -            | VUID-vkQueueSubmit-pSignalSemaphores-00067
hazard-1.4       | 1.4.363 | expected hazard     | -            | SYNC-HAZARD-WRITE-AFTER-WRITE
old-note-1.4.363 | 1.4.363 | expected old-note   | -            | BestPractices-specialuse-extension
id-part-1.3      | 1.3.239 | expected id-part    | -            | [ BestPractices-vkCreateDevice-physical-device-features-not-retrieved ]
missing-1.4.309  | 1.4.309 | half                | --expect-all | the expected message BestPractices-specialuse-extension is missing
missing-ok       | 1.4.309 | half                | -            | -
advice-unsized   | 1.4.363 | expected advice     | --expect-all | [ BestPractices-vkCreateSharedSwapchainsKHR-SuboptimalSwapchain ]
advice-resized   | 1.4.363 | expected advice     | --expect-all --resized | -
resized-vuid     | 1.4.309 | expected advice vuid | --resized   | VUID-vkQueueSubmit-pSignalSemaphores-00067
no-log           | 1.4.309 | none                | -            | the validation layer was not active (no log file)
'
while IFS='|' read -r name version holds all want; do
  name=$(corvane_trim "$name")
  [[ -z "$name" ]] && continue
  version=$(corvane_trim "$version") holds=$(corvane_trim "$holds") all=$(corvane_trim "$all")
  want=$(corvane_trim "$want")
  [[ "$all" == - ]] && all=
  corvane_expected_validation "$version"
  log="$work/$name.log"
  rm -f "$log"
  for part in $holds; do
    [[ "$part" == none ]] && continue
    case $part in
      expected) expected_log "$version" ;;
      half) message "$version" BestPractices-vkCreateDevice-physical-device-features-not-retrieved \
        "Performance Warning" "features not read" ;;
      vuid) message "$version" VUID-vkQueueSubmit-pSignalSemaphores-00067 Error "signalled again" ;;
      hazard) message "$version" SYNC-HAZARD-WRITE-AFTER-WRITE Error "write after write" ;;
      # The 1.4 name of a note that 1.3 names with a prefix: another ID, not the expected one.
      id-part) message "$version" BestPractices-vkCreateDevice-physical-device-features-not-retrieved \
        "Performance Warning" "features not read" ;;
      old-note) message "$version" BestPractices-specialuse-extension Warning "a debugging extension" ;;
      advice) message "$version" "$CORVANE_RESIZE_ADVICE" "Performance Warning" "suboptimal" ;;
    esac >>"$log"
  done
  read -ra options <<<"$all"
  problems=$(corvane_validation_problems "$log" "${options[@]}")
  if [[ "$want" == - ]]; then
    [[ -z "$problems" ]] || fail "$name" "a clean log reads as: $problems"
  else
    [[ "$problems" == *"$want"* ]] || fail "$name" "the problems lack '$want': ${problems:-none}"
    # The message is named by its one line, not by the lines that continue it.
    [[ "$problems" != *"Objects: 1"* ]] || fail "$name" "a continuation line counts as a message"
  fi
done <<<"$LOGS"

if ((failures)); then
  echo "kept for a look: $work" >&2
  exit 1
fi
rm -rf "$work"
echo "the validation set-up holds for layers 1.3.239, 1.4.309 and 1.4.363"
