/*
 * Answers the renderer's Vulkan and SDL calls in memory, so the tests run without a GPU or a
 * window. Reset installs a new FFake that the functions here share through Fake(), so it has to
 * run first. The renderer finds the Vulkan shims by name through getInstanceProcAddr and
 * getDeviceProcAddr, and the SDL ones through the sdlVulkan table. A shim logs its call, takes any
 * VkResult from enter, copies the arguments worth checking and hands out invented handles. Wrong
 * use of a handle is written to Misuse and the call goes on.
 */
#include "tests/render/fake_vulkan.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "engine/render/vulkan/instance/sdl_vulkan.hpp"

namespace corvane::fakevk {

namespace {

// Points at the FFake owned inside Reset and is null before the first Reset. Fake() dereferences
// it, so only printHandle, which tests it first, can run that early.
FFake* current = nullptr;

// The kind of each handle type (a kind only ever compared with VK_NULL_HANDLE is never made).
template <typename Handle>
constexpr std::string_view kKindOf = "handle";
// Gives each type in the header's handle list its own kind text, while other types fall back to
// the general one above. The specializations have to stand before newHandle, which reads them. The
// same list makes the PrintTo functions at the end.
#define CORVANE_FAKE_KIND_OF(Type, kind) \
  template <>                            \
  [[maybe_unused]] constexpr std::string_view kKindOf<Type> = kind;
CORVANE_FAKE_HANDLE_KINDS(CORVANE_FAKE_KIND_OF)
#undef CORVANE_FAKE_KIND_OF

// A fresh handle, named by its kind and how many of that kind came before it.
template <typename Handle>
Handle newHandle() {
  // One counter serves handles of all kinds and only goes up, so within one fake a destroyed
  // handle's value does not come back. That is how use of a dead handle can be told from use of a
  // newer one.
  FFake& f = Fake();
  const auto handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(++f.NextHandle));
  const std::string kind(kKindOf<Handle>);
  // The suffix counts from zero within the kind and is unrelated to the handle's value: with two
  // of a kind made before, the next one is #2.
  f.HandleNames[handle] = kind + " #" + std::to_string(f.MadeOfKind[kind]++);
  f.Alive.insert(handle);
  return handle;
}

// A call that returns a VkResult: recorded, counted, and answered from the script.
VkResult enter(const char* name) {
  // Two numbers are kept: the position among all calls that return a VkResult, and n, the count
  // for this name alone. FailAt works on the first and Scripts on the second.
  FFake& f = Fake();
  f.Calls.emplace_back(name);
  ++f.FailableCalls;
  f.FailableLog.emplace_back(name);
  const int n = ++f.CountOf[name];
  // FailAt wins over the scripts. With FailAt at 5, the fifth call that can fail does so, whatever
  // its name.
  if (f.FailAt == f.FailableCalls) return f.FailResult;
  // The first script that matches decides, and it is not used up. Occurrence 0 matches every call
  // of the name. Clearing CountOf restarts n, so a script for occurrence 1 can match again
  // afterwards.
  for (const auto& script : f.Scripts) {
    if (script.Name == name && (script.Occurrence == 0 || script.Occurrence == n))
      return script.Result;
  }
  return VK_SUCCESS;
}

// A handle `call` is given must be alive (VK_NULL_HANDLE is for the caller's tests to judge).
void use(const char* call, const void* handle) {
  // HandleNames keeps its entries after a handle is retired, so the message can still name a dead
  // handle.
  if (handle != nullptr && !Fake().Alive.contains(handle))
    Fake().Misuse.push_back(std::string(call) + " used " + NameOf(handle) + ", which is not alive");
}

// With a count of zero the pointer is not read, so it may be null, as Vulkan allows for empty
// lists.
template <typename Handle>
void useEach(const char* call, const Handle* handles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    use(call, handles[i]);
}

// Ends a handle's life: once, and, for what submitted work uses, only once the device is idle.
void retire(const char* call, const void* handle, bool usedByTheDevice = true) {
  FFake& f = Fake();
  // Logged before any check, so null handles and repeated destroys appear in DestroyCalls as well.
  f.DestroyCalls.push_back({call, handle});
  // Vulkan lets the destroy calls take VK_NULL_HANDLE and do nothing.
  if (handle == nullptr) return;
  // erase returns how many entries it removed, so 0 means the handle was not alive. A living
  // handle is dead from here on even if the busy check below reports it, and one destroy adds at
  // most one message.
  if (f.Alive.erase(handle) == 0) {
    f.Misuse.push_back(std::string(call) + " destroyed " + NameOf(handle) +
                       ", which is not alive (destroyed before, or never made)");
  } else if (usedByTheDevice && f.DeviceBusy) {
    f.Misuse.push_back(std::string(call) + " destroyed " + NameOf(handle) +
                       " while the device may still use it (no vkDeviceWaitIdle since the last"
                       " submit or present)");
  }
}

// A call that returns nothing: recorded only.
void note(const char* name) {
  // Leaves FailableCalls alone: a call that returns nothing cannot fail, and it must not shift the
  // positions that FailAt counts.
  Fake().Calls.emplace_back(name);
  ++Fake().CountOf[name];
}

// Count-then-array answer. A scripted VK_INCOMPLETE on the array call writes one entry fewer
// than asked, as when the list changed between the two calls.
template <typename Item>
VkResult listAnswer(VkResult result, const std::vector<Item>& all, uint32_t* count, Item* out) {
  // Errors are negative VkResults and leave count and out untouched. VK_INCOMPLETE is positive and
  // goes on to the steps below.
  if (result < 0) return result;
  if (out == nullptr) {
    *count = static_cast<uint32_t>(all.size());
    // The count call gives the full size and passes its result through, so a script has to aim at
    // the array call to get a shortened list.
    return result;
  }
  uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(all.size()));
  // With two entries, room for two and a scripted VK_INCOMPLETE, n goes from 2 to 1: one entry is
  // written, count becomes 1 and the caller is told that the list is not whole.
  if (result == VK_INCOMPLETE && n > 0) --n;
  std::copy_n(all.begin(), n, out);
  *count = n;
  // The caller's array was really too small: room for one of two entries gives one entry and
  // VK_INCOMPLETE without any script.
  if (result == VK_SUCCESS && n < all.size()) return VK_INCOMPLETE;
  return result;
}

