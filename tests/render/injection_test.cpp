// Every Vulkan call of Init and of DrawFrame failed in turn: the error is exactly the one the
// result makes (or the step's own text), no later step runs, and what earlier steps made stays.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/vulkan_call.hpp"
#include "tests/render/render_fixture.hpp"

namespace corvane::rendertest {
namespace {

using fakevk::Fake;

const std::vector<VkResult> kNegativeResults{
    VK_ERROR_OUT_OF_HOST_MEMORY,
    VK_ERROR_OUT_OF_DEVICE_MEMORY,
    VK_ERROR_INITIALIZATION_FAILED,
    VK_ERROR_DEVICE_LOST,
    VK_ERROR_MEMORY_MAP_FAILED,
    VK_ERROR_LAYER_NOT_PRESENT,
    VK_ERROR_EXTENSION_NOT_PRESENT,
    VK_ERROR_FEATURE_NOT_PRESENT,
    VK_ERROR_INCOMPATIBLE_DRIVER,
    VK_ERROR_TOO_MANY_OBJECTS,
    VK_ERROR_FORMAT_NOT_SUPPORTED,
    VK_ERROR_FRAGMENTED_POOL,
    VK_ERROR_UNKNOWN,
    VK_ERROR_SURFACE_LOST_KHR,
    VK_ERROR_NATIVE_WINDOW_IN_USE_KHR,
    VK_ERROR_OUT_OF_DATE_KHR,
    VK_ERROR_OUT_OF_POOL_MEMORY,
    VK_ERROR_INVALID_EXTERNAL_HANDLE,
};

// One thing a step stores: how much of it there is, and how much a finished step leaves.
struct FStored {
  const char* Name;
  std::size_t Made, Whole;
};

std::size_t made(const void* handle) {
  return handle != nullptr ? 1 : 0;
}

// What step `step` stores in `vk`, each thing with its size once the step has finished.
std::vector<FStored> storedBy(const instance::FInstance& vk, std::size_t step) {
  const std::size_t images = Fake().SwapchainImages;
  const auto slots = static_cast<std::size_t>(instance::MaxFramesInFlight);
  switch (step) {
    case 0:
      return {{"surface", made(vk.surface.Handle), 1}};
    case 1:
      return {{"physicalDevice", made(vk.physicalDevice), 1}};
    case 2:
      return {{"device", made(vk.device), 1},
              {"graphicsQueue", made(vk.graphicsQueue), 1},
              {"presentQueue", made(vk.presentQueue), 1}};
    case 3:
      return {{"swapchain", made(vk.swapchain), 1},
              {"swapchainImages", vk.swapchainImages.size(), images},
              {"swapchainImageViews", vk.swapchainImageViews.size(), images}};
    case 4:
      return {{"renderPass", made(vk.renderPass), 1}};
    case 5:
      return {{"pipelineLayout", made(vk.pipelineLayout), 1},
              {"graphicsPipeline", made(vk.graphicsPipeline), 1}};
    case 6:
      return {{"swapchainFramebuffers", vk.swapchainFramebuffers.size(), images}};
    case 7:
      return {{"commandPool", made(vk.commandPool), 1}};
    case 8:
      return {{"commandBuffers", vk.commandBuffers.size(), images}};
    default:
      return {{"imageAvailableSemaphore", vk.imageAvailableSemaphore.size(), slots},
              {"inFlightFence", vk.inFlightFence.size(), slots},
              {"renderFinishedSemaphore", vk.renderFinishedSemaphore.size(), images},
              {"imagesInFlight", vk.imagesInFlight.size(), images}};
  }
}

// "name: made of whole" for each thing the step stores.
std::string describe(const std::vector<FStored>& stored) {
  std::string text;
  for (const FStored& s : stored)
    text += std::string(text.empty() ? "" : ", ") + s.Name + ": " + std::to_string(s.Made) +
            " of " + std::to_string(s.Whole);
  return text;
}

// Everything the step stores is there in full.
testing::AssertionResult Done(const instance::FInstance& vk, std::size_t step) {
  const auto stored = storedBy(vk, step);
  const bool done =
      std::all_of(stored.begin(), stored.end(), [](const FStored& s) { return s.Made == s.Whole; });
  return (done ? testing::AssertionSuccess() : testing::AssertionFailure()) << describe(stored);
}

// Nothing the step stores is there.
testing::AssertionResult Empty(const instance::FInstance& vk, std::size_t step) {
  const auto stored = storedBy(vk, step);
  const bool empty =
      std::all_of(stored.begin(), stored.end(), [](const FStored& s) { return s.Made == 0; });
  return (empty ? testing::AssertionSuccess() : testing::AssertionFailure()) << describe(stored);
}

class InjectionTest : public RenderTest {};

TEST_F(InjectionTest, EveryInitCallFailedInTurn) {
  // The counting run, one step at a time: where each step's failable calls end.
  auto& counted = NewRenderer();
  instance::help.vulkan = &counted;
  const int base = Fake().FailableCalls;  // New's own calls come first
  std::vector<int> end;
  for (const auto& step : kSteps) {
    ASSERT_TRUE(Succeeded((counted.*step.Run)())) << step.Name;
    end.push_back(Fake().FailableCalls - base);
  }
  const std::vector<std::string> log(Fake().FailableLog.begin() + base, Fake().FailableLog.end());
  // The surface comes from SDL; every later step calls Vulkan.
  EXPECT_EQ(end[0], 0);
  for (std::size_t s = 1; s < end.size(); ++s)
    EXPECT_GT(end[s], end[s - 1]) << kSteps[s].Name;
  EXPECT_EQ(log.front(), "vkEnumeratePhysicalDevices");
  EXPECT_EQ(log.back(), "vkCreateSemaphore");  // the last image's render-finished semaphore

  int runs = 0;
  for (int k = 1; k <= static_cast<int>(log.size()); ++k) {
    std::size_t step = 0;
    while (end[step] < k)
      ++step;
    // A few calls get every negative result, the rest one each, in turn.
    std::vector<VkResult> results{
        kNegativeResults[static_cast<std::size_t>(k) % kNegativeResults.size()]};
    if (k == 1 || k == end[2] || k == end[3] || k == static_cast<int>(log.size()))
      results = kNegativeResults;
    for (const VkResult result : results) {
      fakevk::Reset();
      auto& vk = NewRenderer();
      Fake().FailAt = base + k;
      Fake().FailResult = result;
      const auto err = vk.Init();
      ++runs;
      const std::string& call = log[k - 1];
      const std::string where = "call " + std::to_string(k) + " (" + call + " in " +
                                kSteps[step].Name + ") failed with " + std::to_string(result);
      // While the GPU is chosen a failing query only rules the device out.
      const bool deviceQuery = step == 1 && call != "vkEnumeratePhysicalDevices";
      const std::string want =
          deviceQuery ? "failed to find a suitable GPU!"
                      : "vulkan error: " + std::string(instance::VulkanResultName(result));
      ASSERT_EQ(Text(err), want) << where;
      const int made = Fake().FailableCalls - base;
      if (deviceQuery)
        EXPECT_LE(made, end[step]) << where;
      else
        EXPECT_EQ(made, k) << where << ": nothing runs after the failing call";
      for (std::size_t s = 0; s < step; ++s)
        EXPECT_TRUE(Done(vk, s)) << where << ", " << kSteps[s].Name;
      for (std::size_t s = step + 1; s < kSteps.size(); ++s)
        EXPECT_TRUE(Empty(vk, s)) << where << ", " << kSteps[s].Name;
      // Command buffers are stored before they are recorded: a failed recording keeps them.
      if (step != 8) {
        EXPECT_FALSE(Done(vk, step)) << where;
      }
    }
  }
  EXPECT_GT(runs, static_cast<int>(log.size()));
}

TEST_F(InjectionTest, EveryFrameCallFailedInTurnThenTheNextFrame) {
  // Three frames first, so that the fourth gets image 0 back and waits on its fence too.
  const std::vector<std::string> frameCalls{"vkWaitForFences", "vkAcquireNextImageKHR",
                                            "vkWaitForFences", "vkResetFences",
                                            "vkQueueSubmit",   "vkQueuePresentKHR"};
  for (std::size_t j = 1; j <= frameCalls.size(); ++j) {
    for (const VkResult result :
         {VK_ERROR_OUT_OF_DATE_KHR, VK_ERROR_DEVICE_LOST, kNegativeResults[j * 3 % 18]}) {
      // Out of date from the swapchain is no error: it has the swapchain rebuilt.
      if (result == VK_ERROR_OUT_OF_DATE_KHR && (frameCalls[j - 1] == "vkAcquireNextImageKHR" ||
                                                 frameCalls[j - 1] == "vkQueuePresentKHR"))
        continue;
      fakevk::Reset();
      vulkan_.reset();
      auto& vk = Renderer();
      ASSERT_TRUE(Succeeded(vk.Init()));
      for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(Succeeded(vk.DrawFrame()));
      const int cf = vk.currentFrame;
      const auto imagesBefore = vk.imagesInFlight;
      const int base = Fake().FailableCalls;
      Fake().FailAt = base + static_cast<int>(j);
      Fake().FailResult = result;
      const std::string where = frameCalls[j - 1] + " (call " + std::to_string(j) + ")";

      EXPECT_EQ(Text(vk.DrawFrame()),
                "vulkan error: " + std::string(instance::VulkanResultName(result)))
          << where;
      EXPECT_EQ(Fake().FailableLog.back(), frameCalls[j - 1]) << where;
      EXPECT_EQ(Fake().FailableCalls, base + static_cast<int>(j)) << where << ": nothing after it";
      EXPECT_EQ(vk.currentFrame, cf) << where;
      // The image's fence slot is taken only once its previous frame was waited for.
      if (j <= 3) {
        EXPECT_EQ(vk.imagesInFlight, imagesBefore) << where;
      }

      // The following frame runs in full on the same slot, and then moves on. This holds the
      // frame's bookkeeping, not a recovery the program relies on: after a failed submit the
      // slot's fence stays reset with nothing to signal it, so a driver's wait on it would
      // never return where the fake's returns at once. The entry never draws after an error.
      Fake().FailAt = 0;
      const std::size_t acquires = Fake().Acquires.size();
      EXPECT_TRUE(Succeeded(vk.DrawFrame())) << where;
      ASSERT_GT(Fake().Acquires.size(), acquires);
      EXPECT_EQ(Fake().Acquires.back().Semaphore, vk.imageAvailableSemaphore[cf]) << where;
      EXPECT_EQ(Fake().Submits.back().Fence, vk.inFlightFence[cf]) << where;
      EXPECT_EQ(Fake().FailableLog.back(), "vkQueuePresentKHR") << where;
      EXPECT_EQ(vk.currentFrame, (cf + 1) % instance::MaxFramesInFlight) << where;
    }
  }
}

// Every Vulkan call of a rebuild failed in turn (the one after an out-of-date frame, at a new
// extent, so that the pipeline is made again too): the frame returns exactly the error the
// result makes, nothing runs after the failing call, no frame is counted, and no handle is
// left that the renderer does not hold, the old ones destroyed once each (the fixture checks
// the fake saw no misuse).
TEST_F(InjectionTest, EveryRebuildCallFailedInTurn) {
  // A renderer that drew a frame, then met out of date with the surface at 900x500.
  auto outOfDate = [&]() -> instance::FInstance& {
    fakevk::Reset();
    vulkan_.reset();
    auto& vk = Renderer();
    EXPECT_TRUE(Succeeded(vk.Init()));
    EXPECT_TRUE(Succeeded(vk.DrawFrame()));
    Fake().Devices.at(0).Capabilities.currentExtent = {900, 500};
    fakevk::Script("vkAcquireNextImageKHR", 2, VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_TRUE(Succeeded(vk.DrawFrame()));
    return vk;
  };

  // The counting run: the rebuild's calls are those before the next frame's fence wait.
  auto& counted = outOfDate();
  const int base = Fake().FailableCalls;
  ASSERT_TRUE(Succeeded(counted.DrawFrame()));
  const std::vector<std::string> frame(Fake().FailableLog.begin() + base, Fake().FailableLog.end());
  const auto rebuildEnd = std::find(frame.begin(), frame.end(), "vkWaitForFences");
  const std::vector<std::string> rebuild(frame.begin(), rebuildEnd);
  ASSERT_NE(std::find(rebuild.begin(), rebuild.end(), "vkCreateGraphicsPipelines"), rebuild.end());
  EXPECT_EQ(rebuild.back(), "vkCreateSemaphore");  // the last image's render-finished semaphore

  for (std::size_t k = 1; k <= rebuild.size(); ++k) {
    const VkResult result = kNegativeResults[k % kNegativeResults.size()];
    const std::string where = "call " + std::to_string(k) + " (" + rebuild[k - 1] +
                              ") failed with " + std::to_string(result);
    auto& vk = outOfDate();
    const int before = Fake().FailableCalls;
    const VkSwapchainKHR old = vk.swapchain;
    Fake().FailAt = before + static_cast<int>(k);
    Fake().FailResult = result;
    EXPECT_EQ(Text(vk.DrawFrame()),
              "vulkan error: " + std::string(instance::VulkanResultName(result)))
        << where;
    EXPECT_EQ(Fake().FailableCalls, before + static_cast<int>(k)) << where << ": nothing after it";
    EXPECT_EQ(vk.FramesDrawn(), 1u) << where;
    EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk)) << where;
    // Up to the device's idle wait nothing is retired: the old swapchain is still the one.
    const bool beforeTheWait =
        std::find(rebuild.begin(), rebuild.begin() + static_cast<std::ptrdiff_t>(k),
                  "vkDeviceWaitIdle") == rebuild.begin() + static_cast<std::ptrdiff_t>(k);
    if (beforeTheWait || rebuild[k - 1] == "vkDeviceWaitIdle") {
      EXPECT_EQ(vk.swapchain, old) << where;
    } else {
      EXPECT_NE(vk.swapchain, old) << where;
    }
    EXPECT_TRUE(NoMisuse()) << where;
  }
}

}  // namespace
}  // namespace corvane::rendertest
