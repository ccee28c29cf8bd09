// The loader's one-pass record readers against the slow, plain ways of reading the same text:
// every number against strtof (correctly rounded), every face against a load through the byte
// views alone. Each line is also given in a form the one-pass readers never take (a blank
// before the keyword), so both paths are held to the same answer.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/mos/line.hpp"
#include "library/mos/reader.hpp"
#include "plugin/objloader/parser.hpp"
#include "plugin/objloader/parser_internal.hpp"
#include "tests/objloader/mesh_print.hpp"

namespace {

using namespace corvane;

objloader::LoadResult load(const std::string& text) {
  auto source = mos::NewMemorySource(text);
  return objloader::LoadObjFrom(*source);
}

std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Decimals where a shortcut could round wrongly or misread the shape: both signs of zero,
// leading zeros, ties at float precision (1 + 2^-24 and 2^24 + 1 go to even, a digit more
// either way decides), seven to nine significant digits, values on both sides of 2^23 and
// 2^24 (the exact-integer limits), exponents, 19- and 20-digit mantissas, tiny and huge
// values, and the short shapes ".5", "5.", "7" and "+7".
const char* const kTokens[] = {
    "0.000000",
    "-0.000000",
    "0",
    "-0",
    "-0.0",
    "-0.00",
    "007.250000",
    "-00.000100",
    "0000000.5",
    "00000000.5",
    "0.1",
    "0.3",
    "-0.7",
    "0.000001",
    "1.000000",
    "9.999999",
    "-9.999999",
    "8.388607",
    "8.388608",
    "8.388609",
    "16.777215",
    "16.777216",
    "16.777217",
    "-16.777217",
    "99.999999",
    "1234567.0",
    "12345678.9",
    "0.12345678",
    "0.123456789",
    "0.1234567",
    "1.0000000596046447753906250",
    "1.0000000596046447753906251",
    "1.0000000596046447753906249",
    "1.00000006",
    "1.00000005",
    "16777217",
    "16777219",
    "16777217.0",
    "3.4028235e38",
    "3.402823567e38",
    "1.17549435e-38",
    "1e-45",
    "1.4e-45",
    "7e-46",
    "1.5e3",
    "-2.5E-3",
    "1.234567890123456789",
    "12345678901234567890",
    "0.00000000000000000001",
    "2.7182818284590452353602874713527",
    ".5",
    "-.5",
    "5.",
    "7",
    "+7",
    "+0.250000",
};

// The ways one record line reaches the loader: ended by LF or CR LF, at the very end of the
// input without a line feed, and placed so that its line feed falls on the last bytes of the
// reader's first buffer fill (where no word may be loaded past the line), or just before them.
std::vector<std::string> placements(const std::string& line) {
  std::vector<std::string> out = {line + "\n", line + "\r\n", line};
  for (const std::size_t gap : {0, 1, 7, 14, 15, 16, 23}) {
    const std::size_t used = line.size() + 1 + gap;  // the line, its line feed, the gap
    if (used + 2 > mos::FReader::kBufferSize) continue;
    std::string text(mos::FReader::kBufferSize - used - 1, '#');  // a comment line
    text += '\n';
    text += line;
    text += '\n';
    text.append(gap, '#');
    text += '\n';
    out.push_back(std::move(text));
  }
  return out;
}

using FList = std::vector<vec3::T> objloader::FMesh::*;

// One record line and where its numbers land: a list and the components to check (-1: all).
struct Slot {
  std::string line;
  FList list;
  int component;
};

TEST(LoadObjNumbers, EveryNumberIsTheCorrectlyRoundedOne) {
  using objloader::FMesh;
  for (const char* token : kTokens) {
    SCOPED_TRACE(token);
    const std::string t = token;
    const float want = std::strtof(token, nullptr);
    // First, middle and last place of each record kind (the last reads near the line's end),
    // blanks of every kind between, and once behind a leading blank (the general path).
    const Slot slots[] = {
        {"v " + t + " 0 0", &FMesh::Positions, 0},
        {"v 0 " + t + " 0", &FMesh::Positions, 1},
        {"v 0 0 " + t, &FMesh::Positions, 2},
        {"vn " + t + "\t" + t + "  " + t, &FMesh::Normals, -1},
        {"vt " + t + " " + t + " " + t, &FMesh::TexCoords, -1},
        {"vt 1 " + t + " ", &FMesh::TexCoords, 1},
        {" v " + t + " " + t + " " + t, &FMesh::Positions, -1},
        {"v\t" + t + " " + t + " " + t + "   ", &FMesh::Positions, -1},
    };
    for (const Slot& slot : slots) {
      for (const std::string& text : placements(slot.line)) {
        SCOPED_TRACE(slot.line);
        const auto [err, mesh] = load(text);
        ASSERT_FALSE(err) << err.Message();
        const std::vector<vec3::T>& list = (*mesh).*slot.list;
        ASSERT_EQ(list.size(), 1u);
        const float got[3] = {list[0].X, list[0].Y, list[0].Z};
        for (int k = 0; k < 3; ++k) {
          if (slot.component == -1 || slot.component == k)
            EXPECT_EQ(bits(got[k]), bits(want)) << k << ": " << got[k] << " vs " << want;
          else  // the fixed numbers of the line: 1 first in a texture record, else 0
            EXPECT_EQ(bits(got[k]), bits(slot.list == &FMesh::TexCoords && k == 0 ? 1.0f : 0.0f))
                << k;
        }
      }
    }
  }
}

// Tokens that end a number in the wrong place or are no number: the record reads as the byte
// views read it (a bad first number fails the load; a bad third texture number is 0).
TEST(LoadObjNumbers, NearMissesReadAsTheViewsReadThem) {
  for (const char* token :
       {"1.5x", "1..5", "1.5.", "-", ".", "-.", "1,5", "1.5\v", "--1", "1e", "0x10", "1.5/2"}) {
    SCOPED_TRACE(token);
    const std::string t = token;
    const auto bad = load("v " + t + " 0 0\n");
    EXPECT_TRUE(errors::Is(bad.err, mos::ErrSyntax)) << bad.err.Message();
    EXPECT_EQ(bad.mesh->Positions, std::vector<vec3::T>{});
    const auto third = load("vt 0.5 0.25 " + t + "\n");
    ASSERT_FALSE(third.err) << third.err.Message();
    ASSERT_EQ(third.mesh->TexCoords.size(), 1u);
    EXPECT_EQ(bits(third.mesh->TexCoords[0].Z), bits(0.0f));
  }
}

// `text` loaded through the byte views alone, the general path, with no one-pass reader.
objloader::LoadResult loadByViews(const std::string& text) {
  auto source = mos::NewMemorySource(text);
  return objloader::detail::LoadObjFrom(*source, objloader::detail::EReaders::EViewsOnly);
}

TEST(LoadObjCorners, EveryCornerShapeReadsAsTheViewsReadIt) {
  // A NUL byte inside the line is no blank, unlike the end of the line.
  const std::string kNul("f 1/2/3\0 4/5/6 7/8/9", 20), kNulLast("f 1 2 3\0", 8);
  for (const std::string& line : std::vector<std::string>{
           "f 1 2 3",
           "f 1/2 3/4 5/6",
           "f 1/2/3 4/5/6 7/8/9",
           "f 1//3 2//4 3//5",
           "f 1/2/ 3 4",
           "f 1/ 2 3",
           "f 1/2/3x 4 5",
           "f 1x 2 3",
           "f -1/-2/-3 -4 -5",
           "f 0001/02/3 4 5",
           "f 1234567/7654321/1111111 2 3",
           "f 12345678/1/1 87654321 3",
           "f 2147483647/2147483648/-2147483649 1 2",
           "f 1/2/3\t4/5/6  7/8/9",
           "f  1/2/3 4/5/6 7/8/9",
           "f\t1 2 3",
           "f 1/2/3 4/5/6 7/8/9 10/11/12 junk",
           "f 1/2/3 4/5/6 7/8/9   ",
           "f 501869/501869/501869 503281/503281/503281 503282/503282/503282",
           "f 1/2/3/4 5 6",
           "f 1 2",
           "f 1 2 x",
           "f 2147483648 1 2",
           "f 1 : 9",
           kNul,
           kNulLast,
       }) {
    SCOPED_TRACE(line);
    std::vector<std::string> texts = placements(line);
    texts.push_back(" " + line + "\n");
    for (const std::string& text : texts) {
      const auto [err, mesh] = load(text);
      const auto [viewsErr, viewsMesh] = loadByViews(text);
      ASSERT_NE(mesh, nullptr);
      ASSERT_NE(viewsMesh, nullptr);
      EXPECT_EQ(std::string(err.Message()), std::string(viewsErr.Message()));
      ASSERT_EQ(mesh->Faces.size(), viewsMesh->Faces.size());
      for (std::size_t f = 0; f < mesh->Faces.size(); ++f) {
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(mesh->Faces[f][i].pos, viewsMesh->Faces[f][i].pos) << i;
          EXPECT_EQ(mesh->Faces[f][i].tex, viewsMesh->Faces[f][i].tex) << i;
          EXPECT_EQ(mesh->Faces[f][i].nor, viewsMesh->Faces[f][i].nor) << i;
        }
      }
    }
  }
}

}  // namespace
