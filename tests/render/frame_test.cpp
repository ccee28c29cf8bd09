// The command pool and buffers, the synchronisation objects, and DrawFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/render/vulkan/instance/instance.hpp"
#include "tests/render/render_fixture.hpp"

namespace corvane::rendertest {
namespace {

using fakevk::Fake;
using Names = std::vector<std::string>;

// The colour every frame is cleared to, as the sRGB swapchain stores it (RRGGBB): the
// background of the end-to-end picture (tests/e2e/picture.txt), the one place it is written.
constexpr std::string_view kStoredBackground = CORVANE_STORED_BACKGROUND;

// A clear colour as an sRGB swapchain stores it: each channel encoded, as bytes in hex, then
// the alpha, which an opaque clear keeps at 1.
std::string StoredAsSrgb(const float (&rgba)[4]) {
  std::string text;
  for (int k = 0; k < 3; ++k) {
    const double c = std::clamp<double>(rgba[k], 0.0, 1.0);
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(std::lround(encoded * 255)));
    text += byte;
  }
  return text + (rgba[3] == 1.0f ? "" : " (alpha " + std::to_string(rgba[3]) + ")");
}

class FrameTest : public RenderTest {
 protected:
  // A renderer whose Init succeeded, with the fake's record cleared.
  instance::FInstance& Ready() {
    auto& vk = Renderer();
    auto err = vk.Init();
    EXPECT_FALSE(err) << err.Message();
    Fake().Calls.clear();
    Fake().CountOf.clear();
    LabelFrameObjects(vk);
    return vk;
  }
};

TEST_F(FrameTest, CommandPoolOnTheGraphicsFamily) {
  auto device = fakevk::HealthyDevice();
  device.Families = {VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT};
  device.Present = {VK_TRUE, VK_FALSE};
  fakevk::SetDevices({device});
  RunStepsBefore("createCommandPool");
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.createCommandPool()));
  const auto& pool = Fake().Pools.at(0);
  EXPECT_EQ(pool.sType, VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  EXPECT_EQ(pool.pNext, nullptr);
  EXPECT_EQ(pool.flags, 0u);
  EXPECT_EQ(pool.queueFamilyIndex, 1u);
  EXPECT_NE(vk.commandPool, VK_NULL_HANDLE);
}

