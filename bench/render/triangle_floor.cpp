// Triangle floor: the least an SDL2 program does to put the engine's triangle on screen, as the
// peer of the start-up and frame figures. The same window (size, title, flags), Vulkan through
// the vkGetInstanceProcAddr SDL loads, the same two SPIR-V files, surface format, present mode,
// image count, pre-recorded command buffers and two frames in flight; none of the engine's
// logging, error values, stack text, validation layer or debug extension. A failing call ends
// the program with its name and exit status 1. After N frames it waits for the device and exits
// without tearing anything down, as the engine does.
// Usage: triangle_floor [N]   (default 1000 frames; stops early when the window is closed)
#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/window/main_window.hpp"

namespace {

// ---------------------------------------------------------------------------------------
// Entry points, resolved by hand: the program links SDL, not the Vulkan loader.

PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
// Each of these lists is expanded twice: with FLOOR_DECLARE to define one pointer per name, and
// with FLOOR_RESOLVE in main to fill it. A name added to a list is therefore both declared and
// loaded. This list holds what can be looked up before an instance exists.
#define FLOOR_GLOBAL(X) X(vkCreateInstance)
// Looked up through vkGetInstanceProcAddr once the instance exists. vkGetDeviceProcAddr belongs
// here because it has to be ready before the device list can be resolved.
#define FLOOR_INSTANCE(X)                      \
  X(vkEnumeratePhysicalDevices)                \
  X(vkGetPhysicalDeviceQueueFamilyProperties)  \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkCreateDevice)                            \
  X(vkGetDeviceProcAddr)
// Looked up through vkGetDeviceProcAddr, so these pointers belong to the one device main creates
// and must not be used with another.
#define FLOOR_DEVICE(X)        \
  X(vkGetDeviceQueue)          \
  X(vkCreateSwapchainKHR)      \
  X(vkGetSwapchainImagesKHR)   \
  X(vkCreateImageView)         \
  X(vkCreateRenderPass)        \
  X(vkCreateShaderModule)      \
  X(vkDestroyShaderModule)     \
  X(vkCreatePipelineLayout)    \
  X(vkCreateGraphicsPipelines) \
  X(vkCreateFramebuffer)       \
  X(vkCreateCommandPool)       \
  X(vkAllocateCommandBuffers)  \
  X(vkBeginCommandBuffer)      \
  X(vkCmdBeginRenderPass)      \
  X(vkCmdBindPipeline)         \
  X(vkCmdDraw)                 \
  X(vkCmdEndRenderPass)        \
  X(vkEndCommandBuffer)        \
  X(vkCreateSemaphore)         \
  X(vkCreateFence)             \
  X(vkWaitForFences)           \
  X(vkResetFences)             \
  X(vkAcquireNextImageKHR)     \
  X(vkQueueSubmit)             \
  X(vkQueuePresentKHR)         \
  X(vkDeviceWaitIdle)
// For vkCreateDevice this yields "PFN_vkCreateDevice vkCreateDevice;", so calls read like plain
// Vulkan. The pointers start out null, and none may be called before main has resolved its list.
#define FLOOR_DECLARE(name) PFN_##name name;
FLOOR_GLOBAL(FLOOR_DECLARE)
FLOOR_INSTANCE(FLOOR_DECLARE)
FLOOR_DEVICE(FLOOR_DECLARE)
#undef FLOOR_DECLARE

constexpr int kFramesInFlight = 2;
// The engine's window, from the one place the engine takes it from.
constexpr int kWidth = corvane::sdl::kMainWindowWidth;
constexpr int kHeight = corvane::sdl::kMainWindowHeight;

// The text is usually the name of a call, but readSpirv passes a file path. Because this never
// returns, callers such as pickDevice need no code after it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "triangle_floor: %s failed\n", what);
  std::exit(1);
}

// Vulkan's error codes are negative, while zero and positive values are forms of success.
// VK_SUBOPTIMAL_KHR therefore passes and the frame goes on, while VK_ERROR_OUT_OF_DATE_KHR from an
// acquire or a present ends the program, since the swapchain is created only once.
void check(VkResult result, const char* what) {
  if (result < 0) fail(what);
}

