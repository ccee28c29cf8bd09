// A scratch directory that belongs to one test process alone.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::testsupport {

// Creates a new, empty directory under the system's temporary folder, named from `stem` and a
// random part, and removes it with its content on destruction. The name comes from the
// operating system's random source and the directory is created atomically (a taken name is
// drawn again), so test processes started in the same instant never share one; a name from
// the clock would collide under `ctest -j`.
class FTempDir final {
 public:
  explicit FTempDir(std::string_view stem);
  ~FTempDir();
  FTempDir(const FTempDir&) = delete;
  FTempDir& operator=(const FTempDir&) = delete;

  // The directory.
  const std::filesystem::path& Path() const { return path_; }
  // A path inside the directory.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::testsupport
