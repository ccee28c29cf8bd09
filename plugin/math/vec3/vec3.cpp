#include "plugin/math/vec3/vec3.hpp"

#include <charconv>
#include <cmath>

namespace corvane::vec3 {

T Ceil(T v) {
  return {std::ceil(v.X), std::ceil(v.Y), std::ceil(v.Z)};
}

T Floor(T v) {
  return {std::floor(v.X), std::floor(v.Y), std::floor(v.Z)};
}

T Round(T v) {
  return {std::round(v.X), std::round(v.Y), std::round(v.Z)};
}

float Length(T v) {
  return std::hypot(v.X, v.Y, v.Z);
}

void Normalize(T& v) {
  const float length = Length(v);
  // Zero has no direction to keep.
  if (length == 0.0f) return;
  // Dividing keeps tiny vectors finite, where multiplying by 1/length would overflow.
  // A vector with an infinite component has no finite direction and becomes NaN.
  v = {v.X / length, v.Y / length, v.Z / length};
}

T Normalized(T v) {
  Normalize(v);
  return v;
}

std::string String(T v) {
  char text[64];
  char* at = text;
  char* const end = text + sizeof text;
  *at++ = '{';
  for (const float f : Slice(v)) {
    if (at != text + 1) *at++ = ' ';
    at = std::to_chars(at, end, f).ptr;  // at most 15 characters per float: always fits
  }
  *at++ = '}';
  return std::string(text, at);
}

}  // namespace corvane::vec3
