// The pipeline stage of Init: the render pass, the graphics pipeline built from the two SPIR-V
// files, and a framebuffer on each image view.
#include <string>
#include <utility>
#include <vector>

#include "engine/render/vulkan/instance/instance_init.hpp"
#include "engine/render/vulkan/instance/type.hpp"

namespace corvane::instance {

namespace {

// ---------------------------------------------------------------------------------------------
// Shader modules
// ---------------------------------------------------------------------------------------------

// Destroys a shader module when the pipeline step returns, whatever the path.
class FShaderModuleGuard {
 public:
  // Keeps a reference to the function table, not a copy, so the table must outlive the guard.
  // createGraphicsPipeline passes the instance's own deviceFn, which does.
  FShaderModuleGuard(const detail::FDeviceFunctions& fn, VkDevice device, VkShaderModule module)
      : fn_(fn), device_(device), module_(module) {}
  // A copy would hold the same handle and destroy the module a second time.
  FShaderModuleGuard(const FShaderModuleGuard&) = delete;
  FShaderModuleGuard& operator=(const FShaderModuleGuard&) = delete;
  // If vkDestroyShaderModule is missing, Call returns an error instead of jumping through a null
  // pointer. That error is dropped because a destructor has no way to hand it on.
  ~FShaderModuleGuard() { (void)Call(fn_.vkDestroyShaderModule, device_, module_, nullptr); }

 private:
  const detail::FDeviceFunctions& fn_;
  VkDevice device_;
  VkShaderModule module_;
};

// Module is VK_NULL_HANDLE whenever Err is set. Otherwise the caller owns the module and has to
// destroy it.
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

// Reads one stage's SPIR-V file and checks it, into `code`.
errors::Error readShaderCode(const FShaderStage& stage, std::vector<uint32_t>* code) {
  const char* path = stage.Path;
  auto [bytes, readErr] = detail::ReadFile(path);
  if (readErr) return readErr;
  std::vector<uint32_t> words = bytesToBytecode(bytes);
  if (words.empty())
    return errors::New("attempted to create a shader module with no shader bytecode");
  if (auto err = checkSpirvShape(words))
    return errors::New(std::string(path) +
                       " is not a SPIR-V module: " + std::string(err.Message()));
  if (!hasEntryPoint(words, stage.Model, shaderEntryPoint))
    return errors::New(std::string(path) + " has no " + stage.Name + " entry point \"" +
                       shaderEntryPoint + "\"");
  *code = std::move(words);
  return {};
}

// Makes a shader module of one stage's SPIR-V: `code` when it holds the stage's words already
// (a rebuild), otherwise what the stage's file holds, kept in `code` for the rebuilds.
FShaderModuleResult createShaderModule(const detail::FDeviceFunctions& fn, VkDevice device,
                                       const FShaderStage& stage, std::vector<uint32_t>* code) {
  if (code->empty()) {
    if (auto err = readShaderCode(stage, code)) return {VK_NULL_HANDLE, err};
  }
  const VkShaderModuleCreateInfo createInfo{
      .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .codeSize = code->size() * sizeof(uint32_t),
      .pCode = code->data(),
  };
  VkShaderModule module = VK_NULL_HANDLE;
  if (auto [result, err] = Call(fn.vkCreateShaderModule, device, &createInfo, nullptr, &module);
      err)
    return {VK_NULL_HANDLE, err};
  return {module, {}};
}

// ---------------------------------------------------------------------------------------------
// The pipeline's fixed-function state
// ---------------------------------------------------------------------------------------------

// One stage of the pipeline: `module` at the entry point "main".
VkPipelineShaderStageCreateInfo shaderStageInfo(VkShaderStageFlagBits stage,
                                                VkShaderModule module) {
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .stage = stage,
      .module = module,
      .pName = shaderEntryPoint,
      .pSpecializationInfo = nullptr,
  };
}

// No vertex buffers: the vertex shader makes its triangle from the vertex index alone.
VkPipelineVertexInputStateCreateInfo noVertexInput() {
  // Zero counts allow the null arrays. A vertex shader that reads attributes would need its
  // bindings and attributes described here first.
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .vertexBindingDescriptionCount = 0,
      .pVertexBindingDescriptions = nullptr,
      .vertexAttributeDescriptionCount = 0,
      .pVertexAttributeDescriptions = nullptr,
  };
}