// SPIR-V is a stream of 32-bit words, and reading into uint32_t elements gives the buffer the
// alignment that pCode requires. A file of 1000 bytes gives 250 words.
std::vector<uint32_t> readSpirv(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) fail(path);
  std::vector<uint32_t> words;
  uint32_t word;
  while (std::fread(&word, sizeof word, 1, file) == 1)
    words.push_back(word);
  std::fclose(file);
  // Catches an empty file as well as one too short to hold a single word.
  if (words.empty()) fail(path);
  return words;
}

// The caller owns the returned module. The code vector may go at the end of this function, because
// Vulkan needs pCode only during the create call.
VkShaderModule shaderModule(VkDevice device, const char* path) {
  const std::vector<uint32_t> code = readSpirv(path);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // The size is in bytes, not words: 250 words give 1000.
  info.codeSize = code.size() * sizeof(uint32_t);
  info.pCode = code.data();
  VkShaderModule module;
  check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");
  return module;
}

// ---------------------------------------------------------------------------------------
// Start-up, in the engine's order: window, instance, surface, device, swapchain, render pass,
// pipeline, framebuffers, command buffers, synchronisation.

struct Renderer {
  // The handles have no value until main sets them, in the order device, queue, swapchain.
  // recordCommandBuffers then relies on the device and swapchain, and createSyncObjects on the
  // number of command buffers.
  VkDevice device;
  VkQueue queue;
  VkSwapchainKHR swapchain;
  std::vector<VkCommandBuffer> commandBuffers;  // one per swapchain image, recorded once
  // Indexed by frame slot and not by image, because the semaphore has to be handed to the acquire
  // call before the image index is known.
  VkSemaphore imageAvailable[kFramesInFlight];
  // Signalled when the GPU has finished the slot's last submission. Waiting on it keeps at most
  // kFramesInFlight frames queued.
  VkFence inFlight[kFramesInFlight];
  // One per swapchain image: presentation may hold it until that image is acquired again.
  std::vector<VkSemaphore> renderFinished;
  // Entries are copies of inFlight handles, not fences of their own, and are VK_NULL_HANDLE until
  // the image is first drawn to.
  std::vector<VkFence> imagesInFlight;  // the fence of the last frame that used each image
  // The slot the next frame uses, from 0 to kFramesInFlight - 1.
  int currentFrame = 0;
};

// Enables just the extensions SDL needs to make a surface for this window, and no layers. The
// window must exist first, since SDL is asked on its behalf.
VkInstance createInstance(SDL_Window* window) {
  unsigned int count = 0;
  // With a null array the call only reports the count, which sizes the vector for the second call.
  // The Vulkan queries below follow the same two-step pattern.
  SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
  std::vector<const char*> extensions(count);
  SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "triangle_floor";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = count;
  info.ppEnabledExtensionNames = extensions.data();
  VkInstance instance;
  check(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance");
  return instance;
}

// The first device with a queue family that draws and presents to the surface.
void pickDevice(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice* picked,
                uint32_t* family) {
  // The output parameters are written only when a match is found. Devices and their queue families
  // are tried in the order the driver lists them, with no preference for a discrete GPU.
  uint32_t count = 0;
  check(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices");
  std::vector<VkPhysicalDevice> devices(count);
  check(vkEnumeratePhysicalDevices(instance, &count, devices.data()), "vkEnumeratePhysicalDevices");
  for (VkPhysicalDevice device : devices) {
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &familyCount, families.data());
    for (uint32_t i = 0; i < familyCount; ++i) {
      VkBool32 presents = VK_FALSE;
      check(vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents),
            "vkGetPhysicalDeviceSurfaceSupportKHR");
      // One family has to do both jobs, because the program uses a single queue to submit and
      // present. That is also what lets the swapchain images stay in exclusive sharing mode.
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && presents) {
        *picked = device;
        *family = i;
        return;
      }
    }
  }
  // Also reached when the instance reports no devices at all.
  fail("finding a device that draws and presents");
}

