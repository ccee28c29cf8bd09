// The Vulkan renderer: the interface the entry drives, the record that owns every Vulkan
// object, and the constructor that brings up the Vulkan instance.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/render/vulkan/instance/vulkan_tables.hpp"
#include "engine/window/sdl.hpp"
#include "library/errors/error.hpp"

namespace corvane::instance {

// Instance layers enabled when the loader offers them, in order.
inline const std::array<const char*, 1> validationLayers{"VK_LAYER_KHRONOS_validation"};
// Device extensions every candidate GPU must offer and the device enables.
inline const std::array<const char*, 1> deviceExtensions{"VK_KHR_swapchain"};
// The engine name given to Vulkan.
inline constexpr const char* engineName = "corvane";
// Frames the CPU may prepare while the GPU still works on earlier ones.
inline constexpr int MaxFramesInFlight = 2;

// Makes the Vulkan loader the renderer uses; the entry passes sdl::CreateLoaderFromSDL.
using FLoaderCreate = std::function<std::unique_ptr<sdl::FVulkanLoader>()>;

// The result of vkDeviceWaitIdle and its error value.
using FWaitIdleResult = FCallResult;

// The renderer handle.
class T {
 public:
  virtual ~T() = default;
  // Destroys the Vulkan instance (nothing else).
  virtual void Destroy() = 0;
  // Draws and presents one frame; empty when it was submitted and queued for presentation,
  // and also when it was skipped because the surface changed or has no area. A changed
  // surface (out of date or suboptimal) has the swapchain rebuilt before the next frame.
  virtual errors::Error DrawFrame() = 0;
  // The physical devices in Vulkan's order; a failure stops the process.
  virtual std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() = 0;
  // Runs the creation steps, surface to synchronisation objects; the first error ends it.
  virtual errors::Error Init() = 0;
  // The Vulkan instance.
  [[nodiscard]] virtual VkInstance Ptr() const = 0;
  // Waits for the device to go idle: vkDeviceWaitIdle's result and its error value.
  virtual FWaitIdleResult WaitIdle() = 0;

  // Tells the renderer that the window's drawable size changed; the next DrawFrame rebuilds
  // the swapchain for it first (when the size it gets differs from the swapchain's).
  virtual void SurfaceChanged() = 0;
  // False while the surface has no area (a minimised window on Windows is 0x0): then no
  // swapchain exists and DrawFrame draws nothing, until the window changes.
  [[nodiscard]] virtual bool SurfaceHasArea() const = 0;
  // The frames drawn and queued for presentation so far; skipped frames are not counted.
  [[nodiscard]] virtual uint64_t FramesDrawn() const = 0;
};

struct SwapChainSupportDetails;  // vulkan_help.hpp

// The window's surface with the VK_KHR_surface entry points that query it.
struct FSurface {
  VkSurfaceKHR Handle = VK_NULL_HANDLE;
  detail::FSurfaceFunctions Fn;
};

// The renderer record. Its members are the renderer's own state: they are public so that the
// creation steps of this package and its tests can reach them, while the entry only ever sees
// the interface T. Every member not set by New stays empty until its step in Init runs, and
// nothing here is destroyed during the run.
class FInstance final : public T {
 public:
  void Destroy() override;
  errors::Error DrawFrame() override;
  std::vector<VkPhysicalDevice> EnumeratePhysicalDevices() override;
  errors::Error Init() override;
  [[nodiscard]] VkInstance Ptr() const override { return ptr; }
  FWaitIdleResult WaitIdle() override;
  void SurfaceChanged() override { surfaceChanged = true; }
  [[nodiscard]] bool SurfaceHasArea() const override { return !surfaceHasNoArea; }
  [[nodiscard]] uint64_t FramesDrawn() const override { return framesDrawn; }

  // The creation steps, in the order Init runs them. Each stores what it makes here and
  // returns the first error unchanged; what was made before a failure stays.
  errors::Error createSurface();
  errors::Error pickPhysicalDevice();
  errors::Error createLogicalDevice();
  errors::Error createSwapchain();
  errors::Error createRenderPass();
  errors::Error createGraphicsPipeline();
  errors::Error createFramebuffers();
  errors::Error createCommandPool();
  errors::Error createCommandBuffers();
  errors::Error createSyncObjects();