// PhysicalHandles and Devices are parallel, so the position of the handle is the index of the
// device. A handle from before the latest SetDevices is not found and gives null, which the
// callers treat as a device with nothing to report.
const FFakeDevice* fakeDeviceOf(VkPhysicalDevice device) {
  const auto& handles = Fake().PhysicalHandles;
  const auto it = std::find(handles.begin(), handles.end(), device);
  if (it == handles.end()) return nullptr;
  return &Fake().Devices[static_cast<std::size_t>(it - handles.begin())];
}

std::vector<VkExtensionProperties> extensionList(const std::vector<std::string>& names) {
  std::vector<VkExtensionProperties> list;
  for (const auto& name : names)
    list.push_back(Extension(name));
  return list;
}

// A handle as a failing assertion shows it: what the fake named it and the roles it was given,
// or, for one the fake never made, its kind and value.
void printHandle(const void* handle, std::string_view kind, std::ostream* os) {
  if (handle == nullptr) {
    *os << "VK_NULL_HANDLE";
    return;
  }
  // Reads current directly because a handle may be printed before the first Reset, when Fake() has
  // nothing to return.
  if (current != nullptr) {
    const auto& names = current->HandleNames;
    // Looks in HandleNames and not in Alive, so a destroyed handle still prints under its name.
    // Roles given through Label follow in brackets.
    if (const auto name = names.find(handle); name != names.end()) {
      *os << name->second;
      const auto& roles = current->HandleRoles;
      if (const auto role = roles.find(handle); role != roles.end())
        *os << " (" << role->second << ")";
      return;
    }
  }
  *os << "unknown " << kind << " " << handle;
}

