#include "engine/window/sdl.hpp"

#include <SDL_vulkan.h>

#include <string>

namespace corvane::sdl {

namespace {

// SDL's current error as an error value; SDL does not always say why, so an empty message
// gets a text that still names what failed.
errors::Error sdlError(const char* what) {
  const char* message = SDL_GetError();
  if (message == nullptr || *message == '\0')
    return errors::New(std::string(what) + " failed without an SDL error message");
  return errors::New(message);
}

}  // namespace

errors::Error FSDLWindow::CreateWindow() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdlError("SDL_Init");
  SDL_Window* opened =
      SDL_CreateWindow("Vulkan", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
  if (opened == nullptr) return sdlError("SDL_CreateWindow");
  window = opened;
  return {};
}

std::unique_ptr<FSDLWindow> NewSDLWindow(int32_t width, int32_t height) {
  return std::unique_ptr<FSDLWindow>(new FSDLWindow(width, height));
}

FLoaderResult NewVulkanLoader(PFN_vkGetInstanceProcAddr getInstanceProcAddr) {
  if (getInstanceProcAddr == nullptr)
    return {nullptr, errors::New("no vkGetInstanceProcAddr to load Vulkan from")};
  auto loader = std::make_unique<FVulkanLoader>();
  loader->vkGetInstanceProcAddr = getInstanceProcAddr;
  const VkInstance none = VK_NULL_HANDLE;
#define CORVANE_RESOLVE_GLOBAL(name) Resolve(loader->name, getInstanceProcAddr, none);
  CORVANE_VK_GLOBAL_ENTRIES(CORVANE_RESOLVE_GLOBAL)
#undef CORVANE_RESOLVE_GLOBAL
  if (loader->vkEnumerateInstanceVersion) {
    uint32_t version = 0;
    if (auto [result, err] = Call(loader->vkEnumerateInstanceVersion, &version); err)
      return {nullptr, err};
    loader->APIVersion = version;
  }
  return {std::move(loader), {}};
}

std::unique_ptr<FVulkanLoader> CreateLoaderFrom(PFN_vkGetInstanceProcAddr getInstanceProcAddr) {
  auto [loader, err] = NewVulkanLoader(getInstanceProcAddr);
  if (err) FatalStop(err.Message());
  return std::move(loader);
}

std::unique_ptr<FVulkanLoader> CreateLoaderFromSDL() {
  // Without a Vulkan library in SDL (no window was opened, or no Vulkan loader is installed)
  // there is no entry point at all: the renderer cannot start, so this is a fatal stop with
  // SDL's reason rather than a call through a null pointer later.
  auto getInstanceProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (getInstanceProcAddr == nullptr) {
    const char* message = SDL_GetError();
    FatalStop(std::string("no Vulkan loader from SDL: ") +
              (message != nullptr && *message != '\0' ? message : "SDL gave no reason"));
  }
  return CreateLoaderFrom(getInstanceProcAddr);
}

}  // namespace corvane::sdl
