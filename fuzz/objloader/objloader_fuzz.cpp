// LoadObjFrom over fuzzer bytes. Beyond "no crash, no sanitizer report": the mesh never holds
// more records than the input has lines, the index list stays empty, a failure is never the
// end of input, and a source that yields one byte per read gives the very same result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "library/mos/error.hpp"
#include "library/mos/reader.hpp"
#include "plugin/objloader/parser.hpp"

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
  auto [err1, mesh1] = objloader::LoadObjFrom(trickle);
  check(mesh1 != nullptr);
  check(err.Message() == err1.Message());
  check(sameBytes(mesh->Positions, mesh1->Positions));
  check(sameBytes(mesh->Normals, mesh1->Normals));
  check(sameBytes(mesh->TexCoords, mesh1->TexCoords));
  check(sameBytes(mesh->Faces, mesh1->Faces));
  return 0;
}
