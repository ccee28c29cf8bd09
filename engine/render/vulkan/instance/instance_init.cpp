#include "engine/render/vulkan/instance/instance_init.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/render/vulkan/instance/sdl_vulkan.hpp"
#include "engine/render/vulkan/instance/type.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"

namespace corvane::instance {

namespace detail {

FFileResult ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {{}, errors::New("open " + path + ": " + std::strerror(errno))};
  std::vector<std::byte> bytes;
  std::byte chunk[16384];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) return {{}, errors::New("read " + path + ": " + std::strerror(readErrno))};
  return {std::move(bytes), {}};
}

}  // namespace detail

namespace {

// SDL's error text, through the seam the tests replace.
std::string sdlMessage() {
  return sdl::ErrorText(detail::sdlVulkan.GetError ? detail::sdlVulkan.GetError() : nullptr);
}

// Destroys a shader module when the pipeline step returns, whatever the path.
class FShaderModuleGuard {
 public:
  FShaderModuleGuard(const detail::FDeviceFunctions& fn, VkDevice device, VkShaderModule module)
      : fn_(fn), device_(device), module_(module) {}
  FShaderModuleGuard(const FShaderModuleGuard&) = delete;
  FShaderModuleGuard& operator=(const FShaderModuleGuard&) = delete;
  ~FShaderModuleGuard() { (void)Call(fn_.vkDestroyShaderModule, device_, module_, nullptr); }

 private:
  const detail::FDeviceFunctions& fn_;
  VkDevice device_;
  VkShaderModule module_;
};

struct [[nodiscard]] FShaderModuleResult {
  VkShaderModule Module;
  errors::Error Err;
};

// The entry point both stages name, which each module must declare for its stage.
constexpr const char* shaderEntryPoint = "main";

// A pipeline stage as its SPIR-V file must declare it.
struct FShaderStage {
  const char* Path;
  EExecutionModel Model;
  const char* Name;  // for messages
};
constexpr FShaderStage vertexStage{vertShaderPath, EExecutionModel::Vertex, "vertex"};
constexpr FShaderStage fragmentStage{fragShaderPath, EExecutionModel::Fragment, "fragment"};

// Reads one stage's SPIR-V file and makes a shader module of it.
FShaderModuleResult createShaderModule(const detail::FDeviceFunctions& fn, VkDevice device,
                                       const FShaderStage& stage) {
  const char* path = stage.Path;
  auto [bytes, readErr] = detail::ReadFile(path);
  if (readErr) return {VK_NULL_HANDLE, readErr};
  const std::vector<uint32_t> code = bytesToBytecode(bytes);
  if (code.empty())
    return {VK_NULL_HANDLE,
            errors::New("attempted to create a shader module with no shader bytecode")};
  if (auto err = checkSpirvShape(code))
    return {VK_NULL_HANDLE, errors::New(std::string(path) +
                                        " is not a SPIR-V module: " + std::string(err.Message()))};
  if (!hasEntryPoint(code, stage.Model, shaderEntryPoint))
    return {VK_NULL_HANDLE, errors::New(std::string(path) + " has no " + stage.Name +
                                        " entry point \"" + shaderEntryPoint + "\"")};
  const VkShaderModuleCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .codeSize = code.size() * sizeof(uint32_t),
      .pCode = code.data(),
  };
  VkShaderModule module = VK_NULL_HANDLE;
  if (auto [result, err] = Call(fn.vkCreateShaderModule, device, &createInfo, nullptr, &module);
      err)
    return {VK_NULL_HANDLE, err};
  return {module, {}};
}

}  // namespace

