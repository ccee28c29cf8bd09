// Init's creation steps (members of FInstance) in the order it runs them, and what they read
// from the working directory. The steps live by stage beside instance_init.cpp:
// instance_device.cpp (surface, GPU, logical device), instance_swapchain.cpp (swapchain and
// image views), instance_pipeline.cpp (render pass, pipeline, framebuffers) and
// instance_commands.cpp (command pool and buffers, synchronisation objects).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance.hpp"
#include "library/errors/error.hpp"

namespace corvane::instance {

// The SPIR-V modules of the graphics pipeline, relative to the working directory.
inline constexpr const char* vertShaderPath = "asset/shaders/vert.spv";
inline constexpr const char* fragShaderPath = "asset/shaders/frag.spv";

// One creation step, with its name for messages.
struct FCreationStep {
  const char* Name;
  errors::Error (FInstance::*Run)();
};

// Init's creation steps, in its order: the first that fails ends it.
inline constexpr std::array<FCreationStep, 10> kCreationSteps{{
    {"createSurface", &FInstance::createSurface},
    {"pickPhysicalDevice", &FInstance::pickPhysicalDevice},
    {"createLogicalDevice", &FInstance::createLogicalDevice},
    {"createSwapchain", &FInstance::createSwapchain},
    {"createRenderPass", &FInstance::createRenderPass},
    {"createGraphicsPipeline", &FInstance::createGraphicsPipeline},
    {"createFramebuffers", &FInstance::createFramebuffers},
    {"createCommandPool", &FInstance::createCommandPool},
    {"createCommandBuffers", &FInstance::createCommandBuffers},
    {"createSyncObjects", &FInstance::createSyncObjects},
}};

namespace detail {

struct [[nodiscard]] FFileResult {
  std::vector<std::byte> Bytes;
  errors::Error Err;
};

// The whole content of a file, opened read-only; the error names the path.
FFileResult ReadFile(const std::string& path);

// The graphics and the present family of a GPU, both found.
struct [[nodiscard]] FBothFamiliesResult {
  uint32_t Graphics = 0;
  uint32_t Present = 0;  // may equal Graphics
  errors::Error Err;
};

// The queue families of `physicalDevice`; an error when either is missing.
FBothFamiliesResult BothQueueFamilies(VkPhysicalDevice physicalDevice);

}  // namespace detail

}  // namespace corvane::instance
