// Shader bytes to the 32-bit words Vulkan takes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::instance {

// The little-endian 32-bit words of `b`; the last one to three bytes of a length that is not a
// multiple of 4 are dropped. The words are not examined: the driver judges them.
std::vector<uint32_t> bytesToBytecode(std::span<const std::byte> b);

}  // namespace corvane::instance
