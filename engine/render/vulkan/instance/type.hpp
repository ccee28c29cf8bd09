// Shader bytes to the 32-bit words Vulkan takes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "library/errors/error.hpp"

namespace corvane::instance {

// The little-endian 32-bit words of `b`; the last one to three bytes of a length that is not a
// multiple of 4 are dropped. The words are not examined: the driver judges them.
std::vector<uint32_t> bytesToBytecode(std::span<const std::byte> b);

// Checks that `words` has the shape of a SPIR-V module: the magic number, a five-word header
// whose id bound stays within SPIR-V's universal limit, and instructions whose word counts
// tile the rest exactly. Only the shape: whether the module is valid is the driver's call.
// A module that fails here is never handed to Vulkan, because the validation layer can loop
// forever or throw on such input instead of reporting it.
errors::Error checkSpirvShape(std::span<const uint32_t> words);

// The SPIR-V execution models of the pipeline's two stages.
enum class EExecutionModel : uint32_t { Vertex = 0, Fragment = 4 };

// Whether `words` declare an OpEntryPoint of `model` whose name is exactly `name`. Every read
// stays within the instruction's own word count, so a name that runs to the end of its
// instruction without a NUL names nothing. The validation layer crashes on a pipeline stage
// whose module lacks the stage's entry point, so such a module is never handed to Vulkan.
bool hasEntryPoint(std::span<const uint32_t> words, EExecutionModel model, std::string_view name);

}  // namespace corvane::instance
