#include "plugin/objloader/parser.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "library/compiler/inline.hpp"
#include "library/mos/digits.hpp"
#include "library/mos/error.hpp"
#include "library/mos/line.hpp"
#include "plugin/objloader/list_room.hpp"
#include "plugin/objloader/parser_internal.hpp"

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

// ---- whole records in one pass ----
//
// The common record shapes are read straight from the line. Each reader either appends exactly
// what the byte views would give for the line, or changes nothing and returns false, and the
// line takes the views: the one-pass readers change no result, only the time. The per-number
// steps are forced inline, as a call per number would cost more than the reading.

// The eight bytes at p, the first in the lowest byte; bytes past `end` read as 0, which is no
// digit. Near the end of the line the load is taken from the eight bytes that end at `end`
// (when the line has that many) and shifted down, so no byte outside the line is read.
inline std::uint64_t load8(const char* p, const char* end, const char* begin) noexcept {
  const std::ptrdiff_t left = end - p;
  std::uint64_t word = 0;
  if (left >= 8) {
    std::memcpy(&word, p, sizeof word);
  } else if (left > 0 && end - begin >= 8) {
    std::memcpy(&word, end - 8, sizeof word);
    word >>= 8 * (8 - left);
  } else if (left > 0) {
    std::memcpy(&word, p, static_cast<std::size_t>(left));
  }
  return word;
}

inline const char* skipBlanks(const char* p, const char* end) noexcept {
  while (p != end && mos::IsBlank(*p))
    ++p;
  return p;
}

// One line, its bounds and the read position. With `Slack`, 16 or more readable bytes follow
// the line in the reader's buffer, the first of them its line feed or carriage return, so every
// load is one plain load and still stops at the line's end; without, load8 keeps to the line.
template <bool Slack>
struct Cursor {
  const char* p;
  const char* end;
  const char* begin;  // the line's first byte, the lower bound of load8

  [[nodiscard]] std::uint64_t load(const char* at) const noexcept {
    if constexpr (Slack) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      return word;
    } else {
      return load8(at, end, begin);
    }
  }
};

// 10^k and -10^k, exact floats for k <= 10: dividing by the signed power sets the sign exactly,
// -0 included, with no trip through an integer register.
constexpr float kSignedPow10[2][11] = {
    {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f},
    {-1e0f, -1e1f, -1e2f, -1e3f, -1e4f, -1e5f, -1e6f, -1e7f, -1e8f, -1e9f, -1e10f}};

// Bytes as they stand in a loaded word (byte ^ '0').
constexpr std::uint64_t kPointCode = '.' ^ '0';
constexpr std::uint64_t kSlashCode = '/' ^ '0';
constexpr std::uint64_t kSpaceCode = ' ' ^ '0';
constexpr std::uint64_t kTabCode = '\t' ^ '0';

// Past the end of a token at `after`: one space is stepped over at once, so the next token's
// loads need not wait for this byte; a tab stays for the next blank skip; the line's end ends
// the record. False for any other byte: the token is not a whole number.
template <typename Cursor>
CORVANE_FORCE_INLINE bool endToken(Cursor& c, const char* after) noexcept {
  if (after != c.end && *after == ' ') {
    c.p = after + 1;
    return true;
  }
  c.p = after;
  return after == c.end || *after == '\t';
}

// The float token at c.p read by the byte view's own GetFloat: every shape the one-pass reader
// does not take. Out of line, so the view's error value costs the common numbers nothing.
template <typename Cursor>
CORVANE_NOINLINE bool readFloatByView(Cursor& c, float& out) {
  mos::FByteView view(std::string_view(c.p, static_cast<std::size_t>(c.end - c.p)));
  out = view.GetFloat();
  return !view.Err() && endToken(c, view.Line.data());
}

// A blank-separated float token, as GetFloat reads it. The dominant shape, [-]digits.digits in
// at most eight bytes after the sign, is read from one load: the digits below the point move up
// over it, w < 10^7 and 10^k are exact floats, so one division rounds correctly. The sign
// picks one of two loads made at once, so the load need not wait for the sign byte.
template <typename Cursor>
CORVANE_FORCE_INLINE bool readFloat(Cursor& c, float& out) {
  const char* const p = c.p;
  const bool negative = p != c.end && *p == '-';
  const std::uint64_t plain = c.load(p);
  const std::uint64_t signed_ = c.load(p + 1);
  const std::uint64_t x = (negative ? signed_ : plain) ^ mos::kZeroDigits;
  const char* const digits = p + negative;
  const std::uint64_t flags = mos::NonDigitFlags(x);
  const int point = std::countr_zero(flags) / 8;
  if (point < 8 && ((x >> (8 * point)) & 0xFF) == kPointCode) {
    if (flags == 0x80ull << 8) {
      // d.dddddd filling the word, as exporters write unit-sized data: every shift fixed
      const std::uint32_t w = mos::EightDigitsValue(((x & 0xFF) << 8) | (x & ~0xFFFFull));
      out = static_cast<float>(w) / kSignedPow10[negative][6];
      if (endToken(c, digits + 8)) return true;
    } else if (const int stop = std::countr_zero(flags & (flags - 1)) / 8; stop >= 2) {
      const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;  // bytes before the point
      const std::uint64_t joined = ((x & below) << 8) | (x & ~((below << 8) | 0xFF));
      const std::uint32_t w = mos::EightDigitsValue(joined << (64 - 8 * stop));
      out = static_cast<float>(w) / kSignedPow10[negative][stop - point - 1];
      if (endToken(c, digits + stop)) return true;
    }
    c.p = p;
  }
  return readFloatByView(c, out);
}

