// The swapchain's rebuild: when the window's surface changes (a resize, a maximise, a move to
// another output), the swapchain and everything sized by it are made anew and the old ones
// destroyed, so that the frames go on at the window's new size. The same creation steps as
// Init's make the new objects.
#include <utility>
#include <vector>

#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace {

// What a rebuild takes out of the record, to destroy once the new objects are made.
struct FRetired {
  VkSwapchainKHR Swapchain = VK_NULL_HANDLE;  // passed as the new one's oldSwapchain
  std::vector<VkImageView> Views;
  std::vector<VkFramebuffer> Framebuffers;
  std::vector<VkCommandBuffer> CommandBuffers;
  std::vector<VkSemaphore> RenderFinished;
  VkPipeline Pipeline = VK_NULL_HANDLE;      // only when a new one is made
  VkRenderPass RenderPass = VK_NULL_HANDLE;  // only when a new one is made
};

// Takes a field's value, leaving it empty for the creation step that fills it again.
template <typename Field>
Field take(Field& field) {
  return std::exchange(field, Field{});
}

FRetired retire(FInstance& vk, bool newPipeline, bool newRenderPass) {
  FRetired old{
      .Swapchain = take(vk.swapchain),
      .Views = take(vk.swapchainImageViews),
      .Framebuffers = take(vk.swapchainFramebuffers),
      .CommandBuffers = take(vk.commandBuffers),
      .RenderFinished = take(vk.renderFinishedSemaphore),
  };
  if (newPipeline) old.Pipeline = take(vk.graphicsPipeline);
  if (newRenderPass) old.RenderPass = take(vk.renderPass);
  // The images go with their swapchain; the fence slots referred to them.
  vk.swapchainImages.clear();
  vk.imagesInFlight.clear();
  return old;
}

// Destroys each retired object once, those that use others first. The device is idle, so
// nothing can still use them.
void destroy(const FInstance& vk, const FRetired& old) {
  const auto& fn = vk.deviceFn;
  for (const VkSemaphore semaphore : old.RenderFinished)
    (void)Call(fn.vkDestroySemaphore, vk.device, semaphore, nullptr);
  if (!old.CommandBuffers.empty())
    (void)Call(fn.vkFreeCommandBuffers, vk.device, vk.commandPool,
               static_cast<uint32_t>(old.CommandBuffers.size()), old.CommandBuffers.data());
  for (const VkFramebuffer framebuffer : old.Framebuffers)
    (void)Call(fn.vkDestroyFramebuffer, vk.device, framebuffer, nullptr);
  if (old.Pipeline != VK_NULL_HANDLE)
    (void)Call(fn.vkDestroyPipeline, vk.device, old.Pipeline, nullptr);
  if (old.RenderPass != VK_NULL_HANDLE)
    (void)Call(fn.vkDestroyRenderPass, vk.device, old.RenderPass, nullptr);
  for (const VkImageView view : old.Views)
    (void)Call(fn.vkDestroyImageView, vk.device, view, nullptr);
  if (old.Swapchain != VK_NULL_HANDLE)
    (void)Call(vk.swapchainExtension.vkDestroySwapchainKHR, vk.device, old.Swapchain, nullptr);
}

bool operator==(VkExtent2D a, VkExtent2D b) {
  return a.width == b.width && a.height == b.height;
}

}  // namespace

errors::Error FInstance::rebuildSwapchain(bool always) {
  auto [support, supportErr] = help.querySwapChainSupport(physicalDevice);
  if (supportErr) return supportErr;
  const VkExtent2D extent = help.chooseSwapExtent(*support.Capabilities);
  // Nothing can be made for a surface without area: the old objects stay, and the next frame
  // asks again.
  surfaceHasNoArea = extent.width == 0 || extent.height == 0;
  if (surfaceHasNoArea) return {};
  const bool sameExtent = extent == swapchainExtent;
  surfaceChanged = false;
  if (!always && sameExtent) return {};

  // The old objects may still be in use by the frames in flight and the presentation engine.
  if (auto [result, err] = Call(deviceFn.vkDeviceWaitIdle, device); err) return err;
  swapchainOutOfDate = false;
  const bool newRenderPass =
      !support.Formats.empty() &&
      help.chooseSwapSurfaceFormat(support.Formats).format != swapchainImageFormat;
  const bool newPipeline = newRenderPass || !sameExtent;
  const FRetired old = retire(*this, newPipeline, newRenderPass);

  // A failure ends the frames: the objects made so far stay in the record and the old ones go
  // all the same (the old swapchain is retired once it was passed to vkCreateSwapchainKHR).
  errors::Error err = createSwapchainFor(support, old.Swapchain);
  if (!err && newRenderPass) err = createRenderPass();
  if (!err && newPipeline) err = createGraphicsPipeline();
  if (!err) err = createFramebuffers();
  if (!err) err = createCommandBuffers();
  if (!err) err = createImageSyncObjects();
  destroy(*this, old);
  return err;
}

}  // namespace corvane::instance
