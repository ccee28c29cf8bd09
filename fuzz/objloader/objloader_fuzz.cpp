// LoadObjFrom over fuzzer bytes. Beyond "no crash, no sanitizer report": the mesh never holds
// more records than the input has lines, the index list stays empty, a failure is never the
// end of input, a source that yields one byte per read gives the very same result, and so
// does the general path alone (the byte views for every line, the one-pass readers off): the
// same mesh bit for bit, the same error and so the same stopping point.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "library/mos/error.hpp"
#include "library/mos/reader.hpp"
#include "plugin/objloader/parser.hpp"
#include "plugin/objloader/parser_internal.hpp"

namespace {

using namespace corvane;

class OneByteSource final : public mos::IByteSource {
 public:
  explicit OneByteSource(std::string_view bytes) : rest_(bytes) {}
  mos::ReadResult Read(std::span<char> dst) override {
    if (rest_.empty()) return {0, mos::ErrEOF};
    if (dst.empty()) return {0, {}};
    dst[0] = rest_[0];
    rest_.remove_prefix(1);
    return {1, {}};
  }

 private:
  std::string_view rest_;
};

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The same error (its text and which package error it is) and the same mesh, bit for bit.
void checkSame(const objloader::LoadResult& got, const errors::Error& err,
               const objloader::FMesh& mesh) {
  check(got.mesh != nullptr);
  check(got.err.Message() == err.Message());
  check(errors::Is(got.err, mos::ErrSyntax) == errors::Is(err, mos::ErrSyntax));
  check(errors::Is(got.err, mos::ErrRange) == errors::Is(err, mos::ErrRange));
  check(sameBytes(got.mesh->Positions, mesh.Positions));
  check(sameBytes(got.mesh->Normals, mesh.Normals));
  check(sameBytes(got.mesh->TexCoords, mesh.TexCoords));
  check(sameBytes(got.mesh->Faces, mesh.Faces));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = mos::NewMemorySource(bytes);
  auto [err, mesh] = objloader::LoadObjFrom(*whole);
  check(mesh != nullptr);
  check(!errors::Is(err, mos::ErrEOF));
  check(mesh->Indices.empty());

  const std::size_t lines =
      static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  const std::size_t records =
      mesh->Positions.size() + mesh->Normals.size() + mesh->TexCoords.size() + mesh->Faces.size();
  check(records <= lines);
  // The shortest record, "vt 1 2", takes six bytes.
  check(records * 6 <= size);

  OneByteSource trickle(bytes);
  checkSame(objloader::LoadObjFrom(trickle), err, *mesh);

  auto again = mos::NewMemorySource(bytes);
  checkSame(objloader::detail::LoadObjFrom(*again, objloader::detail::EReaders::EViewsOnly), err,
            *mesh);
  return 0;
}
