#include "engine/render/vulkan/instance/type.hpp"

#include <string>

namespace corvane::instance {

std::vector<uint32_t> bytesToBytecode(std::span<const std::byte> b) {
  std::vector<uint32_t> words(b.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Assembled byte by byte, so the result does not depend on the host's byte order.
    words[i] = static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
               static_cast<uint32_t>(b[4 * i + 2]) << 16 |
               static_cast<uint32_t>(b[4 * i + 3]) << 24;
  }
  return words;
}

errors::Error checkSpirvShape(std::span<const uint32_t> words) {
  constexpr uint32_t kMagic = 0x07230203;
  constexpr std::size_t kHeaderWords = 5;
  constexpr uint32_t kMaxIdBound = 4194303;  // SPIR-V's universal limit on the id bound
  if (words.size() < kHeaderWords) return errors::New("too short for a SPIR-V header");
  if (words[0] != kMagic) return errors::New("no SPIR-V magic number");
  if (words[3] == 0 || words[3] > kMaxIdBound) return errors::New("SPIR-V id bound out of range");
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const uint32_t count = words[at] >> 16;
    if (count == 0 || count > words.size() - at)
      return errors::New("SPIR-V instruction at word " + std::to_string(at) +
                         " does not fit the module");
    at += count;
  }
  return {};
}

}  // namespace corvane::instance
