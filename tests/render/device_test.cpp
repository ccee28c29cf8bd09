// The surface, the queue families, the choice of GPU and the logical device.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/vulkan/instance/instance.hpp"
#include "engine/render/vulkan/instance/vulkan_call.hpp"
#include "engine/render/vulkan/instance/vulkan_help.hpp"
#include "tests/render/render_fixture.hpp"

namespace corvane::rendertest {
namespace {

using fakevk::Fake;
using fakevk::FFakeDevice;
using fakevk::HealthyDevice;
using Names = std::vector<std::string>;

// One value is one fake queue family, and its place in a case's list is the family index: {G, C}
// means graphics at index 0 and a compute-only family at index 1.
constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT;

class DeviceTest : public RenderTest {};

TEST_F(DeviceTest, SurfaceComesFromSDLOnTheInstance) {
  auto& vk = Renderer();
  // Init sets this pointer itself, but here createSurface is called without Init, so the test sets
  // it by hand.
  instance::help.vulkan = &vk;
  ASSERT_TRUE(Succeeded(vk.createSurface()));
  EXPECT_NE(vk.surface.Handle, VK_NULL_HANDLE);
  // The fake logs the instance on each surface request, failed ones included, so equality with a
  // one-entry list shows exactly one request, made with the renderer's own instance.
  EXPECT_EQ(Fake().SurfaceInstances, std::vector<VkInstance>{vk.ptr});

  struct FCase {
    std::string SDLError, Want;
  };
  for (const auto& c : std::vector<FCase>{
           {"Vulkan not supported", "could not retrieve surface from SDL: Vulkan not supported"},
           {"", "could not retrieve surface from SDL: SDL gave no reason"}}) {
    // Clears the surface left by the call before, so the null check after the failure shows that
    // the failing call stored nothing.
    vk.surface = {};
    Fake().SDLSurfaceFails = true;
    Fake().SDLError = c.SDLError;
    EXPECT_EQ(Text(vk.createSurface()), c.Want);
    EXPECT_EQ(vk.surface.Handle, VK_NULL_HANDLE);
  }
  // An instance made without VK_KHR_surface has no surface queries: SDL still speaks first.
  vk.surface = {};
  // The hidden name resolves to null in the fake's lookup. SDLSurfaceFails is still true from the
  // loop above, so the SDL call fails again and its text has to reach the caller instead of a
  // complaint about the missing query.
  Fake().Hidden = {"vkGetPhysicalDeviceSurfaceSupportKHR"};
  Fake().SDLError = "Installed Vulkan doesn't implement the VK_KHR_surface extension";
  EXPECT_EQ(Text(vk.createSurface()),
            "could not retrieve surface from SDL: Installed Vulkan doesn't implement the "
            "VK_KHR_surface extension");
  EXPECT_EQ(vk.surface.Handle, VK_NULL_HANDLE);
}

TEST_F(DeviceTest, InitStopsAtTheSurfaceWithHelpAlreadySet) {
  Fake().SDLSurfaceFails = true;
  Fake().SDLError = "no window";
  auto& vk = Renderer();
  EXPECT_EQ(Text(vk.Init()), "could not retrieve surface from SDL: no window");
  // Init returned an error and the pointer is set all the same, so it has to be assigned no later
  // than the surface step.
  EXPECT_EQ(instance::help.vulkan, &vk);
  EXPECT_EQ(Fake().CountOf["vkEnumeratePhysicalDevices"], 0) << "no later step runs";
}

// Flags and Present run in parallel, indexed by family. An empty optional in the expected values
// means that no such family was found, which is different from family 0.
struct FFamilyCase {
  const char* Name;
  std::vector<VkQueueFlags> Flags;
  std::vector<VkBool32> Present;
  std::optional<uint32_t> Graphics, PresentFamily;
  int SupportQueries;  // the loop stops once both are known
};

TEST_F(DeviceTest, QueueFamilies) {
  // A later graphics family replaces an earlier one while no present family is known. For {G, G,
  // C} with present only at index 2, the search visits 0, 1 and 2 and ends with graphics 1 and
  // present 2 after three support queries. When both families of {G, G} can present, index 0
  // completes the pair and index 1 is not asked.
  const std::vector<FFamilyCase> cases{
      {"one family does both", {G}, {VK_TRUE}, 0, 0, 1},
      {"graphics then present", {G, C}, {VK_FALSE, VK_TRUE}, 0, 1, 2},
      {"[graphics, graphics, present]", {G, G, C}, {VK_FALSE, VK_FALSE, VK_TRUE}, 1, 2, 3},
      {"present first, later graphics", {C, G}, {VK_TRUE, VK_FALSE}, 1, 0, 2},
      {"stops at the first complete index", {G, G}, {VK_TRUE, VK_TRUE}, 0, 0, 1},
      {"no present family", {G, G}, {VK_FALSE, VK_FALSE}, 1, std::nullopt, 2},
      {"no families", {}, {}, std::nullopt, std::nullopt, 0},
  };
  ASSERT_TRUE(Succeeded(RunSteps(1)));
  for (const auto& c : cases) {
    FFakeDevice device = HealthyDevice();
    device.Families = c.Flags;
    device.Present = c.Present;
    // SetDevices makes new handles, so PhysicalHandles[0] has to be read after this call, not kept
    // from the case before.
    fakevk::SetDevices({device});
    // The counts add up across cases, and SupportQueries is meant for one search alone.
    Fake().CountOf.clear();
    auto [indices, err] = instance::help.findQueueFamilies(Fake().PhysicalHandles[0]);
    ASSERT_TRUE(Succeeded(err)) << c.Name;
    EXPECT_EQ(indices.GraphicsFamily, c.Graphics) << c.Name;
    EXPECT_EQ(indices.PresentFamily, c.PresentFamily) << c.Name;
    // The optionals are tested for holding a value, not for being non-zero, so family index 0
    // counts as found.
    EXPECT_EQ(indices.IsComplete(), c.Graphics && c.PresentFamily) << c.Name;
    EXPECT_EQ(Fake().CountOf["vkGetPhysicalDeviceSurfaceSupportKHR"], c.SupportQueries) << c.Name;
  }

  // A failing support query returns what was found so far, with the error.
  FFakeDevice device = HealthyDevice();
  device.Families = {G, C};
  device.Present = {VK_FALSE, VK_TRUE};
  fakevk::SetDevices({device});
  Fake().CountOf.clear();
  // With the counts just cleared, occurrence 2 is the query for family 1. Family 0 has been
  // handled by then: it gave graphics 0 and no present support, which is what the partial result
  // must still hold.
  fakevk::Script("vkGetPhysicalDeviceSurfaceSupportKHR", 2, VK_ERROR_SURFACE_LOST_KHR);
  auto [partial, err] = instance::help.findQueueFamilies(Fake().PhysicalHandles[0]);
  EXPECT_EQ(Text(err), "vulkan error: surface lost");
  EXPECT_EQ(partial.GraphicsFamily, 0u);
  EXPECT_FALSE(partial.PresentFamily);
}

// Scripts name the calls that fail while the devices are being examined. Chosen is an index into
// Devices, and so into the fake's PhysicalHandles as well.
struct FChoiceCase {
  const char* Name;
  std::vector<FFakeDevice> Devices;
  std::vector<fakevk::FScript> Scripts;
  int Chosen;  // -1: none
};

// Starts from a device that passes and changes one property, so a rejection can be put down to
// that property alone. The parameter is a plain function pointer, so the lambdas given to it
// cannot capture.
FFakeDevice without(void (*change)(FFakeDevice&)) {
  FFakeDevice device = HealthyDevice();
  change(device);
  return device;
}

TEST_F(DeviceTest, TheFirstSuitableDeviceIsChosen) {
  const FFakeDevice ok = HealthyDevice();
  // The list holds another extension instead of being empty, so the device is turned down for
  // lacking VK_KHR_swapchain and not for offering nothing.
  const FFakeDevice noSwapchain =
      without([](FFakeDevice& d) { d.Extensions = {"VK_KHR_maintenance1"}; });
  const FFakeDevice noModes = without([](FFakeDevice& d) { d.PresentModes.clear(); });
  const FFakeDevice noFormats = without([](FFakeDevice& d) { d.Formats.clear(); });
  const FFakeDevice noPresent = without([](FFakeDevice& d) { d.Present = {VK_FALSE}; });
  // A failed query rules out its device and the search goes on. List queries call twice per
  // device, first for the count and then for the array: occurrence 2 of the formats query is the
  // array call for the first device, while occurrence 1 of the present modes query is the count
  // call. The second device's calls get higher numbers, so the script does not touch them.
  const std::vector<FChoiceCase> cases{
      {"two suitable: the first", {ok, ok}, {}, 0},
      {"no swapchain extension", {noSwapchain, ok}, {}, 1},
      {"formats but no present modes", {noModes, ok}, {}, 1},
      {"present modes but no formats", {noFormats}, {}, -1},
      {"no present family", {noPresent, ok}, {}, 1},
      {"no device at all", {}, {}, -1},
      {"support query fails on the first",
       {ok, ok},
       {{"vkGetPhysicalDeviceSurfaceSupportKHR", 1, VK_ERROR_SURFACE_LOST_KHR}},
       1},
      {"extension enumeration fails on the first",
       {ok, ok},
       {{"vkEnumerateDeviceExtensionProperties", 1, VK_ERROR_OUT_OF_HOST_MEMORY}},
       1},
      {"capabilities fail on the first",
       {ok, ok},
       {{"vkGetPhysicalDeviceSurfaceCapabilitiesKHR", 1, VK_ERROR_SURFACE_LOST_KHR}},
       1},
      {"formats fail on the first",
       {ok, ok},
       {{"vkGetPhysicalDeviceSurfaceFormatsKHR", 2, VK_ERROR_SURFACE_LOST_KHR}},
       1},
      {"present modes fail on the only one",
       {ok},
       {{"vkGetPhysicalDeviceSurfacePresentModesKHR", 1, VK_ERROR_SURFACE_LOST_KHR}},
       -1},
  };
  for (const auto& c : cases) {
    // Reset installs a new fake that already holds one healthy device, so SetDevices has to come
    // after it. Dropping vulkan_ keeps a case from going on with the renderer of the case before.
    fakevk::Reset();
    vulkan_.reset();
    fakevk::SetDevices(c.Devices);
    ASSERT_TRUE(Succeeded(RunSteps(1))) << c.Name;
    // Scripts are set and counts cleared after the setup step, so occurrence 1 means the first
    // such call inside pickPhysicalDevice.
    Fake().Scripts = c.Scripts;
    Fake().CountOf.clear();
    auto err = Renderer().pickPhysicalDevice();
    if (c.Chosen < 0) {
      // The text is the same when a query failed on the last candidate: the surface-lost error of
      // that device is not passed on.
      EXPECT_EQ(Text(err), "failed to find a suitable GPU!") << c.Name;
      EXPECT_NE(instance::TraceOf(err), "") << "the error keeps the stack where it was made";
      EXPECT_EQ(Renderer().physicalDevice, VK_NULL_HANDLE);
    } else {
      EXPECT_FALSE(err) << c.Name << ": " << err.Message();
      EXPECT_EQ(Renderer().physicalDevice, Fake().PhysicalHandles[c.Chosen]) << c.Name;
    }
  }
}

TEST_F(DeviceTest, WithoutTheSwapchainExtensionTheSurfaceIsNotAsked) {
  FFakeDevice noSwapchain = HealthyDevice();
  noSwapchain.Extensions = {};
  fakevk::SetDevices({noSwapchain, HealthyDevice()});
  ASSERT_TRUE(Succeeded(RunSteps(2)));
  // The fake logs every capabilities query, failed or not. One entry, for the second device, shows
  // that the first was dropped on its extensions alone and that the second was asked once.
  EXPECT_EQ(Fake().CapabilitiesAskedFor, std::vector<VkPhysicalDevice>{Fake().PhysicalHandles[1]});
}

TEST_F(DeviceTest, DeviceEnumerationFailureIsReturned) {
  ASSERT_TRUE(Succeeded(RunSteps(1)));
  // Occurrence 0 matches every call of that name. Unlike a failed query on one device, this error
  // ends the choice and comes back as it is.
  fakevk::Script("vkEnumeratePhysicalDevices", 0, VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(Text(Renderer().pickPhysicalDevice()), "vulkan error: initialization failed");
}

// DeviceExtensions is what the fake offers and Enabled is what the renderer must ask for, in that
// order. The portability case offers the subset first and still expects the swapchain extension
// first.
struct FLogicalCase {
  const char* Name;
  std::vector<VkQueueFlags> Flags;
  std::vector<VkBool32> Present;
  Names DeviceExtensions;
  std::vector<uint32_t> QueueFamilies;  // of the queue create infos, in order
  Names Enabled;
};

TEST_F(DeviceTest, LogicalDevice) {
  // Vulkan wants each family named once among the queue create infos, so a family that serves both
  // graphics and present must give one info, {0}, and not {0, 0}.
  const std::vector<FLogicalCase> cases{
      {"one family", {G}, {VK_TRUE}, {"VK_KHR_swapchain"}, {0}, {"VK_KHR_swapchain"}},
      {"graphics 0, present 1",
       {G, C},
       {VK_FALSE, VK_TRUE},
       {"VK_KHR_swapchain"},
       {0, 1},
       {"VK_KHR_swapchain"}},
      {"portability subset offered",
       {G},
       {VK_TRUE},
       {"VK_KHR_portability_subset", "VK_KHR_swapchain"},
       {0},
       {"VK_KHR_swapchain", "VK_KHR_portability_subset"}},
  };
  for (const auto& c : cases) {
    fakevk::Reset();
    vulkan_.reset();
    FFakeDevice device = HealthyDevice();
    device.Families = c.Flags;
    device.Present = c.Present;
    device.Extensions = c.DeviceExtensions;
    fakevk::SetDevices({device});
    ASSERT_TRUE(Succeeded(RunSteps(3))) << c.Name;
    auto& vk = Renderer();
    ASSERT_EQ(Fake().DeviceInfos.size(), 1u);
    // The fake copied the lists during vkCreateDevice. Pointers inside Info may refer to memory
    // that is gone by now, so they are compared with null and not followed.
    const auto& call = Fake().DeviceInfos[0];
    EXPECT_EQ(call.Physical, vk.physicalDevice);
    EXPECT_EQ(call.Info.sType, VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    EXPECT_EQ(call.Info.pNext, nullptr);
    EXPECT_EQ(call.Info.flags, 0u);
    std::vector<uint32_t> families;
    for (const auto& q : call.Queues) {
      families.push_back(q.queueFamilyIndex);
      EXPECT_EQ(q.sType, VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
      EXPECT_EQ(q.pNext, nullptr);
      EXPECT_EQ(q.flags, 0u);
      EXPECT_EQ(q.queueCount, 1u);
    }
    EXPECT_EQ(families, c.QueueFamilies) << c.Name;
    EXPECT_EQ(call.Priorities, std::vector<float>(c.QueueFamilies.size(), 1.0f));
    EXPECT_EQ(call.Extensions, c.Enabled) << c.Name;
    EXPECT_EQ(call.Info.enabledLayerCount, 0u);
    EXPECT_EQ(call.Info.ppEnabledLayerNames, nullptr);
    EXPECT_TRUE(call.HasFeatures) << "a features record, not NULL";
    EXPECT_TRUE(call.AllFeaturesFalse) << "no feature enabled";
    EXPECT_NE(vk.device, VK_NULL_HANDLE);
    // Pairs are family and queue index, graphics first. Both queues are fetched even when they
    // share a family, so one family gives {0, 0} twice. The index stays 0 because each family was
    // created with one queue.
    const auto want = c.QueueFamilies.size() == 1
                          ? std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 0}}
                          : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}};
    EXPECT_EQ(Fake().QueuesAsked, want) << c.Name;
    // With one family, front and back are the same entry, so both members must hold the same
    // handle.
    EXPECT_EQ(vk.graphicsQueue, fakevk::QueueHandle(c.QueueFamilies.front(), 0)) << c.Name;
    EXPECT_EQ(vk.presentQueue, fakevk::QueueHandle(c.QueueFamilies.back(), 0)) << c.Name;
  }
}

// The array call of a list query reports VK_INCOMPLETE once (the list grew, one entry is left
// out): the pair is asked again and the whole list comes back.
TEST_F(DeviceTest, DeviceListQueriesRepeatOnIncomplete) {
  FFakeDevice device = HealthyDevice();
  device.Extensions = {"VK_KHR_portability_subset", "VK_KHR_swapchain"};
  // The lists need two entries: the short answer then holds one, and a renderer that accepted it
  // would fail the size checks below.
  device.Formats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                    {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  device.PresentModes = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  fakevk::SetDevices({device});
  ASSERT_TRUE(Succeeded(RunSteps(1)));
  const VkPhysicalDevice physical = Fake().PhysicalHandles.at(0);
  for (const char* query :
       {"vkEnumerateDeviceExtensionProperties", "vkGetPhysicalDeviceSurfaceFormatsKHR",
        "vkGetPhysicalDeviceSurfacePresentModesKHR"})
    fakevk::Script(query, 2, VK_INCOMPLETE);

  const auto [extensions, extensionErr] = instance::help.deviceExtensionMap(physical);
  ASSERT_TRUE(Succeeded(extensionErr));
  // Four calls are count, short array, count again and full array. The counts are not cleared in
  // this test, so both this number and the scripted occurrence 2 depend on the setup step making
  // none of these queries.
  EXPECT_EQ(Fake().CountOf["vkEnumerateDeviceExtensionProperties"], 4);
  Names names;
  for (const auto& [name, properties] : extensions)
    names.push_back(name);
  EXPECT_EQ(names, (Names{"VK_KHR_portability_subset", "VK_KHR_swapchain"}));

  const auto [support, supportErr] = instance::help.querySwapChainSupport(physical);
  ASSERT_TRUE(Succeeded(supportErr));
  EXPECT_EQ(Fake().CountOf["vkGetPhysicalDeviceSurfaceFormatsKHR"], 4);
  ASSERT_EQ(support.Formats.size(), 2u);
  // This is the entry that the short answer left out.
  EXPECT_EQ(support.Formats[1].format, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(Fake().CountOf["vkGetPhysicalDeviceSurfacePresentModesKHR"], 4);
  EXPECT_EQ(support.PresentModes, device.PresentModes);
}

// Device-level entry points come from vkGetDeviceProcAddr with the new device; the fake's
// vkGetInstanceProcAddr hands out none of them, so a renderer asking the instance would fail
// here with a missing entry point.
TEST_F(DeviceTest, DeviceEntryPointsResolveThroughGetDeviceProcAddr) {
  auto& vk = Renderer();
  ASSERT_TRUE(Succeeded(vk.Init()));
  Names asked;
  for (const auto& [device, name] : Fake().DeviceResolved) {
    EXPECT_EQ(device, vk.device) << name;
    asked.push_back(name);
  }
  std::sort(asked.begin(), asked.end());
  // Both lists are sorted, so equality means that each name in the fake's device table was
  // resolved exactly once and nothing else was asked. An entry added to that table without the
  // renderer loading it fails here.
  EXPECT_EQ(asked, fakevk::DeviceLevelNames());
  for (const auto& [global, name] : Fake().Resolved) {
    EXPECT_EQ(std::count(asked.begin(), asked.end(), name), 0)
        << name << " was asked of vkGetInstanceProcAddr";
  }
  // The fake itself is that strict.
  auto viaInstance = [&](const char* name) {
    return vk.loader->vkGetInstanceProcAddr(vk.ptr, name);
  };
  // The renderer's instance is passed, so the lookup goes to the instance-level table.
  // vkCreateDevice is found there because it is called on a physical device, before any logical
  // device exists.
  EXPECT_EQ(viaInstance("vkQueueSubmit"), nullptr);
  EXPECT_EQ(viaInstance("vkCreateSwapchainKHR"), nullptr);
  EXPECT_NE(viaInstance("vkCreateDevice"), nullptr);
}

TEST_F(DeviceTest, LogicalDeviceFailuresLeaveTheQueuesEmpty) {
  struct FCase {
    const char* Call;
    int Occurrence;  // counted from the start of the step
  };
  // Occurrence 2 of the extension query is its array call, so that case fails after the count was
  // already given.
  for (const auto& c : std::vector<FCase>{{"vkGetPhysicalDeviceSurfaceSupportKHR", 1},
                                          {"vkEnumerateDeviceExtensionProperties", 2},
                                          {"vkCreateDevice", 1}}) {
    fakevk::Reset();
    vulkan_.reset();
    RunStepsBefore("createLogicalDevice");
    // Choosing the GPU has already made the support and extension queries. Without this the
    // scripted occurrences would be counted from there and not match.
    Fake().CountOf.clear();
    fakevk::Script(c.Call, c.Occurrence, VK_ERROR_OUT_OF_HOST_MEMORY);
    auto& vk = Renderer();
    EXPECT_EQ(Text(vk.createLogicalDevice()), "vulkan error: out of host memory") << c.Call;
    EXPECT_EQ(vk.device, VK_NULL_HANDLE) << c.Call;
    EXPECT_EQ(vk.graphicsQueue, VK_NULL_HANDLE);
    EXPECT_EQ(vk.presentQueue, VK_NULL_HANDLE);
  }
}

}  // namespace
}  // namespace corvane::rendertest
