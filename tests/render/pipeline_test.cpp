// Shader bytes, the render pass, the graphics pipeline with its shader modules, and the
// framebuffers.
#include <gtest/gtest.h>

#include <cstddef>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/type.hpp"
#include "tests/render/render_fixture.hpp"

namespace corvane::rendertest {
namespace {

using fakevk::Fake;

// Takes ints because std::byte has no implicit conversion from them, so a test can list plain hex
// literals. The cast keeps the low eight bits, so values should stay within 0 to 255.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values)
    out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(BytecodeTest, LittleEndianWordsWithTheTailDropped) {
  // The first byte becomes the lowest: 03 02 23 07 turns into 0x07230203.
  EXPECT_EQ(instance::bytesToBytecode(bytes({0x03, 0x02, 0x23, 0x07})),
            std::vector<uint32_t>{0x07230203u});
  // Seven bytes hold one whole word, ff 00 00 80, and three left over that cannot fill a second.
  // The 0x80 lands in the top byte, so the case also covers a word whose highest bit is set.
  EXPECT_EQ(instance::bytesToBytecode(bytes({0xff, 0x00, 0x00, 0x80, 0x01, 0x02, 0x03})),
            std::vector<uint32_t>{0x800000ffu});
  // Only the sizes matter here: 1002 / 4 is 250 with two bytes dropped, and 3 bytes or none give
  // an empty vector rather than an error.
  for (const auto& [size, words] :
       std::vector<std::pair<std::size_t, std::size_t>>{{1000, 250}, {1002, 250}, {3, 0}, {0, 0}})
    EXPECT_EQ(instance::bytesToBytecode(std::vector<std::byte>(size)).size(), words) << size;
}

// Only modules of SPIR-V shape that declare the stage's entry point "main" reach Vulkan: the
// validation layer can hang or throw on other shapes, and crashes on a missing entry point.
TEST(BytecodeTest, SpirvShapeAndEntryPoint) {
  using instance::EExecutionModel;
  const uint32_t magic = 0x07230203;
  const uint32_t version = 0x00010000;
  // The four letters of "main" fill a word, so the terminating NUL needs the zero word after it.
  // Rows that leave that word out have an unterminated name.
  const auto vertexMain = OpEntryPoint(EExecutionModel::Vertex, {kMainWord, 0});
  // Not a message of checkSpirvShape: the loop below puts it in when the shape passes but
  // hasEntryPoint returns false.
  const std::string noEntry = "no entry point";
  struct FCase {
    const char* Name;
    std::vector<uint32_t> Words;
    std::string Want;  // empty: accepted
    // Last and defaulted, so only the rows that ask for the fragment stage spell it out.
    EExecutionModel Model = EExecutionModel::Vertex;
  };
  // A SPIR-V header takes five words, so instructions start at word 5. Each one's first word holds
  // its word count in the high 16 bits and its opcode in the low 16. 0x00000011 therefore claims
  // zero words, which would never advance a walk over the module, and 0x00030011 at word 6 claims
  // three words where the module has two left.
  const std::vector<FCase> cases{
      {"vertex main", StageModule(EExecutionModel::Vertex), ""},
      {"fragment main", StageModule(EExecutionModel::Fragment), "", EExecutionModel::Fragment},
      {"interface ids after the name, other instructions around",
       SpirvModule({{0x00020011, 1},
                    {kOpNop},
                    OpEntryPoint(EExecutionModel::Vertex, {kMainWord, 0, 5, 6}),
                    {kOpNop}}),
       ""},
      {"the stage's entry point after another stage's",
       SpirvModule({OpEntryPoint(EExecutionModel::Fragment, {kMainWord, 0}), vertexMain}), ""},
      {"a vertex entry point for the fragment stage", SpirvModule({vertexMain}), noEntry,
       EExecutionModel::Fragment},
      {"a fragment entry point for the vertex stage", StageModule(EExecutionModel::Fragment),
       noEntry},
      {"mainx", SpirvModule({OpEntryPoint(EExecutionModel::Vertex, {kMainWord, 'x'})}), noEntry},
      {"mai", SpirvModule({OpEntryPoint(EExecutionModel::Vertex, {0x0069616d})}), noEntry},
      {"name without its NUL, an OpNop next",
       SpirvModule({OpEntryPoint(EExecutionModel::Vertex, {kMainWord}), {kOpNop}}), noEntry},
      {"name without its NUL at the module's end",
       SpirvModule({OpEntryPoint(EExecutionModel::Vertex, {kMainWord})}), noEntry},
      {"OpEntryPoint without a name", SpirvModule({{0x0003000f, 0, 1}, {kOpNop}}), noEntry},
      {"no OpEntryPoint (OpCapability Shader, OpNop)",
       {magic, version, 0, 7, 0, 0x00020011, 1, kOpNop},
       noEntry},
      {"header only", {magic, version, 0, 1, 0}, noEntry},
      {"short", {magic, version, 0, 1}, "too short for a SPIR-V header"},
      {"byte-swapped magic", {0x03022307, version, 0, 1, 0}, "no SPIR-V magic number"},
      {"id bound 0", {magic, version, 0, 0, 0}, "SPIR-V id bound out of range"},
      {"id bound too big", {magic, version, 0, 0xFFFFFFFF, 0}, "SPIR-V id bound out of range"},
      {"word count 0",
       {magic, version, 0, 1, 0, 0x00000011},
       "SPIR-V instruction at word 5 does not fit the module"},
      {"word count past the end",
       {magic, version, 0, 1, 0, kOpNop, 0x00030011, 1},
       "SPIR-V instruction at word 6 does not fit the module"},
  };
  for (const auto& c : cases) {
    std::string got = Text(instance::checkSpirvShape(c.Words));
    // The entry point is looked up only once the shape has passed, because the lookup walks the
    // same instructions. A shape error is kept as it is.
    if (got.empty() && !instance::hasEntryPoint(c.Words, c.Model, "main")) got = noEntry;
    EXPECT_EQ(got, c.Want) << c.Name;
  }
}

// Adds nothing to RenderTest, but gives these tests a suite name and the Arrange functions below a
// type to take.
class PipelineTest : public RenderTest {};

TEST_F(PipelineTest, RenderPass) {
  RunStepsBefore("createRenderPass");
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.createRenderPass()));
  EXPECT_NE(vk.renderPass, VK_NULL_HANDLE);
  // The fake keeps a record of the call, and at(0) throws if there is none instead of reading past
  // the end.
  const auto& call = Fake().RenderPasses.at(0);
  EXPECT_EQ(call.Info.sType, VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  EXPECT_EQ(call.Info.pNext, nullptr);
  EXPECT_EQ(call.Info.flags, 0u);
  // An ASSERT, since the next line indexes the vector; the same goes for the other size checks
  // before an index.
  ASSERT_EQ(call.Attachments.size(), 1u);
  const auto& a = call.Attachments[0];
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.format, vk.swapchainImageFormat);
  EXPECT_EQ(a.samples, VK_SAMPLE_COUNT_1_BIT);
  EXPECT_EQ(a.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  EXPECT_EQ(a.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
  EXPECT_EQ(a.stencilLoadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  EXPECT_EQ(a.stencilStoreOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
  // UNDEFINED lets the driver discard the image's old contents, which is fine only because loadOp
  // clears them.
  EXPECT_EQ(a.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  // The render pass itself leaves the image ready to present, so no separate barrier is needed for
  // that transition.
  EXPECT_EQ(a.finalLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  ASSERT_EQ(call.Subpasses.size(), 1u);
  const auto& s = call.Subpasses[0];
  EXPECT_EQ(s.pipelineBindPoint, VK_PIPELINE_BIND_POINT_GRAPHICS);
  EXPECT_EQ(s.inputAttachmentCount, 0u);
  EXPECT_EQ(s.pInputAttachments, nullptr);
  EXPECT_EQ(s.pResolveAttachments, nullptr);
  EXPECT_EQ(s.pDepthStencilAttachment, nullptr);
  EXPECT_EQ(s.preserveAttachmentCount, 0u);
  EXPECT_EQ(s.pPreserveAttachments, nullptr);
  ASSERT_EQ(call.ColorRefs.size(), 1u);
  EXPECT_EQ(call.ColorRefs[0].attachment, 0u);
  EXPECT_EQ(call.ColorRefs[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  // This dependency holds back the layout transition at the start of the pass until the colour
  // output stage. With Vulkan's implicit one, the transition could run before a semaphore waited
  // on at that stage is signalled.
  ASSERT_EQ(call.Dependencies.size(), 1u);
  const auto& d = call.Dependencies[0];
  EXPECT_EQ(d.srcSubpass, VK_SUBPASS_EXTERNAL);
  EXPECT_EQ(d.dstSubpass, 0u);
  EXPECT_EQ(d.srcStageMask, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  EXPECT_EQ(d.dstStageMask, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  // Zero, because the discarded contents leave no earlier write to make available.
  EXPECT_EQ(d.srcAccessMask, 0u);
  EXPECT_EQ(d.dstAccessMask, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  EXPECT_EQ(d.dependencyFlags, 0u);

  // Call number 0 does not tie the failure to one particular call, so it meets this second
  // creation.
  fakevk::Script("vkCreateRenderPass", 0, VK_ERROR_OUT_OF_HOST_MEMORY);
  // Cleared so that the last check shows the failed call stored nothing; otherwise the first
  // handle would still be there.
  vk.renderPass = VK_NULL_HANDLE;
  EXPECT_EQ(Text(vk.createRenderPass()), "vulkan error: out of host memory");
  EXPECT_EQ(vk.renderPass, VK_NULL_HANDLE);
}

TEST_F(PipelineTest, GraphicsPipeline) {
  std::vector<uint32_t> vertWords = StageModule(instance::EExecutionModel::Vertex);
  // Makes the code differ from what StageModule returns, so the comparison of Code below proves
  // that this file's words arrived.
  vertWords.push_back(kOpNop);
  std::vector<unsigned char> vertBytes = SpirvBytes(vertWords);
  vertBytes.insert(vertBytes.end(), {9, 9});  // two stray bytes
  WriteFile("asset/shaders/vert.spv", vertBytes);
  RunStepsBefore("createGraphicsPipeline");
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.createGraphicsPipeline()));
  // The vertex module is created first, so index 0 is the vertex stage and index 1 the fragment
  // stage.
  ASSERT_EQ(Fake().ShaderModules.size(), 2u);
  const auto& vert = Fake().ShaderModules[0];
  EXPECT_EQ(vert.Info.sType, VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  EXPECT_EQ(vert.Info.pNext, nullptr);
  EXPECT_EQ(vert.Info.flags, 0u);
  // Vulkan takes codeSize in bytes, and it must be a multiple of 4.
  EXPECT_EQ(vert.Info.codeSize, 4 * vertWords.size()) << "whole words; the stray bytes dropped";
  EXPECT_EQ(vert.Code, vertWords);
  const VkShaderModule fragModule = Fake().ShaderModules[1].Module;
  EXPECT_EQ(Fake().DestroyedModules, (std::vector<VkShaderModule>{fragModule, vert.Module}))
      << "both destroyed, the fragment module first";

  const auto& layout = Fake().PipelineLayouts.at(0);
  EXPECT_EQ(layout.sType, VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  EXPECT_EQ(layout.setLayoutCount, 0u);
  EXPECT_EQ(layout.pSetLayouts, nullptr);
  EXPECT_EQ(layout.pushConstantRangeCount, 0u);
  EXPECT_EQ(layout.pPushConstantRanges, nullptr);

  // Pointers inside Info may refer to locals of the finished call, so they are only compared with
  // null; the pointed-to state is read from the fake's own copies.
  const auto& p = Fake().Pipelines.at(0);
  EXPECT_EQ(p.Cache, VK_NULL_HANDLE);
  EXPECT_EQ(p.Count, 1u);
  EXPECT_EQ(p.Info.sType, VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  EXPECT_EQ(p.Info.pNext, nullptr);
  EXPECT_EQ(p.Info.flags, 0u);
  ASSERT_EQ(p.Stages.size(), 2u);
  EXPECT_EQ(p.Stages[0].sType, VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  EXPECT_EQ(p.Stages[0].stage, VK_SHADER_STAGE_VERTEX_BIT);
  EXPECT_EQ(p.Stages[0].module, vert.Module);
  EXPECT_EQ(p.Stages[1].stage, VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_EQ(p.Stages[1].module, fragModule);
  EXPECT_EQ(p.StageNames, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(p.Stages[1].pSpecializationInfo, nullptr);
  EXPECT_EQ(p.VertexInput.sType, VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  // With no vertex bindings, the vertex shader has to produce its positions without any vertex
  // buffer.
  EXPECT_EQ(p.VertexInput.vertexBindingDescriptionCount, 0u);
  EXPECT_EQ(p.VertexInput.pVertexAttributeDescriptions, nullptr);
  EXPECT_EQ(p.InputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  EXPECT_EQ(p.InputAssembly.primitiveRestartEnable, VK_FALSE);
  EXPECT_EQ(p.Info.pTessellationState, nullptr);
  EXPECT_EQ(p.ViewportState.sType, VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  EXPECT_EQ(p.ViewportState.viewportCount, 1u);
  EXPECT_EQ(p.ViewportState.scissorCount, 1u);
  EXPECT_EQ(p.Viewport.x, 0.0f);
  EXPECT_EQ(p.Viewport.y, 0.0f);
  // The size is fixed in the pipeline, as pDynamicState is null below, so a new extent needs a new
  // pipeline.
  EXPECT_EQ(p.Viewport.width, 640.0f);
  EXPECT_EQ(p.Viewport.height, 720.0f);
  EXPECT_EQ(p.Viewport.minDepth, 0.0f);
  EXPECT_EQ(p.Viewport.maxDepth, 1.0f);
  EXPECT_EQ(p.Scissor.offset.x, 0);
  EXPECT_EQ(p.Scissor.extent.width, 640u);
  EXPECT_EQ(p.Scissor.extent.height, 720u);
  EXPECT_EQ(p.Rasterization.sType, VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  EXPECT_EQ(p.Rasterization.depthClampEnable, VK_FALSE);
  EXPECT_EQ(p.Rasterization.rasterizerDiscardEnable, VK_FALSE);
  EXPECT_EQ(p.Rasterization.polygonMode, VK_POLYGON_MODE_FILL);
  EXPECT_EQ(p.Rasterization.cullMode, VK_CULL_MODE_BACK_BIT);
  // Together with back-face culling, this drops triangles that wind counter-clockwise on screen.
  EXPECT_EQ(p.Rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE);
  EXPECT_EQ(p.Rasterization.depthBiasEnable, VK_FALSE);
  EXPECT_EQ(p.Rasterization.lineWidth, 1.0f);
  EXPECT_EQ(p.Multisample.rasterizationSamples, VK_SAMPLE_COUNT_1_BIT);
  EXPECT_EQ(p.Multisample.sampleShadingEnable, VK_FALSE);
  EXPECT_EQ(p.Multisample.minSampleShading, 1.0f);
  EXPECT_EQ(p.Multisample.pSampleMask, nullptr);
  // Allowed to be null because the subpass has no depth or stencil attachment.
  EXPECT_EQ(p.Info.pDepthStencilState, nullptr);
  EXPECT_EQ(p.ColorBlend.sType, VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  EXPECT_EQ(p.ColorBlend.logicOpEnable, VK_FALSE);
  EXPECT_EQ(p.ColorBlend.logicOp, VK_LOGIC_OP_COPY);
  EXPECT_EQ(p.ColorBlend.attachmentCount, 1u);
  EXPECT_EQ(p.ColorBlend.blendConstants[3], 0.0f);
  EXPECT_EQ(p.BlendAttachment.blendEnable, VK_FALSE);
  EXPECT_EQ(p.BlendAttachment.srcColorBlendFactor, VK_BLEND_FACTOR_ZERO);
  EXPECT_EQ(p.BlendAttachment.colorBlendOp, VK_BLEND_OP_ADD);
  // Red, green, blue and alpha are 1 + 2 + 4 + 8 = 0xF. The mask applies even with blending off,
  // so a zero here would write no colour at all.
  EXPECT_EQ(p.BlendAttachment.colorWriteMask, 0xFu);
  EXPECT_EQ(p.Info.pDynamicState, nullptr);
  EXPECT_EQ(p.Info.layout, vk.pipelineLayout);
  EXPECT_EQ(p.Info.renderPass, vk.renderPass);
  EXPECT_EQ(p.Info.subpass, 0u);
  EXPECT_EQ(p.Info.basePipelineHandle, VK_NULL_HANDLE);
  EXPECT_EQ(p.Info.basePipelineIndex, -1);
  EXPECT_NE(vk.graphicsPipeline, VK_NULL_HANDLE);
}

TEST_F(PipelineTest, PipelineFailureRows) {
  struct FCase {
    const char* Name;
    // A plain function pointer, so the lambdas capture nothing and reach the fixture through the
    // argument.
    void (*Arrange)(PipelineTest&);
    std::string Want;  // a prefix of the error text
    int ModulesMade;   // all of them destroyed again
    int ModuleCalls;   // vkCreateShaderModule calls: none for a file rejected before Vulkan
    // Whether vk.pipelineLayout is set after the failure. True only when vkCreateGraphicsPipelines
    // itself fails, since the layout exists by then and is kept.
    bool Layout;
  };
  // The counts follow the order of work: vert.spv is read, checked and made into a module before
  // frag.spv is opened. A missing frag.spv therefore still shows one module made, and a missing
  // vert.spv none.
  const std::vector<FCase> cases{
      {"no frag.spv", [](PipelineTest& t) { t.RemoveFile("asset/shaders/frag.spv"); },
       "open asset/shaders/frag.spv: ", 1, 1, false},
      {"no vert.spv", [](PipelineTest& t) { t.RemoveFile("asset/shaders/vert.spv"); },
       "open asset/shaders/vert.spv: ", 0, 0, false},
      {"empty vert.spv, read before frag.spv",
       [](PipelineTest& t) {
         // Both files are bad, so getting the empty-bytecode error instead of an open error shows
         // which is read first.
         t.WriteFile("asset/shaders/vert.spv", {});
         t.RemoveFile("asset/shaders/frag.spv");
       },
       "attempted to create a shader module with no shader bytecode", 0, 0, false},
      {"3-byte frag.spv",
       [](PipelineTest& t) {
         // Three bytes make no whole word, so this ends in the same error as an empty file.
         t.WriteFile("asset/shaders/frag.spv", std::vector<unsigned char>{1, 2, 3});
       },
       "attempted to create a shader module with no shader bytecode", 1, 1, false},
      {"swapped modules",
       [](PipelineTest& t) {
         // Each module is well formed but declares the other stage. The vertex file is checked
         // first, so only its error is seen.
         t.WriteFile("asset/shaders/vert.spv",
                     SpirvBytes(StageModule(instance::EExecutionModel::Fragment)));
         t.WriteFile("asset/shaders/frag.spv",
                     SpirvBytes(StageModule(instance::EExecutionModel::Vertex)));
       },
       "asset/shaders/vert.spv has no vertex entry point \"main\"", 0, 0, false},
      {"frag.spv without an OpEntryPoint",
       [](PipelineTest& t) {
         // A lone OpNop passes the shape check and fails at the entry point, after the vertex
         // module was made.
         t.WriteFile("asset/shaders/frag.spv", SpirvBytes(SpirvModule({{kOpNop}})));
       },
       "asset/shaders/frag.spv has no fragment entry point \"main\"", 1, 1, false},
      {"vertex module",
       [](PipelineTest&) {
         // The failed call counts as a call but yields no handle, hence 0 made and 1 called.
         fakevk::Script("vkCreateShaderModule", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
       },
       "vulkan error: out of host memory", 0, 1, false},
      {"fragment module",
       [](PipelineTest&) {
         fakevk::Script("vkCreateShaderModule", 2, VK_ERROR_INVALID_EXTERNAL_HANDLE);
       },
       "vulkan error: invalid external handle", 1, 2, false},
      {"pipeline layout",
       [](PipelineTest&) {
         fakevk::Script("vkCreatePipelineLayout", 0, VK_ERROR_OUT_OF_DEVICE_MEMORY);
       },
       "vulkan error: out of device memory", 2, 2, false},
      {"pipeline",
       [](PipelineTest&) { fakevk::Script("vkCreateGraphicsPipelines", 0, VK_ERROR_UNKNOWN); },
       "vulkan error: unknown", 2, 2, true},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    vulkan_.reset();
    // Puts back the shader files that an earlier row removed or overwrote.
    WriteShaders();
    RunStepsBefore("createGraphicsPipeline");
    // Drops the counts from the setup steps, so the layout check below sees only calls made by
    // createGraphicsPipeline.
    Fake().CountOf.clear();
    // Runs after the setup steps, so the arranged failure strikes only the step under test.
    c.Arrange(*this);
    auto& vk = Renderer();
    const std::string got = Text(vk.createGraphicsPipeline());
    EXPECT_EQ(got.substr(0, c.Want.size()), c.Want) << c.Name << ": " << got;
    std::vector<VkShaderModule> made;
    // The fake records failed creations too, with a null handle; those must not be expected among
    // the destroyed modules.
    for (const auto& m : Fake().ShaderModules)
      if (m.Module != VK_NULL_HANDLE) made.push_back(m.Module);
    EXPECT_EQ(made.size(), static_cast<std::size_t>(c.ModulesMade)) << c.Name;
    EXPECT_EQ(Fake().ShaderModules.size(), static_cast<std::size_t>(c.ModuleCalls)) << c.Name;
    EXPECT_EQ(Fake().DestroyedModules, std::vector<VkShaderModule>(made.rbegin(), made.rend()))
        << c.Name << ": every module made is destroyed, the last made first";
    EXPECT_EQ(vk.pipelineLayout != VK_NULL_HANDLE, c.Layout) << c.Name;
    // A layout is attempted only once both modules exist. The count includes a failed attempt, so
    // the "pipeline layout" row passes here while its Layout is false.
    EXPECT_EQ(Fake().CountOf["vkCreatePipelineLayout"] > 0, c.ModulesMade == 2) << c.Name;
    EXPECT_EQ(vk.graphicsPipeline, VK_NULL_HANDLE) << c.Name;
  }
}

TEST_F(PipelineTest, OneFramebufferPerViewAndTheFirstFailureKeepsTheEarlierOnes) {
  RunStepsBefore("createFramebuffers");
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.createFramebuffers()));
  ASSERT_EQ(vk.swapchainFramebuffers.size(), 3u);
  EXPECT_EQ(vk.swapchainFramebuffers, Fake().FramebufferHandles);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& fb = Fake().Framebuffers[i];
    EXPECT_EQ(fb.Info.sType, VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    EXPECT_EQ(fb.Info.pNext, nullptr);
    EXPECT_EQ(fb.Info.flags, 0u);
    EXPECT_EQ(fb.Info.renderPass, vk.renderPass);
    // Framebuffer i wraps view i, so an image index also picks the matching framebuffer.
    EXPECT_EQ(fb.Attachments, std::vector<VkImageView>{vk.swapchainImageViews[i]});
    EXPECT_EQ(fb.Info.width, 640u);
    EXPECT_EQ(fb.Info.height, 720u);
    EXPECT_EQ(fb.Info.layers, 1u);
  }

  // Emptied so that the final size counts only the second run.
  vk.swapchainFramebuffers.clear();
  // The fake's count runs on from the first run: calls 1 to 3 made the framebuffers above, call 4
  // succeeds and call 5 fails.
  fakevk::Script("vkCreateFramebuffer", 5, VK_ERROR_OUT_OF_DEVICE_MEMORY);  // the 2nd this time
  EXPECT_EQ(Text(vk.createFramebuffers()), "vulkan error: out of device memory");
  // The framebuffer from call 4 stays in the vector, where later cleanup can find it.
  EXPECT_EQ(vk.swapchainFramebuffers.size(), 1u);
}

}  // namespace
}  // namespace corvane::rendertest
