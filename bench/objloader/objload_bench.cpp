// Loads one OBJ file with LoadObj or with tinyobjloader (no triangulation, one thread) and
// prints the figures of that process on one line:
//
//   objload_bench --loader ours|tinyobj [--warmup N] [--runs N] file.obj
//   -> loader=ours bytes=210543735 runs=5 median_ms=... min_ms=... positions=... faces=...
//      peak_rss_kb=...
//
// Peak RSS is the process's high-water mark, so the run script measures it in a process of its
// own that loads once (--warmup 0 --runs 1). A load's time runs from just before the call to the
// complete mesh: the mesh is dropped after the clock has stopped, as a program keeps its mesh
// while it runs.
#include <tiny_obj_loader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/objloader/parser.hpp"

#if defined(_WIN32)
#define NOMINMAX
#include <windows.h>
// The Windows counterpart of ru_maxrss.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

using namespace corvane;

// The peak resident set of this process in KiB.
long peakRssKiB() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS pmc{};
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return static_cast<long>(pmc.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
#endif
}

struct Counts {
  std::size_t positions = 0;
  std::size_t faces = 0;
};

// What a load made, kept until the clock has stopped; null when the load failed.
using Loaded = std::shared_ptr<void>;

Loaded loadOurs(const std::string& path) {
  auto [err, mesh] = objloader::LoadObj(path);
  if (err) {
    std::fprintf(stderr, "LoadObj: %.*s\n", static_cast<int>(err.Message().size()),
                 err.Message().data());
    return nullptr;
  }
  return std::shared_ptr<objloader::FMesh>(std::move(mesh));
}

Counts countsOfOurs(const Loaded& loaded) {
  const auto& mesh = *static_cast<const objloader::FMesh*>(loaded.get());
  return {mesh.Positions.size(), mesh.Faces.size()};
}

struct PeerMesh {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
};

Loaded loadPeer(const std::string& path) {
  auto peer = std::make_shared<PeerMesh>();
  std::string warn, err;
  if (!tinyobj::LoadObj(&peer->attrib, &peer->shapes, &peer->materials, &warn, &err, path.c_str(),
                        nullptr, /*triangulate=*/false)) {
    std::fprintf(stderr, "tinyobjloader: %s\n", err.c_str());
    return nullptr;
  }
  return peer;
}

Counts countsOfPeer(const Loaded& loaded) {
  const auto& peer = *static_cast<const PeerMesh*>(loaded.get());
  Counts counts{peer.attrib.vertices.size() / 3, 0};
  for (const auto& s : peer.shapes)
    counts.faces += s.mesh.num_face_vertices.size();
  return counts;
}

int usage() {
  std::fprintf(stderr,
               "usage: objload_bench --loader ours|tinyobj [--warmup N] [--runs N] file.obj\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view loader;
  const char* path = nullptr;
  int warmup = 1, runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--loader" && i + 1 < argc) {
      loader = argv[++i];
    } else if (arg == "--warmup" && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (path == nullptr && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr || (loader != "ours" && loader != "tinyobj")) return usage();
  const auto load = loader == "ours" ? loadOurs : loadPeer;
  const auto countsOf = loader == "ours" ? countsOfOurs : countsOfPeer;

  for (int i = 0; i < warmup; ++i)
    if (!load(path)) return 1;
  std::vector<double> ms;
  Loaded last;
  for (int i = 0; i < runs; ++i) {
    last.reset();  // the previous mesh goes before the clock starts
    const auto start = std::chrono::steady_clock::now();
    Loaded loaded = load(path);
    const auto stop = std::chrono::steady_clock::now();
    if (!loaded) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    last = std::move(loaded);
  }
  const Counts counts = countsOf(last);
  std::sort(ms.begin(), ms.end());
  const double median =
      ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf(
      "loader=%s bytes=%llu runs=%d median_ms=%.3f min_ms=%.3f positions=%zu faces=%zu "
      "peak_rss_kb=%ld\n",
      std::string(loader).c_str(),
      static_cast<unsigned long long>(std::filesystem::file_size(path)), runs, median, ms.front(),
      counts.positions, counts.faces, peakRssKiB());
  return 0;
}