TEST_F(FrameTest, OneRecordedBufferPerImage) {
  RunStepsBefore("createCommandBuffers");
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.createCommandBuffers()));
  const auto& alloc = Fake().Allocations.at(0);
  EXPECT_EQ(alloc.sType, VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  EXPECT_EQ(alloc.pNext, nullptr);
  EXPECT_EQ(alloc.commandPool, vk.commandPool);
  EXPECT_EQ(alloc.level, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
  EXPECT_EQ(alloc.commandBufferCount, 3u);
  ASSERT_EQ(vk.commandBuffers.size(), 3u);
  for (const auto& begin : Fake().Begins) {
    EXPECT_EQ(begin.sType, VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    EXPECT_EQ(begin.flags, 0u);
    EXPECT_EQ(begin.pInheritanceInfo, nullptr);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& cmds = Fake().Recorded.at(vk.commandBuffers[i]);
    Names names;
    for (const auto& cmd : cmds)
      names.push_back(cmd.Name);
    EXPECT_EQ(names,
              (Names{"begin", "beginRenderPass", "bindPipeline", "draw", "endRenderPass", "end"}));
    const auto& rp = cmds.at(1);
    EXPECT_EQ(rp.Begin.sType, VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    EXPECT_EQ(rp.Begin.pNext, nullptr);
    EXPECT_EQ(rp.Begin.renderPass, vk.renderPass);
    EXPECT_EQ(rp.Begin.framebuffer, vk.swapchainFramebuffers[i]) << "buffer " << i;
    EXPECT_EQ(rp.Begin.renderArea.offset.x, 0);
    EXPECT_EQ(rp.Begin.renderArea.offset.y, 0);
    EXPECT_EQ(rp.Begin.renderArea.extent.width, 640u);
    EXPECT_EQ(rp.Begin.renderArea.extent.height, 720u);
    ASSERT_EQ(rp.Clears.size(), 1u);
    EXPECT_EQ(StoredAsSrgb(rp.Clears[0].color.float32), kStoredBackground) << "buffer " << i;
    EXPECT_EQ(rp.Contents, VK_SUBPASS_CONTENTS_INLINE);
    EXPECT_EQ(cmds.at(2).BindPoint, VK_PIPELINE_BIND_POINT_GRAPHICS);
    EXPECT_EQ(cmds.at(2).Pipeline, vk.graphicsPipeline);
    EXPECT_EQ(std::vector<uint32_t>(cmds.at(3).Draw, cmds.at(3).Draw + 4),
              (std::vector<uint32_t>{3, 1, 0, 0}));
  }
}

TEST_F(FrameTest, CommandBufferFailures) {
  struct FCase {
    const char* Name;
    fakevk::FScript Script;
    // A failed allocation leaves 0. Once allocation has succeeded all three handles exist, so a
    // later begin or end failure still leaves 3, even when the second buffer was never recorded.
    std::size_t Buffers;  // kept after the failure
  };
  for (const auto& c : std::vector<FCase>{
           {"allocation", {"vkAllocateCommandBuffers", 0, VK_ERROR_OUT_OF_DEVICE_MEMORY}, 0},
           {"begin of the second", {"vkBeginCommandBuffer", 2, VK_ERROR_OUT_OF_DEVICE_MEMORY}, 3},
           {"end of the third", {"vkEndCommandBuffer", 3, VK_ERROR_OUT_OF_DEVICE_MEMORY}, 3}}) {
    fakevk::Reset();
    vulkan_.reset();
    RunStepsBefore("createCommandBuffers");
    // Set only after the earlier steps have run, so the failure falls in createCommandBuffers and
    // not in the set-up.
    Fake().Scripts = {c.Script};
    auto& vk = Renderer();
    EXPECT_EQ(Text(vk.createCommandBuffers()), "vulkan error: out of device memory") << c.Name;
    EXPECT_EQ(vk.commandBuffers.size(), c.Buffers) << c.Name;
  }
  // No images: no buffers to make, and no Vulkan call.
  fakevk::Reset();
  vulkan_.reset();
  RunStepsBefore("createCommandBuffers");
  // The buffer count comes from the image list, so emptying it by hand reaches the zero case.
  // Vulkan does not allow an allocation of zero buffers, hence an error before the call.
  Renderer().swapchainImages.clear();
  EXPECT_EQ(Text(Renderer().createCommandBuffers()), "attempted to create 0 command buffers");
  // Indexing the map adds a zero for a name that was never called, so this also holds when there
  // is no entry.
  EXPECT_EQ(Fake().CountOf["vkAllocateCommandBuffers"], 0);
}

// Per frame slot an image-available semaphore and a fence, slot by slot; then per swapchain
// image a render-finished semaphore. With two images the two counts would agree by chance.
TEST_F(FrameTest, SyncObjectsPerSlotThenPerImage) {
  for (const uint32_t images : {2u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << images << " images");
    fakevk::Reset();
    vulkan_.reset();
    Fake().SwapchainImages = images;
    RunStepsBefore("createSyncObjects");
    auto& vk = Renderer();
    Fake().Calls.clear();
    ASSERT_TRUE(Succeeded(vk.createSyncObjects()));
    Names want{"vkCreateSemaphore", "vkCreateFence", "vkCreateSemaphore", "vkCreateFence"};
    want.insert(want.end(), images, "vkCreateSemaphore");
    EXPECT_EQ(Fake().Calls, want);
    for (const auto& s : Fake().Semaphores) {
      EXPECT_EQ(s.sType, VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
      EXPECT_EQ(s.flags, 0u);
    }
    for (const auto& f : Fake().Fences) {
      EXPECT_EQ(f.sType, VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      EXPECT_EQ(f.flags, VK_FENCE_CREATE_SIGNALED_BIT);
    }
    EXPECT_EQ(vk.imageAvailableSemaphore.size(), 2u);
    EXPECT_EQ(vk.renderFinishedSemaphore.size(), images);
    EXPECT_EQ(vk.inFlightFence.size(), 2u);
    EXPECT_EQ(vk.imagesInFlight, std::vector<VkFence>(images, VK_NULL_HANDLE));
  }
}

// A failure keeps what was made before it.
TEST_F(FrameTest, SyncObjectFailures) {
  struct FCase {
    const char* Name;
    fakevk::FScript Script;
    std::size_t Available, Fences, Finished;
  };
  const std::vector<FCase> cases{
      {"the second fence", {"vkCreateFence", 2, VK_ERROR_OUT_OF_HOST_MEMORY}, 2, 1, 0},
      {"the second render-finished semaphore",
       {"vkCreateSemaphore", 4, VK_ERROR_OUT_OF_HOST_MEMORY},
       2,
       2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fakevk::Reset();
    vulkan_.reset();
    RunStepsBefore("createSyncObjects");
    Fake().Scripts = {c.Script};
    auto& vk = Renderer();
    EXPECT_EQ(Text(vk.createSyncObjects()), "vulkan error: out of host memory");
    EXPECT_EQ(vk.imageAvailableSemaphore.size(), c.Available);
    EXPECT_EQ(vk.inFlightFence.size(), c.Fences);
    EXPECT_EQ(vk.renderFinishedSemaphore.size(), c.Finished);
    EXPECT_EQ(vk.imagesInFlight, std::vector<VkFence>{});
  }
}

// Four frames, images 0, 1, 2, 0. Each is submitted to the graphics family's queue and
// presented on the present family's: with one family for both they are one handle, so a second
// row gives the families (and their queues) apart.
TEST_F(FrameTest, FrameSequenceAndTheWaitOnAnImagesPreviousFence) {
  struct FLayout {
    const char* Name;
    std::vector<VkQueueFlags> Families;
    std::vector<VkBool32> Present;
    uint32_t Graphics, PresentFamily;  // the families the renderer must choose
  };
  const std::vector<FLayout> layouts{
      {"one family", {VK_QUEUE_GRAPHICS_BIT}, {VK_TRUE}, 0, 0},
      {"graphics 1, present 0",
       {VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT},
       {VK_TRUE, VK_FALSE},
       1,
       0},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.Name);
    fakevk::Reset();
    vulkan_.reset();
    auto device = fakevk::HealthyDevice();
    device.Families = layout.Families;
    device.Present = layout.Present;
    fakevk::SetDevices({device});
    Fake().AcquireOrder = {0, 1, 2, 0};
    auto& vk = Ready();
    const auto fence = vk.inFlightFence;
    for (int frame = 0; frame < 4; ++frame)
      ASSERT_TRUE(Succeeded(vk.DrawFrame())) << frame;

    const Names plain{"vkWaitForFences", "vkAcquireNextImageKHR", "vkResetFences", "vkQueueSubmit",
                      "vkQueuePresentKHR"};
    Names want;
    for (int frame = 0; frame < 3; ++frame)
      want.insert(want.end(), plain.begin(), plain.end());
    // Frame 4 gets image 0 back, last used by frame 1 (slot 0): its fence is waited on too.
    want.insert(want.end(), {"vkWaitForFences", "vkAcquireNextImageKHR", "vkWaitForFences",
                             "vkResetFences", "vkQueueSubmit", "vkQueuePresentKHR"});
    EXPECT_EQ(Fake().Calls, want);

    const std::vector<std::vector<VkFence>> waits{
        {fence[0]}, {fence[1]}, {fence[0]}, {fence[1]}, {fence[0]}};
    ASSERT_EQ(Fake().Waits.size(), waits.size());
    for (std::size_t i = 0; i < waits.size(); ++i) {
      EXPECT_EQ(Fake().Waits[i].Fences, waits[i]) << "wait " << i;
      EXPECT_EQ(Fake().Waits[i].WaitAll, VK_TRUE);
      EXPECT_EQ(Fake().Waits[i].Timeout, UINT64_MAX);
    }
    const std::vector<uint32_t> images{0, 1, 2, 0};
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      const int slot = frame % 2;
      const auto& acquire = Fake().Acquires[frame];
      EXPECT_EQ(acquire.Swapchain, vk.swapchain);
      EXPECT_EQ(acquire.Timeout, UINT64_MAX);
      EXPECT_EQ(acquire.Semaphore, vk.imageAvailableSemaphore[slot]);
      EXPECT_EQ(acquire.Fence, VK_NULL_HANDLE);
      EXPECT_EQ(Fake().Resets[frame], std::vector<VkFence>{fence[slot]});
      const auto& submit = Fake().Submits[frame];
      EXPECT_EQ(submit.Queue, fakevk::QueueHandle(layout.Graphics, 0));
      EXPECT_EQ(submit.Info.sType, VK_STRUCTURE_TYPE_SUBMIT_INFO);
      EXPECT_EQ(submit.Info.pNext, nullptr);
      EXPECT_EQ(submit.Wait, std::vector<VkSemaphore>{vk.imageAvailableSemaphore[slot]});
      EXPECT_EQ(submit.Stages,
                std::vector<VkPipelineStageFlags>{VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT});
      EXPECT_EQ(submit.Buffers, std::vector<VkCommandBuffer>{vk.commandBuffers[images[frame]]});
      EXPECT_EQ(submit.Signal, std::vector<VkSemaphore>{vk.renderFinishedSemaphore[images[frame]]});
      EXPECT_EQ(submit.Fence, fence[slot]);
      const auto& present = Fake().Presents[frame];
      EXPECT_EQ(present.Queue, fakevk::QueueHandle(layout.PresentFamily, 0));
      EXPECT_EQ(present.Info.sType, VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
      EXPECT_EQ(present.Info.pNext, nullptr);
      EXPECT_EQ(present.Wait, std::vector<VkSemaphore>{vk.renderFinishedSemaphore[images[frame]]});
      EXPECT_EQ(present.Swapchains, std::vector<VkSwapchainKHR>{vk.swapchain});
      EXPECT_EQ(present.Indices, std::vector<uint32_t>{images[frame]});
      EXPECT_NE(present.Info.pResults, nullptr);
    }
    EXPECT_EQ(vk.imagesInFlight, (std::vector<VkFence>{fence[1], fence[1], fence[0]}));
    EXPECT_EQ(vk.currentFrame, 0);
  }
}

// Out of date and suboptimal are no errors: out of date skips the frame (at acquisition
// nothing is reset or submitted; at presentation the frame was submitted but is not shown),
// suboptimal draws it; both have the swapchain rebuilt before the next frame
// (tests/render/rebuild_test.cpp). Only a drawn frame counts and moves to the next slot.
TEST_F(FrameTest, ResultsOfAcquireAndPresent) {
  // The scripted call is named by a plain pointer: a std::string inside each row of this
  // table makes g++ 12 warn of an uninitialised read (-Wmaybe-uninitialized) in release builds.
  struct FCase {
    const char* Name;
    const char* Call;  // its first call returns Result
    VkResult Result;
    bool Drawn;
    int Resets, Submits, Presents;
  };
  const std::vector<FCase> cases{
      {"acquire suboptimal", "vkAcquireNextImageKHR", VK_SUBOPTIMAL_KHR, true, 1, 1, 1},
      {"present suboptimal", "vkQueuePresentKHR", VK_SUBOPTIMAL_KHR, true, 1, 1, 1},
      {"acquire out of date", "vkAcquireNextImageKHR", VK_ERROR_OUT_OF_DATE_KHR, false, 0, 0, 0},
      {"present out of date", "vkQueuePresentKHR", VK_ERROR_OUT_OF_DATE_KHR, false, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fakevk::Reset();
    vulkan_.reset();
    auto& vk = Ready();
    Fake().Scripts = {{c.Call, 1, c.Result}};
    EXPECT_TRUE(Succeeded(vk.DrawFrame()));
    EXPECT_EQ(vk.FramesDrawn(), c.Drawn ? 1u : 0u);
    EXPECT_EQ(vk.currentFrame, c.Drawn ? 1 : 0);
    EXPECT_EQ(Fake().CountOf["vkResetFences"], c.Resets);
    EXPECT_EQ(Fake().CountOf["vkQueueSubmit"], c.Submits);
    EXPECT_EQ(Fake().CountOf["vkQueuePresentKHR"], c.Presents);
    EXPECT_TRUE(vk.swapchainOutOfDate);
    EXPECT_EQ(Fake().CountOf["vkCreateSwapchainKHR"], 0) << "no rebuild inside the frame";
  }
}

// The submission signals, and the present waits on, the render-finished semaphore of the
// acquired image, whichever slot the frame has: acquisition hands out the images in an order of
// its own, so slots and images drift apart.
TEST_F(FrameTest, RenderFinishedSemaphoreFollowsTheImageNotTheSlot) {
  const std::vector<uint32_t> order{1, 2, 2, 0, 1, 0, 0, 2};
  Fake().AcquireOrder = order;
  auto& vk = Ready();
  for (std::size_t frame = 0; frame < order.size(); ++frame)
    ASSERT_TRUE(Succeeded(vk.DrawFrame())) << "frame " << frame;

  for (std::size_t frame = 0; frame < order.size(); ++frame) {
    SCOPED_TRACE(testing::Message()
                 << "frame " << frame << ", slot " << frame % 2 << ", image " << order[frame]);
    const std::vector<VkSemaphore> finished{vk.renderFinishedSemaphore[order[frame]]};
    EXPECT_EQ(Fake().Submits[frame].Signal, finished);
    EXPECT_EQ(Fake().Presents[frame].Wait, finished);
    EXPECT_EQ(Fake().Submits[frame].Wait,
              std::vector<VkSemaphore>{vk.imageAvailableSemaphore[frame % 2]});
  }

  // The rule behind it, as the validation layer holds it: a semaphore a present waited on is
  // signalled again only after the image presented there has been acquired again.
  for (std::size_t frame = 0; frame < order.size(); ++frame) {
    const VkSemaphore signalled = Fake().Submits[frame].Signal.at(0);
    for (std::size_t earlier = frame; earlier-- > 0;) {
      if (Fake().Presents[earlier].Wait.at(0) != signalled) continue;
      const uint32_t presented = Fake().Presents[earlier].Indices.at(0);
      const std::vector<uint32_t> acquiredSince(
          order.begin() + static_cast<std::ptrdiff_t>(earlier) + 1,
          order.begin() + static_cast<std::ptrdiff_t>(frame) + 1);
      EXPECT_NE(std::count(acquiredSince.begin(), acquiredSince.end(), presented), 0)
          << "frame " << frame << " signals " << testing::PrintToString(signalled)
          << ", which the present of image " << presented << " in frame " << earlier
          << " may still hold: the images acquired since are "
          << testing::PrintToString(acquiredSince);
      break;
    }
  }
}

// DrawFrame draws only with every object Init makes: it refuses, without a Vulkan call, both
// before the synchronisation objects and after Init failed among them.
TEST_F(FrameTest, NoFrameBeforeInitFinished) {
  struct FCase {
    const char* Name;
    std::vector<fakevk::FScript> Scripts;  // for a full Init; none: stop before the sync step
  };
  const std::vector<FCase> cases{
      {"before the synchronisation objects", {}},
      {"the last render-finished semaphore failed",
       {{"vkCreateSemaphore", 5, VK_ERROR_OUT_OF_HOST_MEMORY}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fakevk::Reset();
    vulkan_.reset();
    if (c.Scripts.empty()) {
      RunStepsBefore("createSyncObjects");
    } else {
      Fake().Scripts = c.Scripts;
      EXPECT_EQ(Text(Renderer().Init()), "vulkan error: out of host memory");
    }
    Fake().Calls.clear();
    EXPECT_EQ(Text(Renderer().DrawFrame()),
              "the renderer is not initialised: no frame can be drawn");
    EXPECT_EQ(Fake().Calls, Names{});
  }
}

TEST_F(FrameTest, AnImageIndexOutsideTheSwapchainIsAnErrorNotAnOverrun) {
  // With three images the valid indices are 0 to 2. The index selects entries in commandBuffers
  // and imagesInFlight, so 7 has to be rejected before either is read, and nothing is submitted.
  Fake().AcquireOrder = {7};
  auto& vk = Ready();
  EXPECT_EQ(Text(vk.DrawFrame()), "vkAcquireNextImageKHR returned image 7 of a swapchain with 3");
  EXPECT_EQ(Fake().CountOf["vkQueueSubmit"], 0);
  EXPECT_EQ(vk.currentFrame, 0);
}

}  // namespace
}  // namespace corvane::rendertest
