#include "engine/render/vulkan/instance/type.hpp"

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

}  // namespace corvane::instance