// The integer token at c.p when it is one to seven digits (a minus, rare in files, goes the
// general way), and the code of the byte after it, from the same load.
template <typename Cursor>
CORVANE_FORCE_INLINE bool readIndex(Cursor& c, std::int32_t& out, std::uint64_t& next) noexcept {
  const std::uint64_t x = c.load(c.p) ^ mos::kZeroDigits;
  const int length = std::countr_zero(mos::NonDigitFlags(x)) / 8;
  if (length == 0 || length == 8) return false;
  out = static_cast<std::int32_t>(mos::EightDigitsValue(x << (64 - 8 * length)));
  next = (x >> (8 * length)) & 0xFF;
  c.p += length;
  return true;
}

// A corner a, a/b or a/b/c as its slash-separated view reads it (pos = a, tex = b, nor = c,
// absent ones 0). a//c, a/ and the like go the general way, which stores them by its rules.
template <typename Cursor>
CORVANE_FORCE_INLINE bool readCorner(Cursor& c, FVertex& corner) noexcept {
  corner = FVertex{0, 0, 0};
  std::uint64_t next = 0;
  if (!readIndex(c, corner.pos, next)) {
    c.p = skipBlanks(c.p, c.end);
    if (!readIndex(c, corner.pos, next)) return false;
  }
  if (next == kSlashCode) {
    ++c.p;
    if (!readIndex(c, corner.tex, next)) return false;
    if (next == kSlashCode) {
      ++c.p;
      if (!readIndex(c, corner.nor, next)) return false;
    }
  }
  // The token ends at a blank (a space stepped over, as by endToken) or at the line's end,
  // whatever byte the load saw there; a NUL inside the line is no end.
  if (next == kSpaceCode) {
    ++c.p;
    return true;
  }
  return next == kTabCode || c.p == c.end;
}

// "v"/"vn" after the keyword: three floats; anything after them is ignored, as by the views.
template <typename Cursor>
inline bool readTriple(Cursor c, std::vector<vec3::T>& list) {
  vec3::T t;
  if (!readFloat(c, t.X) || !readFloat(c, t.Y) || !readFloat(c, t.Z)) return false;
  list.push_back(t);
  return true;
}

// "vt" after the keyword: two floats and an optional third, 0 when the line ends after two. A
// bad third token, which the views turn into 0, goes the general way.
template <typename Cursor>
inline bool readTexCoord(Cursor c, std::vector<vec3::T>& list) {
  vec3::T t{0, 0, 0};
  if (!readFloat(c, t.X) || !readFloat(c, t.Y)) return false;
  c.p = skipBlanks(c.p, c.end);
  if (c.p != c.end && !readFloat(c, t.Z)) return false;
  list.push_back(t);
  return true;
}

// "f" after the keyword: the first three corners; the rest of the line is ignored. They are
// read straight into a new last face, dropped again if the line is refused: no copy.
template <typename Cursor>
inline bool readFace(Cursor c, std::vector<std::array<FVertex, 3>>& faces) {
  std::array<FVertex, 3>& face = faces.emplace_back();
  if (readCorner(c, face[0]) && readCorner(c, face[1]) && readCorner(c, face[2])) return true;
  faces.pop_back();
  return false;
}

template <bool Slack>
bool readRecordWith(FMesh& mesh, const char* begin, const char* end) {
  // The readers start at the first number, just past the one blank the keyword ends at.
  const auto at = [&](std::size_t keyword) {
    return Cursor<Slack>{begin + keyword + 1, end, begin};
  };
  using mos::IsBlank;
  if (begin[0] == 'f' && IsBlank(begin[1])) return readFace(at(1), mesh.Faces);
  if (begin[0] != 'v') return false;
  if (IsBlank(begin[1])) return readTriple(at(1), mesh.Positions);
  if (!IsBlank(begin[2])) return false;
  if (begin[1] == 'n') return readTriple(at(2), mesh.Normals);
  if (begin[1] == 't') return readTexCoord(at(2), mesh.TexCoords);
  return false;
}

