// The swapchain's rebuild on the fake: what has it happen (out of date and suboptimal from
// acquisition or presentation, SDL's size change), what it makes anew and what it keeps, a
// surface without area, and that after any number of rebuilds nothing the fake made is alive
// but the renderer's current set. The fixture's teardown holds every test to the fake's
// misuse checks (no double destroy, no destroy while the device is busy, no use after
// destroy, no zero extent).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance.hpp"
#include "tests/render/render_fixture.hpp"

// Beside the type, where GoogleTest's comparisons and printers look.
bool operator==(VkExtent2D a, VkExtent2D b) {
  return a.width == b.width && a.height == b.height;
}
void PrintTo(VkExtent2D extent, std::ostream* os) {
  *os << extent.width << "x" << extent.height;
}

namespace corvane::rendertest {
namespace {

using fakevk::Fake;

constexpr VkExtent2D kWide{900, 500};

// Every handle the frames draw with that a rebuild replaces.
std::set<const void*> surfaceObjects(const instance::FInstance& vk) {
  std::set<const void*> objects{vk.swapchain, vk.graphicsPipeline};
  objects.insert(vk.swapchainImageViews.begin(), vk.swapchainImageViews.end());
  objects.insert(vk.swapchainFramebuffers.begin(), vk.swapchainFramebuffers.end());
  objects.insert(vk.commandBuffers.begin(), vk.commandBuffers.end());
  objects.insert(vk.renderFinishedSemaphore.begin(), vk.renderFinishedSemaphore.end());
  return objects;
}

// What the rebuilds destroyed, but the shader modules every pipeline step makes and destroys.
std::vector<const void*> destroyedSurfaceObjects() {
  std::vector<const void*> destroyed;
  for (const auto& call : Fake().DestroyCalls) {
    if (call.Name != "vkDestroyShaderModule") destroyed.push_back(call.Handle);
  }
  return destroyed;
}

// Handles by the fake's names, sorted, for comparisons whose failures read.
template <typename Handles>
std::vector<std::string> namesOf(const Handles& handles) {
  std::vector<std::string> names;
  for (const void* handle : handles)
    names.push_back(fakevk::NameOf(handle));
  std::sort(names.begin(), names.end());
  return names;
}

class RebuildTest : public RenderTest {
 protected:
  // A renderer whose Init succeeded and which drew one frame, with the fake's record cleared.
  instance::FInstance& Ready() {
    auto& vk = Renderer();
    EXPECT_TRUE(Succeeded(vk.Init()));
    EXPECT_TRUE(Succeeded(vk.DrawFrame()));
    Fake().Calls.clear();
    Fake().CountOf.clear();
    LabelFrameObjects(vk);
    return vk;
  }
  // The surface the window has now.
  static void SetSurfaceExtent(VkExtent2D extent) {
    Fake().Devices.at(0).Capabilities.currentExtent = extent;
  }
};

// Each way the surface says it changed leads to one new swapchain of the surface's new
// extent, made with the old one as oldSwapchain once the device is idle, and everything sized
// by it made anew for that extent; the old objects are destroyed once each, after the new ones
// exist. Out of date skips the frame it meets; suboptimal and SDL's event do not.
TEST_F(RebuildTest, AChangedSurfaceGetsANewSwapchainOfItsSize) {
  struct FCase {
    const char* Name;
    const char* Call;  // the first call of it in the next frame returns Result; null: SDL
    VkResult Result;
    uint64_t DrawnByTheSecondFrame;  // counting the one Ready drew
  };
  const std::vector<FCase> cases{
      {"acquire out of date", "vkAcquireNextImageKHR", VK_ERROR_OUT_OF_DATE_KHR, 2},
      {"present out of date", "vkQueuePresentKHR", VK_ERROR_OUT_OF_DATE_KHR, 2},
      {"acquire suboptimal", "vkAcquireNextImageKHR", VK_SUBOPTIMAL_KHR, 3},
      {"present suboptimal", "vkQueuePresentKHR", VK_SUBOPTIMAL_KHR, 3},
      {"SDL's size change", nullptr, VK_SUCCESS, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fakevk::Reset();
    vulkan_.reset();
    auto& vk = Ready();
    const auto old = surfaceObjects(vk);
    const VkSwapchainKHR oldSwapchain = vk.swapchain;
    const VkRenderPass renderPass = vk.renderPass;
    SetSurfaceExtent(kWide);
    if (c.Call != nullptr)
      fakevk::Script(c.Call, 1, c.Result);
    else
      vk.SurfaceChanged();

    ASSERT_TRUE(Succeeded(vk.DrawFrame()));
    ASSERT_TRUE(Succeeded(vk.DrawFrame()));
    EXPECT_EQ(vk.FramesDrawn(), c.DrawnByTheSecondFrame);

    ASSERT_EQ(Fake().Swapchains.size(), 2u);
    const auto& first = Fake().Swapchains[0].Info;
    const auto& second = Fake().Swapchains[1].Info;
    EXPECT_EQ(second.oldSwapchain, oldSwapchain);
    EXPECT_EQ(second.imageExtent, kWide);
    EXPECT_EQ(second.minImageCount, first.minImageCount);
    EXPECT_EQ(second.imageFormat, first.imageFormat);
    EXPECT_EQ(second.presentMode, first.presentMode);
    EXPECT_EQ(vk.swapchainExtent, kWide);
    EXPECT_EQ(vk.renderPass, renderPass) << "the format did not change";

    // The pipeline, the framebuffers and the recorded render area follow the new extent.
    ASSERT_EQ(Fake().Pipelines.size(), 2u);
    EXPECT_EQ(Fake().Pipelines[1].Viewport.width, 900.0f);
    EXPECT_EQ(Fake().Pipelines[1].Viewport.height, 500.0f);
    EXPECT_EQ(Fake().Pipelines[1].Scissor.extent, kWide);
    EXPECT_EQ(Fake().Pipelines[1].Info.pDynamicState, nullptr);
    for (const VkFramebuffer framebuffer : vk.swapchainFramebuffers) {
      const auto made = std::find(Fake().FramebufferHandles.begin(),
                                  Fake().FramebufferHandles.end(), framebuffer);
      ASSERT_NE(made, Fake().FramebufferHandles.end());
      const auto& info = Fake().Framebuffers[made - Fake().FramebufferHandles.begin()].Info;
      EXPECT_EQ((VkExtent2D{info.width, info.height}), kWide);
    }
    for (const VkCommandBuffer buffer : vk.commandBuffers)
      EXPECT_EQ(Fake().Recorded.at(buffer).at(1).Begin.renderArea.extent, kWide);

    // The device was idle before anything was made or destroyed, and the frame after the
    // rebuild drew with the new swapchain.
    const auto at = [&](const char* name) {
      return std::find(Fake().Calls.begin(), Fake().Calls.end(), name) - Fake().Calls.begin();
    };
    EXPECT_LT(at("vkDeviceWaitIdle"), at("vkCreateSwapchainKHR"));
    EXPECT_LT(at("vkAllocateCommandBuffers"), at("vkDestroySwapchainKHR"));
    EXPECT_EQ(Fake().Acquires.back().Swapchain, vk.swapchain);
    EXPECT_EQ(Fake().Submits.back().Buffers.at(0),
              vk.commandBuffers.at(Fake().Presents.back().Indices.at(0)));

    // Each old object once: the names of a handle destroyed twice would show twice.
    EXPECT_EQ(namesOf(destroyedSurfaceObjects()), namesOf(old));
    EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));
    EXPECT_FALSE(vk.swapchainOutOfDate);
  }
}

// SDL's event alone rebuilds only what a new size needs: nothing when the surface kept its
// extent. A surface whose extent the window sets (Wayland's: current extent 0xFFFFFFFF) gets
// the drawable size SDL gives.
TEST_F(RebuildTest, SDLsSizeEventRebuildsOnlyForANewExtent) {
  auto& vk = Ready();
  vk.SurfaceChanged();
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  EXPECT_EQ(Fake().CountOf["vkDeviceWaitIdle"], 0);
  EXPECT_EQ(Fake().Swapchains.size(), 1u);
  EXPECT_EQ(vk.FramesDrawn(), 2u);

  SetSurfaceExtent({UINT32_MAX, UINT32_MAX});
  Fake().DrawableWidth = 1024;
  Fake().DrawableHeight = 600;
  vk.SurfaceChanged();
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  ASSERT_EQ(Fake().Swapchains.size(), 2u);
  EXPECT_EQ(Fake().Swapchains[1].Info.imageExtent, (VkExtent2D{1024, 600}));
  EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));
}

