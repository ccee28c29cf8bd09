/*
 * Runs the renderer's creation steps in table order up to the first error, and gives those steps
 * helpers that read a whole file into memory and look up both queue families at once.
 */
#include "engine/render/vulkan/instance/instance_init.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

errors::Error FInstance::Init() {
  // Steps call the shared help without passing this renderer, so it is set before the first one
  // runs.
  help.vulkan = this;
  for (const FCreationStep& step : kCreationSteps) {
    if (auto err = (this->*step.Run)()) return err;
  }
  return {};
}

namespace detail {

FFileResult ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {{}, errors::New("open " + path + ": " + std::strerror(errno))};
  std::vector<std::byte> bytes;
  std::byte chunk[16384];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short count means end of file or a read error; ferror tells them apart.
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved first because fclose may overwrite errno.
  const int readErrno = errno;
  std::fclose(file);
  if (failed) return {{}, errors::New("read " + path + ": " + std::strerror(readErrno))};
  return {std::move(bytes), {}};
}

FBothFamiliesResult BothQueueFamilies(VkPhysicalDevice physicalDevice) {
  auto [indices, err] = help.findQueueFamilies(physicalDevice);
  if (err) return {0, 0, err};
  if (!indices.IsComplete())
    return {0, 0, errors::New("the chosen GPU has no graphics and present queue families")};
  return {*indices.GraphicsFamily, *indices.PresentFamily, {}};
}

}  // namespace detail

}  // namespace corvane::instance
