// The mesh's lists under memory pressure: a load needs memory for its records and little more,
// and one that cannot have even that fails cleanly with what fitted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/objloader/parser.hpp"
#include "tests/support/address_space_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace corvane;
using objloader::FMesh;

enum class Layout {
  kBlocks,       // all v, then vt, vn and f, as exporters write one object
  kInterleaved,  // v, vt and vn by turns, then the faces
};

const char* layoutName(Layout layout) {
  return layout == Layout::kBlocks ? "Blocks" : "Interleaved";
}
void PrintTo(Layout layout, std::ostream* os) {
  *os << layoutName(layout);
}

// A closed strip of `vertices` vertices and twice as many faces, six decimals, corners a/b/c,
// written line by line (a model held in memory would leave the test's heap with free room that
// a child would inherit and use beyond its limit).
void writeModel(const std::string& path, std::size_t vertices, Layout layout) {
  std::ofstream out(path, std::ios::binary);
  char line[96];
  auto put = [&](int n) { out.write(line, n); };
  auto vertex = [&](std::size_t i, const char* keyword) {
    const double t = static_cast<double>(i) / static_cast<double>(vertices);
    if (keyword[1] == 't') return put(std::snprintf(line, sizeof line, "vt %.6f %.6f\n", t, 1 - t));
    if (keyword[1] == 'n')
      return put(std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", -t, t, 0.25));
    put(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", t, 1 - t, t * t - 0.5));
  };
  if (layout == Layout::kBlocks) {
    for (const char* keyword : {"v", "vt", "vn"})
      for (std::size_t i = 0; i < vertices; ++i)
        vertex(i, keyword);
  } else {
    for (std::size_t i = 0; i < vertices; ++i)
      for (const char* keyword : {"v", "vt", "vn"})
        vertex(i, keyword);
  }
  for (std::size_t i = 0; i < 2 * vertices; ++i) {
    const std::size_t a = i / 2 + 1, b = (i / 2 + 1) % vertices + 1, c = (i / 2 + 2) % vertices + 1;
    put(std::snprintf(line, sizeof line, "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n", a, a, a, b, b,
                      b, c, c, c));
  }
}

template <typename T>
std::uint64_t digestOf(const std::vector<T>& list, std::size_t count) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the list's bytes
  const auto* bytes = reinterpret_cast<const unsigned char*>(list.data());
  for (std::size_t i = 0; i < count * sizeof(T); ++i)
    h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// What a child reports of its load: the error and, per list, its length and a digest of it.
struct Report {
  std::string err;
  std::size_t counts[4] = {};
  std::uint64_t digests[4] = {};

  // The report of `mesh` when only the first `counts` records of each list are compared.
  static Report Of(const std::string& err, const FMesh& mesh, const std::size_t (&counts)[4]) {
    Report r{err, {counts[0], counts[1], counts[2], counts[3]}, {}};
    r.digests[0] = digestOf(mesh.Positions, counts[0]);
    r.digests[1] = digestOf(mesh.Normals, counts[1]);
    r.digests[2] = digestOf(mesh.TexCoords, counts[2]);
    r.digests[3] = digestOf(mesh.Faces, counts[3]);
    return r;
  }
  static Report Of(const objloader::LoadResult& load) {
    const FMesh& m = *load.mesh;
    const std::size_t counts[4] = {m.Positions.size(), m.Normals.size(), m.TexCoords.size(),
                                   m.Faces.size()};
    return Of(std::string(load.err.Message()), m, counts);
  }

  std::string Text() const {
    char out[256];
    std::snprintf(out, sizeof out, "%zu %zu %zu %zu %llx %llx %llx %llx ", counts[0], counts[1],
                  counts[2], counts[3], static_cast<unsigned long long>(digests[0]),
                  static_cast<unsigned long long>(digests[1]),
                  static_cast<unsigned long long>(digests[2]),
                  static_cast<unsigned long long>(digests[3]));
    return out + err;
  }
  static std::optional<Report> Parse(const std::string& text) {
    Report r;
    unsigned long long d[4];
    int used = 0;
    if (std::sscanf(text.c_str(), "%zu %zu %zu %zu %llx %llx %llx %llx %n", &r.counts[0],
                    &r.counts[1], &r.counts[2], &r.counts[3], &d[0], &d[1], &d[2], &d[3],
                    &used) != 8)
      return std::nullopt;
    for (int i = 0; i < 4; ++i)
      r.digests[i] = d[i];
    r.err = text.substr(static_cast<std::size_t>(used));
    return r;
  }
};

class LoadObjUnderAddressSpaceLimit : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (!testsupport::CanLimitAddressSpace())
      GTEST_SKIP() << "no address-space limit here (Linux only, not under the address sanitizer)";
    path_ = (dir_ / "model.obj").string();
    writeModel(path_, kVertices, GetParam());
    full_ = loadInChild(kNoLimit);
    ASSERT_TRUE(full_.err.empty()) << full_.err;
    ASSERT_EQ(full_.counts[3], 2 * kVertices);
  }

  // The load of the model in a child that may add `extraBytes` of address space; with `prefix`,
  // the report covers only that many records of each list. The test process itself never
  // loads: what it freed would be free room in every child.
  Report loadInChild(std::size_t extraBytes, const std::size_t (*prefix)[4] = nullptr) {
    const auto text = testsupport::RunWithAddressSpaceLimit(extraBytes, [&] {
      const auto load = objloader::LoadObj(path_);
      const Report report = prefix
                                ? Report::Of(std::string(load.err.Message()), *load.mesh, *prefix)
                                : Report::Of(load);
      return report.Text();
    });
    if (!text) return {};
    auto report = Report::Parse(*text);
    EXPECT_TRUE(report) << *text;
    return report.value_or(Report{});
  }

  std::size_t meshBytes() const {
    return (full_.counts[0] + full_.counts[1] + full_.counts[2]) * sizeof(vec3::T) +
           full_.counts[3] * sizeof(FMesh{}.Faces[0]);
  }

  static constexpr std::size_t kVertices = 60000;  // an 11 MB file, a 6.5 MB mesh
  static constexpr std::size_t kNoLimit = std::size_t{1} << 46;
  testsupport::FTempDir dir_{"objloader_memory_test"};
  std::string path_;
  Report full_;
};

