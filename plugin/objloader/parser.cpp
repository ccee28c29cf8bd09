#include "plugin/objloader/parser.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "library/mos/error.hpp"

namespace corvane::objloader {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Exporters on Windows often start the file with a UTF-8 byte-order mark; left in place it
// would hide the first keyword, drop that record and shift every index after it.
std::string_view skipByteOrderMark(std::string_view line) {
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    line.remove_prefix(kByteOrderMark.size());
  return line;
}

std::string_view dropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Up to nine digits after an optional minus: never beyond the 32-bit range. Advances `p` past
// them; false (p unchanged) when there is no such run.
inline bool readShortInt(const char*& p, const char* end, std::int32_t& out) {
  const char* q = p;
  const bool negative = q != end && *q == '-';
  q += negative;
  if (std::endian::native == std::endian::little && end - q >= 8) {
    const mos::detail::DigitRun run = mos::detail::digitRun(q);
    if (run.Length == 0) return false;
    if (run.Length < 8) {  // eight digits or more take the loop below
      const auto value = static_cast<std::int32_t>(run.Value);
      out = negative ? -value : value;
      p = q + run.Length;
      return true;
    }
  }
  const char* const first = q;
  auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') <= 9; };
  std::int32_t value = 0;
  while (q != end && q - first < 9 && isDigit(*q))
    value = value * 10 + (*q++ - '0');
  if (q == first || (q != end && isDigit(*q))) return false;
  out = negative ? -value : value;
  p = q;
  return true;
}

// A corner of the common shapes a, a/b or a/b/c, each number one to nine digits after an
// optional minus, read in one pass straight from the line, giving what the corner's own
// slash-separated view would give. Anything else (a//c, signs, long numbers, junk) returns
// false with `line` unchanged, for the general path.
inline bool readPlainCorner(std::string_view& line, FVertex& corner) {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p != end && (*p == ' ' || *p == '\t'))
    ++p;
  std::int32_t n[3] = {0, 0, 0};
  int count = 0;
  while (readShortInt(p, end, n[count]) && ++count < 3) {
    if (p == end || *p != '/') break;
    ++p;
  }
  if (count == 0 || (p != end && *p != ' ' && *p != '\t')) return false;
  // a/ (a separator with nothing after it) is not a plain shape either
  if (p[-1] == '/') return false;
  corner = FVertex{n[0], n[2], n[1]};
  line.remove_prefix(static_cast<std::size_t>(p - line.data()));
  return true;
}

// Three numbers appended to `list` as X, Y, Z; nothing is appended when one is bad.
errors::Error appendTriple(mos::FByteView& bv, std::vector<vec3::T>& list) {
  const float x = bv.GetFloat(), y = bv.GetFloat(), z = bv.GetFloat();
  if (bv.Err()) return bv.Err();
  list.push_back(vec3::T{x, y, z});
  return {};
}

}  // namespace

errors::Error FObjLoader::GetPosition(mos::FByteView& bv) {
  return appendTriple(bv, mesh->Positions);
}

errors::Error FObjLoader::GetNormal(mos::FByteView& bv) {
  return appendTriple(bv, mesh->Normals);
}

errors::Error FObjLoader::GetTexCoord(mos::FByteView& bv) {
  const float u = bv.GetFloat(), v = bv.GetFloat();
  if (auto err = bv.Err()) return err;
  // The third number is optional: absent or bad, it is 0 and the record still counts. Most
  // files have none; reading the empty token would build an error only to drop it.
  bv.SkipWhitespace();
  float w = bv.Line.empty() ? 0 : bv.GetFloat();
  if (bv.Err()) w = 0;
  mesh->TexCoords.push_back(vec3::T{u, v, w});
  return {};
}

