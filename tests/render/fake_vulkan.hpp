// A scriptable fake Vulkan for the renderer's tests: a vkGetInstanceProcAddr (and
// vkGetDeviceProcAddr, the only way to device-level names) that maps names to recording shims,
// plus fakes for the renderer's SDL calls. The shims deep-copy what they are given, hand out
// distinct non-null handles, and return results a test scripts per call. A failing assertion
// names each handle by its kind and the order it was made in ("semaphore #3"), and by the role
// a test gave it.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/window/sdl.hpp"

// Every handle kind the fake makes (or a test compares with VK_NULL_HANDLE), with its name in
// failure messages.
// clang-format off
#define CORVANE_FAKE_HANDLE_KINDS(X)        \
  X(VkInstance, "instance")                 \
  X(VkPhysicalDevice, "physical device")    \
  X(VkDevice, "device")                     \
  X(VkSurfaceKHR, "surface")                \
  X(VkSwapchainKHR, "swapchain")            \
  X(VkImage, "image")                       \
  X(VkImageView, "image view")              \
  X(VkRenderPass, "render pass")            \
  X(VkShaderModule, "shader module")        \
  X(VkPipelineLayout, "pipeline layout")    \
  X(VkPipelineCache, "pipeline cache")      \
  X(VkPipeline, "pipeline")                 \
  X(VkFramebuffer, "framebuffer")           \
  X(VkCommandPool, "command pool")          \
  X(VkCommandBuffer, "command buffer")      \
  X(VkSemaphore, "semaphore")               \
  X(VkFence, "fence")
// clang-format on

// GoogleTest's printers for the handles, found beside the handle types (the global namespace):
// "semaphore #3 (render finished, image 1)", "VK_NULL_HANDLE", or "queue 0 of family 1".
#define CORVANE_FAKE_DECLARE_PRINTER(Type, kind) void PrintTo(Type handle, std::ostream* os);
CORVANE_FAKE_HANDLE_KINDS(CORVANE_FAKE_DECLARE_PRINTER)
#undef CORVANE_FAKE_DECLARE_PRINTER
void PrintTo(VkQueue queue, std::ostream* os);

