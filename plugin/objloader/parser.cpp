#include "plugin/objloader/parser.hpp"

#include <bit>
#include <cstring>
#include <string_view>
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

// The value of up to eight decimal digits held one per byte (0 to 9, first digit in the lowest
// byte), with zero bytes above them taken as leading zeros: three multiplies, no loop.
inline std::uint32_t eightDigitsValue(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);
  return static_cast<std::uint32_t>(
      (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32);
}

// Up to nine digits after an optional minus: never beyond the 32-bit range. Advances `p` past
// them; false (p unchanged) when there is no such run.
inline bool readShortInt(const char*& p, const char* end, std::int32_t& out) {
  const char* q = p;
  const bool negative = q != end && *q == '-';
  q += negative;
  if (end - q >= 8) {
    // Eight bytes at once: where the digit run ends comes from a bit scan, not from a branch
    // per digit that mispredicts at every number of another length.
    std::uint64_t chunk;
    std::memcpy(&chunk, q, sizeof chunk);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t x = chunk ^ 0x3030303030303030ull;  // '0'..'9' become 0..9
      const std::uint64_t nonDigit = ((x + 0x0606060606060606ull) | x) & 0xF0F0F0F0F0F0F0F0ull;
      if (nonDigit != 0) {
        const int length = std::countr_zero(nonDigit) / 8;
        if (length == 0) return false;
        const auto value = static_cast<std::int32_t>(eightDigitsValue(x << (64 - 8 * length)));
        out = negative ? -value : value;
        p = q + length;
        return true;
      }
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

LoadResult LoadObjFrom(mos::IByteSource& source) {
  auto mesh = std::make_unique<FMesh>();
  auto reader = mos::NewReader(source);
  FObjLoader loader{reader.get(), mesh.get()};
  errors::Error err = loader.Parse();
  return {std::move(err), std::move(mesh)};
}

LoadResult LoadObj(const std::string& filename) {
  auto [source, err] = mos::NewFileSource(filename);
  if (err) return {std::move(err), nullptr};
  // The source, and with it the file, is released when this returns.
  return LoadObjFrom(*source);
}

}  // namespace corvane::objloader
