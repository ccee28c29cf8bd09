#include "engine/window/sdl.hpp"

#include <SDL_vulkan.h>

#include <string>

#include "engine/core/mlog/mlog.hpp"
#include "engine/window/main_window.hpp"

namespace corvane::sdl {

std::string ErrorText(const char* message) {
  if (message == nullptr || *message == '\0') return "SDL gave no reason";
  return message;
}

errors::Error FSDLWindow::CreateWindow() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return errors::New(ErrorText(SDL_GetError()));
  SDL_Window* opened =
      SDL_CreateWindow(kMainWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                       height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
  if (opened == nullptr) return errors::New(ErrorText(SDL_GetError()));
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
#define CORVANE_RESOLVE_GLOBAL(name) instance::Resolve(loader->name, getInstanceProcAddr, none);
  CORVANE_VK_GLOBAL_ENTRIES(CORVANE_RESOLVE_GLOBAL)
#undef CORVANE_RESOLVE_GLOBAL
  if (loader->vkEnumerateInstanceVersion) {
    uint32_t version = 0;
    if (auto [result, err] = instance::Call(loader->vkEnumerateInstanceVersion, &version); err)
      return {nullptr, err};
    loader->APIVersion = version;
  }
  return {std::move(loader), {}};
}

std::unique_ptr<FVulkanLoader> CreateLoaderFrom(PFN_vkGetInstanceProcAddr getInstanceProcAddr) {
  auto [loader, err] = NewVulkanLoader(getInstanceProcAddr);
  if (err) mlog::FatalStop(err.Message());
  return std::move(loader);
}

std::unique_ptr<FVulkanLoader> CreateLoaderFromSDL() {
  // Without a Vulkan library in SDL (no window was opened, or no Vulkan loader is installed)
  // there is no entry point at all: the renderer cannot start, so this is a fatal stop with
  // SDL's reason rather than a call through a null pointer later.
  auto getInstanceProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (getInstanceProcAddr == nullptr)
    mlog::FatalStop("no Vulkan loader from SDL: " + ErrorText(SDL_GetError()));
  return CreateLoaderFrom(getInstanceProcAddr);
}

}  // namespace corvane::sdl