errors::Error FInstance::Init() {
  help.vulkan = this;
  using Step = errors::Error (FInstance::*)();
  static constexpr Step kSteps[] = {
      &FInstance::createSurface,        &FInstance::pickPhysicalDevice,
      &FInstance::createLogicalDevice,  &FInstance::createSwapchain,
      &FInstance::createRenderPass,     &FInstance::createGraphicsPipeline,
      &FInstance::createFramebuffers,   &FInstance::createCommandPool,
      &FInstance::createCommandBuffers, &FInstance::createSyncObjects,
  };
  for (const Step step : kSteps) {
    if (auto err = (this->*step)()) return err;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Surface, physical device, logical device
// ---------------------------------------------------------------------------------------------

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
  auto [indices, err] = help.findQueueFamilies(physicalDevice);
  if (err) return err;
  if (!indices.IsComplete())
    return errors::New("the chosen GPU has no graphics and present queue families");
  const uint32_t graphicsFamily = *indices.GraphicsFamily;
  const uint32_t presentFamily = *indices.PresentFamily;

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

  std::vector<const char*> extensions(deviceExtensions.begin(), deviceExtensions.end());
  auto [available, extErr] = help.deviceExtensionMap(physicalDevice);
  if (extErr) return extErr;
  // Portability implementations require their subset extension to be enabled when offered.
  if (available.contains("VK_KHR_portability_subset"))
    extensions.push_back("VK_KHR_portability_subset");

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

// ---------------------------------------------------------------------------------------------
// Swapchain and image views
// ---------------------------------------------------------------------------------------------

errors::Error FInstance::createSwapchain() {
  swapchainExtension.ResolveAll(instanceFn.vkGetDeviceProcAddr.Fn, device);
  if (auto err = swapchainExtension.FirstMissing()) return err;

  auto [support, supportErr] = help.querySwapChainSupport(physicalDevice);
  if (supportErr) return supportErr;
  // The device was chosen with a non-empty list, but the surface is asked again here and may
  // have changed since; without a format there is no swapchain to make.
  if (support.Formats.empty())
    return errors::New("the window surface offers no formats to create a swapchain with");
  const VkSurfaceCapabilitiesKHR& capabilities = *support.Capabilities;
  const VkSurfaceFormatKHR surfaceFormat = help.chooseSwapSurfaceFormat(support.Formats);
  const VkPresentModeKHR presentMode = help.chooseSwapPresentMode(support.PresentModes);
  const VkExtent2D extent = help.chooseSwapExtent(capabilities);

  // One more than the minimum, so acquiring never waits on the driver; 0 means no maximum.
  uint32_t imageCount = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount > 0 && capabilities.maxImageCount < imageCount)
    imageCount = capabilities.maxImageCount;

  auto [indices, familyErr] = help.findQueueFamilies(physicalDevice);
  if (familyErr) return familyErr;
  if (!indices.IsComplete())
    return errors::New("the chosen GPU has no graphics and present queue families");
  const uint32_t familyIndices[] = {*indices.GraphicsFamily, *indices.PresentFamily};
  const bool shared = familyIndices[0] != familyIndices[1];

  const VkSwapchainCreateInfoKHR createInfo{
      .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
      .pNext = nullptr,
      .flags = 0,
      .surface = surface.Handle,
      .minImageCount = imageCount,
      .imageFormat = surfaceFormat.format,
      .imageColorSpace = surfaceFormat.colorSpace,
      .imageExtent = extent,
      .imageArrayLayers = 1,
      .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
      .imageSharingMode = shared ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE,
      .queueFamilyIndexCount = shared ? 2u : 0u,
      .pQueueFamilyIndices = shared ? familyIndices : nullptr,
      .preTransform = capabilities.currentTransform,
      .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
      .presentMode = presentMode,
      .clipped = VK_TRUE,
      .oldSwapchain = VK_NULL_HANDLE,
  };
  VkSwapchainKHR created = VK_NULL_HANDLE;
  if (auto [result, err] =
          Call(swapchainExtension.vkCreateSwapchainKHR, device, &createInfo, nullptr, &created);
      err)
    return err;
  swapchainExtent = extent;
  swapchain = created;
  swapchainImageFormat = surfaceFormat.format;

  auto [images, imagesErr] = detail::ListAll<VkImage>(
      [&](uint32_t* count, VkImage* items) {
        return Call(swapchainExtension.vkGetSwapchainImagesKHR, device, swapchain, count, items);
      },
      detail::ERepeat::EWhileIncomplete);
  if (imagesErr) return imagesErr;
  swapchainImages = std::move(images);

  // The views made before a failure are neither kept nor destroyed: Init fails and the process
  // ends soon after.
  std::vector<VkImageView> views;
  for (const VkImage image : swapchainImages) {
    const VkImageViewCreateInfo viewInfo{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .image = image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = swapchainImageFormat,
        .components = {.r = VK_COMPONENT_SWIZZLE_IDENTITY,
                       .g = VK_COMPONENT_SWIZZLE_IDENTITY,
                       .b = VK_COMPONENT_SWIZZLE_IDENTITY,
                       .a = VK_COMPONENT_SWIZZLE_IDENTITY},
        .subresourceRange = {.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                             .baseMipLevel = 0,
                             .levelCount = 1,
                             .baseArrayLayer = 0,
                             .layerCount = 1},
    };
    VkImageView view = VK_NULL_HANDLE;
    if (auto [result, err] = Call(deviceFn.vkCreateImageView, device, &viewInfo, nullptr, &view);
        err)
      return err;
    views.push_back(view);
  }
  swapchainImageViews = std::move(views);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Render pass, graphics pipeline, framebuffers
// ---------------------------------------------------------------------------------------------

errors::Error FInstance::createRenderPass() {
  const VkAttachmentDescription colorAttachment{
      .flags = 0,
      .format = swapchainImageFormat,
      .samples = VK_SAMPLE_COUNT_1_BIT,
      .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
      .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
      .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
      .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
      .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
      .finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
  };
  const VkAttachmentReference colorAttachmentRef{
      .attachment = 0,
      .layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
  };
  const VkSubpassDescription subpass{
      .flags = 0,
      .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
      .inputAttachmentCount = 0,
      .pInputAttachments = nullptr,
      .colorAttachmentCount = 1,
      .pColorAttachments = &colorAttachmentRef,
      .pResolveAttachments = nullptr,
      .pDepthStencilAttachment = nullptr,
      .preserveAttachmentCount = 0,
      .pPreserveAttachments = nullptr,
  };
  // The clear must wait until presentation has released the image acquired for the frame.
  const VkSubpassDependency dependency{
      .srcSubpass = VK_SUBPASS_EXTERNAL,
      .dstSubpass = 0,
      .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
      .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
      .srcAccessMask = 0,
      .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
      .dependencyFlags = 0,
  };
  const VkRenderPassCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .attachmentCount = 1,
      .pAttachments = &colorAttachment,
      .subpassCount = 1,
      .pSubpasses = &subpass,
      .dependencyCount = 1,
      .pDependencies = &dependency,
  };
  VkRenderPass created = VK_NULL_HANDLE;
  if (auto [result, err] =
          Call(deviceFn.vkCreateRenderPass, device, &createInfo, nullptr, &created);
      err)
    return err;
  renderPass = created;
  return {};
}

errors::Error FInstance::createGraphicsPipeline() {
  auto [vertModule, vertErr] = createShaderModule(deviceFn, device, vertexStage);
  if (vertErr) return vertErr;
  // Declared before the fragment guard, so on every path the fragment module goes first.
  const FShaderModuleGuard vertGuard(deviceFn, device, vertModule);
  auto [fragModule, fragErr] = createShaderModule(deviceFn, device, fragmentStage);
  if (fragErr) return fragErr;
  const FShaderModuleGuard fragGuard(deviceFn, device, fragModule);

  const VkPipelineShaderStageCreateInfo stages[] = {
      {
          .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
          .pNext = nullptr,
          .flags = 0,
          .stage = VK_SHADER_STAGE_VERTEX_BIT,
          .module = vertModule,
          .pName = shaderEntryPoint,
          .pSpecializationInfo = nullptr,
      },
      {
          .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
          .pNext = nullptr,
          .flags = 0,
          .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
          .module = fragModule,
          .pName = shaderEntryPoint,
          .pSpecializationInfo = nullptr,
      },
  };
  // The vertex shader makes its triangle from the vertex index alone.
  const VkPipelineVertexInputStateCreateInfo vertexInput{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .vertexBindingDescriptionCount = 0,
      .pVertexBindingDescriptions = nullptr,
      .vertexAttributeDescriptionCount = 0,
      .pVertexAttributeDescriptions = nullptr,
  };
  const VkPipelineInputAssemblyStateCreateInfo inputAssembly{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
      .primitiveRestartEnable = VK_FALSE,
  };
  // Viewport and scissor are baked in at the swapchain's extent: the swapchain is never rebuilt.
  const VkViewport viewport{
      .x = 0.0f,
      .y = 0.0f,
      .width = static_cast<float>(swapchainExtent.width),
      .height = static_cast<float>(swapchainExtent.height),
      .minDepth = 0.0f,
      .maxDepth = 1.0f,
  };
  const VkRect2D scissor{.offset = {0, 0}, .extent = swapchainExtent};
  const VkPipelineViewportStateCreateInfo viewportState{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .viewportCount = 1,
      .pViewports = &viewport,
      .scissorCount = 1,
      .pScissors = &scissor,
  };
  const VkPipelineRasterizationStateCreateInfo rasterizer{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .depthClampEnable = VK_FALSE,
      .rasterizerDiscardEnable = VK_FALSE,
      .polygonMode = VK_POLYGON_MODE_FILL,
      .cullMode = VK_CULL_MODE_BACK_BIT,
      .frontFace = VK_FRONT_FACE_CLOCKWISE,
      .depthBiasEnable = VK_FALSE,
      .depthBiasConstantFactor = 0.0f,
      .depthBiasClamp = 0.0f,
      .depthBiasSlopeFactor = 0.0f,
      .lineWidth = 1.0f,
  };
  const VkPipelineMultisampleStateCreateInfo multisampling{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
      .sampleShadingEnable = VK_FALSE,
      .minSampleShading = 1.0f,
      .pSampleMask = nullptr,
      .alphaToCoverageEnable = VK_FALSE,
      .alphaToOneEnable = VK_FALSE,
  };
  const VkPipelineColorBlendAttachmentState colorBlendAttachment{
      .blendEnable = VK_FALSE,
      .srcColorBlendFactor = VK_BLEND_FACTOR_ZERO,
      .dstColorBlendFactor = VK_BLEND_FACTOR_ZERO,
      .colorBlendOp = VK_BLEND_OP_ADD,
      .srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
      .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
      .alphaBlendOp = VK_BLEND_OP_ADD,
      .colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                        VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT,
  };
  const VkPipelineColorBlendStateCreateInfo colorBlending{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .logicOpEnable = VK_FALSE,
      .logicOp = VK_LOGIC_OP_COPY,
      .attachmentCount = 1,
      .pAttachments = &colorBlendAttachment,
      .blendConstants = {0.0f, 0.0f, 0.0f, 0.0f},
  };

  const VkPipelineLayoutCreateInfo layoutInfo{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .setLayoutCount = 0,
      .pSetLayouts = nullptr,
      .pushConstantRangeCount = 0,
      .pPushConstantRanges = nullptr,
  };
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (auto [result, err] =
          Call(deviceFn.vkCreatePipelineLayout, device, &layoutInfo, nullptr, &layout);
      err)
    return err;
  pipelineLayout = layout;

  const VkGraphicsPipelineCreateInfo pipelineInfo{
      .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .stageCount = 2,
      .pStages = stages,
      .pVertexInputState = &vertexInput,
      .pInputAssemblyState = &inputAssembly,
      .pTessellationState = nullptr,
      .pViewportState = &viewportState,
      .pRasterizationState = &rasterizer,
      .pMultisampleState = &multisampling,
      .pDepthStencilState = nullptr,
      .pColorBlendState = &colorBlending,
      .pDynamicState = nullptr,
      .layout = pipelineLayout,
      .renderPass = renderPass,
      .subpass = 0,
      .basePipelineHandle = VK_NULL_HANDLE,
      .basePipelineIndex = -1,
  };
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (auto [result, err] =
          Call(deviceFn.vkCreateGraphicsPipelines, device, VkPipelineCache{VK_NULL_HANDLE}, 1u,
               &pipelineInfo, nullptr, &pipeline);
      err)
    return err;
  graphicsPipeline = pipeline;
  return {};
}

errors::Error FInstance::createFramebuffers() {
  for (const VkImageView view : swapchainImageViews) {
    const VkFramebufferCreateInfo createInfo{
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .renderPass = renderPass,
        .attachmentCount = 1,
        .pAttachments = &view,
        .width = swapchainExtent.width,
        .height = swapchainExtent.height,
        .layers = 1,
    };
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (auto [result, err] =
            Call(deviceFn.vkCreateFramebuffer, device, &createInfo, nullptr, &framebuffer);
        err)
      return err;
    swapchainFramebuffers.push_back(framebuffer);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Command pool, command buffers, synchronisation objects
// ---------------------------------------------------------------------------------------------

errors::Error FInstance::createCommandPool() {
  auto [indices, err] = help.findQueueFamilies(physicalDevice);
  if (err) return err;
  if (!indices.GraphicsFamily) return errors::New("the chosen GPU has no graphics queue family");
  // The buffers are recorded once and never reset, so the pool needs no flags.
  const VkCommandPoolCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .queueFamilyIndex = *indices.GraphicsFamily,
  };
  VkCommandPool created = VK_NULL_HANDLE;
  if (auto [result, poolErr] =
          Call(deviceFn.vkCreateCommandPool, device, &createInfo, nullptr, &created);
      poolErr)
    return poolErr;
  commandPool = created;
  return {};
}

errors::Error FInstance::createCommandBuffers() {
  if (swapchainImages.empty()) return errors::New("attempted to create 0 command buffers");
  // Buffer i draws into framebuffer i; Init makes one framebuffer per image.
  if (swapchainFramebuffers.size() != swapchainImages.size())
    return errors::New("the framebuffers do not match the swapchain images");
  const VkCommandBufferAllocateInfo allocInfo{
      .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
      .pNext = nullptr,
      .commandPool = commandPool,
      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
      .commandBufferCount = static_cast<uint32_t>(swapchainImages.size()),
  };
  std::vector<VkCommandBuffer> buffers(swapchainImages.size(), VK_NULL_HANDLE);
  if (auto [result, err] =
          Call(deviceFn.vkAllocateCommandBuffers, device, &allocInfo, buffers.data());
      err)
    return err;
  commandBuffers = std::move(buffers);

  for (std::size_t i = 0; i < commandBuffers.size(); ++i) {
    const VkCommandBuffer buffer = commandBuffers[i];
    const VkCommandBufferBeginInfo beginInfo{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .pNext = nullptr,
        .flags = 0,
        .pInheritanceInfo = nullptr,
    };
    if (auto [result, err] = Call(deviceFn.vkBeginCommandBuffer, buffer, &beginInfo); err)
      return err;

    const VkClearValue clearColor{.color = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}}};
    const VkRenderPassBeginInfo renderPassInfo{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .pNext = nullptr,
        .renderPass = renderPass,
        .framebuffer = swapchainFramebuffers[i],
        .renderArea = {.offset = {0, 0}, .extent = swapchainExtent},
        .clearValueCount = 1,
        .pClearValues = &clearColor,
    };
    if (auto [r, err] = Call(deviceFn.vkCmdBeginRenderPass, buffer, &renderPassInfo,
                             VK_SUBPASS_CONTENTS_INLINE);
        err)
      return err;
    if (auto [r, err] = Call(deviceFn.vkCmdBindPipeline, buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                             graphicsPipeline);
        err)
      return err;
    if (auto [r, err] = Call(deviceFn.vkCmdDraw, buffer, 3u, 1u, 0u, 0u); err) return err;
    if (auto [r, err] = Call(deviceFn.vkCmdEndRenderPass, buffer); err) return err;
    if (auto [result, err] = Call(deviceFn.vkEndCommandBuffer, buffer); err) return err;
  }
  return {};
}

