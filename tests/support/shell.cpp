#include "tests/support/shell.hpp"

#include <cstdlib>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace corvane::testsupport {

std::string Quoted(const std::filesystem::path& path) {
  // Appended piece by piece: g++ 12 mistakes `"literal" + std::string` for an overlapping
  // copy (-Wrestrict) in release builds.
  std::string word = "\"";
  word += path.string();
  word += '"';
  return word;
}

int RunShell(const std::string& command, const std::string& assignment) {
#if defined(_WIN32)
  // `set "A=B"` keeps no trailing space in the value, as `set A=B && ...` would. cmd /c drops
  // the first and the last quote of a line that starts with one, so the whole line gets an
  // outer pair of its own.
  const std::string line =
      assignment.empty() ? command : "set \"" + assignment + "\" && " + command;
  std::string quoted = "\"";
  quoted += line;
  quoted += '"';
  return std::system(quoted.c_str());
#else
  const std::string line = assignment.empty() ? command : "env " + assignment + " " + command;
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

}  // namespace corvane::testsupport
