# A clean environment for a headless Vulkan run on lavapipe. Source it, then:
#   corvane_vulkan_env DIR [validate|nolayers]
# fills the array CORVANE_VK_ENV (an `env -i ...` prefix for the command) and, with
# `validate`, writes DIR/vk_layer_settings.txt so that the Khronos validation layer sends
# every error, warning and performance message to DIR/validation.log. With `nolayers` the
# validation layer is hidden from the loader. DISPLAY is not set: append it.

corvane_vulkan_env() {
  local dir=$1 mode=${2:-validate}
  local lavapipe
  lavapipe=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n1)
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
