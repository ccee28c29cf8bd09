// The one way into Vulkan: entry points resolved by name into small tables, called through a
// guard that turns a missing entry point or a negative VkResult into an error value.
//
// The renderer and the window's loader (engine/window/sdl.hpp) share it; both compile with
// VK_NO_PROTOTYPES, so no Vulkan function is ever called except through a table filled from
// SDL's vkGetInstanceProcAddr.
#pragma once

#include <vulkan/vulkan.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "library/errors/error.hpp"

namespace corvane::instance {

// The name a VkResult carries in an error text ("out of host memory"); empty for a code the
// table does not know.
std::string_view VulkanResultName(VkResult result);

// The error value of a Vulkan result: empty for zero and positive results, otherwise
// "vulkan error: " and the result's name.
errors::Error VulkanError(VkResult result);

// The error for an entry point the Vulkan implementation did not hand out.
errors::Error MissingEntryPoint(const char* name);

// One entry point of a function table, with its name so that a missing one can say which.
template <typename PFN>
struct FEntry {
  PFN Fn = nullptr;       // empty until resolved, and after resolving if Vulkan has none
  const char* Name = "";  // the Vulkan name, used to resolve it and in the missing error
  explicit operator bool() const noexcept { return Fn != nullptr; }
};

// A table member whose name is the Vulkan name: CORVANE_VK_ENTRY(vkCreateInstance).
#define CORVANE_VK_ENTRY(name) ::corvane::instance::FEntry<PFN_##name> name{nullptr, #name};

// Fills one entry through a resolver such as vkGetInstanceProcAddr(handle, name).
template <typename PFN, typename Resolver, typename Handle>
void Resolve(FEntry<PFN>& entry, Resolver resolve, Handle handle) {
  // PFN_vkVoidFunction is void(*)(void), the type every function pointer converts from.
  entry.Fn = resolve ? reinterpret_cast<PFN>(resolve(handle, entry.Name)) : nullptr;
}

// The error for an entry point that threw instead of returning (a layer's fault), made while
// the exception is being handled.
errors::Error ThrownInside(const char* name);

// The outcome of one guarded call: the VkResult (VK_SUCCESS for a void entry point) and its
// error value.
struct [[nodiscard]] FCallResult {
  VkResult Result;
  errors::Error Err;
};

// Calls an entry point. A missing one is not called: the result is
// VK_ERROR_INITIALIZATION_FAILED with the missing-entry-point error. Vulkan is a C interface,
// but a layer written in C++ can let an exception out (the validation layer does on some
// malformed shaders): it becomes VK_ERROR_UNKNOWN with an error naming the call.
template <typename PFN, typename... Args>
FCallResult Call(const FEntry<PFN>& entry, Args... args) {
  if (!entry.Fn) return {VK_ERROR_INITIALIZATION_FAILED, MissingEntryPoint(entry.Name)};
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<PFN, Args...>>) {
      entry.Fn(args...);
      return {VK_SUCCESS, {}};
    } else {
      const VkResult result = entry.Fn(args...);
      return {result, VulkanError(result)};
    }
  } catch (...) {
    return {VK_ERROR_UNKNOWN, ThrownInside(entry.Name)};
  }
}

// A new error whose call stack at creation is kept beside it, for failures whose cause is
// where they were decided rather than a Vulkan result.
errors::Error NewTracedError(std::string text);

// The call stack recorded for an error made by NewTracedError; empty for any other error.
std::string TraceOf(const errors::Error& err);

}  // namespace corvane::instance