// Out of date at an unchanged extent and format makes a new swapchain but keeps the pipeline
// and the render pass; a new format gets a render pass (and a pipeline) of its own.
TEST_F(RebuildTest, ThePipelineFollowsTheExtentAndTheRenderPassTheFormat) {
  auto& vk = Ready();
  const VkPipeline pipeline = vk.graphicsPipeline;
  const VkRenderPass renderPass = vk.renderPass;
  fakevk::Script("vkAcquireNextImageKHR", 1, VK_ERROR_OUT_OF_DATE_KHR);
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  EXPECT_EQ(Fake().Swapchains.size(), 2u);
  EXPECT_EQ(vk.graphicsPipeline, pipeline);
  EXPECT_EQ(vk.renderPass, renderPass);
  EXPECT_EQ(Fake().CountOf["vkCreateGraphicsPipelines"], 0);

  Fake().Devices.at(0).Formats = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  fakevk::Script("vkQueuePresentKHR", 0, VK_SUBOPTIMAL_KHR);
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  Fake().Scripts.clear();
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  EXPECT_EQ(vk.swapchainImageFormat, VK_FORMAT_R8G8B8A8_UNORM);
  ASSERT_EQ(Fake().RenderPasses.size(), 2u);
  EXPECT_EQ(Fake().RenderPasses[1].Attachments.at(0).format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_NE(vk.renderPass, renderPass);
  EXPECT_NE(vk.graphicsPipeline, pipeline);
  EXPECT_EQ(Fake().Pipelines.back().Info.renderPass, vk.renderPass);
  EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));
}

