#include "engine/render/vulkan/instance/instance.hpp"

#include <cstdint>
#include <string>

#include "engine/core/mlog/mlog.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace {

constexpr uint32_t kApplicationVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);  // 4096
constexpr uint32_t kEngineVersion = VK_MAKE_API_VERSION(0, 0, 2, 1);       // 8193

// A name list as Vulkan takes it: NULL when empty.
std::vector<const char*> cStrings(const std::vector<std::string>& names) {
  std::vector<const char*> out;
  out.reserve(names.size());
  for (const auto& name : names)
    out.push_back(name.c_str());
  return out;
}

const char* orNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

template <typename Item>
const Item* dataOrNull(const std::vector<Item>& items) {
  return items.empty() ? nullptr : items.data();
}

}  // namespace

std::unique_ptr<T> New(std::string_view appName, sdl::FSDLWindow* win,
                       const FLoaderCreate& LoaderCreate) {
  std::unique_ptr<sdl::FVulkanLoader> loader = LoaderCreate ? LoaderCreate() : nullptr;
  if (!loader) mlog::FatalStop("the Vulkan loader factory gave no loader");

  FInstanceOptions options{.AppName = std::string(appName),
                           .AppVersion = kApplicationVersion,
                           .EngineName = engineName,
                           .EngineVersion = kEngineVersion,
                           .APIVersion = VK_API_VERSION_1_1};
  // Without the lists of what the loader offers no instance can be made, and the renderer is
  // of no use without one: a failing enumeration stops the process like a failing
  // vkCreateInstance does.
  if (auto err = help.getCreateInstanceExtension(&options, loader.get(), win))
    mlog::FatalStop(err.Message());
  if (auto err = help.getCreateInstanceLayer(&options, loader.get(), win))
    mlog::FatalStop(err.Message());

  const auto layers = cStrings(options.Layers);
  const auto extensions = cStrings(options.Extensions);
  const VkApplicationInfo appInfo{
      .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
      .pNext = nullptr,
      .pApplicationName = orNull(options.AppName),
      .applicationVersion = options.AppVersion,
      .pEngineName = orNull(options.EngineName),
      .engineVersion = options.EngineVersion,
      .apiVersion = options.APIVersion,
  };
  const VkInstanceCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
      .pNext = nullptr,
      .flags = options.Flags,
      .pApplicationInfo = &appInfo,
      .enabledLayerCount = static_cast<uint32_t>(layers.size()),
      .ppEnabledLayerNames = dataOrNull(layers),
      .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
      .ppEnabledExtensionNames = dataOrNull(extensions),
  };
  VkInstance created = VK_NULL_HANDLE;
  if (auto [result, err] = Call(loader->vkCreateInstance, &createInfo, nullptr, &created); err)
    mlog::FatalStop(err.Message());

  auto vulkan = std::make_unique<FInstance>();
  vulkan->instanceFn.ResolveAll(loader->vkGetInstanceProcAddr, created);
  vulkan->loader = std::move(loader);
  vulkan->win = win;
  vulkan->ptr = created;
  return vulkan;
}

void FInstance::Destroy() {
  if (ptr == VK_NULL_HANDLE) return;
  (void)Call(instanceFn.vkDestroyInstance, ptr, nullptr);
  ptr = VK_NULL_HANDLE;
}

FInstance::FDevicesResult FInstance::enumeratePhysicalDevices() const {
  if (ptr == VK_NULL_HANDLE) return {{}, errors::New("no Vulkan instance to list devices of")};
  // VK_INCOMPLETE is not retried: the devices returned so far are the list.
  auto [devices, err] = detail::ListAll<VkPhysicalDevice>(
      [&](uint32_t* count, VkPhysicalDevice* items) {
        return Call(instanceFn.vkEnumeratePhysicalDevices, ptr, count, items);
      },
      detail::ERepeat::EOnce);
  return {std::move(devices), err};
}

std::vector<VkPhysicalDevice> FInstance::EnumeratePhysicalDevices() {
  auto [devices, err] = enumeratePhysicalDevices();
  if (err) mlog::FatalStop(err.Message());
  return devices;
}

FWaitIdleResult FInstance::WaitIdle() {
  // Before a device exists there is nothing to wait for; calling Vulkan with an empty device
  // would be undefined.
  if (device == VK_NULL_HANDLE)
    return {VK_ERROR_INITIALIZATION_FAILED, errors::New("no Vulkan device to wait for")};
  return Call(deviceFn.vkDeviceWaitIdle, device);
}