VkDevice createDevice(VkPhysicalDevice physical, uint32_t family) {
  // The create info only points at this value, so it must stay alive until vkCreateDevice has
  // returned.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  // Without this device extension the swapchain, acquire and present entry points would not be
  // available. No optional device features are requested.
  const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = &swapchainExtension;
  VkDevice device;
  check(vkCreateDevice(physical, &info, nullptr, &device), "vkCreateDevice");
  return device;
}

// The engine's choices: B8G8R8A8_SRGB in sRGB non-linear or else the first format, MAILBOX or
// else FIFO, one image more than the minimum.
VkSwapchainKHR createSwapchain(VkPhysicalDevice physical, VkDevice device, VkSurfaceKHR surface,
                               SDL_Window* window, VkFormat* format, VkExtent2D* extent) {
  // The format and extent are passed back along with the swapchain, because the image views,
  // render pass, pipeline and framebuffers all have to match them.
  VkSurfaceCapabilitiesKHR caps;
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  uint32_t count = 0;
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
  std::vector<VkSurfaceFormatKHR> formats(count);
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data()),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
  if (formats.empty()) fail("finding a surface format");
  VkSurfaceFormatKHR chosen = formats[0];
  for (const VkSurfaceFormatKHR& f : formats) {
    if (f.format == VK_FORMAT_B8G8R8A8_SRGB && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      chosen = f;
      break;
    }
  }
  check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr),
        "vkGetPhysicalDeviceSurfacePresentModesKHR");
  std::vector<VkPresentModeKHR> modes(count);
  check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data()),
        "vkGetPhysicalDeviceSurfacePresentModesKHR");
  // FIFO is the mode Vulkan requires every presentable surface to support, so it needs no search
  // and remains when MAILBOX is not listed.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  for (VkPresentModeKHR m : modes) {
    if (m == VK_PRESENT_MODE_MAILBOX_KHR) mode = m;
  }
  *extent = caps.currentExtent;
  // A width of UINT32_MAX means the surface takes its size from the swapchain. The size then comes
  // from SDL in pixels, which can differ from window units on a high-density display, and is
  // clamped to the surface's limits.
  if (extent->width == UINT32_MAX) {
    int w = 0;
    int h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    extent->width =
        SDL_clamp(static_cast<uint32_t>(w), caps.minImageExtent.width, caps.maxImageExtent.width);
    extent->height =
        SDL_clamp(static_cast<uint32_t>(h), caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  // The extra image makes it less likely that acquiring has to wait for the driver to release one.
  // A minimum of 2 with a maximum of 3 gives 3, and a minimum and maximum of 2 give 2. A maximum
  // of 0 means no limit, so it must not be used as a cap.
  uint32_t images = caps.minImageCount + 1;
  if (caps.maxImageCount > 0 && images > caps.maxImageCount) images = caps.maxImageCount;

  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface;
  // This is a lower bound: the driver may create more images, which is why recordCommandBuffers
  // asks for the real count.
  info.minImageCount = images;
  info.imageFormat = chosen.format;
  info.imageColorSpace = chosen.colorSpace;
  info.imageExtent = *extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  VkSwapchainKHR swapchain;
  check(vkCreateSwapchainKHR(device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR");
  *format = chosen.format;
  return swapchain;
}

// A single colour attachment that is cleared, drawn to and left ready for presentation. The render
// pass does the layout changes itself, so the command buffers contain no barriers.
VkRenderPass createRenderPass(VkDevice device, VkFormat format) {
  VkAttachmentDescription color{};
  color.format = format;
  color.samples = VK_SAMPLE_COUNT_1_BIT;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // UNDEFINED lets the driver discard the old contents, which is fine because the attachment is
  // cleared anyway. It also suits the first use of an image, which has no contents yet.
  color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  // Index 0 refers to the only entry in pAttachments, and the clear value in recordCommandBuffers
  // is matched to it by the same index.
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  // Makes the change out of UNDEFINED wait for the colour output stage, the stage at which
  // drawFrame's submission waits for the acquired image. Without this dependency the layout change
  // could begin before the image is available.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = 1;
  info.pAttachments = &color;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &dependency;
  VkRenderPass pass;
  check(vkCreateRenderPass(device, &info, nullptr, &pass), "vkCreateRenderPass");
  return pass;
}

// No vertex input, viewport and scissor baked in, back faces culled with clockwise in front.
VkPipeline createPipeline(VkDevice device, VkRenderPass pass, VkExtent2D extent) {
  // Both paths are relative, so the program has to be started from the directory that contains
  // asset.
  VkShaderModule vert = shaderModule(device, "asset/shaders/vert.spv");
  VkShaderModule frag = shaderModule(device, "asset/shaders/frag.spv");
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (auto& stage : stages) {
    stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage.pName = "main";
  }
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vert;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = frag;

  // Left empty because no vertex buffers are bound, so the vertex shader has to produce the
  // positions itself.
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // No dynamic state is declared, so this size is fixed in the pipeline and has to equal the
  // swapchain extent.
  VkViewport viewport{0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height),
                      0, 1};
  VkRect2D scissor{{0, 0}, extent};
  VkPipelineViewportStateCreateInfo viewportState{};
  viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewportState.viewportCount = 1;
  viewportState.pViewports = &viewport;
  viewportState.scissorCount = 1;
  viewportState.pScissors = &scissor;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_BACK_BIT;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  multisample.minSampleShading = 1;
  // Blending stays off, so the shader's colour replaces what is there. The mask still has to be
  // set, since a zero mask would write no channels.
  VkPipelineColorBlendAttachmentState blend{};
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blendState{};
  blendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blendState.logicOp = VK_LOGIC_OP_COPY;
  blendState.attachmentCount = 1;
  blendState.pAttachments = &blend;

  // The shaders get no descriptor sets or push constants, but a pipeline needs a layout even when
  // it is empty.
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  VkPipelineLayout layout;
  check(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout), "vkCreatePipelineLayout");

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewportState;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blendState;
  info.layout = layout;
  info.renderPass = pass;
  VkPipeline pipeline;
  check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
        "vkCreateGraphicsPipelines");
  // The modules are needed only while the pipeline is being created.
  vkDestroyShaderModule(device, frag, nullptr);
  vkDestroyShaderModule(device, vert, nullptr);
  return pipeline;
}