// The record of `line` appended by the one-pass readers, or false (nothing appended) when the
// line is not one of their shapes. The keyword must start the line and end at a blank.
// `buffer` is the reader's when the line is a view into it, else empty.
bool readRecordFast(FMesh& mesh, std::string_view line, std::span<const char> buffer) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (line.size() < 3) return false;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  // Addresses compared as integers: the line need not lie in the buffer at all.
  const auto at = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const bool slack = at(begin) >= at(buffer.data()) &&
                     at(end) + 16 <= at(buffer.data() + buffer.size()) &&
                     (*end == '\n' || *end == '\r');
  return slack ? readRecordWith<true>(mesh, begin, end) : readRecordWith<false>(mesh, begin, end);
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
errors::Error parseLineByViews(FObjLoader& loader, std::string_view line) {
  mos::FByteView bv = mos::NewByteView(line);
  bv.SkipWhitespace();
  const std::string_view keyword = bv.ReadTokenBySpace();
  if (keyword == "v") return loader.GetPosition(bv);
  if (keyword == "f") return loader.GetFace(bv);
  if (keyword == "vn") return loader.GetNormal(bv);
  if (keyword == "vt") return loader.GetTexCoord(bv);
  return {};
}

// One line: by the one-pass readers where it has their shape, else by the views. `buffer` is
// the reader's when the line is a view into it. Forced inline, so the common line builds no
// error value.
template <detail::EReaders Readers>
CORVANE_FORCE_INLINE errors::Error parseLine(FObjLoader& loader, std::string_view line,
                                             std::span<const char> buffer = {}) {
  if (Readers == detail::EReaders::EOnePassAndViews && readRecordFast(*loader.mesh, line, buffer))
    return {};
  return parseLineByViews(loader, line);
}

// The bytes the reader hands out together with the end of input: the last line when the file
// does not end with a line feed, or several lines when the source delivered its last bytes
// and the end in one read. Every one of them is a line like any other, and loses one carriage
// return before its end like any other: ReadLine has taken it from the last one already, the
// ones before it still end in their line feeds.
template <detail::EReaders Readers>
errors::Error parseTail(FObjLoader& loader, std::string_view rest, bool atStart) {
  if (atStart) rest = skipByteOrderMark(rest);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return parseLine<Readers>(loader, rest);
    if (auto err = parseLine<Readers>(loader, dropCarriageReturn(rest.substr(0, end)))) return err;
    rest.remove_prefix(end + 1);
  }
  return {};
}

template <detail::EReaders Readers>
errors::Error parseWith(FObjLoader& loader) {
  bool atStart = true;
  for (;;) {
    auto [line, err] = loader.reader->ReadLine();
    if (err) {
      // A failed read is reported: the mesh is incomplete. Bytes that came with it may be a
      // line cut short, so they are not parsed.
      if (!errors::Is(err, mos::ErrEOF)) return err;
      return parseTail<Readers>(loader, line, atStart);
    }
    if (atStart) {
      line = skipByteOrderMark(line);
      atStart = false;
    }
    if (auto perr = parseLine<Readers>(loader, line, loader.reader->Buffer())) return perr;
  }
}

}  // namespace

errors::Error FObjLoader::Parse() {
  return parseWith<detail::EReaders::EOnePassAndViews>(*this);
}

namespace {

errors::Error load(FMesh* mesh, mos::IByteSource& source,
                   detail::EReaders readers = detail::EReaders::EOnePassAndViews) {
  auto reader = mos::NewReader(source);
  FObjLoader loader{reader.get(), mesh};
  try {
    return readers == detail::EReaders::EOnePassAndViews
               ? loader.Parse()
               : parseWith<detail::EReaders::EViewsOnly>(loader);
  } catch (const std::bad_alloc&) {
    // A file too large for memory keeps what fitted, like any other failure.
    return ErrOutOfMemory;
  }
}

}  // namespace

LoadResult LoadObjFrom(mos::IByteSource& source) {
  return detail::LoadObjFrom(source, detail::EReaders::EOnePassAndViews);
}

LoadResult detail::LoadObjFrom(mos::IByteSource& source, EReaders readers) {
  auto mesh = std::make_unique<FMesh>();
  errors::Error err = load(mesh.get(), source, readers);
  return {std::move(err), std::move(mesh)};
}

LoadResult LoadObj(const std::string& filename) {
  auto [source, err] = mos::NewFileSource(filename);
  if (err) return {std::move(err), nullptr};
  auto mesh = std::make_unique<FMesh>();
  std::error_code sizeErr;
  const std::uintmax_t size = std::filesystem::file_size(filename, sizeErr);
  // Without a size the lists grow by themselves, as from any other source.
  errors::Error loadErr;
  if (sizeErr) {
    loadErr = load(mesh.get(), *source);
  } else {
    detail::FListRoom room(*source, *mesh, size);
    loadErr = load(mesh.get(), room);
  }
  // The source, and with it the file, is released when this returns.
  return {std::move(loadErr), std::move(mesh)};
}

}  // namespace corvane::objloader
