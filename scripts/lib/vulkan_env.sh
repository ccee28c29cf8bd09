# A clean environment for a headless Vulkan run on lavapipe. Source it, then:
#   corvane_vulkan_env DIR [validate|nolayers]
# fills the array CORVANE_VK_ENV (an `env -i ...` prefix for the command) and, with
# `validate`, writes DIR/vk_layer_settings.txt so that the Khronos validation layer sends
# every error, warning and performance message to DIR/validation.log, with synchronisation
# validation and best practices on (corvane_validation_problems reads that log), in the
# setting names the installed layer understands. With `nolayers` the validation layer is
# hidden from the loader. DISPLAY is not set: append it.

corvane_vulkan_env() {
  local dir=$1 mode=${2:-validate}
  # An empty DIR is a caller's failed mktemp: its folders would land in /.
  if [[ -z "$dir" || ! -d "$dir" ]]; then
    echo "corvane_vulkan_env: '$dir' is not a folder" >&2
    return 1
  fi
  local lavapipe
  # Debian 12 names the file lvp_icd.x86_64.json, Debian 13 lvp_icd.json.
  lavapipe=$(compgen -G '/usr/share/vulkan/icd.d/lvp_icd*.json' | head -n1)
  if [[ -z "$lavapipe" ]]; then
    echo "error: lavapipe's driver file is missing (mesa-vulkan-drivers)" >&2
    return 1
  fi
  # shellcheck disable=SC2174 # DIR is there (checked above): the mode is for this folder alone
  mkdir -p -m 0700 "$dir/xdg-runtime"
  CORVANE_VK_ENV=(
    env -i
    PATH=/usr/bin:/bin
    HOME="$dir"
    LANG=C.UTF-8
    # A session has one; without it SDL's Wayland probe complains on standard error.
    XDG_RUNTIME_DIR="$dir/xdg-runtime"
    VK_DRIVER_FILES="$lavapipe"
    VK_ICD_FILENAMES="$lavapipe"
    # lavapipe warns on standard error that it is not conformant; the records must stand alone.
    MESA_VK_IGNORE_CONFORMANCE_WARNING=1
  )
  # Sanitizer settings are the caller's to choose, for a sanitized build of the program.
  local v
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -n "${!v:-}" ]] && CORVANE_VK_ENV+=("$v=${!v}")
  done
  case $mode in
    validate)
      local manifest
      manifest=$(corvane_validation_manifest) || return 1
      rm -f "$dir/validation.log"
      corvane_validation_settings "$manifest" "$dir/validation.log" >"$dir/vk_layer_settings.txt" ||
        return 1
      # The loader then runs the layer whose manifest chose the settings.
      CORVANE_VK_ENV+=(
        VK_LAYER_PATH="$(dirname "$manifest")"
        VK_LAYER_SETTINGS_PATH="$dir/vk_layer_settings.txt"
      )
      ;;
    nolayers)
      # VK_LAYER_PATH replaces the search path of explicit layers: an empty folder hides them.
      mkdir -p "$dir/no-layers"
      CORVANE_VK_ENV+=(VK_LAYER_PATH="$dir/no-layers")
      ;;
    *)
      echo "corvane_vulkan_env: unknown mode '$mode'" >&2
      return 1
      ;;
  esac
}

# Prints the validation layer's manifest, the first in the loader's search for explicit
# layers (the environment above has no user folders).
corvane_validation_manifest() {
  local folder
  for folder in /etc/xdg/vulkan /etc/vulkan /usr/local/share/vulkan /usr/share/vulkan; do
    if [[ -f "$folder/explicit_layer.d/VkLayer_khronos_validation.json" ]]; then
      echo "$folder/explicit_layer.d/VkLayer_khronos_validation.json"
      return 0
    fi
  done
  echo "error: the Khronos validation layer is missing (vulkan-validationlayers)" >&2
  return 1
}

