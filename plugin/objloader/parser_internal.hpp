// Internal: the loader with a choice of record readers, so that tests and the fuzzer can hold
// the one-pass readers to the byte views on the same bytes.
#pragma once

#include <cstdint>

#include "library/mos/reader.hpp"
#include "plugin/objloader/parser.hpp"

namespace corvane::objloader::detail {

// The readers a load may use for a line.
enum class EReaders : std::uint8_t {
  EOnePassAndViews,  // the one-pass readers where the line has their shape, else the views
  EViewsOnly,        // the byte views alone: the general path, for every line
};

// LoadObjFrom with the given readers; with EOnePassAndViews it is LoadObjFrom itself.
LoadResult LoadObjFrom(mos::IByteSource& source, EReaders readers);

}  // namespace corvane::objloader::detail
