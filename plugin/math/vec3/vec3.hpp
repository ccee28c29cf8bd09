// The three-component 32-bit float vector the mesh stores its positions, normals and texture
// coordinates in, and the small operations on it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>

#include "plugin/math/math32.hpp"
#include "plugin/math/vec2/vec2.hpp"

namespace corvane::vec3 {

// A three-component vector; a plain value of exactly three floats (the mesh holds millions).
struct T {
  float X;
  float Y;
  float Z;
};
static_assert(sizeof(T) == 12 && std::is_trivially_copyable_v<T> && std::is_aggregate_v<T>);

// (+inf, +inf, +inf).
inline constexpr T InfPos{math::InfPos, math::InfPos, math::InfPos};
// (-inf, -inf, -inf).
inline constexpr T InfNeg{math::InfNeg, math::InfNeg, math::InfNeg};

namespace detail {
constexpr float abs(float f) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) & 0x7FFFFFFFu);
}
}  // namespace detail

// Componentwise absolute value; the sign bit is cleared, so -0 becomes +0.
constexpr T Abs(T v) {
  return {detail::abs(v.X), detail::abs(v.Y), detail::abs(v.Z)};
}

// Componentwise sum.
constexpr T Add(T a, T b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

// Componentwise difference a - b.
constexpr T Sub(T a, T b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

// Componentwise product.
constexpr T Mul(T a, T b) {
  return {a.X * b.X, a.Y * b.Y, a.Z * b.Z};
}

// Componentwise quotient a / b; a zero component of b gives an infinity or NaN, as floats do.
constexpr T Div(T a, T b) {
  return {a.X / b.X, a.Y / b.Y, a.Z / b.Z};
}

// The tolerance of ApproxEqual, relative to the larger magnitude (absolute below 1).
inline constexpr float ApproxEpsilon = 1e-6f;

// True when every component pair differs by at most ApproxEpsilon * max(1, |a|, |b|);
// equal infinities match, NaN matches nothing.
constexpr bool ApproxEqual(T a, T b) {
  auto near = [](float x, float y) {
    if (x == y) return true;
    const float scale = detail::abs(x) > detail::abs(y) ? detail::abs(x) : detail::abs(y);
    if (scale == math::InfPos) return false;  // an infinity matches only itself
    return detail::abs(x - y) <= ApproxEpsilon * (scale > 1.0f ? scale : 1.0f);
  };
  return near(a.X, b.X) && near(a.Y, b.Y) && near(a.Z, b.Z);
}

// Componentwise rounding up to a whole number.
T Ceil(T v);
// Componentwise rounding down to a whole number.
T Floor(T v);
// Componentwise rounding to the nearest whole number, halves away from zero.
T Round(T v);

// Negates every component in place.
constexpr void Invert(T& v) {
  v = {-v.X, -v.Y, -v.Z};
}
// A negated copy: (-X, -Y, -Z).
constexpr T Inverted(T v) {
  return {-v.X, -v.Y, -v.Z};
}

// The squared Euclidean length, without the square root.
constexpr float LengthSqr(T v) {
  return v.X * v.X + v.Y * v.Y + v.Z * v.Z;
}
// The Euclidean length, without overflow or underflow in the squares.
float Length(T v);

// Scales to length 1 in place; a zero vector stays zero instead of becoming NaN.
void Normalize(T& v);
// A copy of length 1; the zero vector gives the zero vector.
T Normalized(T v);

// Multiplies every component by f in place.
constexpr void Scale(T& v, float f) {
  v = {v.X * f, v.Y * f, v.Z * f};
}
// A copy with every component multiplied by f.
constexpr T Scaled(T v, float f) {
  return {v.X * f, v.Y * f, v.Z * f};
}
// A copy with every component multiplied by the integer factor n.
constexpr T ScaleI(T v, std::int32_t n) {
  return Scaled(v, static_cast<float>(n));
}

// The components as an array {X, Y, Z}.
constexpr std::array<float, 3> Slice(T v) {
  return {v.X, v.Y, v.Z};
}

// The text "{X Y Z}", each component in the shortest form that reads back exactly.
std::string String(T v);

// A copy with X replaced.
constexpr T WithX(T v, float x) {
  return {x, v.Y, v.Z};
}
// A copy with Y replaced.
constexpr T WithY(T v, float y) {
  return {v.X, y, v.Z};
}
// A copy with Z replaced.
constexpr T WithZ(T v, float z) {
  return {v.X, v.Y, z};
}

// The (X, Y) part.
constexpr vec2::T XY(T v) {
  return {v.X, v.Y};
}
// The (X, Z) part.
constexpr vec2::T XZ(T v) {
  return {v.X, v.Z};
}
// The (Y, Z) part.
constexpr vec2::T YZ(T v) {
  return {v.Y, v.Z};
}

}  // namespace corvane::vec3
