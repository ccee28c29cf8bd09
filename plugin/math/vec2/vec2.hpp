// The two-component 32-bit float vector.
#pragma once

#include "plugin/math/math32.hpp"

namespace corvane::vec2 {

// A two-component vector; a plain value.
struct T {
  float X;
  float Y;
};

// (+inf, +inf).
inline constexpr T InfPos{math::InfPos, math::InfPos};
// (-inf, -inf).
inline constexpr T InfNeg{math::InfNeg, math::InfNeg};

}  // namespace corvane::vec2
