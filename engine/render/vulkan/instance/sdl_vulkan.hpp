// The renderer's three SDL Vulkan calls (and SDL's error text), behind a table that tests
// replace so that no window or video driver is needed. Internal to the renderer.
#pragma once

#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

namespace corvane::instance::detail {

struct FSDLVulkan {
  SDL_bool(SDLCALL* GetInstanceExtensions)(SDL_Window* window, unsigned int* count,
                                           const char** names);
  SDL_bool(SDLCALL* CreateSurface)(SDL_Window* window, VkInstance instance, VkSurfaceKHR* surface);
  void(SDLCALL* GetDrawableSize)(SDL_Window* window, int* width, int* height);
  const char*(SDLCALL* GetError)();
};

// The calls the renderer makes; SDL's own unless a test has put fakes in.
inline FSDLVulkan sdlVulkan{SDL_Vulkan_GetInstanceExtensions, SDL_Vulkan_CreateSurface,
                            SDL_Vulkan_GetDrawableSize, SDL_GetError};

}  // namespace corvane::instance::detail