// A surface of no area (Windows reports 0x0 for a minimised window) gets no swapchain: the
// frames draw nothing, the old objects stay, and the first frame that finds an area again
// rebuilds and draws.
TEST_F(RebuildTest, ASurfaceWithoutAreaMakesNothingUntilItHasOne) {
  auto& vk = Ready();
  const auto old = surfaceObjects(vk);
  SetSurfaceExtent({0, 0});
  fakevk::Script("vkAcquireNextImageKHR", 1, VK_ERROR_OUT_OF_DATE_KHR);
  // The frame that meets out of date is skipped; the next ones find no area.
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(Succeeded(vk.DrawFrame())) << frame;
    EXPECT_EQ(vk.SurfaceHasArea(), frame == 0) << frame;
  }
  EXPECT_EQ(Fake().Swapchains.size(), 1u);
  EXPECT_EQ(Fake().Acquires.size(), 2u) << "one before the frame that met out of date";
  EXPECT_EQ(vk.FramesDrawn(), 1u);
  EXPECT_EQ(surfaceObjects(vk), old);
  EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));

  SetSurfaceExtent({640, 720});
  ASSERT_TRUE(Succeeded(vk.DrawFrame()));
  EXPECT_TRUE(vk.SurfaceHasArea());
  EXPECT_EQ(Fake().Swapchains.size(), 2u);
  EXPECT_EQ(vk.FramesDrawn(), 2u);
  EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));
}

// Many rebuilds, of every trigger, extent, image count and format, with frames between them:
// the fake holds nothing alive but the current set, and every old object went exactly once.
TEST_F(RebuildTest, ManyRebuildsLeaveOnlyTheCurrentSetAlive) {
  auto& vk = Ready();
  const std::vector<VkExtent2D> extents{{900, 500}, {320, 800}, {640, 720}, {1, 1}, {4096, 4096}};
  const std::vector<VkFormat> formats{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM};
  constexpr int kRebuilds = 60;
  for (int i = 0; i < kRebuilds; ++i) {
    SCOPED_TRACE(testing::Message() << "rebuild " << i);
    SetSurfaceExtent(extents[static_cast<std::size_t>(i) % extents.size()]);
    Fake().SwapchainImages = 2 + static_cast<uint32_t>(i % 3);
    Fake().Devices.at(0).Formats = {
        {formats[static_cast<std::size_t>(i / 5) % 2], VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    switch (i % 3) {
      case 0:
        fakevk::Script("vkAcquireNextImageKHR", 0, VK_ERROR_OUT_OF_DATE_KHR);
        break;
      case 1:
        fakevk::Script("vkQueuePresentKHR", 0, VK_SUBOPTIMAL_KHR);
        break;
      default:
        vk.SurfaceChanged();
        break;
    }
    ASSERT_TRUE(Succeeded(vk.DrawFrame()));
    Fake().Scripts.clear();
    for (int frame = 0; frame < 3; ++frame)
      ASSERT_TRUE(Succeeded(vk.DrawFrame()));
    ASSERT_EQ(vk.imagesInFlight.size(), vk.swapchainImages.size());
  }
  EXPECT_EQ(Fake().Swapchains.size(), kRebuilds + 1u);
  EXPECT_EQ(Fake().CountOf["vkDestroySwapchainKHR"], kRebuilds);
  EXPECT_TRUE(OnlyTheHeldHandlesAlive(vk));
}

}  // namespace
}  // namespace corvane::rendertest
