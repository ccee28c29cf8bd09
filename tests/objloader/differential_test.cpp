// LoadObj against tinyobjloader on generated spheres: every number bit for bit, every corner.
// A correctly rounded conversion (strtof) referees where the two loaders disagree.
#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/objloader/parser.hpp"
#include "tests/support/shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace corvane;

// Checks LoadObj against two other readings of the same generated OBJ file: tinyobjloader as the
// peer and a plain strtof pass as the referee. Each case runs the sphere generator into a
// temporary directory and loads the result all three ways. Positions, normals and texture
// coordinates are then compared by bit pattern, and face corners by index. Numbers holds the
// referee's values in flat lists laid out like the peer's, so one index reaches the same component
// in both.
struct Numbers {
  std::vector<float> v, vn, vt;  // vt holds u and v only, as tinyobjloader keeps them
};

// The numbers of the file read by strtof, which rounds correctly: the referee.
Numbers referenceNumbers(const std::string& path) {
  Numbers out;
  std::ifstream in(path, std::ios::binary);
  std::string line, keyword, token;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // On a blank line this extraction fails and keyword keeps its old value; the token loop below
    // then fails as well, so nothing is added.
    fields >> keyword;
    std::vector<float>* dst = keyword == "v"    ? &out.v
                              : keyword == "vn" ? &out.vn
                              : keyword == "vt" ? &out.vt
                                                : nullptr;
    if (dst == nullptr) continue;
    for (int i = 0; i < (keyword == "vt" ? 2 : 3) && fields >> token; ++i)
      dst->push_back(std::strtof(token.c_str(), nullptr));
  }
  return out;
}

// Comparing bit patterns tells 0 from -0, which == on floats would let pass.
std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

struct Tally {
  std::size_t numbers = 0;
  std::size_t peerWrong = 0;  // tinyobjloader off the correctly rounded value
};

// Ours must equal the referee everywhere; where the peer differs from ours, the peer must be
// the one that is off.
void compare(const char* what, const std::vector<vec3::T>& ours, int width,
             const std::vector<float>& peer, const std::vector<float>& ref, Tally& tally) {
  // Equal lengths are settled first, because the loop below indexes both flat lists by j. A failed
  // ASSERT leaves only compare, and the test goes on to the next list.
  ASSERT_EQ(ours.size() * width, ref.size()) << what;
  ASSERT_EQ(peer.size(), ref.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const float mine[3] = {ours[i].X, ours[i].Y, ours[i].Z};
    for (int k = 0; k < width; ++k) {
      // Records are flattened in order: with width 3, component 1 of record 4 sits at 4 * 3 + 1 =
      // 13.
      const std::size_t j = i * width + k;
      ++tally.numbers;
      ASSERT_EQ(bits(mine[k]), bits(ref[j])) << what << " " << i << "." << k;
      // Ours already equals the referee at this point, so a peer that differs is counted and does
      // not fail the test.
      if (bits(peer[j]) != bits(mine[k])) {
        ASSERT_NE(bits(peer[j]), bits(ref[j]));
        ++tally.peerWrong;
      }
    }
  }
}

struct GenCase {
  const char* args;
};
void PrintTo(const GenCase& c, std::ostream* os) {
  *os << c.args;
}

class Differential : public testing::TestWithParam<GenCase> {};

TEST_P(Differential, MatchesTinyObjLoaderAndTheReferee) {
  const corvane::testsupport::FTempDir dir("objloader_diff");
  const auto path = (dir / "sphere.obj").string();
  // The generator's options go in unquoted so that the shell splits them into separate arguments.
  const std::string command = corvane::testsupport::Quoted(CORVANE_SPHERE_GEN) + " " +
                              GetParam().args + " " + corvane::testsupport::Quoted(path);
  ASSERT_EQ(corvane::testsupport::RunShell(command), 0) << command;

  auto [err, mesh] = objloader::LoadObj(path);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(mesh, nullptr);

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, perr;
  // Triangulation is on by default in tinyobjloader; turning it off keeps the faces as the file
  // has them, so corners can be matched one to one.
  ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &perr, path.c_str(), nullptr,
                               /*triangulate=*/false))
      << perr;
  const Numbers ref = referenceNumbers(path);

  Tally tally;
  compare("v", mesh->Positions, 3, attrib.vertices, ref.v, tally);
  compare("vn", mesh->Normals, 3, attrib.normals, ref.vn, tally);
  compare("vt", mesh->TexCoords, 2, attrib.texcoords, ref.vt, tally);
  // compare looked at u and v only. The third component must be exactly +0, since -0 has a
  // different bit pattern.
  for (const auto& t : mesh->TexCoords)
    ASSERT_EQ(bits(t.Z), 0u);

  // The peer counts from 0 and names the corner fields; a/b/c is position/texture/normal.
  ASSERT_EQ(shapes.size(), 1u);
  const auto& indices = shapes[0].mesh.indices;
  ASSERT_EQ(indices.size(), mesh->Faces.size() * 3);
  for (std::size_t f = 0; f < mesh->Faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // Ours keeps the file's numbering from 1, so pos 1 must match the peer's 0. An absent index
      // would agree too: 0 here, -1 there.
      const auto& mine = mesh->Faces[f][k];
      const auto& peer = indices[f * 3 + k];
      ASSERT_EQ(mine.pos - 1, peer.vertex_index) << "face " << f;
      ASSERT_EQ(mine.tex - 1, peer.texcoord_index) << "face " << f;
      ASSERT_EQ(mine.nor - 1, peer.normal_index) << "face " << f;
    }
  }
  RecordProperty("numbers", static_cast<int>(tally.numbers));
  RecordProperty("peer_off_correct_rounding", static_cast<int>(tally.peerWrong));
  std::printf("%s: %zu numbers, %zu where tinyobjloader is off the correctly rounded value\n",
              GetParam().args, tally.numbers, tally.peerWrong);
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedSpheres, Differential,
    testing::Values(GenCase{"--rings 40 --segments 80"},
                    GenCase{"--rings 33 --segments 17 --radius 123.456"},
                    GenCase{"--rings 12 --segments 25 --radius 0.0007"},
                    GenCase{"--rings 30 --segments 60 --mixed 1"},
                    GenCase{"--rings 30 --segments 60 --mixed 2 --radius 1e-3"},
                    GenCase{"--rings 30 --segments 60 --mixed 3 --radius 3e4"},
                    GenCase{"--rings 50 --segments 50 --mixed 4 --radius 7.25"},
                    GenCase{"--rings 60 --segments 90 --mixed 5 --radius 1e-30"},
                    GenCase{"--rings 60 --segments 90 --mixed 6 --radius 1e20"}));

}  // namespace
