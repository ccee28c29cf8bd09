/*
 * Compile-time check of the vector's layout; adds no run-time code.
 */
#include "plugin/math/vec2/vec2.hpp"

#include <type_traits>

namespace corvane::vec2 {

// Two 4-byte floats make 8: no padding, and memcpy may copy it.
static_assert(sizeof(T) == 2 * sizeof(float) && std::is_trivially_copyable_v<T>);

}  // namespace corvane::vec2