namespace corvane::fakevk {

// One physical device as the fake reports it.
struct FFakeDevice {
  std::vector<VkQueueFlags> Families{VK_QUEUE_GRAPHICS_BIT};  // queueFlags per family
  std::vector<VkBool32> Present{VK_TRUE};                     // surface support per family
  std::vector<std::string> Extensions{"VK_KHR_swapchain"};
  VkSurfaceCapabilitiesKHR Capabilities{};
  std::vector<VkSurfaceFormatKHR> Formats{
      {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  std::vector<VkPresentModeKHR> PresentModes{VK_PRESENT_MODE_FIFO_KHR};
};

// "The n-th call of `Name` returns `Result`" (n counts from 1; 0 means every call).
struct FScript {
  std::string Name;
  int Occurrence;
  VkResult Result;
};

// Deep copies of what the renderer passed.
struct FDestroyCall {  // a destroy or free call, per handle
  std::string Name;
  const void* Handle;
};
struct FInstanceCall {
  VkInstanceCreateInfo Info;  // pointer members are kept only to compare with NULL
  bool HasAppInfo = false;
  VkApplicationInfo App{};
  std::optional<std::string> AppName, EngineName;  // empty when the pointer was NULL
  std::vector<std::string> Layers, Extensions;
};
struct FDeviceCall {
  VkPhysicalDevice Physical;
  VkDeviceCreateInfo Info;
  std::vector<VkDeviceQueueCreateInfo> Queues;
  std::vector<float> Priorities;  // the first priority of each queue info
  std::vector<std::string> Extensions;
  bool HasFeatures = false;
  bool AllFeaturesFalse = false;
};
struct FSwapchainCall {
  VkSwapchainCreateInfoKHR Info;
  std::vector<uint32_t> FamilyIndices;
};
struct FRenderPassCall {
  VkRenderPassCreateInfo Info;
  std::vector<VkAttachmentDescription> Attachments;
  std::vector<VkSubpassDescription> Subpasses;
  std::vector<VkAttachmentReference> ColorRefs;  // of the first subpass
  std::vector<VkSubpassDependency> Dependencies;
};
struct FShaderCall {
  VkShaderModuleCreateInfo Info;
  std::vector<uint32_t> Code;
  VkShaderModule Module;
};
struct FPipelineCall {
  VkGraphicsPipelineCreateInfo Info;
  VkPipelineCache Cache;
  uint32_t Count;
  std::vector<VkPipelineShaderStageCreateInfo> Stages;
  std::vector<std::string> StageNames;
  VkPipelineVertexInputStateCreateInfo VertexInput;
  VkPipelineInputAssemblyStateCreateInfo InputAssembly;
  VkPipelineViewportStateCreateInfo ViewportState;
  VkViewport Viewport;
  VkRect2D Scissor;
  VkPipelineRasterizationStateCreateInfo Rasterization;
  VkPipelineMultisampleStateCreateInfo Multisample;
  VkPipelineColorBlendStateCreateInfo ColorBlend;
  VkPipelineColorBlendAttachmentState BlendAttachment;
};
struct FFramebufferCall {
  VkFramebufferCreateInfo Info;
  std::vector<VkImageView> Attachments;
};
struct FCommand {  // one recorded command
  std::string Name;
  VkRenderPassBeginInfo Begin{};  // for vkCmdBeginRenderPass
  std::vector<VkClearValue> Clears;
  VkSubpassContents Contents{};
  VkPipelineBindPoint BindPoint{};
  VkPipeline Pipeline{};
  uint32_t Draw[4]{};  // vertexCount, instanceCount, firstVertex, firstInstance
};
struct FWaitCall {
  std::vector<VkFence> Fences;
  VkBool32 WaitAll;
  uint64_t Timeout;
};
struct FAcquireCall {
  VkSwapchainKHR Swapchain;
  uint64_t Timeout;
  VkSemaphore Semaphore;
  VkFence Fence;
};
struct FSubmitCall {
  VkQueue Queue;
  VkSubmitInfo Info;
  std::vector<VkSemaphore> Wait, Signal;
  std::vector<VkPipelineStageFlags> Stages;
  std::vector<VkCommandBuffer> Buffers;
  VkFence Fence;
};
struct FPresentCall {
  VkQueue Queue;
  VkPresentInfoKHR Info;
  std::vector<VkSemaphore> Wait;
  std::vector<VkSwapchainKHR> Swapchains;
  std::vector<uint32_t> Indices;
};

// The whole fake: set-up, script and record. Reset() gives a healthy machine: one device
// whose family 0 does graphics and presentation, a 640x720 surface with B8G8R8A8_SRGB and FIFO,
// three swapchain images, and the window's two surface extensions.
struct FFake {
  // ---- set-up ----
  std::vector<std::string> InstanceExtensions;
  std::vector<VkExtensionProperties> ExtraInstanceExtensions;  // added as given (duplicates)
  std::vector<std::string> Layers;
  std::optional<uint32_t> InstanceVersion;  // empty: no vkEnumerateInstanceVersion
  std::set<std::string> Hidden;             // names the ProcAddr functions return NULL for
  std::vector<FFakeDevice> Devices;
  uint32_t SwapchainImages = 3;
  std::vector<uint32_t> AcquireOrder;  // image indices acquisition hands out, cycled
  // The SDL seam.
  std::vector<std::string> SDLExtensions;
  bool SDLExtensionsFail = false;
  bool SDLSurfaceFails = false;
  std::string SDLError;
  int DrawableWidth = 640, DrawableHeight = 720;

  // ---- script ----
  std::vector<FScript> Scripts;
  int FailAt = 0;  // fail the FailAt-th failable call of all (1-based; 0 = none)
  VkResult FailResult = VK_ERROR_OUT_OF_HOST_MEMORY;

  // ---- record ----
  std::vector<std::string> Calls;        // every Vulkan call in order
  int FailableCalls = 0;                 // calls that return a VkResult
  std::vector<std::string> FailableLog;  // their names, in order
  std::map<std::string, int> CountOf;
  std::vector<std::pair<bool, std::string>> Resolved;  // (null instance?, name) per lookup
  std::vector<std::pair<VkDevice, std::string>> DeviceResolved;  // per vkGetDeviceProcAddr
  std::vector<FInstanceCall> Instances;
  std::vector<FDeviceCall> DeviceInfos;
  std::vector<VkPhysicalDevice> CapabilitiesAskedFor;
  std::vector<std::pair<uint32_t, uint32_t>> QueuesAsked;  // (family, index)
  std::vector<FSwapchainCall> Swapchains;
  std::vector<VkImage> Images;  // the images of the last swapchain
  std::vector<VkImageViewCreateInfo> Views;
  std::vector<VkImageView> ViewHandles;
  std::vector<FRenderPassCall> RenderPasses;
  std::vector<FShaderCall> ShaderModules;
  std::vector<VkShaderModule> DestroyedModules;
  std::vector<VkPipelineLayoutCreateInfo> PipelineLayouts;
  std::vector<FPipelineCall> Pipelines;
  std::vector<FFramebufferCall> Framebuffers;
  std::vector<VkFramebuffer> FramebufferHandles;
  std::vector<VkCommandPoolCreateInfo> Pools;
  std::vector<VkCommandBufferAllocateInfo> Allocations;
  std::map<VkCommandBuffer, std::vector<FCommand>> Recorded;
  std::vector<VkCommandBufferBeginInfo> Begins;
  std::vector<VkSemaphoreCreateInfo> Semaphores;
  std::vector<VkFenceCreateInfo> Fences;
  std::vector<FWaitCall> Waits;
  std::vector<std::vector<VkFence>> Resets;
  std::vector<FAcquireCall> Acquires;
  std::vector<FSubmitCall> Submits;
  std::vector<FPresentCall> Presents;
  std::vector<VkInstance> Destroyed;
  std::vector<VkInstance> SurfaceInstances;  // what SDL_Vulkan_CreateSurface was given
  int DrawableQueries = 0;
  std::vector<FDestroyCall> DestroyCalls;  // every destroy and free, in order, a handle each

  // ---- what a driver and the validation layer would object to ----
  // Each entry says what was wrong, naming the handles: a handle destroyed twice or never
  // made, an object destroyed while the device may still use it (work was submitted or
  // presented since the last vkDeviceWaitIdle), a destroyed handle used, a swapchain of zero
  // extent. A healthy renderer leaves it empty.
  std::vector<std::string> Misuse;
  bool DeviceBusy = false;  // work submitted or presented since the last vkDeviceWaitIdle
  // Handles made and not yet destroyed (a swapchain's images die with it).
  std::set<const void*> Alive;
  std::map<VkSwapchainKHR, std::vector<VkImage>> ImagesOf;

  // Handles the fake made, per kind (for "distinct, non-null" checks).
  std::vector<VkPhysicalDevice> PhysicalHandles;
  uint64_t NextHandle = 0x1000;
  uint32_t NextAcquire = 0;
  // What each handle is called in failure messages: its kind and number, then its roles.
  std::map<const void*, std::string> HandleNames;
  std::map<const void*, std::string> HandleRoles;
  std::map<std::string, int> MadeOfKind;  // handles made so far, per kind
};

// The fake every shim works on.
FFake& Fake();

// A fresh healthy fake (see FFake), with the SDL seam pointed at it.
void Reset();

// A device that passes every check: family 0 does graphics and presentation, the swapchain
// extension, a 640x720 surface (2 to 8 images), B8G8R8A8_SRGB and FIFO.
FFakeDevice HealthyDevice();

// The queue vkGetDeviceQueue hands out for (family, index): one handle per pair, so equal
// families give the same queue and different ones different queues.
VkQueue QueueHandle(uint32_t family, uint32_t index);

// Replaces the fake's physical devices (each gets a fresh handle, in order).
void SetDevices(std::vector<FFakeDevice> devices);

// The loader factory over the fake's vkGetInstanceProcAddr.
std::unique_ptr<sdl::FVulkanLoader> LoaderCreate();

// The fake's vkGetInstanceProcAddr, for tests of the loader itself.
PFN_vkGetInstanceProcAddr GetInstanceProcAddr();

// The device-level names the fake answers (through vkGetDeviceProcAddr alone), sorted.
std::vector<std::string> DeviceLevelNames();

// Scripts the n-th call of `name` (0: every call) to return `result`.
void Script(const std::string& name, int occurrence, VkResult result);

// Adds `role` ("render finished, image 1") to the name failure messages give `handle`; a
// handle given two roles shows both.
void Label(const void* handle, const std::string& role);

// The fake's name of a handle: "semaphore #3 (render finished, image 1)".
std::string NameOf(const void* handle);

// An extension entry as Vulkan lists it.
VkExtensionProperties Extension(const std::string& name, uint32_t specVersion = 1);

}  // namespace corvane::fakevk
