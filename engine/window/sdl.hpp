// The application window and the Vulkan loader that SDL's Vulkan support provides.
#pragma once

#include <SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/vulkan/instance/vulkan_call.hpp"
#include "library/errors/error.hpp"

// <windows.h> turns CreateWindow into a macro; the window record's method keeps its name.
#ifdef CreateWindow
#undef CreateWindow
#endif

namespace corvane::sdl {

// SDL's error message as an error text: `message` (SDL_GetError's), or "SDL gave no reason"
// when SDL set none, which happens.
std::string ErrorText(const char* message);

// The global Vulkan entry points, in the order they are resolved (with a null instance).
// vkEnumerateInstanceVersion is absent on Vulkan 1.0 loaders.
#define CORVANE_VK_GLOBAL_ENTRIES(X)        \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties)     \
  X(vkCreateInstance)                       \
  X(vkEnumerateInstanceVersion)

// The Vulkan loader: SDL's vkGetInstanceProcAddr, the global entry points resolved through it,
// and the instance-level API version the implementation reports.
struct FVulkanLoader {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;  // resolves everything else
  CORVANE_VK_GLOBAL_ENTRIES(CORVANE_VK_ENTRY)
  uint32_t APIVersion = VK_API_VERSION_1_0;  // 4194304 unless vkEnumerateInstanceVersion says
};

// The loader built from one vkGetInstanceProcAddr, or the error that prevented it.
struct [[nodiscard]] FLoaderResult {
  std::unique_ptr<FVulkanLoader> Loader;
  errors::Error Err;
};

// Builds a loader on `getInstanceProcAddr`: resolves the global entry points and asks for the
// API version. A negative vkEnumerateInstanceVersion is a Vulkan error.
FLoaderResult NewVulkanLoader(PFN_vkGetInstanceProcAddr getInstanceProcAddr);

// The loader factory over any vkGetInstanceProcAddr; a failure is a fatal stop.
std::unique_ptr<FVulkanLoader> CreateLoaderFrom(PFN_vkGetInstanceProcAddr getInstanceProcAddr);

// The loader factory the entry hands to the renderer: the loader on SDL's vkGetInstanceProcAddr.
// It never returns a failure; a failure (SDL has no Vulkan library loaded, a negative
// vkEnumerateInstanceVersion) stops the process.
std::unique_ptr<FVulkanLoader> CreateLoaderFromSDL();

// The window record: one SDL window prepared for Vulkan rendering.
class FSDLWindow final {
 public:
  // Initialises SDL's video subsystem and opens the window titled kMainWindowTitle
  // (engine/window/main_window.hpp), shown at once, resizable and Vulkan-capable, at a
  // position the window system picks. On failure the error carries SDL's message and the
  // record keeps no window.
  errors::Error CreateWindow();

  // The SDL window; empty until CreateWindow succeeds.
  [[nodiscard]] SDL_Window* GetInstance() const noexcept { return window; }

 private:
  friend std::unique_ptr<FSDLWindow> NewSDLWindow(int32_t width, int32_t height);
  FSDLWindow(int32_t w, int32_t h) noexcept : width(w), height(h) {}

  FVulkanLoader loader;          // stays empty: the renderer gets its loader from the factory
  SDL_Window* window = nullptr;  // the open window, owned by SDL until the process ends
  int32_t width;                 // requested width, in SDL screen coordinates
  int32_t height;                // requested height, in SDL screen coordinates
};

// A window record of the given size with no window yet; makes no SDL call.
std::unique_ptr<FSDLWindow> NewSDLWindow(int32_t width, int32_t height);

}  // namespace corvane::sdl