// ---- global ----

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceExtensionProperties(const char* layer,
                                                                    uint32_t* count,
                                                                    VkExtensionProperties* out) {
  const VkResult r = enter("vkEnumerateInstanceExtensionProperties");
  // InstanceExtensions belong to the query without a layer; a query that names a layer gets none
  // of them.
  auto all = layer == nullptr ? extensionList(Fake().InstanceExtensions)
                              : std::vector<VkExtensionProperties>{};
  // Added for any layer argument and after the named ones. These are whole records, so they can
  // carry a spec version of their own or repeat a name.
  for (const auto& extra : Fake().ExtraInstanceExtensions)
    all.push_back(extra);
  return listAnswer(r, all, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceLayerProperties(uint32_t* count,
                                                                VkLayerProperties* out) {
  const VkResult r = enter("vkEnumerateInstanceLayerProperties");
  std::vector<VkLayerProperties> all;
  for (const auto& name : Fake().Layers) {
    VkLayerProperties props{};
    // props starts zeroed and one byte less than the size constant is copied, so the name stays
    // terminated however long it is.
    std::strncpy(props.layerName, name.c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
    props.specVersion = VK_API_VERSION_1_3;
    all.push_back(props);
  }
  return listAnswer(r, all, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateInstanceVersion(uint32_t* version) {
  const VkResult r = enter("vkEnumerateInstanceVersion");
  // With no version set, the fake reports Vulkan 1.0. On an error the caller's variable is left as
  // it was.
  if (r >= 0) *version = Fake().InstanceVersion.value_or(VK_API_VERSION_1_0);
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks*, VkInstance* out) {
  const VkResult r = enter("vkCreateInstance");
  // Info is a shallow copy whose pointers lead to the caller's memory, which may be gone when a
  // test looks. The names and lists are therefore copied into members of their own.
  FInstanceCall call{.Info = *info};
  if (info->pApplicationInfo != nullptr) {
    call.HasAppInfo = true;
    call.App = *info->pApplicationInfo;
    // The names are optional in Vulkan, and a std::string must not be built from a null pointer.
    if (call.App.pApplicationName) call.AppName = call.App.pApplicationName;
    if (call.App.pEngineName) call.EngineName = call.App.pEngineName;
  }
  for (uint32_t i = 0; i < info->enabledLayerCount; ++i)
    call.Layers.emplace_back(info->ppEnabledLayerNames[i]);
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
    call.Extensions.emplace_back(info->ppEnabledExtensionNames[i]);
  Fake().Instances.push_back(std::move(call));
  // The call was logged above even if it fails, but a failure makes no handle and leaves out
  // unwritten.
  if (r < 0) return r;
  *out = newHandle<VkInstance>();
  return r;
}

// ---- instance level ----

VKAPI_ATTR void VKAPI_CALL destroyInstance(VkInstance instance, const VkAllocationCallbacks*) {
  note("vkDestroyInstance");
  // The instance goes to its own list and not through retire, so neither the alive check nor the
  // idle check applies to it.
  Fake().Destroyed.push_back(instance);
}

VKAPI_ATTR VkResult VKAPI_CALL enumeratePhysicalDevices(VkInstance, uint32_t* count,
                                                        VkPhysicalDevice* out) {
  return listAnswer(enter("vkEnumeratePhysicalDevices"), Fake().PhysicalHandles, count, out);
}

VKAPI_ATTR void VKAPI_CALL getQueueFamilyProperties(VkPhysicalDevice device, uint32_t* count,
                                                    VkQueueFamilyProperties* out) {
  // This command returns void in Vulkan, so it is noted and not entered: no script or FailAt can
  // make it fail, and the list result below is dropped.
  note("vkGetPhysicalDeviceQueueFamilyProperties");
  std::vector<VkQueueFamilyProperties> all;
  if (const auto* s = fakeDeviceOf(device)) {
    // Each family has one queue, no timestamp bits and a transfer granularity of one texel in each
    // direction.
    for (const VkQueueFlags flags : s->Families)
      all.push_back({flags, 1, 0, {1, 1, 1}});
  }
  (void)listAnswer(VK_SUCCESS, all, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL enumerateDeviceExtensionProperties(VkPhysicalDevice device,
                                                                  const char*, uint32_t* count,
                                                                  VkExtensionProperties* out) {
  const VkResult r = enter("vkEnumerateDeviceExtensionProperties");
  const auto* s = fakeDeviceOf(device);
  // An unknown device has an empty list instead of an error. The format and present mode queries
  // below do the same.
  return listAnswer(r, s ? extensionList(s->Extensions) : std::vector<VkExtensionProperties>{},
                    count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL createDevice(VkPhysicalDevice physical,
                                            const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* out) {
  const VkResult r = enter("vkCreateDevice");
  FDeviceCall call{.Physical = physical, .Info = *info};
  for (uint32_t i = 0; i < info->queueCreateInfoCount; ++i) {
    call.Queues.push_back(info->pQueueCreateInfos[i]);
    // The copied queue info still points at the caller's priorities, so the value is read now.
    // Only the first is kept, which is enough while each info asks for one queue.
    call.Priorities.push_back(info->pQueueCreateInfos[i].pQueuePriorities[0]);
  }
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
    call.Extensions.emplace_back(info->ppEnabledExtensionNames[i]);
  if (info->pEnabledFeatures != nullptr) {
    call.HasFeatures = true;
    const VkPhysicalDeviceFeatures none{};
    // VkPhysicalDeviceFeatures consists of VkBool32 members alone and so has no padding, which
    // makes comparing the bytes the same as comparing every feature with VK_FALSE.
    call.AllFeaturesFalse = std::memcmp(info->pEnabledFeatures, &none, sizeof none) == 0;
  }
  Fake().DeviceInfos.push_back(std::move(call));
  if (r < 0) return r;
  *out = newHandle<VkDevice>();
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL surfaceSupport(VkPhysicalDevice device, uint32_t family,
                                              VkSurfaceKHR, VkBool32* supported) {
  const VkResult r = enter("vkGetPhysicalDeviceSurfaceSupportKHR");
  if (r < 0) return r;
  // A family past the end of Present cannot present, so a test may give fewer entries than there
  // are families.
  const auto* s = fakeDeviceOf(device);
  *supported = s && family < s->Present.size() ? s->Present[family] : VK_FALSE;
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL surfaceCapabilities(VkPhysicalDevice device, VkSurfaceKHR,
                                                   VkSurfaceCapabilitiesKHR* out) {
  const VkResult r = enter("vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  // Logged before the result is looked at, so a query that fails still counts as asked.
  Fake().CapabilitiesAskedFor.push_back(device);
  if (r < 0) return r;
  if (const auto* s = fakeDeviceOf(device)) *out = s->Capabilities;
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL surfaceFormats(VkPhysicalDevice device, VkSurfaceKHR,
                                              uint32_t* count, VkSurfaceFormatKHR* out) {
  const VkResult r = enter("vkGetPhysicalDeviceSurfaceFormatsKHR");
  const auto* s = fakeDeviceOf(device);
  return listAnswer(r, s ? s->Formats : std::vector<VkSurfaceFormatKHR>{}, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL surfacePresentModes(VkPhysicalDevice device, VkSurfaceKHR,
                                                   uint32_t* count, VkPresentModeKHR* out) {
  const VkResult r = enter("vkGetPhysicalDeviceSurfacePresentModesKHR");
  const auto* s = fakeDeviceOf(device);
  return listAnswer(r, s ? s->PresentModes : std::vector<VkPresentModeKHR>{}, count, out);
}

// ---- device level ----

VKAPI_ATTR void VKAPI_CALL getDeviceQueue(VkDevice, uint32_t family, uint32_t index, VkQueue* out) {
  note("vkGetDeviceQueue");
  // The handle is worked out from family and index, so asking twice for one queue gives the same
  // handle. Queues are not put into Alive, and the shims that take one do not check it.
  Fake().QueuesAsked.emplace_back(family, index);
  *out = QueueHandle(family, index);
}

VKAPI_ATTR VkResult VKAPI_CALL deviceWaitIdle(VkDevice) {
  const VkResult r = enter("vkDeviceWaitIdle");
  // A successful wait is what makes destroying allowed again. A failed one leaves the device busy,
  // so destroys after it are still reported.
  if (r >= 0) Fake().DeviceBusy = false;
  return r;
}

// Serves the create calls whose info can be kept as a plain copy, without following its pointers.
// The info is logged before the result is tested, so the log has failed attempts too, and out is
// written on success alone.
template <typename Handle, typename Info>
VkResult createOne(const char* name, const Info& info, std::vector<Info>& log, Handle* out) {
  const VkResult r = enter(name);
  log.push_back(info);
  if (r < 0) return r;
  *out = newHandle<Handle>();
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createImageView(VkDevice, const VkImageViewCreateInfo* info,
                                               const VkAllocationCallbacks*, VkImageView* out) {
  const VkResult r = createOne("vkCreateImageView", *info, Fake().Views, out);
  // Views gets every attempt but ViewHandles only the successful ones, so the two lists stop
  // matching by index after a failure.
  if (r >= 0) Fake().ViewHandles.push_back(*out);
  return r;
}

// The destroy calls of one handle each: noted, and the handle's life ended.
#define CORVANE_FAKE_DESTROY(shim, Type, name)                                           \
  VKAPI_ATTR void VKAPI_CALL shim(VkDevice, Type handle, const VkAllocationCallbacks*) { \
    note(name);                                                                          \
    retire(name, handle);                                                                \
  }
// These use retire's default for the last argument, so destroying one after a submit or present
// and before a successful vkDeviceWaitIdle is reported.
CORVANE_FAKE_DESTROY(destroyImageView, VkImageView, "vkDestroyImageView")
CORVANE_FAKE_DESTROY(destroyRenderPass, VkRenderPass, "vkDestroyRenderPass")
CORVANE_FAKE_DESTROY(destroyPipeline, VkPipeline, "vkDestroyPipeline")
CORVANE_FAKE_DESTROY(destroyFramebuffer, VkFramebuffer, "vkDestroyFramebuffer")
CORVANE_FAKE_DESTROY(destroySemaphore, VkSemaphore, "vkDestroySemaphore")
#undef CORVANE_FAKE_DESTROY

VKAPI_ATTR void VKAPI_CALL freeCommandBuffers(VkDevice, VkCommandPool pool, uint32_t count,
                                              const VkCommandBuffer* buffers) {
  note("vkFreeCommandBuffers");
  // The pool has to be alive but stays alive. The buffers are retired one by one, so freeing three
  // adds one entry to Calls and three to DestroyCalls.
  use("vkFreeCommandBuffers", pool);
  for (uint32_t i = 0; i < count; ++i)
    retire("vkFreeCommandBuffers", buffers[i]);
}

VKAPI_ATTR VkResult VKAPI_CALL createRenderPass(VkDevice, const VkRenderPassCreateInfo* info,
                                                const VkAllocationCallbacks*, VkRenderPass* out) {
  const VkResult r = enter("vkCreateRenderPass");
  FRenderPassCall call{.Info = *info};
  // The arrays behind the info are copied while the pointers are valid. ColorRefs takes those of
  // the first subpass alone, and the test for a subpass keeps an empty list from being read.
  call.Attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
  call.Subpasses.assign(info->pSubpasses, info->pSubpasses + info->subpassCount);
  if (info->subpassCount > 0)
    call.ColorRefs.assign(
        info->pSubpasses[0].pColorAttachments,
        info->pSubpasses[0].pColorAttachments + info->pSubpasses[0].colorAttachmentCount);
  call.Dependencies.assign(info->pDependencies, info->pDependencies + info->dependencyCount);
  Fake().RenderPasses.push_back(std::move(call));
  if (r < 0) return r;
  *out = newHandle<VkRenderPass>();
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createShaderModule(VkDevice, const VkShaderModuleCreateInfo* info,
                                                  const VkAllocationCallbacks*,
                                                  VkShaderModule* out) {
  const VkResult r = enter("vkCreateShaderModule");
  FShaderCall call{.Info = *info, .Module = VK_NULL_HANDLE};
  // codeSize is in bytes and pCode points at 32-bit words, so 20 bytes are copied as 5 words.
  call.Code.assign(info->pCode, info->pCode + info->codeSize / 4);
  // The record keeps the code together with its handle, so a pipeline stage can be traced back to
  // its shader. Module stays null if the call failed.
  if (r >= 0) call.Module = *out = newHandle<VkShaderModule>();
  Fake().ShaderModules.push_back(std::move(call));
  return r;
}

VKAPI_ATTR void VKAPI_CALL destroyShaderModule(VkDevice, VkShaderModule module,
                                               const VkAllocationCallbacks*) {
  note("vkDestroyShaderModule");
  Fake().DestroyedModules.push_back(module);
  // A module is done with once its pipeline is made; no submitted work uses it.
  retire("vkDestroyShaderModule", module, false);
}

VKAPI_ATTR VkResult VKAPI_CALL createPipelineLayout(VkDevice,
                                                    const VkPipelineLayoutCreateInfo* info,
                                                    const VkAllocationCallbacks*,
                                                    VkPipelineLayout* out) {
  return createOne("vkCreatePipelineLayout", *info, Fake().PipelineLayouts, out);
}

VKAPI_ATTR VkResult VKAPI_CALL createGraphicsPipelines(VkDevice, VkPipelineCache cache,
                                                       uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo* infos,
                                                       const VkAllocationCallbacks*,
                                                       VkPipeline* out) {
  const VkResult r = enter("vkCreateGraphicsPipelines");
  // The first info alone is checked and copied, while handles are made below for the full count.
  const auto& info = infos[0];
  use("vkCreateGraphicsPipelines", info.renderPass);
  use("vkCreateGraphicsPipelines", info.layout);
  FPipelineCall call{.Info = info, .Cache = cache, .Count = count};
  call.Stages.assign(info.pStages, info.pStages + info.stageCount);
  for (const auto& stage : call.Stages)
    call.StageNames.emplace_back(stage.pName);
  // The states are copied by value, so the pointers followed here must all be set, with at least
  // one viewport, scissor and blend attachment.
  call.VertexInput = *info.pVertexInputState;
  call.InputAssembly = *info.pInputAssemblyState;
  call.ViewportState = *info.pViewportState;
  call.Viewport = *info.pViewportState->pViewports;
  call.Scissor = *info.pViewportState->pScissors;
  call.Rasterization = *info.pRasterizationState;
  call.Multisample = *info.pMultisampleState;
  call.ColorBlend = *info.pColorBlendState;
  call.BlendAttachment = *info.pColorBlendState->pAttachments;
  Fake().Pipelines.push_back(std::move(call));
  if (r < 0) return r;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = newHandle<VkPipeline>();
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createFramebuffer(VkDevice, const VkFramebufferCreateInfo* info,
                                                 const VkAllocationCallbacks*, VkFramebuffer* out) {
  const VkResult r = enter("vkCreateFramebuffer");
  // A framebuffer refers to its render pass and image views, so one built from objects already
  // destroyed, as can happen when a swapchain is rebuilt in the wrong order, shows up in Misuse.
  use("vkCreateFramebuffer", info->renderPass);
  useEach("vkCreateFramebuffer", info->pAttachments, info->attachmentCount);
  FFramebufferCall call{.Info = *info};
  call.Attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
  Fake().Framebuffers.push_back(std::move(call));
  if (r < 0) return r;
  *out = newHandle<VkFramebuffer>();
  // Holds the successful calls only, while Framebuffers above holds every attempt.
  Fake().FramebufferHandles.push_back(*out);
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createCommandPool(VkDevice, const VkCommandPoolCreateInfo* info,
                                                 const VkAllocationCallbacks*, VkCommandPool* out) {
  return createOne("vkCreateCommandPool", *info, Fake().Pools, out);
}

VKAPI_ATTR VkResult VKAPI_CALL allocateCommandBuffers(VkDevice,
                                                      const VkCommandBufferAllocateInfo* info,
                                                      VkCommandBuffer* out) {
  const VkResult r = enter("vkAllocateCommandBuffers");
  Fake().Allocations.push_back(*info);
  if (r < 0) return r;
  for (uint32_t i = 0; i < info->commandBufferCount; ++i) {
    out[i] = newHandle<VkCommandBuffer>();
    // Indexing the map creates an empty command list, so a buffer that is allocated and not
    // recorded can still be found.
    Fake().Recorded[out[i]];
  }
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL beginCommandBuffer(VkCommandBuffer buffer,
                                                  const VkCommandBufferBeginInfo* info) {
  const VkResult r = enter("vkBeginCommandBuffer");
  Fake().Begins.push_back(*info);
  // Commands are appended and the earlier ones kept, so a buffer recorded twice holds both runs,
  // each opened by its own begin. The recording calls do not check the buffer itself; queueSubmit
  // does.
  if (r >= 0) Fake().Recorded[buffer].push_back({.Name = "begin"});
  return r;
}

VKAPI_ATTR void VKAPI_CALL cmdBeginRenderPass(VkCommandBuffer buffer,
                                              const VkRenderPassBeginInfo* info,
                                              VkSubpassContents contents) {
  note("vkCmdBeginRenderPass");
  use("vkCmdBeginRenderPass", info->renderPass);
  use("vkCmdBeginRenderPass", info->framebuffer);
  FCommand cmd{.Name = "beginRenderPass", .Begin = *info, .Contents = contents};
  // Begin holds just a pointer to the clear values, so they are copied out here.
  cmd.Clears.assign(info->pClearValues, info->pClearValues + info->clearValueCount);
  Fake().Recorded[buffer].push_back(std::move(cmd));
}

VKAPI_ATTR void VKAPI_CALL cmdBindPipeline(VkCommandBuffer buffer, VkPipelineBindPoint point,
                                           VkPipeline pipeline) {
  note("vkCmdBindPipeline");
  use("vkCmdBindPipeline", pipeline);
  Fake().Recorded[buffer].push_back(
      {.Name = "bindPipeline", .BindPoint = point, .Pipeline = pipeline});
}

VKAPI_ATTR void VKAPI_CALL cmdDraw(VkCommandBuffer buffer, uint32_t vertices, uint32_t instances,
                                   uint32_t firstVertex, uint32_t firstInstance) {
  note("vkCmdDraw");
  // Draw keeps the arguments in the order of vkCmdDraw: three vertices drawn once from the start
  // are {3, 1, 0, 0}.
  Fake().Recorded[buffer].push_back(
      {.Name = "draw", .Draw = {vertices, instances, firstVertex, firstInstance}});
}

VKAPI_ATTR void VKAPI_CALL cmdEndRenderPass(VkCommandBuffer buffer) {
  note("vkCmdEndRenderPass");
  Fake().Recorded[buffer].push_back({.Name = "endRenderPass"});
}

VKAPI_ATTR VkResult VKAPI_CALL endCommandBuffer(VkCommandBuffer buffer) {
  const VkResult r = enter("vkEndCommandBuffer");
  if (r >= 0) Fake().Recorded[buffer].push_back({.Name = "end"});
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createSemaphore(VkDevice, const VkSemaphoreCreateInfo* info,
                                               const VkAllocationCallbacks*, VkSemaphore* out) {
  return createOne("vkCreateSemaphore", *info, Fake().Semaphores, out);
}

VKAPI_ATTR VkResult VKAPI_CALL createFence(VkDevice, const VkFenceCreateInfo* info,
                                           const VkAllocationCallbacks*, VkFence* out) {
  return createOne("vkCreateFence", *info, Fake().Fences, out);
}

VKAPI_ATTR VkResult VKAPI_CALL waitForFences(VkDevice, uint32_t count, const VkFence* fences,
                                             VkBool32 waitAll, uint64_t timeout) {
  const VkResult r = enter("vkWaitForFences");
  // Returns at once and leaves DeviceBusy as it is: a fence wait does not make destroying allowed
  // here, a successful vkDeviceWaitIdle does. The wait is logged even when it fails.
  Fake().Waits.push_back({{fences, fences + count}, waitAll, timeout});
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL resetFences(VkDevice, uint32_t count, const VkFence* fences) {
  const VkResult r = enter("vkResetFences");
  Fake().Resets.emplace_back(fences, fences + count);
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL queueSubmit(VkQueue queue, uint32_t, const VkSubmitInfo* info,
                                           VkFence fence) {
  const VkResult r = enter("vkQueueSubmit");
  // Semaphores, command buffers and the fence must be alive at the submit. The fence may be null,
  // which use lets through.
  useEach("vkQueueSubmit", info->pWaitSemaphores, info->waitSemaphoreCount);
  useEach("vkQueueSubmit", info->pCommandBuffers, info->commandBufferCount);
  useEach("vkQueueSubmit", info->pSignalSemaphores, info->signalSemaphoreCount);
  use("vkQueueSubmit", fence);
  // A submit that failed queued no work, so it does not make the device busy.
  if (r >= 0) Fake().DeviceBusy = true;
  FSubmitCall call{.Queue = queue, .Info = *info, .Fence = fence};
  call.Wait.assign(info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount);
  // Vulkan pairs one stage mask with each wait semaphore, so the semaphore count gives the length
  // of this list too.
  call.Stages.assign(info->pWaitDstStageMask, info->pWaitDstStageMask + info->waitSemaphoreCount);
  call.Buffers.assign(info->pCommandBuffers, info->pCommandBuffers + info->commandBufferCount);
  call.Signal.assign(info->pSignalSemaphores, info->pSignalSemaphores + info->signalSemaphoreCount);
  Fake().Submits.push_back(std::move(call));
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL createSwapchain(VkDevice, const VkSwapchainCreateInfoKHR* info,
                                               const VkAllocationCallbacks*, VkSwapchainKHR* out) {
  const VkResult r = enter("vkCreateSwapchainKHR");
  // The old swapchain may be null, but if one is given it has to be alive, so it must be destroyed
  // after this call and not before.
  use("vkCreateSwapchainKHR", info->oldSwapchain);
  // Vulkan does not allow an empty extent, which a minimized window can lead to. It is reported in
  // Misuse, and the call still goes on with the result from enter.
  if (info->imageExtent.width == 0 || info->imageExtent.height == 0)
    Fake().Misuse.push_back("vkCreateSwapchainKHR with an extent of " +
                            std::to_string(info->imageExtent.width) + "x" +
                            std::to_string(info->imageExtent.height));
  FSwapchainCall call{.Info = *info};
  // The indices matter for concurrent sharing alone, so the pointer may be null.
  if (info->pQueueFamilyIndices != nullptr)
    call.FamilyIndices.assign(info->pQueueFamilyIndices,
                              info->pQueueFamilyIndices + info->queueFamilyIndexCount);
  Fake().Swapchains.push_back(std::move(call));
  if (r < 0) return r;
  *out = newHandle<VkSwapchainKHR>();
  // Images holds the newest swapchain's images, while ImagesOf keeps a list for each swapchain.
  // The older lists are needed to hand out indices for, and later destroy, a swapchain that has
  // been replaced.
  Fake().Images.clear();
  for (uint32_t i = 0; i < Fake().SwapchainImages; ++i)
    Fake().Images.push_back(newHandle<VkImage>());
  Fake().ImagesOf[*out] = Fake().Images;
  return r;
}

VKAPI_ATTR void VKAPI_CALL destroySwapchain(VkDevice, VkSwapchainKHR swapchain,
                                            const VkAllocationCallbacks*) {
  note("vkDestroySwapchainKHR");
  // Has to be read before retire, which takes the swapchain out of Alive.
  const bool wasAlive = Fake().Alive.contains(swapchain);
  retire("vkDestroySwapchainKHR", swapchain);
  if (wasAlive) {
    // Swapchain images have no destroy call of their own and end with their swapchain. They are
    // erased directly, so they add nothing to DestroyCalls and are not checked for a busy device.
    for (const VkImage image : Fake().ImagesOf[swapchain])
      Fake().Alive.erase(image);
  }
}

VKAPI_ATTR VkResult VKAPI_CALL getSwapchainImages(VkDevice, VkSwapchainKHR, uint32_t* count,
                                                  VkImage* out) {
  // The swapchain argument is ignored: the answer is the list of the swapchain made last.
  return listAnswer(enter("vkGetSwapchainImagesKHR"), Fake().Images, count, out);
}

VKAPI_ATTR VkResult VKAPI_CALL acquireNextImage(VkDevice, VkSwapchainKHR swapchain,
                                                uint64_t timeout, VkSemaphore semaphore,
                                                VkFence fence, uint32_t* index) {
  const VkResult r = enter("vkAcquireNextImageKHR");
  use("vkAcquireNextImageKHR", swapchain);
  use("vkAcquireNextImageKHR", semaphore);
  FFake& f = Fake();
  f.Acquires.push_back({swapchain, timeout, semaphore, fence});
  if (r < 0) return r;
  // Only an acquire that gives an image moves the counter. VK_SUBOPTIMAL_KHR is positive and does
  // give one. With three images the indices run 0, 1, 2, 0; an AcquireOrder of {2, 0} gives 2, 0,
  // 2, 0 instead. The lower bound of 1 avoids dividing by zero for a swapchain without images.
  const uint32_t n = f.NextAcquire++;
  // In turn among the images of the swapchain asked, however many the next one will have.
  const auto images = static_cast<uint32_t>(f.ImagesOf[swapchain].size());
  *index = f.AcquireOrder.empty() ? n % std::max<uint32_t>(1, images)
                                  : f.AcquireOrder[n % f.AcquireOrder.size()];
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL queuePresent(VkQueue queue, const VkPresentInfoKHR* info) {
  const VkResult r = enter("vkQueuePresentKHR");
  useEach("vkQueuePresentKHR", info->pWaitSemaphores, info->waitSemaphoreCount);
  useEach("vkQueuePresentKHR", info->pSwapchains, info->swapchainCount);
  // Out of date still runs the present's semaphore wait; only other errors queue nothing.
  if (r >= 0 || r == VK_ERROR_OUT_OF_DATE_KHR) Fake().DeviceBusy = true;
  // The lists are copied for the same reason as in queueSubmit. There is one image index per
  // swapchain, so both use swapchainCount.
  FPresentCall call{.Queue = queue, .Info = *info};
  call.Wait.assign(info->pWaitSemaphores, info->pWaitSemaphores + info->waitSemaphoreCount);
  call.Swapchains.assign(info->pSwapchains, info->pSwapchains + info->swapchainCount);
  call.Indices.assign(info->pImageIndices, info->pImageIndices + info->swapchainCount);
  // pResults is optional in Vulkan, so it is written only if the caller gave it.
  if (info->pResults != nullptr) info->pResults[0] = r;
  Fake().Presents.push_back(std::move(call));
  return r;
}

// ---- lookup ----

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice, const char* name);

using Table = std::unordered_map<std::string_view, PFN_vkVoidFunction>;

// Makes the key from the Vulkan name as written, so the shim may be called something else. The
// cast drops the real signature, and the caller has to cast back to the matching PFN type before
// calling.
#define FAKE_ENTRY(name, fn) Table::value_type(#name, reinterpret_cast<PFN_vkVoidFunction>(&fn))

// The commands that can be looked up before an instance exists. Each table is built on first use
// and outlives Reset, since it holds no state of a fake.
const Table& globalTable() {
  static const Table table{
      FAKE_ENTRY(vkEnumerateInstanceExtensionProperties, enumerateInstanceExtensionProperties),
      FAKE_ENTRY(vkEnumerateInstanceLayerProperties, enumerateInstanceLayerProperties),
      FAKE_ENTRY(vkEnumerateInstanceVersion, enumerateInstanceVersion),
      FAKE_ENTRY(vkCreateInstance, createInstance),
  };
  return table;
}

// DeviceLevelNames is read from this table, and a device test compares it with the names the
// renderer resolves. An entry added here therefore needs the renderer to load it as well.
const Table& deviceTable() {
  static const Table table{
      FAKE_ENTRY(vkGetDeviceQueue, getDeviceQueue),
      FAKE_ENTRY(vkDeviceWaitIdle, deviceWaitIdle),
      FAKE_ENTRY(vkCreateImageView, createImageView),
      FAKE_ENTRY(vkDestroyImageView, destroyImageView),
      FAKE_ENTRY(vkCreateRenderPass, createRenderPass),
      FAKE_ENTRY(vkDestroyRenderPass, destroyRenderPass),
      FAKE_ENTRY(vkCreateShaderModule, createShaderModule),
      FAKE_ENTRY(vkDestroyShaderModule, destroyShaderModule),
      FAKE_ENTRY(vkCreatePipelineLayout, createPipelineLayout),
      FAKE_ENTRY(vkCreateGraphicsPipelines, createGraphicsPipelines),
      FAKE_ENTRY(vkDestroyPipeline, destroyPipeline),
      FAKE_ENTRY(vkCreateFramebuffer, createFramebuffer),
      FAKE_ENTRY(vkDestroyFramebuffer, destroyFramebuffer),
      FAKE_ENTRY(vkCreateCommandPool, createCommandPool),
      FAKE_ENTRY(vkAllocateCommandBuffers, allocateCommandBuffers),
      FAKE_ENTRY(vkFreeCommandBuffers, freeCommandBuffers),
      FAKE_ENTRY(vkBeginCommandBuffer, beginCommandBuffer),
      FAKE_ENTRY(vkCmdBeginRenderPass, cmdBeginRenderPass),
      FAKE_ENTRY(vkCmdBindPipeline, cmdBindPipeline),
      FAKE_ENTRY(vkCmdDraw, cmdDraw),
      FAKE_ENTRY(vkCmdEndRenderPass, cmdEndRenderPass),
      FAKE_ENTRY(vkEndCommandBuffer, endCommandBuffer),
      FAKE_ENTRY(vkCreateSemaphore, createSemaphore),
      FAKE_ENTRY(vkDestroySemaphore, destroySemaphore),
      FAKE_ENTRY(vkCreateFence, createFence),
      FAKE_ENTRY(vkWaitForFences, waitForFences),
      FAKE_ENTRY(vkResetFences, resetFences),
      FAKE_ENTRY(vkQueueSubmit, queueSubmit),
      FAKE_ENTRY(vkCreateSwapchainKHR, createSwapchain),
      FAKE_ENTRY(vkDestroySwapchainKHR, destroySwapchain),
      FAKE_ENTRY(vkGetSwapchainImagesKHR, getSwapchainImages),
      FAKE_ENTRY(vkAcquireNextImageKHR, acquireNextImage),
      FAKE_ENTRY(vkQueuePresentKHR, queuePresent),
  };
  return table;
}

// Includes vkGetDeviceProcAddr, which is the way from here to the device table, and the commands
// called on a physical device.
const Table& instanceTable() {
  static const Table table{
      FAKE_ENTRY(vkDestroyInstance, destroyInstance),
      FAKE_ENTRY(vkEnumeratePhysicalDevices, enumeratePhysicalDevices),
      FAKE_ENTRY(vkGetPhysicalDeviceQueueFamilyProperties, getQueueFamilyProperties),
      FAKE_ENTRY(vkEnumerateDeviceExtensionProperties, enumerateDeviceExtensionProperties),
      FAKE_ENTRY(vkCreateDevice, createDevice),
      FAKE_ENTRY(vkGetDeviceProcAddr, getDeviceProcAddr),
      FAKE_ENTRY(vkGetPhysicalDeviceSurfaceSupportKHR, surfaceSupport),
      FAKE_ENTRY(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, surfaceCapabilities),
      FAKE_ENTRY(vkGetPhysicalDeviceSurfaceFormatsKHR, surfaceFormats),
      FAKE_ENTRY(vkGetPhysicalDeviceSurfacePresentModesKHR, surfacePresentModes),
  };
  return table;
}

#undef FAKE_ENTRY

PFN_vkVoidFunction find(const Table& table, const char* name) {
  // Checked on each lookup and for all tables, so a test can take any entry point away. It has to
  // do so before the renderer resolves the name, because a pointer already handed out keeps
  // working.
  if (Fake().Hidden.contains(name)) return nullptr;
  const auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getInstanceProcAddr(VkInstance instance,
                                                             const char* name) {
  // Logged before the lookup, so names that are hidden or unknown appear too. The flag is true for
  // a lookup without an instance.
  Fake().Resolved.emplace_back(instance == VK_NULL_HANDLE, name);
  // Global commands with a null instance, instance-level ones only with one. Device-level
  // names get nothing here, as the strictest loader the contract allows: a renderer that
  // resolved them through the instance would find them missing.
  if (instance == VK_NULL_HANDLE) return find(globalTable(), name);
  return find(instanceTable(), name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice device, const char* name) {
  // The lookup itself tests the device for null and nothing more. The logged handle lets a test
  // check that the right device was passed.
  Fake().DeviceResolved.emplace_back(device, name);
  return device == VK_NULL_HANDLE ? nullptr : find(deviceTable(), name);
}

// ---- SDL seam ----

SDL_bool SDLCALL sdlInstanceExtensions(SDL_Window*, unsigned int* count, const char** names) {
  const FFake& f = Fake();
  // SDL calls do not go through enter, so they have flags of their own for failing and do not
  // shift FailAt.
  if (f.SDLExtensionsFail) return SDL_FALSE;
  if (names == nullptr) {
    *count = static_cast<unsigned int>(f.SDLExtensions.size());
    return SDL_TRUE;
  }
  // The same two-step pattern as the Vulkan lists: the caller's count is the room in names, and no
  // more than that is written.
  const auto n = std::min<std::size_t>(*count, f.SDLExtensions.size());
  // The pointers lead into the fake's own strings, so they hold until SDLExtensions is changed or
  // Reset runs.
  for (std::size_t i = 0; i < n; ++i)
    names[i] = f.SDLExtensions[i].c_str();
  *count = static_cast<unsigned int>(n);
  return SDL_TRUE;
}

SDL_bool SDLCALL sdlCreateSurface(SDL_Window*, VkInstance instance, VkSurfaceKHR* surface) {
  // Logged before the failure test, so a refused request is seen as well. On failure the surface
  // is not written, and the reason is what sdlError returns.
  Fake().SurfaceInstances.push_back(instance);
  if (Fake().SDLSurfaceFails) return SDL_FALSE;
  *surface = newHandle<VkSurfaceKHR>();
  return SDL_TRUE;
}

void SDLCALL sdlDrawableSize(SDL_Window*, int* width, int* height) {
  // The size is read from the fake on each query, so a test can resize the window between two
  // calls.
  ++Fake().DrawableQueries;
  *width = Fake().DrawableWidth;
  *height = Fake().DrawableHeight;
}

const char* SDLCALL sdlError() {
  // The pointer is good until SDLError is changed or Reset runs, so a caller that keeps the text
  // has to copy it.
  return Fake().SDLError.c_str();
}

}  // namespace

FFake& Fake() {
  return *current;
}

void Reset() {
  static std::unique_ptr<FFake> fake;
  fake = std::make_unique<FFake>();
  // Must be set before SetDevices, which works through Fake(). The FFake from the previous Reset
  // is gone by now, so references taken from it must not be used any more.
  current = fake.get();
  fake->InstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils"};
  fake->SDLExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
  SetDevices({HealthyDevice()});
  // Replaces the engine's SDL functions with the fake's, in the order of the table's members. This
  // leads the renderer's SDL calls here.
  instance::detail::sdlVulkan = {sdlInstanceExtensions, sdlCreateSurface, sdlDrawableSize,
                                 sdlError};
}

VkQueue QueueHandle(uint32_t family, uint32_t index) {
  // Family 1, index 0 gives 0x100 + 16 = 0x110. Sixteen indices fit before the next family's range
  // begins, and PrintTo for VkQueue undoes the same sum, so both have to change together.
  return reinterpret_cast<VkQueue>(static_cast<uintptr_t>(0x100 + family * 16 + index));
}

FFakeDevice HealthyDevice() {
  FFakeDevice device;
  // Allows two to eight images at a fixed extent of 640 by 720. Members not set here, such as the
  // families, extensions and formats, keep FFakeDevice's own defaults, and tests change one of
  // them to make a device unsuitable.
  device.Capabilities = {
      .minImageCount = 2,
      .maxImageCount = 8,
      .currentExtent = {640, 720},
      .minImageExtent = {1, 1},
      .maxImageExtent = {4096, 4096},
      .maxImageArrayLayers = 1,
      .supportedTransforms = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
      .currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
      .supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
      .supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
  };
  return device;
}

void SetDevices(std::vector<FFakeDevice> devices) {
  FFake& f = Fake();
  f.Devices = std::move(devices);
  // The old handles are dropped and new values made, so a handle saved earlier no longer leads to
  // a device. Call this before the renderer picks one.
  f.PhysicalHandles.clear();
  for (std::size_t i = 0; i < f.Devices.size(); ++i)
    f.PhysicalHandles.push_back(newHandle<VkPhysicalDevice>());
}

PFN_vkGetInstanceProcAddr GetInstanceProcAddr() {
  return &getInstanceProcAddr;
}

std::vector<std::string> DeviceLevelNames() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : deviceTable())
    names.emplace_back(name);
  // An unordered_map has no fixed order, so the names are sorted to make the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<sdl::FVulkanLoader> LoaderCreate() {
  auto [loader, err] = sdl::NewVulkanLoader(&getInstanceProcAddr);
  // loader is a structured binding, which a return statement does not move by itself, and a
  // unique_ptr cannot be copied, so the move has to be written out.
  return std::move(loader);
}

std::string NameOf(const void* handle) {
  std::ostringstream name;
  // The handle's type is lost in a const void pointer, so the general kind is passed. It shows
  // only for handles that the fake did not make.
  printHandle(handle, "handle", &name);
  return name.str();
}

void Label(const void* handle, const std::string& role) {
  // Roles add up: labelling a handle "a" and then "b" leaves "a; b". The first label finds the
  // empty string that indexing has just created and adds no separator.
  std::string& roles = Fake().HandleRoles[handle];
  roles += roles.empty() ? role : "; " + role;
}

void Script(const std::string& name, int occurrence, VkResult result) {
  // Added after the scripts already there, and enter takes the first match, so an earlier script
  // for the same call wins. Occurrences are counted from the last time CountOf was cleared.
  Fake().Scripts.push_back({name, occurrence, result});
}

VkExtensionProperties Extension(const std::string& name, uint32_t specVersion) {
  VkExtensionProperties props{};
  // Cut and terminated as the layer names above: the record is zeroed and its last byte is left
  // alone.
  std::strncpy(props.extensionName, name.c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
  props.specVersion = specVersion;
  return props;
}

}  // namespace corvane::fakevk

#define CORVANE_FAKE_DEFINE_PRINTER(Type, kind)     \
  void PrintTo(Type handle, std::ostream* os) {     \
    corvane::fakevk::printHandle(handle, kind, os); \
  }
// These stand in the global namespace because the Vulkan handle types do: GoogleTest finds PrintTo
// through the namespace of the argument's type.
CORVANE_FAKE_HANDLE_KINDS(CORVANE_FAKE_DEFINE_PRINTER)
#undef CORVANE_FAKE_DEFINE_PRINTER

void PrintTo(VkQueue queue, std::ostream* os) {
  // QueueHandle's numbering, read back.
  const auto value = reinterpret_cast<uintptr_t>(queue);
  // QueueHandle starts at 0x100, so a smaller value is null or did not come from it, and is
  // printed like any other handle. Above that, 0x110 reads back as queue 0 of family 1.
  if (value < 0x100) {
    corvane::fakevk::printHandle(queue, "queue", os);
    return;
  }
  *os << "queue " << (value - 0x100) % 16 << " of family " << (value - 0x100) / 16;
}