bool FInstance::outOfDate(VkResult result) {
  if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) swapchainOutOfDate = true;
  return result == VK_ERROR_OUT_OF_DATE_KHR;
}

bool FInstance::hasFrameObjects() const {
  // Every image list is at least as long as commandBuffers, so the acquired index is checked
  // against that one alone.
  constexpr auto kSlots = static_cast<std::size_t>(MaxFramesInFlight);
  const std::size_t images = commandBuffers.size();
  return inFlightFence.size() >= kSlots && imageAvailableSemaphore.size() >= kSlots && images > 0 &&
         renderFinishedSemaphore.size() >= images && imagesInFlight.size() >= images;
}

errors::Error FInstance::DrawFrame() {
  // A renderer whose Init did not finish lacks frame slots, or objects of some image, to draw
  // with; a rebuild is for a renderer that has drawn.
  if (!hasFrameObjects())
    return errors::New("the renderer is not initialised: no frame can be drawn");
  if (surfaceChanged || swapchainOutOfDate || surfaceHasNoArea) {
    if (auto err = rebuildSwapchain(swapchainOutOfDate || surfaceHasNoArea)) return err;
    if (surfaceHasNoArea) return {};
  }
  // Counted after a rebuild, which may change the number of images.
  const std::size_t images = commandBuffers.size();
  const int cf = currentFrame;
  constexpr uint64_t kNoTimeout = UINT64_MAX;

  if (auto [result, err] =
          Call(deviceFn.vkWaitForFences, device, 1u, &inFlightFence[cf], VK_TRUE, kNoTimeout);
      err)
    return err;

  // Out of date: no image, nothing signalled, the frame is skipped and the swapchain rebuilt
  // before the next. Suboptimal: the image can still be presented, and the semaphore will be
  // signalled, so the frame goes on and the rebuild follows it.
  uint32_t imageIndex = 0;
  auto [acquired, acquireErr] =
      Call(swapchainExtension.vkAcquireNextImageKHR, device, swapchain, kNoTimeout,
           imageAvailableSemaphore[cf], VK_NULL_HANDLE, &imageIndex);
  if (outOfDate(acquired)) return {};
  if (acquireErr) return acquireErr;
  if (imageIndex >= images)
    return errors::New("vkAcquireNextImageKHR returned image " + std::to_string(imageIndex) +
                       " of a swapchain with " + std::to_string(images));

  // The image's command buffer must not be submitted again while its last frame still runs.
  if (imagesInFlight[imageIndex] != VK_NULL_HANDLE) {
    if (auto [result, err] = Call(deviceFn.vkWaitForFences, device, 1u, &imagesInFlight[imageIndex],
                                  VK_TRUE, kNoTimeout);
        err)
      return err;
  }
  imagesInFlight[imageIndex] = inFlightFence[cf];

  if (auto [result, err] = Call(deviceFn.vkResetFences, device, 1u, &inFlightFence[cf]); err)
    return err;

  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkSubmitInfo submitInfo{
      .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
      .pNext = nullptr,
      .waitSemaphoreCount = 1,
      .pWaitSemaphores = &imageAvailableSemaphore[cf],
      .pWaitDstStageMask = &waitStage,
      .commandBufferCount = 1,
      .pCommandBuffers = &commandBuffers[imageIndex],
      .signalSemaphoreCount = 1,
      .pSignalSemaphores = &renderFinishedSemaphore[imageIndex],
  };
  if (auto [result, err] =
          Call(deviceFn.vkQueueSubmit, graphicsQueue, 1u, &submitInfo, inFlightFence[cf]);
      err)
    return err;

  VkResult swapchainResult = VK_SUCCESS;  // room for the per-swapchain result, not read
  const VkPresentInfoKHR presentInfo{
      .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
      .pNext = nullptr,
      .waitSemaphoreCount = 1,
      .pWaitSemaphores = &renderFinishedSemaphore[imageIndex],
      .swapchainCount = 1,
      .pSwapchains = &swapchain,
      .pImageIndices = &imageIndex,
      .pResults = &swapchainResult,
  };
  // Out of date: the present's semaphore wait still happens, but the frame is not shown; it is
  // not counted and the swapchain is rebuilt before the next. Suboptimal: shown, then rebuilt.
  auto [presented, presentErr] =
      Call(swapchainExtension.vkQueuePresentKHR, presentQueue, &presentInfo);
  if (outOfDate(presented)) return {};
  if (presentErr) return presentErr;

  currentFrame = (cf + 1) % MaxFramesInFlight;
  ++framesDrawn;
  return {};
}

}  // namespace corvane::instance
