/*
 * Asks Vulkan what a physical device and the window surface support, picks swapchain settings from
 * the answers, and selects extensions and layers for instance creation. The device queries read
 * their function tables and surface through `vulkan`, so the instance and surface must exist
 * first; the two selections take the loader as a parameter and need neither. Lists are read
 * through ListAll, and name lookups go through maps built from them. isDeviceSuitable ties the
 * device queries together and reduces any error to false.
 */
#include "engine/render/vulkan/instance/vulkan_help.hpp"

#include <algorithm>
#include <cstring>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/sdl_vulkan.hpp"

namespace corvane::instance {

using detail::ERepeat;
using detail::ListAll;

namespace {

constexpr const char* kDebugUtils = "VK_EXT_debug_utils";
constexpr const char* kPortabilityEnumeration = "VK_KHR_portability_enumeration";

// Every query needs the renderer Init points the help record at.
errors::Error noRenderer() {
  return errors::New("the renderer's help record points at no renderer");
}

}  // namespace

namespace detail {

FExtensionMapResult ExtensionMap(FListResult<VkExtensionProperties> list) {
  // The map is empty when Err is set, so check Err before reading a missing name as unsupported.
  if (list.Err) return {{}, list.Err};
  return {ByName<FExtensionMap>(list.Items,
                                [](const VkExtensionProperties& p) { return p.extensionName; }),
          {}};
}

FLayerMapResult LayerMap(FListResult<VkLayerProperties> list) {
  if (list.Err) return {{}, list.Err};
  return {ByName<FLayerMap>(list.Items, [](const VkLayerProperties& p) { return p.layerName; }),
          {}};
}

}  // namespace detail

SDL_Window* FVulkanHelp::sdlWindow() const {
  if (vulkan == nullptr || vulkan->win == nullptr) return nullptr;
  return vulkan->win->GetInstance();
}

FQueueFamiliesResult FVulkanHelp::findQueueFamilies(VkPhysicalDevice device) const {
  QueueFamilyIndices indices;
  if (vulkan == nullptr) return {indices, noRenderer()};
  const auto& fn = vulkan->instanceFn;
  // This Vulkan query returns no result code, so it can never report VK_INCOMPLETE and one pass is
  // enough.
  auto [families, err] = ListAll<VkQueueFamilyProperties>(
      [&](uint32_t* count, VkQueueFamilyProperties* items) {
        return Call(fn.vkGetPhysicalDeviceQueueFamilyProperties, device, count, items);
      },
      ERepeat::EOnce);
  if (err) return {indices, err};
  for (uint32_t i = 0; i < families.size(); ++i) {
    // Later matches overwrite earlier ones until both are known. If family 0 has graphics only and
    // family 1 has both, index 0 sets graphics to 0, then index 1 sets both to 1 and the loop ends
    // with one shared family.
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) indices.GraphicsFamily = i;
    // Asked of every family, graphics-capable or not.
    VkBool32 presentSupport = VK_FALSE;
    if (auto [result, supportErr] = Call(vulkan->surface.Fn.vkGetPhysicalDeviceSurfaceSupportKHR,
                                         device, i, vulkan->surface.Handle, &presentSupport);
        supportErr)
      return {indices, supportErr};
    if (presentSupport == VK_TRUE) indices.PresentFamily = i;
    if (indices.IsComplete()) break;
  }
  return {indices, {}};
}

FExtensionMapResult FVulkanHelp::deviceExtensionMap(VkPhysicalDevice device) const {
  if (vulkan == nullptr) return {{}, noRenderer()};
  const auto& fn = vulkan->instanceFn;
  return detail::ExtensionMap(ListAll<VkExtensionProperties>(
      [&](uint32_t* count, VkExtensionProperties* items) {
        // The null layer name asks for the device's own extensions rather than those of a named
        // layer.
        return Call(fn.vkEnumerateDeviceExtensionProperties, device, nullptr, count, items);
      },
      ERepeat::EWhileIncomplete));
}

bool FVulkanHelp::checkDeviceExtensionSupport(VkPhysicalDevice device) const {
  const auto available = deviceExtensionMap(device);
  // The reason for a failure is dropped here; deviceExtensionMap gives it to callers that need it.
  if (available.Err) return false;
  return std::all_of(deviceExtensions.begin(), deviceExtensions.end(),
                     [&](const char* name) { return available.Extensions.contains(name); });
}

FSwapChainSupportResult FVulkanHelp::querySwapChainSupport(VkPhysicalDevice device) const {
  SwapChainSupportDetails details;
  if (vulkan == nullptr) return {details, noRenderer()};
  const auto& fn = vulkan->surface.Fn;
  const VkSurfaceKHR surface = vulkan->surface.Handle;

  VkSurfaceCapabilitiesKHR capabilities{};
  if (auto [result, err] =
          Call(fn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR, device, surface, &capabilities);
      err)
    return {details, err};
  // Assigned only after the query succeeds, so an empty Capabilities means it was not read.
  details.Capabilities = capabilities;

  auto formats = ListAll<VkSurfaceFormatKHR>(
      [&](uint32_t* count, VkSurfaceFormatKHR* items) {
        return Call(fn.vkGetPhysicalDeviceSurfaceFormatsKHR, device, surface, count, items);
      },
      ERepeat::EWhileIncomplete);
  if (formats.Err) return {details, formats.Err};
  details.Formats = std::move(formats.Items);

  auto modes = ListAll<VkPresentModeKHR>(
      [&](uint32_t* count, VkPresentModeKHR* items) {
        return Call(fn.vkGetPhysicalDeviceSurfacePresentModesKHR, device, surface, count, items);
      },
      ERepeat::EWhileIncomplete);
  // On failure ListAll returns an empty list, so PresentModes stays empty and the error travels
  // with the capabilities and formats already read.
  details.PresentModes = std::move(modes.Items);
  return {details, modes.Err};
}