// Every three vertices a triangle.
VkPipelineInputAssemblyStateCreateInfo triangleListAssembly() {
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
      .primitiveRestartEnable = VK_FALSE,
  };
}

// The whole of `extent`, depth 0 to 1.
VkViewport wholeViewport(VkExtent2D extent) {
  // With y at 0 and a positive height, clip-space y of -1 is the top row and +1 the bottom. For an
  // 800 by 600 extent, the clip-space origin lands at pixel (400, 300). Flipping the height would
  // also reverse the winding that filledBackCulledRasterizer culls by.
  return {
      .x = 0.0f,
      .y = 0.0f,
      .width = static_cast<float>(extent.width),
      .height = static_cast<float>(extent.height),
      .minDepth = 0.0f,
      .maxDepth = 1.0f,
  };
}

// One viewport and one scissor, baked in: a swapchain of another extent gets a pipeline of its
// own. The result points at both, which must outlive it.
VkPipelineViewportStateCreateInfo viewportStateOf(const VkViewport& viewport,
                                                  const VkRect2D& scissor) {
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .viewportCount = 1,
      .pViewports = &viewport,
      .scissorCount = 1,
      .pScissors = &scissor,
  };
}

// Filled triangles, clockwise ones facing the viewer, back faces culled, no depth bias.
VkPipelineRasterizationStateCreateInfo filledBackCulledRasterizer() {
  // Rasterizer discard must stay off, or no fragment would reach the colour attachment. A line
  // width other than 1.0 needs the wideLines device feature, even though only filled triangles are
  // drawn.
  return {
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
}

// One sample per pixel, no sample shading.
VkPipelineMultisampleStateCreateInfo singleSample() {
  // The sample count has to equal that of the render pass's colour attachment, also one.
  // minSampleShading has no effect while sample shading is off, and a null mask leaves every
  // sample enabled.
  return {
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
}

// The colour attachment written as it comes, all four channels, no blending.
VkPipelineColorBlendAttachmentState opaqueColorAttachment() {
  // With blending off, the factors and operations are ignored and the shader's colour replaces
  // what is there. The write mask still applies: a channel left out of it would keep its old
  // value.
  return {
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
}

// The blend state of the one colour attachment, no logic op. The result points at
// `attachment`, which must outlive it.
VkPipelineColorBlendStateCreateInfo colorBlendStateOf(
    const VkPipelineColorBlendAttachmentState& attachment) {
  // attachmentCount must match the one colour attachment of the subpass made in createRenderPass.
  // The logic op and the blend constants are ignored, since neither logic ops nor blending is on.
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
      .pNext = nullptr,
      .flags = 0,
      .logicOpEnable = VK_FALSE,
      .logicOp = VK_LOGIC_OP_COPY,
      .attachmentCount = 1,
      .pAttachments = &attachment,
      .blendConstants = {0.0f, 0.0f, 0.0f, 0.0f},
  };
}

struct [[nodiscard]] FPipelineLayoutResult {
  VkPipelineLayout Layout;
  errors::Error Err;
};

// A layout with no descriptor sets and no push constants: the shaders take no input.
FPipelineLayoutResult createEmptyPipelineLayout(const detail::FDeviceFunctions& fn,
                                                VkDevice device) {
  // A pipeline needs a layout handle even when its shaders use no resources. A shader that gains a
  // uniform, texture or push constant needs it declared here, or its interface no longer fits the
  // layout.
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
  if (auto [result, err] = Call(fn.vkCreatePipelineLayout, device, &layoutInfo, nullptr, &layout);
      err)
    return {VK_NULL_HANDLE, err};
  return {layout, {}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------------------------

errors::Error FInstance::createRenderPass() {
  // An undefined initial layout lets the driver discard the old pixels, which costs nothing
  // because the load op clears them. It also suits an image that has never been presented. The
  // final layout makes the pass itself leave the image ready to present, with no separate barrier.
  // The format must be that of the image views, so createSwapchain has to run first.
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
  // The 0 is an index into the render pass's pAttachments. The reference's place in
  // pColorAttachments, also 0, is what a fragment shader output location selects.
  const VkAttachmentReference colorAttachmentRef{
      .attachment = 0,
      .layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
  };
  // No depth attachment is used here, which is why createGraphicsPipeline may leave
  // pDepthStencilState null. Adding one means changing both, and the attachments
  // createFramebuffers supplies.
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
  // Only a negative VkResult sets the error. The handle goes to the member after this check, so a
  // failed call leaves renderPass as it was.
  if (auto [result, err] =
          Call(deviceFn.vkCreateRenderPass, device, &createInfo, nullptr, &created);
      err)
    return err;
  renderPass = created;
  return {};
}

errors::Error FInstance::createGraphicsPipeline() {
  auto [vertModule, vertErr] = createShaderModule(deviceFn, device, vertexStage, &vertexShaderCode);
  if (vertErr) return vertErr;
  // Declared before the fragment guard, so on every path the fragment module goes first.
  const FShaderModuleGuard vertGuard(deviceFn, device, vertModule);
  auto [fragModule, fragErr] =
      createShaderModule(deviceFn, device, fragmentStage, &fragmentShaderCode);
  if (fragErr) return fragErr;
  const FShaderModuleGuard fragGuard(deviceFn, device, fragModule);

  const VkPipelineShaderStageCreateInfo stages[] = {
      shaderStageInfo(VK_SHADER_STAGE_VERTEX_BIT, vertModule),
      shaderStageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, fragModule),
  };
  const VkPipelineVertexInputStateCreateInfo vertexInput = noVertexInput();
  const VkPipelineInputAssemblyStateCreateInfo inputAssembly = triangleListAssembly();
  const VkViewport viewport = wholeViewport(swapchainExtent);
  const VkRect2D scissor{.offset = {0, 0}, .extent = swapchainExtent};
  const VkPipelineViewportStateCreateInfo viewportState = viewportStateOf(viewport, scissor);
  const VkPipelineRasterizationStateCreateInfo rasterizer = filledBackCulledRasterizer();
  const VkPipelineMultisampleStateCreateInfo multisampling = singleSample();
  const VkPipelineColorBlendAttachmentState colorAttachment = opaqueColorAttachment();
  const VkPipelineColorBlendStateCreateInfo colorBlending = colorBlendStateOf(colorAttachment);

  // A rebuilt pipeline keeps the layout: it does not depend on the surface.
  if (pipelineLayout == VK_NULL_HANDLE) {
    auto [layout, layoutErr] = createEmptyPipelineLayout(deviceFn, device);
    if (layoutErr) return layoutErr;
    pipelineLayout = layout;
  }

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

// Runs after createSwapchain and createRenderPass, whose views and pass it joins. With no image
// views it makes nothing and succeeds.
errors::Error FInstance::createFramebuffers() {
  for (const VkImageView view : swapchainImageViews) {
    // The single attachment fills slot 0 of the render pass. Width, height and the one layer equal
    // those the swapchain images were created with, as a framebuffer may not be larger than its
    // views.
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
    // Appended in view order, so framebuffer i draws to image view i as long as the list was empty
    // on entry. After a failure it keeps those already made.
    swapchainFramebuffers.push_back(framebuffer);
  }
  return {};
}

}  // namespace corvane::instance
