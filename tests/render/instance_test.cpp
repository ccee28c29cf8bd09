// The loader, the instance (extension and layer selection, the create info), the device list,
// WaitIdle, Destroy and the fatal stops.
#include <gtest/gtest.h>

#include <SDL.h>

#include <new>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/vulkan_call.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"
#include "tests/render/render_fixture.hpp"

namespace corvane::rendertest {
namespace {

using fakevk::Fake;
using Names = std::vector<std::string>;

// Each row is checked as the full text: the prefix "vulkan error: " and the name. For the two
// unnamed codes the prefix stands alone, so -42 gives "vulkan error: " with its trailing space.
TEST(VulkanResultTest, NamesFollowTheTableAndOnlyNegativeResultsAreErrors) {
  const std::vector<std::pair<VkResult, std::string>> table{
      {VK_ERROR_OUT_OF_HOST_MEMORY, "out of host memory"},
      {VK_ERROR_OUT_OF_DEVICE_MEMORY, "out of device memory"},
      {VK_ERROR_INITIALIZATION_FAILED, "initialization failed"},
      {VK_ERROR_DEVICE_LOST, "device lost"},
      {VK_ERROR_MEMORY_MAP_FAILED, "memory map failed"},
      {VK_ERROR_LAYER_NOT_PRESENT, "layer not present"},
      {VK_ERROR_EXTENSION_NOT_PRESENT, "extension not present"},
      {VK_ERROR_FEATURE_NOT_PRESENT, "feature not present"},
      {VK_ERROR_INCOMPATIBLE_DRIVER, "incompatible driver"},
      {VK_ERROR_TOO_MANY_OBJECTS, "too many objects"},
      {VK_ERROR_FORMAT_NOT_SUPPORTED, "format not supported"},
      {VK_ERROR_FRAGMENTED_POOL, "fragmented pool"},
      {VK_ERROR_UNKNOWN, "unknown"},
      {VK_ERROR_SURFACE_LOST_KHR, "surface lost"},
      {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "native window in use"},
      {VK_ERROR_OUT_OF_DATE_KHR, "out of date"},
      {VK_ERROR_OUT_OF_POOL_MEMORY, "out of pool memory"},
      {VK_ERROR_INVALID_EXTERNAL_HANDLE, "invalid external handle"},
      // A negative code outside the table still is an error, with an empty name.
      {VK_ERROR_FRAGMENTATION, ""},
      {static_cast<VkResult>(-42), ""},
  };
  for (const auto& [code, name] : table) {
    const auto err = instance::VulkanError(code);
    ASSERT_TRUE(err) << code;
    EXPECT_EQ(Text(err), "vulkan error: " + name) << code;
  }
  // Zero and the positive codes are statuses, not failures. Were they errors, a list query could
  // not ask again on VK_INCOMPLETE, and a suboptimal swapchain could not still be drawn to.
  for (VkResult ok : {VK_SUCCESS, VK_NOT_READY, VK_TIMEOUT, VK_INCOMPLETE, VK_SUBOPTIMAL_KHR})
    EXPECT_FALSE(instance::VulkanError(ok)) << ok;
}

// Call hands back a result and an error together, and both must report the failure: the result is
// VK_ERROR_UNKNOWN, since the throwing function never returned one, and the error names the entry
// point and the exception.
TEST(VulkanResultTest, AnExceptionOutOfAVulkanCallBecomesAnError) {
  // A lambda without captures converts to the plain function pointer an entry holds. It throws
  // before it looks at its device, so the null handle passed below does no harm.
  const instance::FEntry<PFN_vkDeviceWaitIdle> throwing{
      [](VkDevice) -> VkResult { throw std::bad_alloc(); }, "vkDeviceWaitIdle"};
  auto [result, err] = instance::Call(throwing, VkDevice{VK_NULL_HANDLE});
  EXPECT_EQ(result, VK_ERROR_UNKNOWN);
  EXPECT_EQ(Text(err), "vkDeviceWaitIdle failed inside the Vulkan implementation: std::bad_alloc");
}

// Vulkan's global functions are looked up before any instance exists, hence with a null instance;
// the true in each expected pair marks such a lookup.
TEST(LoaderTest, ResolvesTheGlobalsWithANullInstanceInOrderAndReadsTheVersion) {
  fakevk::Reset();
  Fake().InstanceVersion = VK_API_VERSION_1_3;
  auto [loader, err] = sdl::NewVulkanLoader(fakevk::GetInstanceProcAddr());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(loader->APIVersion, VK_API_VERSION_1_3);
  const std::vector<std::pair<bool, std::string>> want{
      {true, "vkEnumerateInstanceExtensionProperties"},
      {true, "vkEnumerateInstanceLayerProperties"},
      {true, "vkCreateInstance"},
      {true, "vkEnumerateInstanceVersion"}};
  // The whole list is compared, so a lookup too many or in another order fails as well. The next
  // check shows that the other three functions are only resolved here, not called.
  EXPECT_EQ(Fake().Resolved, want);
  EXPECT_EQ(Fake().Calls, Names{"vkEnumerateInstanceVersion"});
}

// Vulkan 1.0 has no vkEnumerateInstanceVersion, so its absence is an answer and not a failure. The
// version is then 1.0.0, packed with the major number from bit 22 up: 1 << 22 = 4194304. The empty
// call list shows that nothing was called in its place.
TEST(LoaderTest, AVulkan10LoaderWithoutEnumerateInstanceVersionGives100) {
  fakevk::Reset();
  Fake().Hidden = {"vkEnumerateInstanceVersion"};
  auto [loader, err] = sdl::NewVulkanLoader(fakevk::GetInstanceProcAddr());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(loader->APIVersion, 4194304u);
  EXPECT_EQ(Fake().Calls, Names{});
}

TEST(LoaderTest, FailuresAreErrorsHereAndFatalInTheFactory) {
  fakevk::Reset();
  Fake().InstanceVersion = VK_API_VERSION_1_1;
  // Occurrence 0 is not tied to one particular call: the version query fails in NewVulkanLoader on
  // the next line and again in CreateLoaderFrom further down.
  fakevk::Script("vkEnumerateInstanceVersion", 0, VK_ERROR_OUT_OF_HOST_MEMORY);
  EXPECT_EQ(Text(sdl::NewVulkanLoader(fakevk::GetInstanceProcAddr()).Err),
            "vulkan error: out of host memory");
  // A null lookup function must come back as an error value too; only its presence is checked, not
  // its text.
  EXPECT_TRUE(sdl::NewVulkanLoader(nullptr).Err);
  // The failure NewVulkanLoader returns as a value ends the process in CreateLoaderFrom.
  // EXPECT_EXIT runs the statement in a child process, so the test itself goes on, and matches the
  // child's stderr against the pattern.
  EXPECT_EXIT(sdl::CreateLoaderFrom(fakevk::GetInstanceProcAddr()), ::testing::ExitedWithCode(2),
              "panic: vulkan error: out of host memory\n");
}

// Without an initialised video subsystem SDL has no Vulkan library: a fatal stop naming SDL's
// reason, not a crash.
TEST(LoaderTest, SDLWithoutAVulkanLibraryStopsTheProcess) {
  // The reason after the colon is SDL's own wording, so the pattern asks only that it is not
  // empty.
  EXPECT_EXIT(sdl::CreateLoaderFromSDL(), ::testing::ExitedWithCode(2),
              "panic: no Vulkan loader from SDL: .+");
}

class InstanceTest : public RenderTest {};

// One row of the selection test: what SDL asks for and what the Vulkan implementation offers go
// in, what vkCreateInstance must receive comes out.
struct FExtensionCase {
  const char* Name;
  Names SDL;
  Names Offered;
  // When set, SDL's query fails and the names in SDL must not reach the instance.
  bool SDLFails;
  // Compared in order: SDL's names in SDL's order, then the debug extension, then portability.
  Names Enabled;
  VkInstanceCreateFlags Flags;
};

// SDL's names are taken up to the first one not offered. Such a cut also stops the additions: with
// xcb missing from surface, xcb, xlib only surface is left, although xlib and portability are
// offered, and the flag stays 0. A failed SDL query differs from a missing first name: both leave
// none of SDL's names, but after the failed query nothing counts as missing, so debug utils and
// portability are still added.
TEST_F(InstanceTest, ExtensionSelection) {
  const std::vector<FExtensionCase> cases{
      {"all offered, no portability",
       {"VK_KHR_surface", "VK_KHR_xlib_surface"},
       {"VK_KHR_xlib_surface", "VK_KHR_surface", "VK_EXT_debug_utils"},
       false,
       {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils"},
       0},
      {"portability offered",
       {"VK_KHR_surface"},
       {"VK_KHR_surface", "VK_EXT_debug_utils", "VK_KHR_portability_enumeration"},
       false,
       {"VK_KHR_surface", "VK_EXT_debug_utils", "VK_KHR_portability_enumeration"},
       VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR},
      {"second of three missing: cut there, nothing appended",
       {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface"},
       {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_portability_enumeration"},
       false,
       {"VK_KHR_surface"},
       0},
      {"first missing", {"VK_KHR_surface"}, {"VK_EXT_debug_utils"}, false, {}, 0},
      {"debug utils appended even when not offered",
       {"VK_KHR_surface"},
       {"VK_KHR_surface"},
       false,
       {"VK_KHR_surface", "VK_EXT_debug_utils"},
       0},
      {"SDL fails: an empty list, not an error",
       {"VK_KHR_surface"},
       {"VK_KHR_surface", "VK_KHR_portability_enumeration"},
       true,
       {"VK_EXT_debug_utils", "VK_KHR_portability_enumeration"},
       VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    Fake().SDLExtensions = c.SDL;
    Fake().InstanceExtensions = c.Offered;
    Fake().SDLExtensionsFail = c.SDLFails;
    NewRenderer();
    // Exactly one instance per renderer; the assertion also guards the index 0 used below.
    ASSERT_EQ(Fake().Instances.size(), 1u) << c.Name;
    EXPECT_EQ(Fake().Instances[0].Extensions, c.Enabled) << c.Name;
    // The portability flag and its extension go together: Vulkan allows the flag only with the
    // extension enabled, and without the flag the loader does not list portability drivers.
    EXPECT_EQ(Fake().Instances[0].Info.flags, c.Flags) << c.Name;
    // An empty list is passed as a null pointer, not as a pointer to no elements. Only the "first
    // missing" row gets here with nothing enabled.
    EXPECT_EQ(Fake().Instances[0].Info.ppEnabledExtensionNames == nullptr, c.Enabled.empty())
        << c.Name;
  }
}

TEST_F(InstanceTest, ValidationLayerEnabledExactlyWhenReported) {
  for (const bool offered : {true, false}) {
    fakevk::Reset();
    // A second layer is offered first, so the choice has to go by name: taking the first layer, or
    // all of them, would fail.
    if (offered) Fake().Layers = {"VK_LAYER_MESA_overlay", "VK_LAYER_KHRONOS_validation"};
    NewRenderer();
    const auto& call = Fake().Instances.at(0);
    EXPECT_EQ(call.Layers, offered ? Names{"VK_LAYER_KHRONOS_validation"} : Names{});
    EXPECT_EQ(call.Info.enabledLayerCount, offered ? 1u : 0u);
    EXPECT_EQ(call.Info.ppEnabledLayerNames == nullptr, !offered);
  }
}

TEST_F(InstanceTest, CreateInfoCarriesTheIdentity) {
  auto& vk = NewRenderer("test");
  const auto& call = Fake().Instances.at(0);
  EXPECT_EQ(call.Info.sType, VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  EXPECT_EQ(call.Info.pNext, nullptr);
  ASSERT_TRUE(call.HasAppInfo);
  EXPECT_EQ(call.App.sType, VK_STRUCTURE_TYPE_APPLICATION_INFO);
  EXPECT_EQ(call.App.pNext, nullptr);
  EXPECT_EQ(call.AppName, "test");
  // Vulkan packs a version as major << 22 | minor << 12 | patch. So 4096 is 0.1.0, the engine's
  // 8193 = 2 * 4096 + 1 is 0.2.1, and the API's 4198400 = 4194304 + 4096 is 1.1.0.
  EXPECT_EQ(call.App.applicationVersion, 4096u);
  EXPECT_EQ(call.EngineName, "corvane");
  EXPECT_EQ(call.App.engineVersion, 8193u);
  EXPECT_EQ(call.App.apiVersion, 4198400u);
  EXPECT_NE(vk.ptr, VK_NULL_HANDLE);
  EXPECT_EQ(vk.win, win_.get());
  EXPECT_NE(vk.loader, nullptr);
  // Only loader, window and instance are set.
  EXPECT_EQ(vk.surface.Handle, VK_NULL_HANDLE);
  EXPECT_EQ(vk.physicalDevice, VK_NULL_HANDLE);
  EXPECT_EQ(vk.device, VK_NULL_HANDLE);

  // The reset empties the fake's record, so at(0) below is the call made for the unnamed renderer
  // and not the first one's.
  fakevk::Reset();
  NewRenderer("");
  EXPECT_FALSE(Fake().Instances.at(0).AppName.has_value()) << "an empty name is passed as NULL";
}

TEST_F(InstanceTest, ListQueriesRepeatOnIncompleteAndKeepTheHigherSpecVersion) {
  Fake().InstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils",
                               "VK_KHR_portability_enumeration"};
  // The array call of the first round reports VK_INCOMPLETE (the list grew): asked again.
  fakevk::Script("vkEnumerateInstanceExtensionProperties", 2, VK_INCOMPLETE);
  // The layer list likewise, the validation layer being the entry the first round leaves out.
  Fake().Layers = {"VK_LAYER_MESA_overlay", "VK_LAYER_KHRONOS_validation"};
  fakevk::Script("vkEnumerateInstanceLayerProperties", 2, VK_INCOMPLETE);
  NewRenderer();
  // A round is two calls, one for the count and one for the array. The first round's array call is
  // incomplete, so a whole second round follows: 2 + 2 = 4.
  EXPECT_EQ(Fake().CountOf["vkEnumerateInstanceExtensionProperties"], 4);
  // Portability stands last in the offered list, so its flag shows that the complete list of the
  // second round was used and not the cut one.
  EXPECT_EQ(Fake().Instances.at(0).Info.flags, VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR);
  EXPECT_EQ(Fake().CountOf["vkEnumerateInstanceLayerProperties"], 4);
  EXPECT_EQ(Fake().Instances.at(0).Layers, Names{"VK_LAYER_KHRONOS_validation"});

  // The higher version comes first for the surface (25, then 3) and last for the swapchain (70,
  // then 71), so neither "first wins" nor "last wins" would pass.
  const std::vector<VkExtensionProperties> list{
      fakevk::Extension("VK_KHR_surface", 25), fakevk::Extension("VK_KHR_swapchain", 70),
      fakevk::Extension("VK_KHR_surface", 3), fakevk::Extension("VK_KHR_swapchain", 71)};
  auto [byName, err] = instance::detail::ExtensionMap({list, {}});
  ASSERT_TRUE(Succeeded(err));
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName.at("VK_KHR_surface").specVersion, 25u);
  EXPECT_EQ(byName.at("VK_KHR_swapchain").specVersion, 71u);
}

TEST_F(InstanceTest, PhysicalDevicesInOrderAndIncompleteNotRetried) {
  fakevk::SetDevices({fakevk::HealthyDevice(), fakevk::HealthyDevice(), fakevk::HealthyDevice()});
  auto& vk = NewRenderer();
  EXPECT_EQ(vk.EnumeratePhysicalDevices(), Fake().PhysicalHandles);

  // The enumeration above used calls 1 and 2, so call 4 is the array call of the next one. Unlike
  // the extension and layer lists, this one is not asked for again: the count rises by 2, and the
  // two devices of three that were written are returned as they are.
  fakevk::Script("vkEnumeratePhysicalDevices", 4, VK_INCOMPLETE);
  const int before = Fake().CountOf["vkEnumeratePhysicalDevices"];
  const auto some = vk.EnumeratePhysicalDevices();
  EXPECT_EQ(Fake().CountOf["vkEnumeratePhysicalDevices"], before + 2);
  EXPECT_EQ(some, std::vector<VkPhysicalDevice>(Fake().PhysicalHandles.begin(),
                                                Fake().PhysicalHandles.begin() + 2));

  // No device at all is an empty list here, not a fatal stop.
  fakevk::SetDevices({});
  EXPECT_EQ(vk.EnumeratePhysicalDevices(), std::vector<VkPhysicalDevice>{});
}

TEST_F(InstanceTest, WaitIdleReturnsTheResultAndDestroyReleasesOnlyTheInstance) {
  auto& vk = NewRenderer();
  auto [noDevice, noDeviceErr] = vk.WaitIdle();
  EXPECT_TRUE(noDeviceErr) << "no device yet: an error, not a call with an empty handle";
  EXPECT_EQ(Fake().CountOf["vkDeviceWaitIdle"], 0);

  // The first three steps make the surface, choose the physical device and create the logical one,
  // which WaitIdle needs.
  ASSERT_TRUE(Succeeded(RunSteps(3)));
  auto [ok, okErr] = vk.WaitIdle();
  EXPECT_EQ(ok, VK_SUCCESS);
  EXPECT_TRUE(Succeeded(okErr));
  fakevk::Script("vkDeviceWaitIdle", 0, VK_ERROR_DEVICE_LOST);
  auto [lost, lostErr] = vk.WaitIdle();
  EXPECT_EQ(lost, VK_ERROR_DEVICE_LOST);
  EXPECT_EQ(Text(lostErr), "vulkan error: device lost");

  // Destroy clears the stored handle, so it is kept here to compare with what the fake saw
  // destroyed.
  const VkInstance made = vk.Ptr();
  vk.Destroy();
  EXPECT_EQ(Fake().Destroyed, std::vector<VkInstance>{made});
  EXPECT_EQ(vk.Ptr(), VK_NULL_HANDLE);
  EXPECT_NE(vk.device, VK_NULL_HANDLE);
  vk.Destroy();
  EXPECT_EQ(Fake().Destroyed.size(), 1u) << "a second Destroy has nothing to destroy";
}

// A Vulkan implementation that lacks an entry point gives an error value, never a call through
// a null pointer.
TEST_F(InstanceTest, MissingEntryPointsAreErrors) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"vkGetPhysicalDeviceSurfaceFormatsKHR", "createSurface"},
      {"vkCreateDevice", "createLogicalDevice"},
      {"vkAcquireNextImageKHR", "createSwapchain"},
      {"vkCreateRenderPass", "createRenderPass"},
      {"vkCmdDraw", "createCommandBuffers"},
  };
  for (const auto& [name, step] : cases) {
    fakevk::Reset();
    // Has to follow the reset, which would clear it, and come before the new renderer, whose
    // lookups it must affect.
    Fake().Hidden = {name};
    vulkan_.reset();
    const auto err = Renderer().Init();
    EXPECT_EQ(Text(err), "vulkan entry point " + name + " is not available") << name;
    // The count shows that the error comes from a check before the call, not from the call itself.
    EXPECT_EQ(Fake().CountOf[name], 0);
  }
  // WaitIdle and DrawFrame guard the same way.
  fakevk::Reset();
  // Init succeeds with both hidden: an absent entry point is reported where it is needed, and
  // these two are needed only by WaitIdle and DrawFrame.
  Fake().Hidden = {"vkDeviceWaitIdle", "vkWaitForFences"};
  vulkan_.reset();
  ASSERT_TRUE(Succeeded(Renderer().Init()));
  EXPECT_EQ(Text(Renderer().WaitIdle().Err),
            "vulkan entry point vkDeviceWaitIdle is not available");
  EXPECT_EQ(Text(Renderer().DrawFrame()), "vulkan entry point vkWaitForFences is not available");
}

// The fatal stops, each in a child process: "panic: " and the text, then the stack; status 2.
TEST_F(InstanceTest, FatalStops) {
  struct FCase {
    const char* Call;
    // Counted from 1 since the reset. For a list query 1 is the count call and 2 the array call,
    // so both halves of the extension query are shown to be fatal.
    int Occurrence;
    VkResult Result;
    const char* Message;
  };
  const std::vector<FCase> cases{
      {"vkEnumerateInstanceExtensionProperties", 1, VK_ERROR_OUT_OF_HOST_MEMORY,
       "panic: vulkan error: out of host memory\n"},
      {"vkEnumerateInstanceExtensionProperties", 2, VK_ERROR_INITIALIZATION_FAILED,
       "panic: vulkan error: initialization failed\n"},
      {"vkEnumerateInstanceLayerProperties", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY,
       "panic: vulkan error: out of device memory\n"},
      {"vkCreateInstance", 1, VK_ERROR_EXTENSION_NOT_PRESENT,
       "panic: vulkan error: extension not present\n"},
      {"vkCreateInstance", 1, VK_ERROR_LAYER_NOT_PRESENT,
       "panic: vulkan error: layer not present\n"},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    fakevk::Script(c.Call, c.Occurrence, c.Result);
    EXPECT_EXIT(NewRenderer(), ::testing::ExitedWithCode(2), c.Message) << c.Call;
  }
  fakevk::Reset();
  auto& vk = NewRenderer();
  // The reset started the counts again and nothing has enumerated devices since, so call 2 is the
  // array call: the count succeeds and the stop comes while the handles are read.
  fakevk::Script("vkEnumeratePhysicalDevices", 2, VK_ERROR_INITIALIZATION_FAILED);
  // The dump's first frame is the stop's caller, in the stack text of a record: the name, then
  // a tab and the file. GoogleTest's regex on Windows has no bracket classes, and its "." does
  // not cross a line end.
  EXPECT_EXIT(vk.EnumeratePhysicalDevices(), ::testing::ExitedWithCode(2),
              "panic: vulkan error: initialization failed\n\n"
              ".*FInstance::EnumeratePhysicalDevices.*\n\t.*instance\\.cpp:");
  // The window is valid and only the factory's result is empty, so the stop can come only from the
  // check on the loader.
  EXPECT_EXIT(
      instance::New("test", win_.get(), [] { return std::unique_ptr<sdl::FVulkanLoader>(); }),
      ::testing::ExitedWithCode(2), "panic: the Vulkan loader factory gave no loader");
}

}  // namespace
}  // namespace corvane::rendertest
