// The fixture of the renderer's tests: a fresh fake Vulkan and SDL seam per test, a working
// directory holding the two shader files, and a renderer made by New over the fake.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/type.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"
#include "engine/window/sdl.hpp"
#include "tests/render/fake_vulkan.hpp"
#include "tests/support/error_print.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvane::rendertest {

using testsupport::Succeeded;

// Init's creation steps, in its order, with their names: the renderer's own table.
inline constexpr const auto& kSteps = instance::kCreationSteps;

// "main" packed as a SPIR-V literal string (four bytes a word, the first in the lowest byte),
// without its NUL.
inline constexpr uint32_t kMainWord = 0x6e69616d;
// OpNop: one word, opcode 0. Its low byte is 0, so a name read past its instruction into an
// OpNop finds a NUL there.
inline constexpr uint32_t kOpNop = 0x00010000;

// The words of a module: magic number, version 1.0, generator 0, id bound 8, schema 0, then
// the instructions in order.
std::vector<uint32_t> SpirvModule(std::initializer_list<std::vector<uint32_t>> instructions);
// An OpEntryPoint of `model` for function id 1, its name packed in `name`.
std::vector<uint32_t> OpEntryPoint(instance::EExecutionModel model, std::vector<uint32_t> name);
// The little-endian bytes of `words`, as a shader file holds them.
std::vector<unsigned char> SpirvBytes(const std::vector<uint32_t>& words);
// The smallest module the renderer takes for a stage: the header and an OpEntryPoint "main" of
// the stage. The fake takes it; the driver would judge it.
std::vector<uint32_t> StageModule(instance::EExecutionModel model);

// A step's index in kSteps.
std::size_t StepIndex(const std::string& name);

// Names the frame's objects by their place in `vk` for failure messages: the image lists by
// image index, the frame-slot lists by slot.
void LabelFrameObjects(const instance::FInstance& vk);

// The fake's handles alive and the renderer's handles agree: every handle the fake made and
// nobody destroyed is one the renderer holds (the shader modules, made and destroyed inside
// the pipeline step, are never held), and the renderer holds no destroyed one. A failure names
// each handle on the wrong side.
::testing::AssertionResult OnlyTheHeldHandlesAlive(const instance::FInstance& vk);

// The fake saw no misuse (fakevk::FFake::Misuse); a failure lists it.
::testing::AssertionResult NoMisuse();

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
  std::optional<testsupport::FTempDir> workDir_;  // the working directory, one per test
};

// The text of an error, for comparisons.
inline std::string Text(const errors::Error& err) {
  return std::string(err.Message());
}

}  // namespace corvane::rendertest
