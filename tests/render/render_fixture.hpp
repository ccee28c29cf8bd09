// The fixture of the renderer's tests: a fresh fake Vulkan and SDL seam per test, a working
// directory holding the two shader files, and a renderer made by New over the fake.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"
#include "engine/window/sdl.hpp"
#include "tests/render/fake_vulkan.hpp"

namespace corvane::rendertest {

using Step = errors::Error (instance::FInstance::*)();

// Init's creation steps, in its order, with their names for messages.
struct FNamedStep {
  const char* Name;
  Step Run;
};
inline const std::vector<FNamedStep> kSteps{
    {"createSurface", &instance::FInstance::createSurface},
    {"pickPhysicalDevice", &instance::FInstance::pickPhysicalDevice},
    {"createLogicalDevice", &instance::FInstance::createLogicalDevice},
    {"createSwapchain", &instance::FInstance::createSwapchain},
    {"createRenderPass", &instance::FInstance::createRenderPass},
    {"createGraphicsPipeline", &instance::FInstance::createGraphicsPipeline},
    {"createFramebuffers", &instance::FInstance::createFramebuffers},
    {"createCommandPool", &instance::FInstance::createCommandPool},
    {"createCommandBuffers", &instance::FInstance::createCommandBuffers},
    {"createSyncObjects", &instance::FInstance::createSyncObjects},
};

// The smallest module of SPIR-V shape: magic number, version 1.0, generator 0, id bound 1,
// schema 0, and no instructions. The fake takes it; the driver would judge it.
inline const std::vector<unsigned char> kHeaderOnly{
    0x03, 0x02, 0x23, 0x07, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// A step's index in kSteps.
std::size_t StepIndex(const std::string& name);

class RenderTest : public ::testing::Test {
 public:
  // Writes a file below the working directory.
  void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
  void RemoveFile(const std::string& path);
  // Puts the two small default shader files back.
  void WriteShaders();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the renderer with New over the fake (once per call; the latest is kept).
  instance::FInstance& NewRenderer(std::string_view appName = "test");
  // The renderer of the last NewRenderer, made on first use.
  instance::FInstance& Renderer();
  // Points help at the renderer and runs the first `count` steps; the first error.
  errors::Error RunSteps(std::size_t count);
  // Runs the steps before `name`, expecting them to succeed.
  void RunStepsBefore(const std::string& name);

  std::unique_ptr<sdl::FSDLWindow> win_ = sdl::NewSDLWindow(640, 720);
  std::unique_ptr<instance::T> vulkan_;

 private:
  std::filesystem::path previousDir_;
  std::filesystem::path workDir_;
};

// The text of an error, for comparisons.
inline std::string Text(const errors::Error& err) {
  return std::string(err.Message());
}

}  // namespace corvane::rendertest
