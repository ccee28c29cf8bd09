// The renderer's creation steps (members of FInstance, run by Init) and what they read from
// the working directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance.hpp"
#include "library/errors/error.hpp"

namespace corvane::instance {

// The SPIR-V modules of the graphics pipeline, relative to the working directory.
inline constexpr const char* vertShaderPath = "asset/shaders/vert.spv";
inline constexpr const char* fragShaderPath = "asset/shaders/frag.spv";

namespace detail {

struct [[nodiscard]] FFileResult {
  std::vector<std::byte> Bytes;
  errors::Error Err;
};

// The whole content of a file, opened read-only; the error names the path.
FFileResult ReadFile(const std::string& path);

}  // namespace detail

}  // namespace corvane::instance
