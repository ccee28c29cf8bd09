// The swapchain: the three choice functions on plain lists, the create info, the images and
// their views, and what stays set after each failure.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"
#include "tests/render/render_fixture.hpp"

// A surface format compared and printed whole, beside its type (the global namespace) where
// GoogleTest looks: "{format 50, colour space 0}".
static bool operator==(const VkSurfaceFormatKHR& a, const VkSurfaceFormatKHR& b) {
  return a.format == b.format && a.colorSpace == b.colorSpace;
}
static void PrintTo(const VkSurfaceFormatKHR& f, std::ostream* os) {
  *os << "{format " << f.format << ", colour space " << f.colorSpace << "}";
}

namespace corvane::rendertest {
namespace {

using fakevk::Fake;

constexpr VkSurfaceFormatKHR kUnormSrgb{VK_FORMAT_B8G8R8A8_UNORM,
                                        VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
constexpr VkSurfaceFormatKHR kSrgbSrgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
constexpr VkSurfaceFormatKHR kSrgbP3{VK_FORMAT_B8G8R8A8_SRGB,
                                     VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
constexpr VkSurfaceFormatKHR kRgbaExt{VK_FORMAT_R8G8B8A8_UNORM,
                                      VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};

// The preferred pair is B8G8R8A8_SRGB with the nonlinear sRGB colour space, and the first two
// cases find it at either position. Without an exact match of both fields, the first offered entry
// is returned unchanged.
TEST(ChoiceTest, SurfaceFormat) {
  struct FCase {
    std::vector<VkSurfaceFormatKHR> Offered;
    VkSurfaceFormatKHR Want;
  };
  const std::vector<FCase> cases{
      {{kUnormSrgb, kSrgbSrgb}, kSrgbSrgb},
      {{kSrgbSrgb, kUnormSrgb}, kSrgbSrgb},
      {{kSrgbP3, kUnormSrgb}, kSrgbP3},     // sRGB format with another colour space: no match
      {{kUnormSrgb, kSrgbP3}, kUnormSrgb},  // neither pair is the preferred one: the first wins
      {{kRgbaExt}, kRgbaExt},               // the first entry keeps its own colour space
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(instance::help.chooseSwapSurfaceFormat(cases[i].Offered), cases[i].Want)
        << "case " << i;
}

// Mailbox wins wherever it stands in the list. Otherwise the answer is FIFO, even when the list is
// empty or leaves it out, because Vulkan requires every presentable surface to support FIFO.
TEST(ChoiceTest, PresentMode) {
  struct FCase {
    std::vector<VkPresentModeKHR> Offered;
    VkPresentModeKHR Want;
  };
  const std::vector<FCase> cases{
      {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
      {{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}, VK_PRESENT_MODE_FIFO_KHR},
      {{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR},
       VK_PRESENT_MODE_MAILBOX_KHR},
      {{}, VK_PRESENT_MODE_FIFO_KHR},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(instance::help.chooseSwapPresentMode(cases[i].Offered), cases[i].Want)
        << "case " << i;
}

class SwapchainTest : public RenderTest {};

TEST_F(SwapchainTest, ExtentFollowsTheSurfaceOrTheClampedDrawableSize) {
  struct FCase {
    VkExtent2D Current, Min, Max;
    int DrawableW, DrawableH;
    VkExtent2D Want;
    // Whether the choice has to read the drawable size from SDL; a surface that dictates its
    // extent must not cause a query.
    bool AsksSDL;
  };
  // Vulkan's special currentExtent value, by which a surface leaves its size to the swapchain.
  // Only then do the drawable size and the limits count.
  const VkExtent2D anySize{UINT32_MAX, UINT32_MAX};
  // In the fifth case the minimum exceeds the maximum: 100 and 250 are raised to 300, then cut to
  // 200. For -5, a plain conversion to unsigned would give a huge width that clamps to 4096, so
  // the expected 1 shows that the sign is dealt with first. In the last two cases, limits swapped
  // between the sides would change the result: a height of 500 against the width's maximum of 4096
  // would stay 500 instead of becoming 400.
  const std::vector<FCase> cases{
      {{640, 720}, {1, 1}, {4096, 4096}, 800, 600, {640, 720}, false},
      {anySize, {1, 1}, {4096, 4096}, 800, 600, {800, 600}, true},
      {anySize, {1, 1}, {4096, 4096}, 0, 0, {1, 1}, true},
      {anySize, {1, 1}, {4096, 4096}, 5000, 300, {4096, 300}, true},
      {anySize, {300, 300}, {200, 200}, 100, 250, {200, 200}, true},  // the maximum wins
      {anySize, {1, 1}, {4096, 4096}, -5, 10, {1, 10}, true},         // no negative size
      // Limits of their own per side: the height takes the height's.
      {anySize, {100, 200}, {4096, 400}, 50, 500, {100, 400}, true},
      {anySize, {100, 200}, {300, 4096}, 500, 50, {300, 200}, true},
  };
  // This test calls the choice function without RunSteps, so it has to set the shared pointer
  // itself.
  instance::help.vulkan = &Renderer();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    Fake().DrawableWidth = c.DrawableW;
    Fake().DrawableHeight = c.DrawableH;
    // Zeroed for each case, so that the check below counts this case's queries alone.
    Fake().DrawableQueries = 0;
    VkSurfaceCapabilitiesKHR caps{};
    caps.currentExtent = c.Current;
    caps.minImageExtent = c.Min;
    caps.maxImageExtent = c.Max;
    const VkExtent2D got = instance::help.chooseSwapExtent(caps);
    EXPECT_EQ(got.width, c.Want.width) << "case " << i;
    EXPECT_EQ(got.height, c.Want.height) << "case " << i;
    EXPECT_EQ(Fake().DrawableQueries, c.AsksSDL ? 1 : 0) << "case " << i;
  }
}

TEST_F(SwapchainTest, ImageCount) {
  struct FCase {
    uint32_t Min, Max, Want;
  };
  // One image more than the minimum is requested, capped by the maximum, where 0 means no limit:
  // {2, 0} gives 3, {3, 3} stays at 3 and {1, 8} gives 2.
  for (const auto& c : std::vector<FCase>{{2, 0, 3}, {2, 3, 3}, {3, 3, 3}, {1, 8, 2}}) {
    fakevk::Reset();
    // Without a renderer, RunSteps makes a new one, so no fields from the previous case remain.
    vulkan_.reset();
    auto device = fakevk::HealthyDevice();
    device.Capabilities.minImageCount = c.Min;
    device.Capabilities.maxImageCount = c.Max;
    // The device above is a local value; the changed limits count only once it is handed to the
    // fake, which has to happen before the steps run.
    fakevk::SetDevices({device});
    ASSERT_TRUE(Succeeded(RunSteps(4)));
    EXPECT_EQ(Fake().Swapchains.at(0).Info.minImageCount, c.Want) << c.Min << ", " << c.Max;
  }
}

TEST_F(SwapchainTest, SharingModeFollowsTheQueueFamilies) {
  struct FCase {
    std::vector<VkQueueFlags> Flags;
    std::vector<VkBool32> Present;
    VkSharingMode Mode;
    std::vector<uint32_t> Indices;
  };
  // In the second case family 0 draws but cannot present, and family 2 is the only one that
  // presents. Two different families need concurrent sharing and the index list {0, 2}; the unused
  // family 1 between them tells real indices from mere positions. One family doing both needs no
  // list.
  const std::vector<FCase> cases{
      {{VK_QUEUE_GRAPHICS_BIT}, {VK_TRUE}, VK_SHARING_MODE_EXCLUSIVE, {}},
      {{VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_COMPUTE_BIT, VK_QUEUE_COMPUTE_BIT},
       {VK_FALSE, VK_FALSE, VK_TRUE},
       VK_SHARING_MODE_CONCURRENT,
       {0, 2}},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    vulkan_.reset();
    auto device = fakevk::HealthyDevice();
    device.Families = c.Flags;
    device.Present = c.Present;
    fakevk::SetDevices({device});
    ASSERT_TRUE(Succeeded(RunSteps(4)));
    const auto& call = Fake().Swapchains.at(0);
    EXPECT_EQ(call.Info.imageSharingMode, c.Mode);
    EXPECT_EQ(call.Info.queueFamilyIndexCount, c.Indices.size());
    EXPECT_EQ(call.Info.pQueueFamilyIndices == nullptr, c.Indices.empty());
    // Compares the fake's own list of indices, since the pointer in a create info need only stay
    // valid during the call.
    EXPECT_EQ(call.FamilyIndices, c.Indices);
  }
}

TEST_F(SwapchainTest, CreateInfoImagesAndViews) {
  auto device = fakevk::HealthyDevice();
  // The preferred format stands second, so simply taking the first entry would fail the checks
  // below. The rotated transform likewise tells a value copied from the capabilities from a fixed
  // identity.
  device.Formats = {kUnormSrgb, kSrgbSrgb};
  device.PresentModes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  device.Capabilities.currentTransform = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
  fakevk::SetDevices({device});
  ASSERT_TRUE(Succeeded(RunSteps(4)));
  auto& vk = Renderer();
  const auto& info = Fake().Swapchains.at(0).Info;
  EXPECT_EQ(info.sType, VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  EXPECT_EQ(info.pNext, nullptr);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.surface, vk.surface.Handle);
  EXPECT_EQ(info.imageFormat, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(info.imageColorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  EXPECT_EQ(info.imageExtent.width, 640u);
  EXPECT_EQ(info.imageExtent.height, 720u);
  EXPECT_EQ(info.imageArrayLayers, 1u);
  EXPECT_EQ(info.imageUsage, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  EXPECT_EQ(info.preTransform, VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR);
  EXPECT_EQ(info.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
  EXPECT_EQ(info.presentMode, VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(info.clipped, VK_TRUE);
  EXPECT_EQ(info.oldSwapchain, VK_NULL_HANDLE);

  EXPECT_NE(vk.swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(vk.swapchainImageFormat, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(vk.swapchainExtent.width, 640u);
  EXPECT_EQ(vk.swapchainImages, Fake().Images);
  // Stops the test here on a wrong size, because the loop below indexes the views and images up to
  // 2.
  ASSERT_EQ(vk.swapchainImageViews.size(), 3u);
  EXPECT_EQ(vk.swapchainImageViews, Fake().ViewHandles);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& view = Fake().Views[i];
    EXPECT_EQ(view.sType, VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    EXPECT_EQ(view.pNext, nullptr);
    EXPECT_EQ(view.flags, 0u);
    // The order matters, not just the set: view i has to show image i, so that one image index
    // fits both lists.
    EXPECT_EQ(view.image, vk.swapchainImages[i]) << "view " << i << " on image " << i;
    EXPECT_EQ(view.viewType, VK_IMAGE_VIEW_TYPE_2D);
    EXPECT_EQ(view.format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(view.components.r, VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(view.components.a, VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(view.subresourceRange.aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_EQ(view.subresourceRange.baseMipLevel, 0u);
    EXPECT_EQ(view.subresourceRange.levelCount, 1u);
    EXPECT_EQ(view.subresourceRange.baseArrayLayer, 0u);
    EXPECT_EQ(view.subresourceRange.layerCount, 1u);
  }
}

TEST_F(SwapchainTest, ImageQueryRepeatsOnIncomplete) {
  RunStepsBefore("createSwapchain");
  // The second call is the first one to fetch the array. VK_INCOMPLETE there means the list did
  // not fit, so the count has to be asked for again too.
  fakevk::Script("vkGetSwapchainImagesKHR", 2, VK_INCOMPLETE);
  ASSERT_TRUE(Succeeded(Renderer().createSwapchain()));
  // Two rounds of count and array: 2 + 2 = 4 calls.
  EXPECT_EQ(Fake().CountOf["vkGetSwapchainImagesKHR"], 4);
  EXPECT_EQ(Renderer().swapchainImages, Fake().Images);
}

// Which fields each failure leaves set.
TEST_F(SwapchainTest, FailureRows) {
  struct FCase {
    const char* Name;
    // A plain function pointer, which the lambdas convert to because they capture nothing; they
    // change the fake through its global access functions.
    void (*Arrange)();
    std::string Want;
    // Swapchain stands for the handle, format and extent, which are set together or not at all;
    // Images stands for the image list.
    bool Swapchain, Images;
  };
  // The rows follow the order of the work in createSwapchain, so the flags only ever turn from
  // false to true. Failures up to vkCreateSwapchainKHR leave both unset, failures of the image
  // query leave the swapchain without images, and a failed view leaves both set.
  const std::vector<FCase> cases{
      {"capabilities query",
       [] {
         fakevk::Script("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", 0, VK_ERROR_SURFACE_LOST_KHR);
       },
       "vulkan error: surface lost", false, false},
      {"queue family query",
       [] { fakevk::Script("vkGetPhysicalDeviceSurfaceSupportKHR", 0, VK_ERROR_SURFACE_LOST_KHR); },
       "vulkan error: surface lost", false, false},
      {"no formats any more", [] { Fake().Devices[0].Formats.clear(); },
       "the window surface offers no formats to create a swapchain with", false, false},
      {"vkCreateSwapchainKHR",
       [] { fakevk::Script("vkCreateSwapchainKHR", 0, VK_ERROR_NATIVE_WINDOW_IN_USE_KHR); },
       "vulkan error: native window in use", false, false},
      {"image count",
       [] { fakevk::Script("vkGetSwapchainImagesKHR", 1, VK_ERROR_OUT_OF_HOST_MEMORY); },
       "vulkan error: out of host memory", true, false},
      {"image array", [] { fakevk::Script("vkGetSwapchainImagesKHR", 2, VK_ERROR_DEVICE_LOST); },
       "vulkan error: device lost", true, false},
      {"second image view",
       [] { fakevk::Script("vkCreateImageView", 2, VK_ERROR_OUT_OF_DEVICE_MEMORY); },
       "vulkan error: out of device memory", true, true},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    vulkan_.reset();
    // Runs before the failure is arranged, so that the earlier steps succeed and the error arises
    // in createSwapchain itself.
    RunStepsBefore("createSwapchain");
    // Drops the call counts that the earlier steps ran up.
    Fake().CountOf.clear();
    c.Arrange();
    auto& vk = Renderer();
    EXPECT_EQ(Text(vk.createSwapchain()), c.Want) << c.Name;
    // Set in every row, even when the first query fails.
    EXPECT_TRUE(vk.swapchainExtension.vkCreateSwapchainKHR) << c.Name;
    EXPECT_EQ(vk.swapchain != VK_NULL_HANDLE, c.Swapchain) << c.Name;
    EXPECT_EQ(vk.swapchainImageFormat != VK_FORMAT_UNDEFINED, c.Swapchain) << c.Name;
    EXPECT_EQ(vk.swapchainExtent.width != 0, c.Swapchain) << c.Name;
    // After a failed array fetch the list has to be empty, not three null entries long.
    EXPECT_EQ(vk.swapchainImages.size(), c.Images ? 3u : 0u) << c.Name;
    // Empty even in the last row, where the first view was created before the second failed: a
    // partly filled list is never kept.
    EXPECT_EQ(vk.swapchainImageViews, std::vector<VkImageView>{}) << c.Name;
  }
}

}  // namespace
}  // namespace corvane::rendertest
