# The program's window as the scripts and tests find it: its title and its size at start, read
# from the one place the program itself takes them from, engine/window/main_window.hpp.
# Source it, then:
#   corvane_window_facts      # sets CORVANE_WINDOW_TITLE, CORVANE_WINDOW_WIDTH and
#                             # CORVANE_WINDOW_HEIGHT, or says what it could not read
#   corvane_window_title_re   # prints the title as an anchored regular expression, each
#                             # character that means something to a regex escaped

CORVANE_WINDOW_HEADER="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/engine/window/main_window.hpp"

corvane_window_facts() {
  local header=$CORVANE_WINDOW_HEADER
  # One constant a line, as the header writes them; a title with a quote or a backslash in it
  # would need C++'s escapes undone, so it is refused rather than misread.
  CORVANE_WINDOW_TITLE=$(sed -n 's/^inline constexpr char kMainWindowTitle\[\] = "\([^"\\]*\)";.*/\1/p' "$header" 2>/dev/null)
  CORVANE_WINDOW_WIDTH=$(sed -n 's/^inline constexpr int32_t kMainWindowWidth = \([0-9]\{1,5\}\);.*/\1/p' "$header" 2>/dev/null)
  CORVANE_WINDOW_HEIGHT=$(sed -n 's/^inline constexpr int32_t kMainWindowHeight = \([0-9]\{1,5\}\);.*/\1/p' "$header" 2>/dev/null)
  if [[ -z "$CORVANE_WINDOW_TITLE" || -z "$CORVANE_WINDOW_WIDTH" || -z "$CORVANE_WINDOW_HEIGHT" ]]; then
    echo "error: $header does not give the window's title and size as kMainWindowTitle," \
      "kMainWindowWidth and kMainWindowHeight, one a line" >&2
    return 1
  fi
}

corvane_window_title_re() {
  [[ -n "${CORVANE_WINDOW_TITLE:-}" ]] || corvane_window_facts || return 1
  printf '^%s$\n' "$(sed 's/[][\\.*^$+?(){}|/]/\\&/g' <<<"$CORVANE_WINDOW_TITLE")"
}
