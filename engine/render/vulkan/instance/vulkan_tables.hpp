// The renderer's function tables: instance-level entry points resolved through
// vkGetInstanceProcAddr with the instance, device-level ones through vkGetDeviceProcAddr with
// the device. Internal to the renderer.
#pragma once

#include <vulkan/vulkan.h>

#include "engine/render/vulkan/instance/vulkan_call.hpp"
#include "library/errors/error.hpp"

namespace corvane::instance::detail {

// Core instance-level entry points, resolved right after the instance is created.
#define CORVANE_VK_INSTANCE_ENTRIES(X)        \
  X(vkDestroyInstance)                        \
  X(vkEnumeratePhysicalDevices)               \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkEnumerateDeviceExtensionProperties)     \
  X(vkCreateDevice)                           \
  X(vkGetDeviceProcAddr)

// VK_KHR_surface: present only when the instance enabled the extension.
#define CORVANE_VK_SURFACE_ENTRIES(X)          \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// Core device-level entry points, resolved once the logical device exists. The destroy and
// free calls serve the swapchain's rebuild alone: everything else lives for the run.
#define CORVANE_VK_DEVICE_ENTRIES(X) \
  X(vkGetDeviceQueue)                \
  X(vkDeviceWaitIdle)                \
  X(vkCreateImageView)               \
  X(vkDestroyImageView)              \
  X(vkCreateRenderPass)              \
  X(vkDestroyRenderPass)             \
  X(vkCreateShaderModule)            \
  X(vkDestroyShaderModule)           \
  X(vkCreatePipelineLayout)          \
  X(vkCreateGraphicsPipelines)       \
  X(vkDestroyPipeline)               \
  X(vkCreateFramebuffer)             \
  X(vkDestroyFramebuffer)            \
  X(vkCreateCommandPool)             \
  X(vkAllocateCommandBuffers)        \
  X(vkFreeCommandBuffers)            \
  X(vkBeginCommandBuffer)            \
  X(vkCmdBeginRenderPass)            \
  X(vkCmdBindPipeline)               \
  X(vkCmdDraw)                       \
  X(vkCmdEndRenderPass)              \
  X(vkEndCommandBuffer)              \
  X(vkCreateSemaphore)               \
  X(vkDestroySemaphore)              \
  X(vkCreateFence)                   \
  X(vkWaitForFences)                 \
  X(vkResetFences)                   \
  X(vkQueueSubmit)

// VK_KHR_swapchain, device-level.
#define CORVANE_VK_SWAPCHAIN_ENTRIES(X) \
  X(vkCreateSwapchainKHR)               \
  X(vkDestroySwapchainKHR)              \
  X(vkGetSwapchainImagesKHR)            \
  X(vkAcquireNextImageKHR)              \
  X(vkQueuePresentKHR)

// Declares a table type with one entry per name of an entry list, a resolver filling it from a
// (handle, name) lookup, and a check naming the first entry point Vulkan did not hand out.
#define CORVANE_VK_TABLE(Type, ENTRIES)                \
  struct Type {                                        \
    ENTRIES(CORVANE_VK_ENTRY)                          \
                                                       \
    template <typename Resolver, typename Handle>      \
    void ResolveAll(Resolver resolve, Handle handle) { \
      ENTRIES(CORVANE_VK_RESOLVE_ONE)                  \
    }                                                  \
    [[nodiscard]] errors::Error FirstMissing() const { \
      ENTRIES(CORVANE_VK_CHECK_ONE)                    \
      return {};                                       \
    }                                                  \
  };

#define CORVANE_VK_RESOLVE_ONE(name) ::corvane::instance::Resolve(name, resolve, handle);
#define CORVANE_VK_CHECK_ONE(name) \
  if (!name) return ::corvane::instance::MissingEntryPoint(name.Name);

CORVANE_VK_TABLE(FInstanceFunctions, CORVANE_VK_INSTANCE_ENTRIES)
CORVANE_VK_TABLE(FSurfaceFunctions, CORVANE_VK_SURFACE_ENTRIES)
CORVANE_VK_TABLE(FDeviceFunctions, CORVANE_VK_DEVICE_ENTRIES)
CORVANE_VK_TABLE(FSwapchainFunctions, CORVANE_VK_SWAPCHAIN_ENTRIES)

#undef CORVANE_VK_TABLE
#undef CORVANE_VK_RESOLVE_ONE
#undef CORVANE_VK_CHECK_ONE

}  // namespace corvane::instance::detail