  // What a changed surface needs: the swapchain made anew with the old one as oldSwapchain,
  // and everything sized by it (image views, framebuffers, the recorded command buffers, the
  // render-finished semaphores and image fence slots; the pipeline when the extent changed,
  // the render pass when the format did). The old objects are destroyed once the device is
  // idle. When the surface has no area nothing is made and the old objects stay. With
  // `always` false (only SDL said the size changed) an unchanged extent rebuilds nothing.
  errors::Error rebuildSwapchain(bool always);
  // The swapchain for `support` (queried just before), replacing `old` (VK_NULL_HANDLE at the
  // first build), and its image views.
  errors::Error createSwapchainFor(const SwapChainSupportDetails& support, VkSwapchainKHR old);
  // A render-finished semaphore per swapchain image and an empty fence slot per image.
  errors::Error createImageSyncObjects();
  // Init made every object a frame draws with (the frame slots' and each image's).
  [[nodiscard]] bool hasFrameObjects() const;
  // Notes what an acquire or present result says of the swapchain: out of date and
  // suboptimal both have it rebuilt before the next frame. True when out of date: the frame
  // cannot go on.
  bool outOfDate(VkResult result);

  // The physical devices of the instance, or the error of the enumeration.
  struct [[nodiscard]] FDevicesResult {
    std::vector<VkPhysicalDevice> Devices;
    errors::Error Err;
  };
  FDevicesResult enumeratePhysicalDevices() const;

  std::unique_ptr<sdl::FVulkanLoader> loader;  // the global entry points, owned for the run
  sdl::FSDLWindow* win = nullptr;              // the window record, owned by the entry
  VkInstance ptr = VK_NULL_HANDLE;
  FSurface surface;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue graphicsQueue = VK_NULL_HANDLE;  // queue 0 of the graphics family
  VkQueue presentQueue = VK_NULL_HANDLE;   // queue 0 of the present family (may be the same)
  detail::FSwapchainFunctions swapchainExtension;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> swapchainImages;
  VkFormat swapchainImageFormat = VK_FORMAT_UNDEFINED;
  VkExtent2D swapchainExtent{0, 0};
  std::vector<VkImageView> swapchainImageViews;      // entry i views swapchainImages[i]
  std::vector<VkFramebuffer> swapchainFramebuffers;  // entry i on swapchainImageViews[i]
  VkRenderPass renderPass = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline graphicsPipeline = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> commandBuffers;       // one per swapchain image, recorded once
  std::vector<VkSemaphore> imageAvailableSemaphore;  // one per frame slot
  // One per swapchain image: signalled by the submission that renders into the image, waited
  // on by its present. By image, not by frame slot: the presentation engine may hold it until
  // that image is acquired again, long after the slot has come round.
  std::vector<VkSemaphore> renderFinishedSemaphore;
  std::vector<VkFence> inFlightFence;  // one per frame slot, created signalled
  // One per swapchain image: the in-flight fence of the last frame that used it, or empty.
  std::vector<VkFence> imagesInFlight;
  int currentFrame = 0;  // the frame slot DrawFrame uses next, 0 or 1

  // ---- the swapchain's rebuild ----
  // The SPIR-V of the two stages, read from the asset files by the first pipeline step and
  // kept, so that a rebuilt pipeline never reads them again mid-run.
  std::vector<uint32_t> vertexShaderCode;
  std::vector<uint32_t> fragmentShaderCode;
  bool surfaceChanged = false;      // SDL said the drawable size changed
  bool swapchainOutOfDate = false;  // Vulkan said out of date or suboptimal
  bool surfaceHasNoArea = false;    // the last rebuild found a 0x0 surface and made nothing
  uint64_t framesDrawn = 0;         // frames queued for presentation

  detail::FInstanceFunctions instanceFn;  // the instance-level entry points of ptr
  detail::FDeviceFunctions deviceFn;      // the device-level entry points of device
};

// Builds the loader with LoaderCreate and creates the Vulkan instance for `win`'s window:
// SDL's extensions, debug utils, portability enumeration when offered, and the validation
// layer when present. Never empty: a failure to create the instance stops the process.
std::unique_ptr<T> New(std::string_view appName, sdl::FSDLWindow* win,
                       const FLoaderCreate& LoaderCreate);

}  // namespace corvane::instance
