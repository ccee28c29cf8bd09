/*
 * Gives each renderer test its own fake Vulkan state, working directory and shader files, and
 * checks afterwards that the fake was used correctly. SetUp leaves the renderer unmade. Renderer
 * or NewRenderer creates it over the fake, and RunSteps points the shared instance::help at it
 * before walking the creation table. The handle check then compares what the renderer record holds
 * with what the fake counts as alive, while the SPIR-V helpers build shader files from words.
 */
#include "tests/render/render_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace corvane::rendertest {

std::size_t StepIndex(const std::string& name) {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (name == kSteps[i].Name) return i;
  }
  // Fails the test without stopping it. The size returned next is no valid index, but RunSteps
  // takes it as a count and then runs the whole table.
  ADD_FAILURE() << "no step " << name;
  return kSteps.size();
}

namespace {

template <typename Handle>
void labelEach(const std::vector<Handle>& handles, const std::string& role) {
  for (std::size_t i = 0; i < handles.size(); ++i)
    fakevk::Label(handles[i], role + " " + std::to_string(i));
}

}  // namespace

void LabelFrameObjects(const instance::FInstance& vk) {
  labelEach(vk.commandBuffers, "of image");
  labelEach(vk.renderFinishedSemaphore, "render finished, image");
  labelEach(vk.imageAvailableSemaphore, "image available, slot");
  labelEach(vk.inFlightFence, "in flight, slot");
}

namespace {

// Every non-null handle the renderer record holds.
std::set<const void*> heldHandles(const instance::FInstance& vk) {
  // A set, because the same image can come from the renderer's list and from the fake's.
  std::set<const void*> held{vk.ptr,        vk.surface.Handle, vk.device,           vk.swapchain,
                             vk.renderPass, vk.pipelineLayout, vk.graphicsPipeline, vk.commandPool};
  auto add = [&](const auto& handles) { held.insert(handles.begin(), handles.end()); };
  add(fakevk::Fake().PhysicalHandles);  // the fake's devices, enumerated and never destroyed
  add(vk.swapchainImages);
  add(fakevk::Fake().ImagesOf[vk.swapchain]);  // all of them held with it, even unread ones
  add(vk.swapchainImageViews);
  add(vk.swapchainFramebuffers);
  add(vk.commandBuffers);
  add(vk.imageAvailableSemaphore);
  add(vk.renderFinishedSemaphore);
  add(vk.inFlightFence);
  // Fields of steps that have not run are null, and null is never an object that could be alive.
  held.erase(nullptr);
  return held;
}

std::string names(const std::vector<const void*>& handles) {
  std::string text;
  for (const void* handle : handles)
    text += (text.empty() ? "" : ", ") + fakevk::NameOf(handle);
  return text;
}

}  // namespace