errors::Error FInstance::createSyncObjects() {
  const VkSemaphoreCreateInfo semaphoreInfo{
      .sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
  };
  // Created signalled, so the first wait on each frame slot returns at once.
  const VkFenceCreateInfo fenceInfo{
      .sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
      .pNext = nullptr,
      .flags = VK_FENCE_CREATE_SIGNALED_BIT,
  };
  for (int i = 0; i < MaxFramesInFlight; ++i) {
    VkSemaphore available = VK_NULL_HANDLE;
    if (auto [result, err] =
            Call(deviceFn.vkCreateSemaphore, device, &semaphoreInfo, nullptr, &available);
        err)
      return err;
    imageAvailableSemaphore.push_back(available);
    VkSemaphore finished = VK_NULL_HANDLE;
    if (auto [result, err] =
            Call(deviceFn.vkCreateSemaphore, device, &semaphoreInfo, nullptr, &finished);
        err)
      return err;
    renderFinishedSemaphore.push_back(finished);
    VkFence fence = VK_NULL_HANDLE;
    if (auto [result, err] = Call(deviceFn.vkCreateFence, device, &fenceInfo, nullptr, &fence); err)
      return err;
    inFlightFence.push_back(fence);
  }
  imagesInFlight.assign(swapchainImages.size(), VK_NULL_HANDLE);
  return {};
}

}  // namespace corvane::instance
