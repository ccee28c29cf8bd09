// The device and swapchain queries of the renderer, its choice functions, the instance
// extension and layer selection, and the list queries they share.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/window/sdl.hpp"
#include "library/errors/error.hpp"

namespace corvane::instance {

class FInstance;

// The queue families found on one physical device.
struct QueueFamilyIndices {
  std::optional<uint32_t> GraphicsFamily;  // a family with VK_QUEUE_GRAPHICS_BIT
  std::optional<uint32_t> PresentFamily;   // a family that can present to the window surface
  // Both families were found (they may be the same).
  [[nodiscard]] bool IsComplete() const { return GraphicsFamily && PresentFamily; }
};

// What the window surface supports on one physical device.
struct SwapChainSupportDetails {
  std::optional<VkSurfaceCapabilitiesKHR> Capabilities;  // empty until queried
  std::vector<VkSurfaceFormatKHR> Formats;               // in Vulkan's order
  std::vector<VkPresentModeKHR> PresentModes;            // in Vulkan's order
};

struct [[nodiscard]] FQueueFamiliesResult {
  QueueFamilyIndices Indices;
  errors::Error Err;
};

struct [[nodiscard]] FSwapChainSupportResult {
  SwapChainSupportDetails Details;
  errors::Error Err;
};

// The settings vkCreateInstance is called with, built up by New.
struct FInstanceOptions {
  std::string AppName;
  uint32_t AppVersion = 0;
  std::string EngineName;
  uint32_t EngineVersion = 0;
  uint32_t APIVersion = 0;
  VkInstanceCreateFlags Flags = 0;
  std::vector<std::string> Extensions;  // in selection order
  std::vector<std::string> Layers;      // in selection order
};

// Extension and layer lists by name; of two entries with one name the higher specVersion wins.
using FExtensionMap = std::map<std::string, VkExtensionProperties, std::less<>>;
using FLayerMap = std::map<std::string, VkLayerProperties, std::less<>>;

struct [[nodiscard]] FExtensionMapResult {
  FExtensionMap Extensions;
  errors::Error Err;
};

struct [[nodiscard]] FLayerMapResult {
  FLayerMap Layers;
  errors::Error Err;
};

// The queries of the renderer being initialised. `vulkan` is pointed at the renderer by Init
// before its first step; the queries read its surface, window and entry points through it.
struct FVulkanHelp {
  FInstance* vulkan = nullptr;  // not owned

  // The graphics and present families of `device`: the loop stops at the first index at which
  // both are known, later indices replacing earlier ones. A failed surface-support query
  // returns what was found so far with the error.
  FQueueFamiliesResult findQueueFamilies(VkPhysicalDevice device) const;
  // True when `device` offers every extension of deviceExtensions; false if it cannot say.
  bool checkDeviceExtensionSupport(VkPhysicalDevice device) const;
  // Capabilities, formats and present modes of the surface on `device`, as far as they could
  // be read, with the first error.
  FSwapChainSupportResult querySwapChainSupport(VkPhysicalDevice device) const;
  // Complete queue families, the device extensions, and at least one format and present mode.
  bool isDeviceSuitable(VkPhysicalDevice device) const;
  // The extensions of `device` as a map; the error of the enumeration if it fails.
  FExtensionMapResult deviceExtensionMap(VkPhysicalDevice device) const;

  // B8G8R8A8_SRGB with sRGB non-linear colour when offered, otherwise the first format.
  // The list must not be empty.
  VkSurfaceFormatKHR chooseSwapSurfaceFormat(
      const std::vector<VkSurfaceFormatKHR>& availableFormats) const;
  // MAILBOX when offered, otherwise FIFO, which every surface supports.
  VkPresentModeKHR chooseSwapPresentMode(
      const std::vector<VkPresentModeKHR>& availablePresentModes) const;
  // The surface's current extent, or the window's drawable size clamped to the limits when the
  // surface leaves it to the window (current width 0xFFFFFFFF).
  VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities) const;

  // Adds SDL's extensions (cut at the first one the loader lacks), debug utils and, when
  // offered, portability enumeration with its flag. The loader's enumeration error, if any.
  errors::Error getCreateInstanceExtension(FInstanceOptions* instanceOptions,
                                           sdl::FVulkanLoader* loader, sdl::FSDLWindow* win) const;
  // Adds the validation layers the loader reports, stopping at the first it lacks.
  errors::Error getCreateInstanceLayer(FInstanceOptions* instanceOptions,
                                       sdl::FVulkanLoader* loader, sdl::FSDLWindow* win) const;

  // The SDL window of the renderer's window record; empty when there is none.
  [[nodiscard]] SDL_Window* sdlWindow() const;
};

// The package's one help record; one renderer per process.
inline FVulkanHelp help;

namespace detail {

// A list read by a Vulkan list query, or the query's error.
template <typename Item>
struct [[nodiscard]] FListResult {
  std::vector<Item> Items;
  errors::Error Err;
};

// Whether a list query is asked again while its array call reports VK_INCOMPLETE.
enum class ERepeat : uint8_t { EOnce, EWhileIncomplete };

// Runs a count-then-array query: `query(&count, items)` returns an FCallResult. A count of
// 0 gives an empty list without the array call. With EWhileIncomplete the pair is repeated
// while the array call returns VK_INCOMPLETE (the list grew in between); with EOnce the
// entries returned so far are the list.
template <typename Item, typename Query>
FListResult<Item> ListAll(Query query, ERepeat repeat) {
  for (;;) {
    uint32_t count = 0;
    if (auto [result, err] = query(&count, static_cast<Item*>(nullptr)); err) return {{}, err};
    std::vector<Item> items(count);
    if (count == 0) return {std::move(items), {}};
    auto [result, err] = query(&count, items.data());
    if (err) return {{}, err};
    items.resize(count);  // the implementation may have written fewer
    if (result != VK_INCOMPLETE || repeat == ERepeat::EOnce) return {std::move(items), {}};
  }
}

// Keeps, per name, the entry with the higher specVersion.
template <typename Map, typename Props, typename NameOf>
Map ByName(const std::vector<Props>& list, NameOf nameOf) {
  Map byName;
  for (const auto& props : list) {
    auto [it, inserted] = byName.try_emplace(std::string(nameOf(props)), props);
    if (!inserted && props.specVersion > it->second.specVersion) it->second = props;
  }
  return byName;
}

// Turns a list query's result into a map by name.
FExtensionMapResult ExtensionMap(FListResult<VkExtensionProperties> list);
FLayerMapResult LayerMap(FListResult<VkLayerProperties> list);

}  // namespace detail

}  // namespace corvane::instance