::testing::AssertionResult OnlyTheHeldHandlesAlive(const instance::FInstance& vk) {
  const std::set<const void*> held = heldHandles(vk);
  const std::set<const void*>& alive = fakevk::Fake().Alive;
  std::vector<const void*> leaked;
  std::vector<const void*> dead;
  // Both inputs are std::set, so they have the one sorted order set_difference needs. With A and B
  // alive and B and C held, A is leaked and C is dead.
  std::set_difference(alive.begin(), alive.end(), held.begin(), held.end(),
                      std::back_inserter(leaked));
  std::set_difference(held.begin(), held.end(), alive.begin(), alive.end(),
                      std::back_inserter(dead));
  if (leaked.empty() && dead.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "alive but held by nobody: " << (leaked.empty() ? "none" : names(leaked))
         << "; held but destroyed or never made: " << (dead.empty() ? "none" : names(dead));
}

::testing::AssertionResult NoMisuse() {
  const auto& misuse = fakevk::Fake().Misuse;
  if (misuse.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << misuse.size() << " misuse(s):";
  for (const auto& what : misuse)
    failure << "\n  " << what;
  return failure;
}

void RenderTest::SetUp() {
  fakevk::Reset();
  instance::help.vulkan = nullptr;
  // Must be read before the directory changes below, as TearDown goes back to it.
  previousDir_ = std::filesystem::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Appended piece by piece: g++ 12 mistakes `"literal" + std::string` for an overlapping
  // copy (-Wrestrict) in release builds.
  std::string name = "corvane_render_";
  name += info->test_suite_name();
  name += '_';
  name += info->name();
  // Parameterised and typed tests have names with slashes, such as "Suite/0", which would
  // otherwise act as directory separators.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  workDir_.emplace(name);
  // WriteFile creates no directories, so these have to exist before WriteShaders runs.
  std::filesystem::create_directories(*workDir_ / "asset" / "shaders");
  std::filesystem::current_path(workDir_->Path());
  WriteShaders();
}

std::vector<uint32_t> SpirvModule(std::initializer_list<std::vector<uint32_t>> instructions) {
  std::vector<uint32_t> words{0x07230203, 0x00010000, 0, 8, 0};
  for (const auto& instruction : instructions)
    words.insert(words.end(), instruction.begin(), instruction.end());
  return words;
}

std::vector<uint32_t> OpEntryPoint(instance::EExecutionModel model, std::vector<uint32_t> name) {
  constexpr uint32_t opcode = 15;
  // The high half holds the instruction's length in words, the low half its opcode. StageModule's
  // two name words give 3 + 2 = 5, so the word is 0x0005000F.
  std::vector<uint32_t> words{static_cast<uint32_t>(3 + name.size()) << 16 | opcode,
                              static_cast<uint32_t>(model), 1};
  words.insert(words.end(), name.begin(), name.end());
  return words;
}

std::vector<unsigned char> SpirvBytes(const std::vector<uint32_t>& words) {
  std::vector<unsigned char> bytes;
  for (uint32_t word : words) {
    // Shifting takes the lowest byte first whatever the host's byte order: 0x07230203 becomes 03
    // 02 23 07.
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<unsigned char>(word >> shift));
  }
  return bytes;
}

std::vector<uint32_t> StageModule(instance::EExecutionModel model) {
  // "main" fills its word completely, so the NUL that ends the name needs the extra zero word.
  return SpirvModule({OpEntryPoint(model, {kMainWord, 0})});
}

void RenderTest::WriteShaders() {
  WriteFile("asset/shaders/vert.spv", SpirvBytes(StageModule(instance::EExecutionModel::Vertex)));
  WriteFile("asset/shaders/frag.spv", SpirvBytes(StageModule(instance::EExecutionModel::Fragment)));
}

void RenderTest::TearDown() {
  // Whatever a test did, the fake it ends with saw nothing a driver would refuse.
  EXPECT_TRUE(NoMisuse());
  instance::help.vulkan = nullptr;
  // Leaves the temporary directory before its object is destroyed, since some platforms refuse to
  // remove a current directory.
  std::filesystem::current_path(previousDir_);
  workDir_.reset();
}

instance::FInstance& RenderTest::NewRenderer(std::string_view appName) {
  // The assignment destroys any earlier renderer, so references from previous calls dangle. It
  // leaves help.vulkan alone; RunSteps sets that.
  vulkan_ = instance::New(appName, win_.get(), fakevk::LoaderCreate);
  return static_cast<instance::FInstance&>(*vulkan_);
}

instance::FInstance& RenderTest::Renderer() {
  if (!vulkan_) return NewRenderer();
  return static_cast<instance::FInstance&>(*vulkan_);
}

errors::Error RenderTest::RunSteps(std::size_t count) {
  auto& vk = Renderer();
  instance::help.vulkan = &vk;
  // Starts from the first step on each call and stops at the first error. A count beyond the table
  // is cut to its size.
  for (std::size_t i = 0; i < count && i < kSteps.size(); ++i) {
    if (auto err = (vk.*kSteps[i].Run)()) return err;
  }
  return {};
}

void RenderTest::RunStepsBefore(const std::string& name) {
  auto err = RunSteps(StepIndex(name));
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_FALSE(err) << err.Message();
}

void RenderTest::WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  // Truncation keeps the tail of a longer earlier file out, and binary mode stops newline
  // translation from altering the words.
  std::ofstream out(*workDir_ / path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void RenderTest::RemoveFile(const std::string& path) {
  std::filesystem::remove(*workDir_ / path);
}

}  // namespace corvane::rendertest
