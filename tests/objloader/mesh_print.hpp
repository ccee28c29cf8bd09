// The mesh's records compared and printed whole in the loader's tests: a vector by its shortest
// exact text, a corner by its three indices.
#pragma once

#include <ostream>

#include "plugin/math/vec3/vec3.hpp"
#include "plugin/objloader/parser.hpp"

namespace corvane::vec3 {

// Component by component, as floats compare: NaN equals nothing, -0 equals 0.
inline bool operator==(const T& a, const T& b) {
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}
inline void PrintTo(const T& v, std::ostream* os) {
  *os << String(v);
}

}  // namespace corvane::vec3

namespace corvane::objloader {

inline bool operator==(const FVertex& a, const FVertex& b) {
  return a.pos == b.pos && a.nor == b.nor && a.tex == b.tex;
}
inline void PrintTo(const FVertex& c, std::ostream* os) {
  *os << "{pos " << c.pos << ", tex " << c.tex << ", nor " << c.nor << "}";
}

}  // namespace corvane::objloader