// The lists are reserved for what the file holds, not for what its size could hold in every
// list at once, and a refused reservation makes way for the next: under any cap from a tenth
// above the mesh's own size up, the load is the same as without a limit. (Each cap fails in its
// own way when a rule is broken: the tight ones when a refused reservation takes nothing, the
// loose ones when the lists reserved first leave no room to give their spare room back.)
TEST_P(LoadObjUnderAddressSpaceLimit, NeedsLittleMoreThanTheMesh) {
  for (int percent : {110, 125, 150, 175, 200, 225, 250, 275, 300}) {
    SCOPED_TRACE(testing::Message() << "cap: " << percent << "% of the mesh and 1 MiB");
    const Report limited = loadInChild(meshBytes() * percent / 100 + (std::size_t{1} << 20));
    EXPECT_EQ(limited.Text(), full_.Text());
  }
}

// Without room for the mesh itself, the load fails for want of memory and keeps every record
// read before it ran out.
TEST_P(LoadObjUnderAddressSpaceLimit, FailsWithWhatFitted) {
  const Report limited = loadInChild(meshBytes() / 2);
  EXPECT_EQ(limited.err, objloader::ErrOutOfMemory.Message());
  EXPECT_GT(limited.counts[0], 0u);
  EXPECT_LT(limited.counts[3], full_.counts[3]);
  const Report prefix = loadInChild(kNoLimit, &limited.counts);
  EXPECT_EQ(std::vector(limited.digests, limited.digests + 4),
            std::vector(prefix.digests, prefix.digests + 4));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoadObjUnderAddressSpaceLimit,
                         testing::Values(Layout::kBlocks, Layout::kInterleaved),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(layoutName(info.param));
                         });

}  // namespace
