// The OBJ loader: records, corners, skipped lines, line endings, errors and failed reads.
#include "plugin/objloader/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "library/mos/error.hpp"
#include "library/mos/reader.hpp"
#include "plugin/objloader/parser_internal.hpp"
#include "tests/objloader/mesh_print.hpp"
#include "tests/support/error_print.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace corvane;
using objloader::FMesh;
using objloader::FVertex;
using Face = std::array<FVertex, 3>;
using V = vec3::T;

// A source that hands out at most `chunk` bytes per read, then ends with `end` (mos::ErrEOF
// unless a test injects an I/O failure). With `withLast` the final bytes come together with
// the end, as some sources deliver them.
class ScriptedSource final : public mos::IByteSource {
 public:
  // A chunk must be at least 1: with 0 and bytes still left, Read would hand out nothing and
  // report no error, so the end would never come.
  ScriptedSource(std::string bytes, std::size_t chunk, errors::Error end = mos::ErrEOF,
                 bool withLast = false)
      : bytes_(std::move(bytes)), chunk_(chunk), end_(std::move(end)), withLast_(withLast) {}

  // Each call goes on from at_. With the bytes "abcde" and a chunk of 3, the reads give 3 bytes, 2
  // bytes, then 0 bytes with end_; under withLast_ the second read already carries end_. Once the
  // bytes are used up, further reads keep giving 0 bytes and end_.
  mos::ReadResult Read(std::span<char> dst) override {
    const std::size_t n = std::min({chunk_, dst.size(), bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, dst.data());
    at_ += n;
    // n == 0 alone does not mean the end, as an empty dst gives it too; at_ must also have reached
    // the last byte. An empty text meets both conditions on its first read, so it ends at once
    // whatever withLast_ says.
    if (at_ == bytes_.size() && (n == 0 || withLast_)) return {n, end_};
    return {n, {}};
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  errors::Error end_;
  bool withLast_;
  // Stays within bytes_.size(), because Read adds no more than what is left. The unsigned
  // subtraction in Read relies on this and would wrap otherwise.
  std::size_t at_ = 0;
};

objloader::LoadResult load(std::string text) {
  // The chunk is a full reader buffer and the end comes in a read of its own; the chunking tests
  // vary both.
  ScriptedSource source(std::move(text), mos::FReader::kBufferSize);
  return objloader::LoadObjFrom(source);
}

// The two failures are told apart by errors::Is and not by their text, so the wording of a message
// may change without touching the record cases.
enum class Want { kOk, kSyntax, kRange };

// For a failing load, the four lists hold the records that must survive from before the bad one.
// Rows are filled by position, and normals come before texCoords, while a face corner in the text
// has the texture index before the normal.
struct Case {
  const char* name;
  std::string text;
  Want want;
  std::vector<V> positions;
  std::vector<V> normals;
  std::vector<V> texCoords;
  std::vector<Face> faces;
};

// A failed ASSERT_NE leaves only this function, so a null mesh ends one case and the caller's loop
// goes on with the next. ASSERT macros need a void function, so this one cannot return a result.
void expectMesh(const Case& c, const objloader::LoadResult& got) {
  SCOPED_TRACE(c.name);
  ASSERT_NE(got.mesh, nullptr);
  switch (c.want) {
    case Want::kOk:
      EXPECT_FALSE(got.err) << got.err.Message();
      break;
    case Want::kSyntax:
      EXPECT_TRUE(errors::Is(got.err, mos::ErrSyntax)) << got.err.Message();
      break;
    case Want::kRange:
      EXPECT_TRUE(errors::Is(got.err, mos::ErrRange)) << got.err.Message();
      break;
  }
  // These comparisons use the operators of mesh_print.hpp, under which -0 equals 0. A lost sign of
  // zero would pass here; the number tests in fast_path_test.cpp compare the bits for that reason.
  EXPECT_EQ(got.mesh->Positions, c.positions);
  EXPECT_EQ(got.mesh->Normals, c.normals);
  EXPECT_EQ(got.mesh->TexCoords, c.texCoords);
  EXPECT_EQ(got.mesh->Faces, c.faces);
  // No record fills Indices: faces go to Faces alone, so this list is empty even when the load
  // succeeds.
  EXPECT_EQ(got.mesh->Indices, std::vector<std::uint16_t>{});
}

// Corners are {pos, nor, tex}: a/b/c stores pos = a, tex = b, nor = c.
constexpr FVertex corner(int pos, int tex, int nor) {
  return FVertex{pos, nor, tex};
}
constexpr Face face(FVertex a, FVertex b, FVertex c) {
  return Face{a, b, c};
}
// An index of 0 means that the corner had none. Corners written a//c are expected in this form
// too: the empty b counts as a bad number, c is then not read, and nor stays 0.
constexpr Face plain(int a, int b, int c) {
  return face(corner(a, 0, 0), corner(b, 0, 0), corner(c, 0, 0));
}

// Has to be longer than mos::FReader::kBufferSize. Were the buffer to outgrow it, the long-line
// cases would still pass but would no longer make a line span several fills.
const std::string kLong(5000, ' ');

// The face rows fix which indices may fail. A bad position index ends the load, but a bad b or c
// does not: in "1/2147483648/5" the texture index is clamped to 2147483647 and c is skipped,
// leaving the normal 0. The same 2147483648 as a position index gives kRange.
std::vector<Case> recordCases() {
  // Two spellings below are deliberate. The byte-order mark before "f 4 5 6" is a literal of its
  // own, because f is a hex digit and would be taken into the \xBF escape; before a v no split is
  // needed. The lowest int32 is written -2147483647 - 1, because 2147483648 does not fit an int
  // before the minus is applied.
  return {
      {"v keeps three numbers", "v 1 2 3 4\n", Want::kOk, {{1, 2, 3}}, {}, {}, {}},
      {"vn", "vn 0 -1 0.5\n", Want::kOk, {}, {{0, -1, 0.5f}}, {}, {}},
      {"v with a bad second number", "v 1 x 3\n", Want::kSyntax, {}, {}, {}, {}},
      {"v with two numbers", "v 1 2\n", Want::kSyntax, {}, {}, {}, {}},
      {"vn beyond the float range", "vn 1 1e39 0\n", Want::kRange, {}, {}, {}, {}},
      {"vt with two numbers", "vt 0.5 0.25\n", Want::kOk, {}, {}, {{0.5f, 0.25f, 0}}, {}},
      {"vt with three numbers",
       "vt 0.5 0.25 0.125\n",
       Want::kOk,
       {},
       {},
       {{0.5f, 0.25f, 0.125f}},
       {}},
      {"vt with a malformed third",
       "vt 0.5 0.25 w\nv 1 2 3\n",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {{0.5f, 0.25f, 0}},
       {}},
      {"vt with a third out of range",
       "vt 0.5 0.25 1e39\n",
       Want::kOk,
       {},
       {},
       {{0.5f, 0.25f, 0}},
       {}},
      {"vt with one number", "vt 0.5\nv 1 2 3\n", Want::kSyntax, {}, {}, {}, {}},
      {"vt with a third beyond the one-pass readers' digits",
       "vt 5 5 16777218\n",
       Want::kOk,
       {},
       {},
       {{5, 5, 16777218.0f}},
       {}},
      {"f with plain indices", "f 1 2 3\n", Want::kOk, {}, {}, {}, {plain(1, 2, 3)}},
      {"f with a/b/c corners",
       "f 1/2/3 4/5/6 7/8/9\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 2, 3), corner(4, 5, 6), corner(7, 8, 9))}},
      {"f with a//c corners", "f 1//3 2//4 3//5\n", Want::kOk, {}, {}, {}, {plain(1, 2, 3)}},
      {"f with a/b corners",
       "f 1/2 3/4 5/6\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 2, 0), corner(3, 4, 0), corner(5, 6, 0))}},
      {"f with a bad b skips c",
       "f 1/x/3 2/2/2 3/3/3\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 0, 0), corner(2, 2, 2), corner(3, 3, 3))}},
      {"f with a bad c",
       "f 1/2/x 2/2/2 3/3/3\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 2, 0), corner(2, 2, 2), corner(3, 3, 3))}},
      {"f with b beyond int32 clamps and skips c",
       "f 1/2147483648/5 2 3\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 2147483647, 0), corner(2, 0, 0), corner(3, 0, 0))}},
      {"f with c beyond int32 clamps",
       "f 1/2/-2147483649 2 3\n",
       Want::kOk,
       {},
       {},
       {},
       {face(corner(1, 2, -2147483647 - 1), corner(2, 0, 0), corner(3, 0, 0))}},
      {"f with four corners keeps three", "f 1 2 3 4\n", Want::kOk, {}, {}, {}, {plain(1, 2, 3)}},
      {"f with two corners", "f 1 2\nf 1 2 3\n", Want::kSyntax, {}, {}, {}, {}},
      {"f with a bad third corner", "f 1 2 x\n", Want::kSyntax, {}, {}, {}, {}},
      {"f with a position index beyond int32", "f 1 2 2147483648\n", Want::kRange, {}, {}, {}, {}},
      {"f with negative indices", "f -1 -2 -3\n", Want::kOk, {}, {}, {}, {plain(-1, -2, -3)}},
      {"f with a blank before the slash", "f 1 /2 3\n", Want::kSyntax, {}, {}, {}, {}},
      {"CRLF line endings",
       "v 1 2 3\r\nvt 0.5 0.5\r\nf 1/1/1 1/1/1 1/1/1\r\n",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {{0.5f, 0.5f, 0}},
       {face(corner(1, 1, 1), corner(1, 1, 1), corner(1, 1, 1))}},
      {"blanks before the keyword and between numbers",
       " \t v\t1   2 \t3\n",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {},
       {}},
      {"capital keywords are skipped",
       "V 1 2 3\nVN 1 2 3\nVT 1 2\nF 1 2 3\n",
       Want::kOk,
       {},
       {},
       {},
       {}},
      {"other records are skipped",
       "# comment\nmtllib a.mtl\no ball\ng part\nusemtl red\ns 1\nv1 2 3\nvp 1 2\n\n   \nl 1 2\n"
       "vn1 2 3 4\nvtx 1 2\nvnx 1 2 3\nfx 1 2 3\n",
       Want::kOk,
       {},
       {},
       {},
       {}},
      {"a line longer than the buffer",
       "v 1 2 3" + kLong + "9\n# " + kLong + "\nv 4 5 6\n",
       Want::kOk,
       {{1, 2, 3}, {4, 5, 6}},
       {},
       {},
       {}},
      {"a bad number at the end of a long line",
       "f 1 2" + kLong + "x\nv 1 2 3\n",
       Want::kSyntax,
       {},
       {},
       {},
       {}},
      {"a byte-order mark at the start is skipped",
       "\xEF\xBB\xBFv 1 2 3\n",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {},
       {}},
      {"a byte-order mark later is not",
       "v 1 2 3\n\xEF\xBB\xBFv 4 5 6\n",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {},
       {}},
      {"a last line without a line feed is loaded",
       "v 1 2 3\nf 1 2 3",
       Want::kOk,
       {{1, 2, 3}},
       {},
       {},
       {plain(1, 2, 3)}},
      {"a last line with only a carriage return",
       "v 1 2 3\r\nvn 0 0 1\r",
       Want::kOk,
       {{1, 2, 3}},
       {{0, 0, 1}},
       {},
       {}},
      {"a bad last line without a line feed",
       "v 1 2 3\nf 1 2",
       Want::kSyntax,
       {{1, 2, 3}},
       {},
       {},
       {}},
      {"a long last line without a line feed",
       "v 7 8 9" + kLong,
       Want::kOk,
       {{7, 8, 9}},
       {},
       {},
       {}},
      {"a file of only a byte-order mark and one record",
       "\xEF\xBB\xBF"
       "f 4 5 6",
       Want::kOk,
       {},
       {},
       {},
       {plain(4, 5, 6)}},
      {"the first bad record ends the load",
       "v 1 1 1\nvn 0 1 0\nvt 0 1\nf 1 1 1\n# c\nv 2 2 2\n\nvt 1 1\nvn 1 0 0\nv 3 oops 3\nv 4 4 4\n"
       "f 1 2 3\n",
       Want::kSyntax,
       {{1, 1, 1}, {2, 2, 2}},
       {{0, 1, 0}, {1, 0, 0}},
       {{0, 1, 0}, {1, 1, 0}},
       {plain(1, 1, 1)}},
      {"an empty file", "", Want::kOk, {}, {}, {}, {}},
      {"special floats are stored as parsed",
       "v inf -INF 0\n",
       Want::kOk,
       {{INFINITY, -INFINITY, 0}},
       {},
       {},
       {}},
  };
}

TEST(LoadObjFrom, Records) {
  for (const Case& c : recordCases())
    expectMesh(c, load(c.text));
}

// The reader's chunking must not change the result: one byte per read, odd sizes, and the last
// bytes delivered together with the end of input.
TEST(LoadObjFrom, SameMeshWhateverTheSourceChunking) {
  for (const Case& c : recordCases()) {
    // Reads of 1 byte part every CR from its LF and split the byte-order mark, while reads of 3
    // deliver that mark whole. Even at 4095, a line with 5000 blanks needs more than one read.
    for (std::size_t chunk : {1u, 3u, 7u, 4095u}) {
      for (bool withLast : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "chunk " << chunk << (withLast ? ", last with end" : ""));
        // A source is used up by one load, so each combination needs a new one.
        ScriptedSource source(c.text, chunk, mos::ErrEOF, withLast);
        expectMesh(c, objloader::LoadObjFrom(source));
      }
    }
  }
}

TEST(LoadObjFrom, WholeInputDeliveredWithTheEnd) {
  // The chunk exceeds the 31 bytes of text, so a span with room for them gets everything and
  // ErrEOF in one read. The loader must still go through all four lines, including the last one
  // without a line feed, before it acts on the end.
  ScriptedSource source("v 1 2 3\nv 4 5 6\r\nf 1 2 3\nvt 1 1", 1 << 20, mos::ErrEOF, true);
  auto [err, mesh] = objloader::LoadObjFrom(source);
  EXPECT_FALSE(err) << err.Message();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Positions, (std::vector<V>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(mesh->Faces, (std::vector<Face>{plain(1, 2, 3)}));
  EXPECT_EQ(mesh->TexCoords, (std::vector<V>{{1, 1, 0}}));
}

// One carriage return is dropped before a line's end, however the line ends: the last line of
// the input, without a line feed, reads as the same line with one. The results are compared
// whole (error text and mesh) at every chunking, with the last bytes delivered apart from the
// end of input and together with it.
TEST(LoadObjFrom, ALastLineMeansTheSameWithOrWithoutALineFeed) {
  struct Row {
    std::string line;
    std::string error;  // empty: the line loads
  };
  // The raw strings hold a backslash and an r, as the message shows the token escaped, while each
  // line holds real carriage returns. In "v 1 2 3\r\r" one is dropped, so the third number is read
  // from "3" and the other one, which is no blank and makes it malformed. The row of two carriage
  // returns keeps one, which is no known keyword and is skipped.
  const Row rows[] = {
      {"v 1 2 3\r\r", R"(parse float "3\r": invalid syntax)"},
      {"v 1 2 3\r", ""},
      {"vn 0 0 1\r\r\r", R"(parse float "1\r\r": invalid syntax)"},
      {"vt 0.5 0.25\r\r", R"(parse float "0.25\r": invalid syntax)"},
      {"vt 0.5 0.25 1\r\r", ""},  // a bad third number is 0, no error
      {"f 1 2 3\r\r", R"(parse int "3\r": invalid syntax)"},
      {"f 1 2 3\r", ""},
      {"\r\r", ""},
  };
  for (const Row& row : rows) {
    // PrintToString escapes the carriage returns, which would otherwise garble the trace.
    SCOPED_TRACE(testing::PrintToString(row.line));
    for (std::size_t chunk : {1u, 3u, 4096u}) {
      for (bool withLast : {false, true}) {
        // The leading record makes the mesh non-empty, so a row that fails also shows that earlier
        // records are kept.
        ScriptedSource ended("v 9 9 9\n" + row.line + "\n", chunk, mos::ErrEOF, withLast);
        const auto want = objloader::LoadObjFrom(ended);
        // Checking the reference against the row as well keeps both forms from agreeing on a wrong
        // answer.
        EXPECT_EQ(want.err.Message(), row.error);
        // Without the line feed, and so through the byte views alone.
        for (auto readers : {objloader::detail::EReaders::EOnePassAndViews,
                             objloader::detail::EReaders::EViewsOnly}) {
          ScriptedSource unended("v 9 9 9\n" + row.line, chunk, mos::ErrEOF, withLast);
          const auto got = objloader::detail::LoadObjFrom(unended, readers);
          SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", with last " << withLast
                                          << ", readers " << static_cast<int>(readers));
          EXPECT_EQ(got.err.Message(), row.error);
          ASSERT_NE(got.mesh, nullptr);
          EXPECT_EQ(got.mesh->Positions, want.mesh->Positions);
          EXPECT_EQ(got.mesh->Normals, want.mesh->Normals);
          EXPECT_EQ(got.mesh->TexCoords, want.mesh->TexCoords);
          EXPECT_EQ(got.mesh->Faces, want.mesh->Faces);
        }
      }
    }
  }
}

// A read that fails mid-file is reported, not taken for the end: the mesh is incomplete. The
// partial line that came before the failure is not parsed.
TEST(LoadObjFrom, FailedReadIsReturnedWithTheMeshSoFar) {
  const errors::Error ioFailure = errors::New("read: input/output error");
  for (std::size_t chunk : {1u, 5u, 4096u}) {
    SCOPED_TRACE(chunk);
    // The cut-off "v 4 5" has only two numbers and would give a syntax error if it were parsed, so
    // getting ioFailure back shows that it was not.
    ScriptedSource source("v 1 2 3\nf 1 2 3\nv 4 5", chunk, ioFailure);
    auto [err, mesh] = objloader::LoadObjFrom(source);
    EXPECT_EQ(err, ioFailure) << err.Message();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Positions, (std::vector<V>{{1, 2, 3}}));
    EXPECT_EQ(mesh->Faces, (std::vector<Face>{plain(1, 2, 3)}));
  }
}

class LoadObjFile : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const auto path = (dir_ / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is used. Binary mode keeps the line endings as given, and opening truncates,
    // so a name can be written again with a shorter text.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  corvane::testsupport::FTempDir dir_{"objloader_test"};
};

TEST_F(LoadObjFile, ReadsTheFileLikeAnyOtherSource) {
  for (const Case& c : recordCases())
    expectMesh(c, objloader::LoadObj(write("m.obj", c.text)));
}

TEST_F(LoadObjFile, MissingFileGivesTheOpenErrorAndNoMesh) {
  const auto path = (dir_ / "absent.obj").string();
  auto [err, mesh] = objloader::LoadObj(path);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("absent.obj"), std::string_view::npos) << err.Message();
  // A file that cannot be opened gives a null mesh, unlike a read that fails later, which returns
  // the records so far. Callers must check before using it.
  EXPECT_EQ(mesh, nullptr);
}

// A directory opens on some systems and then fails to read; either way it is an error, never
// an empty mesh that looks like success.
TEST_F(LoadObjFile, DirectoryIsAnError) {
  auto [err, mesh] = objloader::LoadObj(dir_.Path().string());
  EXPECT_TRUE(err);
  EXPECT_FALSE(errors::Is(err, mos::ErrEOF)) << err.Message();
  // The mesh is null if opening failed, and present but without records if the read did.
  if (mesh) {
    EXPECT_EQ(mesh->Positions, std::vector<V>{});
  }
}

#ifdef __linux__
TEST_F(LoadObjFile, ReleasesTheFile) {
  // The iterator holds a descriptor of its own while it lists the directory. Both counts include
  // it, so it cancels out.
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  // The second record is bad, so each load leaves early, on the path where closing the file is
  // easiest to miss.
  const auto path = write("m.obj", "v 1 2 3\nv 1 x 3\n");
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i) {
    auto [err, mesh] = objloader::LoadObj(path);
    EXPECT_TRUE(err);
  }
  EXPECT_EQ(openFiles(), before);
}
#endif

TEST(LoadObj, TheModelAssetLoads) {
  auto [err, mesh] = objloader::LoadObj(CORVANE_SOURCE_DIR "/asset/model/sphere.obj");
  EXPECT_FALSE(err) << err.Message();
  ASSERT_NE(mesh, nullptr);
  // The counts fit a grid of 24 by 48 cells: 25 * 49 = 1225 points, and two triangles per cell
  // make 2304 faces.
  EXPECT_EQ(mesh->Positions.size(), 25u * 49u);
  EXPECT_EQ(mesh->Normals.size(), mesh->Positions.size());
  EXPECT_EQ(mesh->TexCoords.size(), mesh->Positions.size());
  EXPECT_EQ(mesh->Faces.size(), 2u * 24u * 48u);
  for (const Face& f : mesh->Faces) {
    for (const FVertex& c : f) {
      // Indices are kept as the file writes them, counted from 1, so the largest valid one equals
      // the list's size.
      EXPECT_GE(c.pos, 1);
      EXPECT_LE(c.pos, static_cast<int>(mesh->Positions.size()));
      // All three indices of a corner are equal in this model, so swapped texture and normal
      // indices would go unnoticed here; the a/b/c record cases use different numbers and would
      // show it.
      EXPECT_EQ(c.tex, c.pos);
      EXPECT_EQ(c.nor, c.pos);
    }
  }
}

}  // namespace
