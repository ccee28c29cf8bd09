// The device stage of Init: the window's surface, the GPU, the logical device and its queues.
#include <string>
#include <vector>

#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/sdl_vulkan.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace {

// SDL's error text, through the seam the tests replace.
std::string sdlMessage() {
  return sdl::ErrorText(detail::sdlVulkan.GetError ? detail::sdlVulkan.GetError() : nullptr);
}

struct [[nodiscard]] FNamesResult {
  std::vector<const char*> Names;
  errors::Error Err;
};

// The device extensions to enable on `physicalDevice`: deviceExtensions, and the portability
// subset where it is offered, since portability implementations require it then.
FNamesResult extensionsToEnable(VkPhysicalDevice physicalDevice) {
  std::vector<const char*> names(deviceExtensions.begin(), deviceExtensions.end());
  auto [available, err] = help.deviceExtensionMap(physicalDevice);
  if (err) return {{}, err};
  if (available.contains("VK_KHR_portability_subset")) names.push_back("VK_KHR_portability_subset");
  return {std::move(names), {}};
}

}  // namespace

errors::Error FInstance::createSurface() {
  if (ptr == VK_NULL_HANDLE) return errors::New("no Vulkan instance to create the surface on");
  FSurface made;
  made.Fn.ResolveAll(loader->vkGetInstanceProcAddr, ptr);
  SDL_Window* window = win != nullptr ? win->GetInstance() : nullptr;
  // SDL is asked first: an instance made without one of SDL's extensions fails here, in SDL's
  // words, which say more than a missing query would.
  if (detail::sdlVulkan.CreateSurface(window, ptr, &made.Handle) != SDL_TRUE)
    return errors::New("could not retrieve surface from SDL: " + sdlMessage());
  // The queries exist only when the instance enabled VK_KHR_surface.
  if (auto err = made.Fn.FirstMissing()) return err;
  surface = made;
  return {};
}

errors::Error FInstance::pickPhysicalDevice() {
  auto [devices, err] = enumeratePhysicalDevices();
  if (err) return err;
  for (const VkPhysicalDevice candidate : devices) {
    if (help.isDeviceSuitable(candidate)) {
      physicalDevice = candidate;
      break;
    }
  }
  // The error keeps the call stack where the choice failed, for whoever inspects it.
  if (physicalDevice == VK_NULL_HANDLE) return NewTracedError("failed to find a suitable GPU!");
  return {};
}

errors::Error FInstance::createLogicalDevice() {
  auto [graphicsFamily, presentFamily, err] = detail::BothQueueFamilies(physicalDevice);
  if (err) return err;

  std::vector<uint32_t> uniqueFamilies{graphicsFamily};
  if (presentFamily != graphicsFamily) uniqueFamilies.push_back(presentFamily);
  const float queuePriority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
  for (const uint32_t family : uniqueFamilies) {
    queueCreateInfos.push_back({
        .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .queueFamilyIndex = family,
        .queueCount = 1,
        .pQueuePriorities = &queuePriority,
    });
  }
  auto [extensions, extErr] = extensionsToEnable(physicalDevice);
  if (extErr) return extErr;

  const VkPhysicalDeviceFeatures features{};  // every feature VK_FALSE
  const VkDeviceCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .queueCreateInfoCount = static_cast<uint32_t>(queueCreateInfos.size()),
      .pQueueCreateInfos = queueCreateInfos.data(),
      .enabledLayerCount = 0,
      .ppEnabledLayerNames = nullptr,
      .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
      .ppEnabledExtensionNames = extensions.data(),
      .pEnabledFeatures = &features,
  };
  VkDevice created = VK_NULL_HANDLE;
  if (auto [result, createErr] =
          Call(instanceFn.vkCreateDevice, physicalDevice, &createInfo, nullptr, &created);
      createErr)
    return createErr;
  device = created;

  deviceFn.ResolveAll(instanceFn.vkGetDeviceProcAddr.Fn, device);
  VkQueue graphics = VK_NULL_HANDLE;
  VkQueue present = VK_NULL_HANDLE;
  if (auto [r, qErr] = Call(deviceFn.vkGetDeviceQueue, device, graphicsFamily, 0u, &graphics); qErr)
    return qErr;
  if (auto [r, qErr] = Call(deviceFn.vkGetDeviceQueue, device, presentFamily, 0u, &present); qErr)
    return qErr;
  graphicsQueue = graphics;
  presentQueue = present;
  return {};
}

}  // namespace corvane::instance
