/*
 * Turns the ways a Vulkan call can fail into error values, and remembers call stacks for errors
 * that have no VkResult behind them. The Call template picks the route: a null pointer goes to
 * MissingEntryPoint, a returned code to VulkanError and an exception to ThrownInside.
 * NewTracedError and TraceOf share one process-wide list, used without a lock, so their calls must
 * not overlap between threads.
 */
#include "engine/render/vulkan/instance/vulkan_call.hpp"

#include <boost/stacktrace.hpp>
#include <deque>
#include <exception>
#include <sstream>
#include <string>

namespace corvane::instance {

std::string_view VulkanResultName(VkResult result) {
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "initialization failed";
    case VK_ERROR_DEVICE_LOST:
      return "device lost";
    case VK_ERROR_MEMORY_MAP_FAILED:
      return "memory map failed";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "incompatible driver";
    case VK_ERROR_TOO_MANY_OBJECTS:
      return "too many objects";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "format not supported";
    case VK_ERROR_FRAGMENTED_POOL:
      return "fragmented pool";
    case VK_ERROR_UNKNOWN:
      return "unknown";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "surface lost";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "native window in use";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "out of date";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
      return "out of pool memory";
    case VK_ERROR_INVALID_EXTERNAL_HANDLE:
      return "invalid external handle";
    default:
      return "";
  }
}

errors::Error VulkanError(VkResult result) {
  // Positive codes such as VK_INCOMPLETE also count as no error, so a caller that cares has to
  // look at the result itself.
  if (result >= 0) return {};
  return errors::New("vulkan error: " + std::string(VulkanResultName(result)));
}

errors::Error MissingEntryPoint(const char* name) {
  return errors::New(std::string("vulkan entry point ") + name + " is not available");
}

errors::Error ThrownInside(const char* name) {
  std::string what = "an unknown exception";
  try {
    // Rethrows the exception being handled to learn its type. Outside a catch block this would end
    // the process.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return errors::New(std::string(name) + " failed inside the Vulkan implementation: " + what);
}

namespace {

struct FTrace {
  errors::Error Err;
  std::string Stack;
};

// The traced errors of the run. Such errors are made on failure paths only, a handful per run;
// the oldest are forgotten past a small bound so a long-running caller cannot grow it.
std::deque<FTrace>& traces() {
  static std::deque<FTrace> all;
  return all;
}
constexpr std::size_t kMaxTraces = 16;

}  // namespace

errors::Error NewTracedError(std::string text) {
  auto err = errors::New(std::move(text));
  std::ostringstream stack;
  stack << boost::stacktrace::stacktrace();
  auto& all = traces();
  // Dropping one before each addition holds the list at 16: the 17th error pushes out the first.
  if (all.size() == kMaxTraces) all.pop_front();
  all.push_back({err, stack.str()});
  return err;
}

std::string TraceOf(const errors::Error& err) {
  // An error already pushed out of the list gets an empty stack, like one never traced.
  for (const auto& trace : traces()) {
    if (trace.Err == err) return trace.Stack;
  }
  return {};
}

}  // namespace corvane::instance
