// Every Vulkan call of Init and of DrawFrame failed in turn: the error is exactly the one the
// result makes (or the step's own text), no later step runs, and what earlier steps made stays.
#include <gtest/gtest.h>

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

// Per step: everything it stores is set (Done) / nothing it stores is set (Empty).
bool Done(const instance::FInstance& vk, std::size_t step) {
  switch (step) {
    case 0:
      return vk.surface.Handle != VK_NULL_HANDLE;
    case 1:
      return vk.physicalDevice != VK_NULL_HANDLE;
    case 2:
      return vk.device && vk.graphicsQueue && vk.presentQueue;
    case 3:
      return vk.swapchain && !vk.swapchainImageViews.empty();
    case 4:
      return vk.renderPass != VK_NULL_HANDLE;
    case 5:
      return vk.pipelineLayout && vk.graphicsPipeline;
    case 6:
      return vk.swapchainFramebuffers.size() == vk.swapchainImageViews.size();
    case 7:
      return vk.commandPool != VK_NULL_HANDLE;
    case 8:
      return !vk.commandBuffers.empty();
    default:
      return vk.inFlightFence.size() == 2 && !vk.imagesInFlight.empty();
  }
}
bool Empty(const instance::FInstance& vk, std::size_t step) {
  switch (step) {
    case 0:
      return vk.surface.Handle == VK_NULL_HANDLE;
    case 1:
      return vk.physicalDevice == VK_NULL_HANDLE;
    case 2:
      return !vk.device && !vk.graphicsQueue && !vk.presentQueue;
    case 3:
      return !vk.swapchain && vk.swapchainImages.empty() && vk.swapchainImageViews.empty();
    case 4:
      return vk.renderPass == VK_NULL_HANDLE;
    case 5:
      return !vk.pipelineLayout && !vk.graphicsPipeline;
    case 6:
      return vk.swapchainFramebuffers.empty();
    case 7:
      return vk.commandPool == VK_NULL_HANDLE;
    case 8:
      return vk.commandBuffers.empty();
    default:
      return vk.imageAvailableSemaphore.empty() && vk.imagesInFlight.empty();
  }
}

class InjectionTest : public RenderTest {};

TEST_F(InjectionTest, EveryInitCallFailedInTurn) {
  // The counting run, one step at a time: where each step's failable calls end.
  auto& counted = NewRenderer();
  instance::help.vulkan = &counted;
  const int base = Fake().FailableCalls;  // New's own calls come first
  std::vector<int> end;
  for (const auto& step : kSteps) {
    ASSERT_FALSE((counted.*step.Run)()) << step.Name;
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
      EXPECT_FALSE(Done(vk, step) && step != 8) << where;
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
      fakevk::Reset();
      vulkan_.reset();
      auto& vk = Renderer();
      ASSERT_FALSE(vk.Init());
      for (int f = 0; f < 3; ++f)
        ASSERT_FALSE(vk.DrawFrame());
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
      EXPECT_FALSE(vk.DrawFrame()) << where;
      ASSERT_GT(Fake().Acquires.size(), acquires);
      EXPECT_EQ(Fake().Acquires.back().Semaphore, vk.imageAvailableSemaphore[cf]) << where;
      EXPECT_EQ(Fake().Submits.back().Fence, vk.inFlightFence[cf]) << where;
      EXPECT_EQ(Fake().FailableLog.back(), "vkQueuePresentKHR") << where;
      EXPECT_EQ(vk.currentFrame, (cf + 1) % instance::MaxFramesInFlight) << where;
    }
  }
}

}  // namespace
}  // namespace corvane::rendertest
