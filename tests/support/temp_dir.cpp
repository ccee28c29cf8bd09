#include "tests/support/temp_dir.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::testsupport {

FTempDir::FTempDir(std::string_view stem) {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    auto candidate = base / (std::string(stem) + suffix);
    // create_directory is false when the name exists already: someone else's, draw again.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no free temporary directory name for " + std::string(stem));
}

FTempDir::~FTempDir() {
  std::error_code ignored;  // a test's failure is reported elsewhere; cleanup is best effort
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvane::testsupport
