// The Wavefront OBJ subset the engine reads: "v", "vn", "vt" and triangular "f" records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/errors/error.hpp"
#include "library/mos/line.hpp"
#include "library/mos/reader.hpp"
#include "plugin/math/vec3/vec3.hpp"

namespace corvane::objloader {

// The mesh did not fit in memory; the load returns it as filled so far.
inline const errors::Error ErrOutOfMemory = errors::New("objloader: out of memory");

// The indices of one face corner, stored as written: counting from 1, negative values kept,
// never checked against the lists. A corner written a/b/c (the OBJ convention: position,
// texture coordinate, normal) gives pos = a, tex = b, nor = c, so each field holds the index
// its name says; a missing or malformed b leaves tex and nor at 0.
struct FVertex {
  std::int32_t pos;  // index into Positions
  std::int32_t nor;  // index into Normals
  std::int32_t tex;  // index into TexCoords
};

// The mesh a load fills, every list in file order.
struct FMesh {
  std::vector<vec3::T> Positions;             // one per "v" record
  std::vector<vec3::T> Normals;               // one per "vn" record
  std::vector<vec3::T> TexCoords;             // one per "vt" record; Z is 0 when absent
  std::vector<std::array<FVertex, 3>> Faces;  // one per "f" record, its first three corners
  std::vector<std::uint16_t> Indices;         // never filled by the loader
};

// The state of one load: a reader over the input and the mesh being filled (neither owned).
struct FObjLoader {
  mos::FReader* reader;  // non-owning; lives for the load
  FMesh* mesh;           // non-owning; the caller of the load owns it

  // Reads every line to the end of the input; the first bad record or failed read stops it.
  errors::Error Parse();
  // "v": three floats appended to Positions; nothing is added when one is bad.
  errors::Error GetPosition(mos::FByteView& bv);
  // "vn": three floats appended to Normals; nothing is added when one is bad.
  errors::Error GetNormal(mos::FByteView& bv);
  // "vt": two floats and an optional third (0 when absent or bad) appended to TexCoords.
  errors::Error GetTexCoord(mos::FByteView& bv);
  // "f": the first three corners appended to Faces; a corner without a valid first index
  // fails the record.
  errors::Error GetFace(mos::FByteView& b);
};

// What a load returns: the error (empty on success), then the mesh.
struct [[nodiscard]] LoadResult {
  errors::Error err;
  std::unique_ptr<FMesh> mesh;  // null only when the input could not be opened
};

// Loads an OBJ file. A file that cannot be opened gives its open error and no mesh; any other
// failure gives its error and the mesh as filled before the failing line.
LoadResult LoadObj(const std::string& filename);

// Loads OBJ text from any byte source (tests and fuzzing); the result reads as LoadObj's.
LoadResult LoadObjFrom(mos::IByteSource& source);

}  // namespace corvane::objloader
