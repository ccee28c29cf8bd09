# A clean environment for a headless Vulkan run on lavapipe. Source it, then:
#   corvane_vulkan_env DIR [validate|nolayers]
# fills the array CORVANE_VK_ENV (an `env -i ...` prefix for the command) and, with
# `validate`, writes DIR/vk_layer_settings.txt so that the Khronos validation layer sends
# every error, warning and performance message to DIR/validation.log, with synchronisation
# validation and best practices on (corvane_validation_problems reads that log). With `nolayers` the
# validation layer is hidden from the loader. DISPLAY is not set: append it.

corvane_vulkan_env() {
  local dir=$1 mode=${2:-validate}
  local lavapipe
  # Debian 12 names the file lvp_icd.x86_64.json, Debian 13 lvp_icd.json.
  lavapipe=$(compgen -G '/usr/share/vulkan/icd.d/lvp_icd*.json' | head -n1)
  if [[ -z "$lavapipe" ]]; then
    echo "error: lavapipe's driver file is missing (mesa-vulkan-drivers)" >&2
    return 1
  fi
  mkdir -p "$dir"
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
      rm -f "$dir/validation.log"
      cat >"$dir/vk_layer_settings.txt" <<SETTINGS
khronos_validation.report_flags = error,warn,perf
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.log_filename = $dir/validation.log
khronos_validation.enables = $CORVANE_VALIDATION_ENABLES
khronos_validation.validate_sync = true
khronos_validation.syncval_submit_time_validation = true
khronos_validation.validate_best_practices = true
SETTINGS
      CORVANE_VK_ENV+=(VK_LAYER_SETTINGS_PATH="$dir/vk_layer_settings.txt")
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

# Synchronisation validation (also across submits) and best practices, in the setting names of
# layer 1.3 (Debian 12); layer 1.4 (Debian 13) reads the validate_* names above, and each
# ignores the other's.
CORVANE_VALIDATION_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT,VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT

# The messages every run of the start-up sequence draws from best practices, by their IDs in
# layer 1.3 | layer 1.4: VK_EXT_debug_utils is a debugging extension, and the device is
# created without its features being read first. Their presence also shows that best
# practices is on.
CORVANE_EXPECTED_VALIDATION=(
  'UNASSIGNED-BestPractices-vkCreateInstance-specialuse-extension-debugging|BestPractices-specialuse-extension'
  'UNASSIGNED-BestPractices-vkCreateDevice-physical-device-features-not-retrieved|BestPractices-vkCreateDevice-physical-device-features-not-retrieved'
)

# LOG: prints what is wrong with a validation log, nothing when it is clean: every message that
# is not one of the expected ones, and, with --expect-all, each expected one that is missing.
corvane_validation_problems() {
  local log=$1 all=${2:-}
  if [[ ! -e "$log" ]]; then
    echo "the validation layer was not active (no log file)"
    return
  fi
  # Each message holds "Validation <kind>: [ ID ]": at the start of its first line (layer 1.4)
  # or after the ID and the message number (1.3). The lines without it continue a message.
  local seen=" " line id expected known="|"
  for expected in "${CORVANE_EXPECTED_VALIDATION[@]}"; do known+="$expected|"; done
  while IFS= read -r line; do
    [[ "$line" =~ Validation\ [A-Za-z\ ]+:\ \[\ ([^] ]+)\ \] ]] || continue
    id=${BASH_REMATCH[1]}
    if [[ "$known" == *"|$id|"* ]]; then
      seen+="$id "
    else
      printf '%s\n' "$(head -c 2000 <<<"$line")"
    fi
  done <"$log"
  [[ "$all" == --expect-all ]] || return 0
  for expected in "${CORVANE_EXPECTED_VALIDATION[@]}"; do
    [[ "$seen" =~ \ (${expected})\  ]] || echo "the expected message ${expected//|/ or } is missing"
  done
}

# The notice validation layer 1.4 prints on standard output when it logs to a file, which is
# the layer's and not the program's output.
readonly CORVANE_LAYER_NOTICE_RE='^Validation Layer Info - Logging validation error to '