# What the runs ask of the layer, one need a row, in the names layers have had for it, newest
# first: a setting (KEY, set to true) or one flag of a setting (KEY:FLAG). The settings file
# gets the first name the installed layer's manifest lists and does not deprecate, so that
# each layer reads it without a deprecation warning.
CORVANE_VALIDATION_NEEDS=(
  # Every error, warning and performance message, to the log file.
  report_flags:error
  report_flags:warn
  report_flags:perf
  debug_action:VK_DBG_LAYER_ACTION_LOG_MSG
  # Synchronisation validation, within a command buffer and across submits.
  'validate_sync enables:VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT'
  'syncval_full_validation syncval_submit_time_validation enables:VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT'
  'validate_best_practices enables:VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT'
)

# MANIFEST: prints the layer's version, then each setting and each flag of a setting it
# understands, one a line, `setting KEY` or `flag KEY:FLAG`, with ` deprecated` after one it
# deprecates (the flags of a deprecated setting are deprecated with it).
corvane_layer_names() {
  perl -MJSON::PP -e '
    local $/;
    open my $fh, "<", $ARGV[0] or die "$ARGV[0]: $!\n";
    my $m = JSON::PP->new->decode(<$fh>);
    my ($layer) = grep { $_->{name} eq "VK_LAYER_KHRONOS_validation" }
      ($m->{layer} // (), @{ $m->{layers} // [] });
    die "$ARGV[0]: no VK_LAYER_KHRONOS_validation in it\n" unless $layer;
    print "version $layer->{api_version}\n";
    sub gone { my ($x) = @_; ($x->{status} // "") eq "DEPRECATED" || exists $x->{deprecated_by_key} }
    sub walk {
      my ($settings, $parent_gone) = @_;
      for my $s (@$settings) {
        my $s_gone = $parent_gone || gone($s);
        print "setting $s->{key}", ($s_gone ? " deprecated" : ""), "\n";
        for my $f (@{ $s->{flags} // [] }) {
          my $f_gone = $s_gone || gone($f);
          print "flag $s->{key}:$f->{key}", ($f_gone ? " deprecated" : ""), "\n";
          walk($f->{settings} // [], $f_gone);
        }
        walk($s->{settings} // [], $s_gone);
      }
    }
    walk($layer->{features}{settings} // [], 0);
  ' "$1"
}

# MANIFEST LOG: prints the settings file for the layer of MANIFEST, logging to LOG, and sets
# CORVANE_LAYER_VERSION and CORVANE_EXPECTED_VALIDATION for it; fails, saying why, when the
# layer understands none of the names of a need.
corvane_validation_settings() {
  local manifest=$1 log=$2 names
  names=$(corvane_layer_names "$manifest") || return 1
  CORVANE_LAYER_VERSION=$(sed -n 's/^version //p' <<<"$names")
  local need name found key bools=() flag_keys=()
  local -A flags=()
  for need in "${CORVANE_VALIDATION_NEEDS[@]}" log_filename; do
    found=
    for name in $need; do
      if grep -qxF "$([[ $name == *:* ]] && echo flag || echo setting) $name" <<<"$names"; then
        found=$name
        break
      fi
    done
    if [[ -z "$found" ]]; then
      echo "error: the validation layer $CORVANE_LAYER_VERSION ($manifest) understands none of: $need" >&2
      return 1
    fi
    if [[ $found == *:* ]]; then
      key=${found%%:*}
      [[ -n "${flags[$key]:-}" ]] || flag_keys+=("$key")
      flags[$key]+="${flags[$key]:+,}${found#*:}"
    elif [[ $found != log_filename ]]; then
      bools+=("$found")
    fi
  done
  for key in "${flag_keys[@]}"; do echo "khronos_validation.$key = ${flags[$key]}"; done
  echo "khronos_validation.log_filename = $log"
  for key in "${bools[@]}"; do echo "khronos_validation.$key = true"; done
  corvane_expected_validation "$CORVANE_LAYER_VERSION"
}

# The messages every run of the start-up sequence draws from best practices, by their IDs,
# for each layer version from the row's on (to the next row's): VK_EXT_debug_utils is a
# debugging extension (layer 1.4.363 no longer says so), and the device is created without
# its features being read first. Their presence also shows that best practices is on.
CORVANE_EXPECTED_BY_VERSION=(
  '1.3.239 UNASSIGNED-BestPractices-vkCreateInstance-specialuse-extension-debugging UNASSIGNED-BestPractices-vkCreateDevice-physical-device-features-not-retrieved'
  '1.4.309 BestPractices-specialuse-extension BestPractices-vkCreateDevice-physical-device-features-not-retrieved'
  '1.4.363 BestPractices-vkCreateDevice-physical-device-features-not-retrieved'
)

# VERSION: sets CORVANE_EXPECTED_VALIDATION to the IDs of the last row at or below VERSION.
corvane_expected_validation() {
  local version=$1 row from
  CORVANE_EXPECTED_VALIDATION=()
  for row in "${CORVANE_EXPECTED_BY_VERSION[@]}"; do
    from=${row%% *}
    [[ "$(printf '%s\n' "$from" "$version" | sort -V | head -n1)" == "$from" ]] || continue
    read -ra CORVANE_EXPECTED_VALIDATION <<<"${row#* }"
  done
  if ((${#CORVANE_EXPECTED_VALIDATION[@]} == 0)); then
    echo "error: no expected messages for the validation layer $version, older than" \
      "${CORVANE_EXPECTED_BY_VERSION[0]%% *}" >&2
    return 1
  fi
}

# The one message a run whose window changes size may draw besides the expected ones: best
# practices' advice, when a present finds the swapchain suboptimal for the surface, to make it
# anew, which the renderer does at its next frame. A window resized between an acquisition and
# its present gives it now and then (layers 1.4.309 and 1.4.363; 1.3.239 has no such check).
readonly CORVANE_RESIZE_ADVICE=BestPractices-vkCreateSharedSwapchainsKHR-SuboptimalSwapchain

# LOG [--expect-all] [--resized]: prints what is wrong with a validation log, nothing when it
# is clean: every message that is not one of the expected ones, and, with --expect-all, each
# expected one that is missing. With --resized, CORVANE_RESIZE_ADVICE is no fault either.
corvane_validation_problems() {
  local log=$1 all='' allowed=" ${CORVANE_EXPECTED_VALIDATION[*]} " option
  shift
  for option in "$@"; do
    case $option in
      --expect-all) all=$option ;;
      --resized) allowed+="$CORVANE_RESIZE_ADVICE " ;;
    esac
  done
  if [[ ! -e "$log" ]]; then
    echo "the validation layer was not active (no log file)"
    return
  fi
  # Each message holds "Validation <kind>: [ ID ]": at the start of its first line (layer 1.4)
  # or after the ID and the message number (1.3). The lines without it continue a message.
  local seen=" " line id expected
  while IFS= read -r line; do
    [[ "$line" =~ Validation\ [A-Za-z\ ]+:\ \[\ ([^] ]+)\ \] ]] || continue
    id=${BASH_REMATCH[1]}
    if [[ "$allowed" == *" $id "* ]]; then
      seen+="$id "
    else
      printf '%s\n' "$(head -c 2000 <<<"$line")"
    fi
  done <"$log"
  [[ "$all" == --expect-all ]] || return 0
  for expected in "${CORVANE_EXPECTED_VALIDATION[@]}"; do
    [[ "$seen" == *" $expected "* ]] || echo "the expected message $expected is missing"
  done
}

# The notice validation layer 1.4 prints on standard output when it logs to a file, which is
# the layer's and not the program's output.
# shellcheck disable=SC2034 # for the scripts that source this file
readonly CORVANE_LAYER_NOTICE_RE='^Validation Layer Info - Logging validation error to '
