// The commands stage of Init: the command pool, one recorded command buffer per swapchain
// image, and the synchronisation objects of the frame slots and of the images.
#include <utility>
#include <vector>

#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace {

constexpr VkSemaphoreCreateInfo kSemaphoreInfo{
    .sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
    .pNext = nullptr,
    .flags = 0,
};

// Records the frame's commands into `buffer`: clear `framebuffer` to opaque black over the
// whole `extent`, then draw the pipeline's three vertices.
errors::Error recordDraw(const detail::FDeviceFunctions& fn, VkCommandBuffer buffer,
                         VkRenderPass renderPass, VkFramebuffer framebuffer, VkExtent2D extent,
                         VkPipeline pipeline) {
  // Flags of 0 leave out one-time submit, because DrawFrame submits the same recording each time
  // its image comes round. They also leave out simultaneous use, so a buffer must not be submitted
  // while its earlier submission is pending; DrawFrame waits on imagesInFlight for that.
  const VkCommandBufferBeginInfo beginInfo{
      .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
      .pNext = nullptr,
      .flags = 0,
      .pInheritanceInfo = nullptr,
  };
  if (auto [result, err] = Call(fn.vkBeginCommandBuffer, buffer, &beginInfo); err) return err;

  const VkClearValue clearColor{.color = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}}};
  const VkRenderPassBeginInfo renderPassInfo{
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
      .pNext = nullptr,
      .renderPass = renderPass,
      .framebuffer = framebuffer,
      .renderArea = {.offset = {0, 0}, .extent = extent},
      .clearValueCount = 1,
      .pClearValues = &clearColor,
  };
  // The vkCmd functions return void in Vulkan, so an err here does not stem from a VkResult;
  // recording errors are reported by vkEndCommandBuffer at the end.
  if (auto [r, err] =
          Call(fn.vkCmdBeginRenderPass, buffer, &renderPassInfo, VK_SUBPASS_CONTENTS_INLINE);
      err)
    return err;
  if (auto [r, err] = Call(fn.vkCmdBindPipeline, buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      err)
    return err;
  // Three vertices, one instance, both starting at 0. No vertex buffer is bound and no dynamic
  // state is set, so the pipeline has to work without either.
  if (auto [r, err] = Call(fn.vkCmdDraw, buffer, 3u, 1u, 0u, 0u); err) return err;
  if (auto [r, err] = Call(fn.vkCmdEndRenderPass, buffer); err) return err;
  if (auto [result, err] = Call(fn.vkEndCommandBuffer, buffer); err) return err;
  return {};
}

}  // namespace

// Looks the families up again for the same physicalDevice that createLogicalDevice used. The
// pool's family must be that of graphicsQueue, since buffers from this pool are submitted there.
errors::Error FInstance::createCommandPool() {
  auto [indices, err] = help.findQueueFamilies(physicalDevice);
  if (err) return err;
  if (!indices.GraphicsFamily) return errors::New("the chosen GPU has no graphics queue family");
  // The buffers are recorded once and never reset, so the pool needs no flags.
  const VkCommandPoolCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .queueFamilyIndex = *indices.GraphicsFamily,
  };
  VkCommandPool created = VK_NULL_HANDLE;
  if (auto [result, poolErr] =
          Call(deviceFn.vkCreateCommandPool, device, &createInfo, nullptr, &created);
      poolErr)
    return poolErr;
  commandPool = created;
  return {};
}

// Needs the pool, render pass, framebuffers and pipeline to exist, because their handles go into
// the recordings. Buffers are indexed by swapchain image, not by frame slot: with 3 images there
// are 3 buffers, and DrawFrame submits commandBuffers[2] when image 2 is acquired.
errors::Error FInstance::createCommandBuffers() {
  if (swapchainImages.empty()) return errors::New("attempted to create 0 command buffers");
  // Buffer i draws into framebuffer i; Init makes one framebuffer per image.
  if (swapchainFramebuffers.size() != swapchainImages.size())
    return errors::New("the framebuffers do not match the swapchain images");
  const VkCommandBufferAllocateInfo allocInfo{
      .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
      .pNext = nullptr,
      .commandPool = commandPool,
      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
      .commandBufferCount = static_cast<uint32_t>(swapchainImages.size()),
  };
  // Sized up front because vkAllocateCommandBuffers writes commandBufferCount handles straight
  // into this storage.
  std::vector<VkCommandBuffer> buffers(swapchainImages.size(), VK_NULL_HANDLE);
  if (auto [result, err] =
          Call(deviceFn.vkAllocateCommandBuffers, device, &allocInfo, buffers.data());
      err)
    return err;
  // Stored before recording, so a failed recording leaves commandBuffers filled; DrawFrame then
  // still refuses to draw while the sync object vectors are empty.
  commandBuffers = std::move(buffers);

  for (std::size_t i = 0; i < commandBuffers.size(); ++i) {
    if (auto err = recordDraw(deviceFn, commandBuffers[i], renderPass, swapchainFramebuffers[i],
                              swapchainExtent, graphicsPipeline))
      return err;
  }
  return {};
}

errors::Error FInstance::createSyncObjects() {
  // Created signalled, so the first wait on each frame slot returns at once.
  const VkFenceCreateInfo fenceInfo{
      .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
      .pNext = nullptr,
      .flags = VK_FENCE_CREATE_SIGNALED_BIT,
  };
  // Grouped by what indexes them, one loop each: the frame slots' objects first (an
  // image-available semaphore and a fence per slot), then the swapchain images', which a
  // rebuild makes anew.
  for (int i = 0; i < MaxFramesInFlight; ++i) {
    VkSemaphore available = VK_NULL_HANDLE;
    if (auto [result, err] =
            Call(deviceFn.vkCreateSemaphore, device, &kSemaphoreInfo, nullptr, &available);
        err)
      return err;
    imageAvailableSemaphore.push_back(available);
    VkFence fence = VK_NULL_HANDLE;
    if (auto [result, err] = Call(deviceFn.vkCreateFence, device, &fenceInfo, nullptr, &fence); err)
      return err;
    inFlightFence.push_back(fence);
  }
  return createImageSyncObjects();
}

errors::Error FInstance::createImageSyncObjects() {
  for (std::size_t i = 0; i < swapchainImages.size(); ++i) {
    VkSemaphore finished = VK_NULL_HANDLE;
    if (auto [result, err] =
            Call(deviceFn.vkCreateSemaphore, device, &kSemaphoreInfo, nullptr, &finished);
        err)
      return err;
    renderFinishedSemaphore.push_back(finished);
  }
  imagesInFlight.assign(swapchainImages.size(), VK_NULL_HANDLE);
  return {};
}

}  // namespace corvane::instance
