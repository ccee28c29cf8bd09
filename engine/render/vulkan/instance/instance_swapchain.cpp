// The swapchain stage of Init: the swapchain on the window's surface and a view of each image.
#include <string>
#include <utility>
#include <vector>

#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace {

// One more than the minimum, so acquiring never waits on the driver; a maximum of 0 means
// none.
uint32_t swapchainImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
  uint32_t count = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount > 0 && capabilities.maxImageCount < count)
    count = capabilities.maxImageCount;
  return count;
}

struct [[nodiscard]] FImageViewResult {
  VkImageView View;
  errors::Error Err;
};

// A 2D colour view of the whole of `image`, its channels as they are.
FImageViewResult createImageView(const detail::FDeviceFunctions& fn, VkDevice device, VkImage image,
                                 VkFormat format) {
  const VkImageViewCreateInfo viewInfo{
      .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .image = image,
      .viewType = VK_IMAGE_VIEW_TYPE_2D,
      .format = format,
      .components = {.r = VK_COMPONENT_SWIZZLE_IDENTITY,
                     .g = VK_COMPONENT_SWIZZLE_IDENTITY,
                     .b = VK_COMPONENT_SWIZZLE_IDENTITY,
                     .a = VK_COMPONENT_SWIZZLE_IDENTITY},
      .subresourceRange = {.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                           .baseMipLevel = 0,
                           .levelCount = 1,
                           .baseArrayLayer = 0,
                           .layerCount = 1},
  };
  VkImageView view = VK_NULL_HANDLE;
  if (auto [result, err] = Call(fn.vkCreateImageView, device, &viewInfo, nullptr, &view); err)
    return {VK_NULL_HANDLE, err};
  return {view, {}};
}

}  // namespace

errors::Error FInstance::createSwapchain() {
  swapchainExtension.ResolveAll(instanceFn.vkGetDeviceProcAddr.Fn, device);
  if (auto err = swapchainExtension.FirstMissing()) return err;

  auto [support, supportErr] = help.querySwapChainSupport(physicalDevice);
  if (supportErr) return supportErr;
  return createSwapchainFor(support, VK_NULL_HANDLE);
}

errors::Error FInstance::createSwapchainFor(const SwapChainSupportDetails& support,
                                            VkSwapchainKHR old) {
  // The device was chosen with a non-empty list, but the surface is asked again here and may
  // have changed since; without a format there is no swapchain to make.
  if (support.Formats.empty())
    return errors::New("the window surface offers no formats to create a swapchain with");
  const VkSurfaceCapabilitiesKHR& capabilities = *support.Capabilities;
  const VkSurfaceFormatKHR surfaceFormat = help.chooseSwapSurfaceFormat(support.Formats);
  const VkPresentModeKHR presentMode = help.chooseSwapPresentMode(support.PresentModes);
  const VkExtent2D extent = help.chooseSwapExtent(capabilities);
  // Vulkan allows no swapchain of zero extent. A rebuild waits for the window instead; at the
  // start there is nothing to draw with yet, so Init fails.
  if (extent.width == 0 || extent.height == 0)
    return errors::New("the window's surface has no area (" + std::to_string(extent.width) + "x" +
                       std::to_string(extent.height) + "): no swapchain can be made");

  auto [graphicsFamily, presentFamily, familyErr] = detail::BothQueueFamilies(physicalDevice);
  if (familyErr) return familyErr;
  // Images shared by two families need no ownership transfers between them.
  const uint32_t familyIndices[] = {graphicsFamily, presentFamily};
  const bool shared = graphicsFamily != presentFamily;

  const VkSwapchainCreateInfoKHR createInfo{
      .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
      .pNext = nullptr,
      .flags = 0,
      .surface = surface.Handle,
      .minImageCount = swapchainImageCount(capabilities),
      .imageFormat = surfaceFormat.format,
      .imageColorSpace = surfaceFormat.colorSpace,
      .imageExtent = extent,
      .imageArrayLayers = 1,
      .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
      .imageSharingMode = shared ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE,
      .queueFamilyIndexCount = shared ? 2u : 0u,
      .pQueueFamilyIndices = shared ? familyIndices : nullptr,
      .preTransform = capabilities.currentTransform,
      .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
      .presentMode = presentMode,
      .clipped = VK_TRUE,
      .oldSwapchain = old,
  };
  VkSwapchainKHR created = VK_NULL_HANDLE;
  if (auto [result, err] =
          Call(swapchainExtension.vkCreateSwapchainKHR, device, &createInfo, nullptr, &created);
      err)
    return err;
  swapchainExtent = extent;
  swapchain = created;
  swapchainImageFormat = surfaceFormat.format;

  auto [images, imagesErr] = detail::ListAll<VkImage>(
      [&](uint32_t* count, VkImage* items) {
        return Call(swapchainExtension.vkGetSwapchainImagesKHR, device, swapchain, count, items);
      },
      detail::ERepeat::EWhileIncomplete);
  if (imagesErr) return imagesErr;
  swapchainImages = std::move(images);

  // The list is stored whole or not at all; the views made before a failure are destroyed
  // rather than left with nothing holding them (a rebuild that fails would leak them).
  std::vector<VkImageView> views;
  for (const VkImage image : swapchainImages) {
    auto [view, err] = createImageView(deviceFn, device, image, swapchainImageFormat);
    if (err) {
      for (const VkImageView made : views)
        (void)Call(deviceFn.vkDestroyImageView, device, made, nullptr);
      return err;
    }
    views.push_back(view);
  }
  swapchainImageViews = std::move(views);
  return {};
}

}  // namespace corvane::instance