// One framebuffer and one command buffer per swapchain image: clear to black, draw 3 vertices.
void recordCommandBuffers(Renderer& r, uint32_t family, VkFormat format, VkExtent2D extent) {
  // Every per-image array here is sized from this count and not from the number requested. With 3
  // requested and 4 created, there are 4 views, framebuffers and command buffers.
  uint32_t count = 0;
  check(vkGetSwapchainImagesKHR(r.device, r.swapchain, &count, nullptr), "vkGetSwapchainImagesKHR");
  std::vector<VkImage> images(count);
  check(vkGetSwapchainImagesKHR(r.device, r.swapchain, &count, images.data()),
        "vkGetSwapchainImagesKHR");
  std::vector<VkImageView> views(count);
  for (uint32_t i = 0; i < count; ++i) {
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = images[i];
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    // The colour aspect, starting at mip level 0 for 1 level and at array layer 0 for 1 layer.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(r.device, &info, nullptr, &views[i]), "vkCreateImageView");
  }
  VkRenderPass pass = createRenderPass(r.device, format);
  VkPipeline pipeline = createPipeline(r.device, pass, extent);
  std::vector<VkFramebuffer> framebuffers(count);
  for (uint32_t i = 0; i < count; ++i) {
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = 1;
    info.pAttachments = &views[i];
    info.width = extent.width;
    info.height = extent.height;
    info.layers = 1;
    check(vkCreateFramebuffer(r.device, &info, nullptr, &framebuffers[i]), "vkCreateFramebuffer");
  }

  // Created without the reset flag, because the buffers are recorded once and never individually
  // recorded again.
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.queueFamilyIndex = family;
  VkCommandPool pool;
  check(vkCreateCommandPool(r.device, &poolInfo, nullptr, &pool), "vkCreateCommandPool");
  r.commandBuffers.resize(count);
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = count;
  check(vkAllocateCommandBuffers(r.device, &alloc, r.commandBuffers.data()),
        "vkAllocateCommandBuffers");
  const VkClearValue black{{{0.0f, 0.0f, 0.0f, 1.0f}}};
  for (uint32_t i = 0; i < count; ++i) {
    // The flags stay zero. Without the one-time flag a buffer may be submitted again and again,
    // but without the simultaneous-use flag it must not be submitted while still pending.
    // drawFrame keeps that rule by waiting on the image's last fence.
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    check(vkBeginCommandBuffer(r.commandBuffers[i], &begin), "vkBeginCommandBuffer");
    VkRenderPassBeginInfo passBegin{};
    passBegin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    passBegin.renderPass = pass;
    passBegin.framebuffer = framebuffers[i];
    passBegin.renderArea = {{0, 0}, extent};
    passBegin.clearValueCount = 1;
    passBegin.pClearValues = &black;
    vkCmdBeginRenderPass(r.commandBuffers[i], &passBegin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(r.commandBuffers[i], VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdDraw(r.commandBuffers[i], 3, 1, 0, 0);
    vkCmdEndRenderPass(r.commandBuffers[i]);
    check(vkEndCommandBuffer(r.commandBuffers[i]), "vkEndCommandBuffer");
  }
  // A null entry tells drawFrame that the image has no earlier frame to wait for.
  r.imagesInFlight.assign(count, VK_NULL_HANDLE);
}

// Must run after recordCommandBuffers, whose command buffer count decides how many renderFinished
// semaphores are made.
void createSyncObjects(Renderer& r) {
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The fences start signalled because drawFrame waits on a slot before its first submission. An
  // unsignalled fence would block that wait forever.
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  for (int i = 0; i < kFramesInFlight; ++i) {
    check(vkCreateSemaphore(r.device, &semaphore, nullptr, &r.imageAvailable[i]),
          "vkCreateSemaphore");
    check(vkCreateFence(r.device, &fence, nullptr, &r.inFlight[i]), "vkCreateFence");
  }
  r.renderFinished.resize(r.commandBuffers.size());
  for (VkSemaphore& finished : r.renderFinished)
    check(vkCreateSemaphore(r.device, &semaphore, nullptr, &finished), "vkCreateSemaphore");
}

// ---------------------------------------------------------------------------------------
// One frame: wait for the slot, acquire, wait for the image's last frame, submit, present.

void drawFrame(Renderer& r) {
  const int cf = r.currentFrame;
  // Once this returns, the slot's previous submission is complete, so its imageAvailable semaphore
  // has been consumed and can be handed to the next acquire.
  check(vkWaitForFences(r.device, 1, &r.inFlight[cf], VK_TRUE, UINT64_MAX), "vkWaitForFences");
  uint32_t image = 0;
  check(vkAcquireNextImageKHR(r.device, r.swapchain, UINT64_MAX, r.imageAvailable[cf],
                              VK_NULL_HANDLE, &image),
        "vkAcquireNextImageKHR");
  // Images and slots do not run in step. With 3 images handed out in turn, slots 0, 1 and 0 draw
  // images 0, 1 and 2; slot 1 then gets image 0, whose entry names slot 0's fence. That fence now
  // stands for the later frame on image 2, and since slot 0 waited before reusing it, its signal
  // also means the earlier frame is done.
  if (r.imagesInFlight[image] != VK_NULL_HANDLE)
    check(vkWaitForFences(r.device, 1, &r.imagesInFlight[image], VK_TRUE, UINT64_MAX),
          "vkWaitForFences");
  r.imagesInFlight[image] = r.inFlight[cf];
  // The reset has to follow both waits. If the image was last drawn by this same slot, its entry
  // is this very fence, and resetting it earlier would leave the second wait with nothing to
  // signal it.
  check(vkResetFences(r.device, 1, &r.inFlight[cf]), "vkResetFences");

  // Only colour output waits for the image, so vertex work may start before it becomes available.
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &r.imageAvailable[cf];
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &r.commandBuffers[image];
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &r.renderFinished[image];
  // The fence passed here is the one just reset, and it signals again when this submission
  // completes.
  check(vkQueueSubmit(r.queue, 1, &submit, r.inFlight[cf]), "vkQueueSubmit");

  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  // Holds back presentation until rendering has finished. Indexing by image matters because the
  // slot's fence says nothing about when presentation is done with the semaphore.
  present.pWaitSemaphores = &r.renderFinished[image];
  present.swapchainCount = 1;
  present.pSwapchains = &r.swapchain;
  present.pImageIndices = &image;
  check(vkQueuePresentKHR(r.queue, &present), "vkQueuePresentKHR");
  r.currentFrame = (cf + 1) % kFramesInFlight;
}

// Empties the event queue before each frame, which also keeps the window responding to the system.
// Events other than SDL_QUIT are discarded, and a quit returns at once, leaving anything behind it
// in the queue.
bool quitRequested() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that does not start with a number gives 0 and ends in the usage message.
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  if (frames < 1) {
    std::fprintf(stderr, "usage: %s [frames >= 1]\n", argv[0]);
    return 2;
  }

  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
  // Creating the window with SDL_WINDOW_VULKAN makes SDL load the Vulkan library, so
  // vkGetInstanceProcAddr can be fetched only after this.
  SDL_Window* window = SDL_CreateWindow(
      corvane::sdl::kMainWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
      kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
  if (window == nullptr) fail("SDL_CreateWindow");
  vkGetInstanceProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (vkGetInstanceProcAddr == nullptr) fail("SDL_Vulkan_GetVkGetInstanceProcAddr");
// The macro uses whichever variable named handle is in scope where a list is expanded. The two
// blocks below each declare their own: null for the global list, the new instance for the instance
// list.
#define FLOOR_RESOLVE(name) \
  name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(handle, #name));
  {
    VkInstance handle = VK_NULL_HANDLE;
    FLOOR_GLOBAL(FLOOR_RESOLVE)
  }

  VkInstance instance = createInstance(window);
  {
    VkInstance handle = instance;
    FLOOR_INSTANCE(FLOOR_RESOLVE)
  }
  VkSurfaceKHR surface;
  if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) fail("SDL_Vulkan_CreateSurface");
  VkPhysicalDevice physical;
  uint32_t family;
  pickDevice(instance, surface, &physical, &family);

  Renderer r;
  r.device = createDevice(physical, family);
#undef FLOOR_RESOLVE
// The same macro name now goes through the device, so the device list can be expanded only after
// r.device is set, and before the first device call, vkGetDeviceQueue.
#define FLOOR_RESOLVE(name) \
  name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(r.device, #name));
  FLOOR_DEVICE(FLOOR_RESOLVE)
#undef FLOOR_RESOLVE
  vkGetDeviceQueue(r.device, family, 0, &r.queue);
  VkFormat format;
  VkExtent2D extent;
  // The steps depend on each other: the swapchain settles the format and extent that recording
  // needs, and recording settles the image count that the semaphores need.
  r.swapchain = createSwapchain(physical, r.device, surface, window, &format, &extent);
  recordCommandBuffers(r, family, format, extent);
  createSyncObjects(r);

  // The frame count is tested first, so no events are polled after the last frame.
  for (long drawn = 0; drawn < frames && !quitRequested(); ++drawn)
    drawFrame(r);
  // Lets the frames still in flight finish before the process exits.
  check(vkDeviceWaitIdle(r.device), "vkDeviceWaitIdle");
  return 0;
}
