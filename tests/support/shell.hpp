// Child processes started through the system's shell, the same way on every platform.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testsupport {

// `path` in double quotes, as one word of a shell command, whatever spaces it holds.
std::string Quoted(const std::filesystem::path& path);

// Runs `command` through the system's shell (sh, or cmd on Windows), with the environment
// variable assignment `assignment` ("TZ=UTC") added to the child's environment when it is
// not empty. Returns the exit status, or -1 when the child did not exit normally.
int RunShell(const std::string& command, const std::string& assignment = "");

}  // namespace corvane::testsupport
