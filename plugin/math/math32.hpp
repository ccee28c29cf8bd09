// Named 32-bit float values: pi and its fractions, the two infinities and NaN.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace corvane::math {

// The float nearest to pi, 3.1415927 (bits 0x40490FDB).
inline constexpr float Pi = 3.14159265358979323846f;
// Pi * 0.5 in float arithmetic, 1.5707964 (bits 0x3FC90FDB).
inline constexpr float PiOver2 = Pi * 0.5f;
// Pi * 0.25 in float arithmetic, 0.7853982 (bits 0x3F490FDB).
inline constexpr float PiOver4 = Pi * 0.25f;
// Positive infinity (bits 0x7F800000).
inline constexpr float InfPos = std::numeric_limits<float>::infinity();
// Negative infinity (bits 0xFF800000).
inline constexpr float InfNeg = -std::numeric_limits<float>::infinity();
// A quiet NaN with exactly the bits 0x7FC00000, whatever the platform's quiet_NaN() holds.
inline constexpr float NaN = std::bit_cast<float>(std::uint32_t{0x7FC00000});

}  // namespace corvane::math