errors::Error FObjLoader::GetFace(mos::FByteView& b) {
  std::array<FVertex, 3> face;
  for (FVertex& corner : face) {
    if (readPlainCorner(b.Line, corner)) continue;
    mos::FByteView cv = mos::NewByteView(b.GetToken());
    cv.SetSign('/');
    corner.pos = cv.GetInt();
    if (cv.Err()) return cv.Err();
    // a/b/c is position/texture/normal. The view's error is sticky, so a bad or empty b
    // (as in 1//3) leaves tex at 0 and reads nothing for nor, which is then 0 as well.
    corner.tex = cv.GetInt();
    corner.nor = cv.GetInt();
  }
  mesh->Faces.push_back(face);
  return {};
}

namespace {

// One line: its keyword picks the handler; every other line is skipped.
errors::Error parseLine(FObjLoader& loader, std::string_view line) {
  mos::FByteView bv = mos::NewByteView(line);
  bv.SkipWhitespace();
  const std::string_view keyword = bv.ReadTokenBySpace();
  if (keyword == "v") return loader.GetPosition(bv);
  if (keyword == "f") return loader.GetFace(bv);
  if (keyword == "vn") return loader.GetNormal(bv);
  if (keyword == "vt") return loader.GetTexCoord(bv);
  return {};
}

// The bytes the reader hands out together with the end of input: the last line when the file
// does not end with a line feed, or several lines when the source delivered its last bytes
// and the end in one read. Every one of them is a line like any other.
errors::Error parseTail(FObjLoader& loader, std::string_view rest, bool atStart) {
  if (atStart) rest = skipByteOrderMark(rest);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto err = parseLine(loader, dropCarriageReturn(line))) return err;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

errors::Error FObjLoader::Parse() {
  bool atStart = true;
  for (;;) {
    auto [line, err] = reader->ReadLine();
    if (err) {
      // A failed read is reported: the mesh is incomplete. Bytes that came with it may be a
      // line cut short, so they are not parsed.
      if (!errors::Is(err, mos::ErrEOF)) return err;
      return parseTail(*this, line, atStart);
    }
    if (atStart) {
      line = skipByteOrderMark(line);
      atStart = false;
    }
    if (auto perr = parseLine(*this, line)) return perr;
  }
}

namespace {

// Few records take fewer bytes than this: a 20 MB sphere holds one record per 28 bytes, and a
// model without normals or texture coordinates hardly fewer.
constexpr std::uintmax_t kBytesPerRecord = 32;

// Room in every list for as many records as a file of `bytes` bytes usually holds, so that the
// large lists are not copied and touched twice while they grow. Pages that are never written
// are never backed by memory, so the generous estimate costs address space, not resident
// memory. If even that is refused, the lists grow as they go.
void reserveFor(FMesh& mesh, std::uintmax_t bytes) {
  const auto records = static_cast<std::size_t>(
      std::min<std::uintmax_t>(bytes / kBytesPerRecord, std::numeric_limits<std::int32_t>::max()));
  try {
    mesh.Positions.reserve(records);
    mesh.Normals.reserve(records);
    mesh.TexCoords.reserve(records);
    mesh.Faces.reserve(records);
  } catch (const std::bad_alloc&) {
  }
}

LoadResult load(mos::IByteSource& source, std::uintmax_t sizeHint) {
  auto mesh = std::make_unique<FMesh>();
  reserveFor(*mesh, sizeHint);
  auto reader = mos::NewReader(source);
  FObjLoader loader{reader.get(), mesh.get()};
  errors::Error err;
  try {
    err = loader.Parse();
  } catch (const std::bad_alloc&) {
    // A file too large for memory keeps what fitted, like any other failure.
    err = ErrOutOfMemory;
  }
  return {std::move(err), std::move(mesh)};
}

}  // namespace

LoadResult LoadObjFrom(mos::IByteSource& source) {
  return load(source, 0);
}

LoadResult LoadObj(const std::string& filename) {
  auto [source, err] = mos::NewFileSource(filename);
  if (err) return {std::move(err), nullptr};
  std::error_code sizeErr;
  const std::uintmax_t size = std::filesystem::file_size(filename, sizeErr);
  // The source, and with it the file, is released when this returns.
  return load(*source, sizeErr ? 0 : size);
}

}  // namespace corvane::objloader