bool FVulkanHelp::isDeviceSuitable(VkPhysicalDevice device) const {
  auto [indices, err] = findQueueFamilies(device);
  if (err) return false;
  const bool extensionsSupported = checkDeviceExtensionSupport(device);
  // Without the swapchain extension there is no swapchain to ask about.
  bool swapChainAdequate = false;
  if (extensionsSupported) {
    auto [support, supportErr] = querySwapChainSupport(device);
    if (supportErr) return false;
    // A non-empty format list is also what chooseSwapSurfaceFormat needs for its fallback to the
    // first entry.
    swapChainAdequate = !support.Formats.empty() && !support.PresentModes.empty();
  }
  return indices.IsComplete() && extensionsSupported && swapChainAdequate;
}

VkSurfaceFormatKHR FVulkanHelp::chooseSwapSurfaceFormat(
    const std::vector<VkSurfaceFormatKHR>& availableFormats) const {
  for (const auto& format : availableFormats) {
    // Both fields must match in the same entry; the right format paired with another colour space
    // is passed over.
    if (format.format == VK_FORMAT_B8G8R8A8_SRGB &&
        format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      return format;
  }
  return availableFormats.front();
}

VkPresentModeKHR FVulkanHelp::chooseSwapPresentMode(
    const std::vector<VkPresentModeKHR>& availablePresentModes) const {
  for (const auto mode : availablePresentModes) {
    if (mode == VK_PRESENT_MODE_MAILBOX_KHR) return mode;
  }
  // Returned without searching the list, so an empty list gives FIFO too.
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D FVulkanHelp::chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities) const {
  // Testing the width is enough, because Vulkan sets width and height to the special value
  // together.
  if (capabilities.currentExtent.width != UINT32_MAX) return capabilities.currentExtent;
  int width = 0;
  int height = 0;
  // The drawable size is in pixels, as image extents are, and can differ from the window size on
  // high-DPI displays.
  detail::sdlVulkan.GetDrawableSize(sdlWindow(), &width, &height);
  // The maximum is applied last, so it wins should the minimum exceed it.
  auto clamp = [](int size, uint32_t least, uint32_t most) {
    // Negative sizes become 0 before the cast; otherwise -1 would turn into 4294967295 and clamp
    // to the maximum. With limits 1 to 4096, 0 gives 1, 800 stays 800 and 5000 gives 4096.
    uint32_t value = static_cast<uint32_t>(std::max(size, 0));
    if (value < least) value = least;
    if (value > most) value = most;
    return value;
  };
  return {clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
          clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

errors::Error FVulkanHelp::getCreateInstanceExtension(FInstanceOptions* instanceOptions,
                                                      sdl::FVulkanLoader* loader,
                                                      sdl::FSDLWindow* win) const {
  SDL_Window* window = win != nullptr ? win->GetInstance() : nullptr;
  // SDL's list; a failing SDL call leaves it empty rather than failing the selection.
  std::vector<const char*> required;
  unsigned int count = 0;
  // The first call, with a null array, only asks for the number of names; the second fills an
  // array of that size.
  if (detail::sdlVulkan.GetInstanceExtensions(window, &count, nullptr) == SDL_TRUE) {
    required.resize(count);
    if (count == 0 ||
        detail::sdlVulkan.GetInstanceExtensions(window, &count, required.data()) != SDL_TRUE)
      count = 0;
    // Cuts the list to the count SDL last reported, or to nothing after a failed second call, so
    // unfilled null entries are not kept.
    required.resize(count);
  }

  auto [available, err] = detail::ExtensionMap(ListAll<VkExtensionProperties>(
      [&](uint32_t* n, VkExtensionProperties* items) {
        return Call(loader->vkEnumerateInstanceExtensionProperties, nullptr, n, items);
      },
      ERepeat::EWhileIncomplete));
  // Returning before the first append leaves instanceOptions unchanged on error.
  if (err) return err;

  for (const char* name : required) {
    // A window extension the implementation lacks is not an error here: the instance is made
    // with the ones before it, and creating the surface reports the failure.
    if (name == nullptr || !available.contains(name)) return {};
    instanceOptions->Extensions.emplace_back(name);
  }
  instanceOptions->Extensions.emplace_back(kDebugUtils);
  // The flag is only valid with the extension enabled, so the two are added together. Without them
  // the Vulkan loader may leave portability devices out of its enumeration. Flags already set are
  // kept.
  if (available.contains(kPortabilityEnumeration)) {
    instanceOptions->Extensions.emplace_back(kPortabilityEnumeration);
    instanceOptions->Flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  }
  return {};
}

errors::Error FVulkanHelp::getCreateInstanceLayer(FInstanceOptions* instanceOptions,
                                                  sdl::FVulkanLoader* loader,
                                                  sdl::FSDLWindow* /*win*/) const {
  auto [available, err] = detail::LayerMap(ListAll<VkLayerProperties>(
      [&](uint32_t* n, VkLayerProperties* items) {
        return Call(loader->vkEnumerateInstanceLayerProperties, n, items);
      },
      ERepeat::EWhileIncomplete));
  if (err) return err;
  for (const char* name : validationLayers) {
    // The order of validationLayers matters: if the second of three names is missing, only the
    // first is added. A missing layer is not an error, unlike a failed enumeration.
    if (!available.contains(name)) break;
    instanceOptions->Layers.emplace_back(name);
  }
  return {};
}

}  // namespace corvane::instance
