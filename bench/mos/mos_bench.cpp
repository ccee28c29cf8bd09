// The text input package against its ceilings, on one OBJ file:
//   ReadLine over the file vs a plain read() in the file source's blocks, copied through a
//   4096-byte buffer, with a memchr per line feed;
//   GetFloat and GetInt per token vs std::from_chars on the same tokens.
//
//   mos_bench [benchmark flags] FILE.obj
//   mos_bench --write POSITIONS FILE.obj   (a UV-sphere-like file, when no generator is at hand)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define MOS_BENCH_OPEN(path) _open(path, _O_RDONLY | _O_BINARY)
#define MOS_BENCH_READ(fd, buf, n) _read(fd, buf, static_cast<unsigned>(n))
#define MOS_BENCH_CLOSE(fd) _close(fd)
#else
#include <fcntl.h>
#include <unistd.h>
#define MOS_BENCH_OPEN(path) open(path, O_RDONLY)
#define MOS_BENCH_READ(fd, buf, n) read(fd, buf, n)
#define MOS_BENCH_CLOSE(fd) close(fd)
#endif

#include "library/mos/line.hpp"
#include "library/mos/reader.hpp"

namespace {

using namespace corvane;

std::string gPath;
std::int64_t gFileBytes = 0;

// ---- reading the file ----

// The ceiling: what any reader with a 4096-byte buffer must at least do. The file is
// read in the blocks the file source reads it in and passes through a 4096-byte buffer, whole
// buffers at a time (the least copying there is: no unfinished line is carried over, since only
// the line feeds are counted), with a memchr per line feed.
void BM_ReadMemchrCeiling(benchmark::State& state) {
  alignas(4096) static char block[mos::kFileBlockSize];
  alignas(4096) static char buf[mos::FReader::kBufferSize];
  std::int64_t lines = 0;
  std::size_t lineBytes = 0;
  for (auto _ : state) {
    const int fd = MOS_BENCH_OPEN(gPath.c_str());
    if (fd < 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (;;) {
      const auto got = MOS_BENCH_READ(fd, block, sizeof block);
      if (got <= 0) break;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += sizeof buf) {
        const std::size_t n = std::min(sizeof buf, static_cast<std::size_t>(got) - at);
        std::memcpy(buf, block + at, n);
        const char* p = buf;
        const char* const end = buf + n;
        while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
          ++lines;
          lineBytes += static_cast<std::size_t>(static_cast<const char*>(hit) - p);
          p = static_cast<const char*>(hit) + 1;
        }
      }
    }
    MOS_BENCH_CLOSE(fd);
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(lineBytes);
  }
  state.SetBytesProcessed(state.iterations() * gFileBytes);
}

// Both sides count the lines and add up their lengths, and keep the totals alive only at the
// end: a compiler barrier per line would measure the barrier, not the reader.
void BM_ReadLine(benchmark::State& state) {
  std::int64_t lines = 0;
  std::size_t lineBytes = 0;
  for (auto _ : state) {
    auto [source, err] = mos::NewFileSource(gPath);
    if (err) {
      state.SkipWithError("open failed");
      return;
    }
    auto reader = mos::NewReader(*source);
    for (;;) {
      auto [line, lineErr] = reader->ReadLine();
      if (lineErr) break;
      ++lines;
      lineBytes += line.size();
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(lineBytes);
  }
  state.SetBytesProcessed(state.iterations() * gFileBytes);
}

// ---- numbers ----

// The number tokens of the file, copied into one blank-separated text so both sides read the
// same bytes in the same order.
struct Tokens {
  std::string text;
  std::vector<std::string_view> floats;  // from v, vt, vn
  std::vector<std::string_view> ints;    // the corner numbers of f
};
Tokens gTokens;

// At most this many of each kind: enough for steady per-token figures, little memory.
constexpr std::size_t kMaxTokens = 4'000'000;

void collectTokens(const std::string& content) {
  std::vector<std::pair<std::size_t, std::size_t>> floatSpans, intSpans;
  auto bytes = mos::NewMemorySource(content);
  auto reader = mos::NewReader(*bytes);
  std::string& text = gTokens.text;
  for (;;) {
    auto [line, err] = reader->ReadLine();
    if (err) break;
    auto bv = mos::NewByteView(line);
    const std::string_view keyword = bv.ReadTokenBySpace();
    const bool isFace = keyword == "f";
    if (!isFace && keyword != "v" && keyword != "vt" && keyword != "vn") continue;
    auto& spans = isFace ? intSpans : floatSpans;
    if (spans.size() >= kMaxTokens) continue;
    for (std::string_view token; !(token = bv.ReadTokenBySpace()).empty();) {
      auto corner = mos::NewByteView(token);
      corner.SetSign('/');
      for (std::string_view part = isFace ? corner.GetToken() : token; !part.empty();
           part = isFace ? corner.GetToken() : std::string_view()) {
        spans.emplace_back(text.size(), part.size());
        text.append(part).push_back(' ');
      }
    }
  }
  for (auto [at, n] : floatSpans)
    gTokens.floats.emplace_back(text.data() + at, n);
  for (auto [at, n] : intSpans)
    gTokens.ints.emplace_back(text.data() + at, n);
}

// Parses every token with `parse` and sums the values, so nothing is optimised away.
template <typename Parse>
void perToken(benchmark::State& state, const std::vector<std::string_view>& tokens, Parse parse) {
  std::invoke_result_t<Parse, std::string_view> sum{};
  for (auto _ : state) {
    for (const std::string_view token : tokens)
      sum += parse(token);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens.size()));
}

float getFloat(std::string_view token) {
  return mos::NewByteView(token).GetFloat();
}

float fromCharsFloat(std::string_view token) {
  float value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value);
  return value;
}

std::int64_t getInt(std::string_view token) {
  return mos::NewByteView(token).GetInt();
}

std::int64_t fromCharsInt(std::string_view token) {
  std::int32_t value = 0;
  std::from_chars(token.data(), token.data() + token.size(), value);
  return value;
}

// ---- a stand-in file: UV-sphere-shaped records with six decimals ----

int writeSphere(long long positions, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  const long long rings = std::max(2LL, static_cast<long long>(std::sqrt(positions / 2.0)));
  const long long segments = 2 * rings;
  for (long long r = 0; r <= rings; ++r) {
    const double theta = 3.14159265358979323846 * static_cast<double>(r) / rings;
    for (long long s = 0; s <= segments; ++s) {
      const double phi = 2 * 3.14159265358979323846 * static_cast<double>(s) / segments;
      const double x = std::sin(theta) * std::cos(phi), y = std::cos(theta),
                   z = std::sin(theta) * std::sin(phi);
      std::fprintf(out, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn %.6f %.6f %.6f\n", x, y, z,
                   static_cast<double>(s) / segments, static_cast<double>(r) / rings, x, y, z);
    }
  }
  const long long row = segments + 1;
  for (long long r = 0; r < rings; ++r) {
    for (long long s = 0; s < segments; ++s) {
      const long long a = r * row + s + 1, b = a + row, c = b + 1, d = a + 1;
      std::fprintf(out, "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n", a, a, a, b, b, b, c, c,
                   c);
      std::fprintf(out, "f %lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld\n", a, a, a, c, c, c, d, d,
                   d);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
    return writeSphere(std::atoll(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] FILE.obj | --write POSITIONS FILE.obj\n",
                 argv[0]);
    return 2;
  }
  gPath = argv[1];
  std::ifstream in(gPath, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", gPath.c_str());
    return 1;
  }
  gFileBytes = static_cast<std::int64_t>(content.size());
  collectTokens(content);
  std::fprintf(stderr, "%s: %lld bytes, %zu float and %zu int tokens\n", gPath.c_str(),
               static_cast<long long>(gFileBytes), gTokens.floats.size(), gTokens.ints.size());

  benchmark::RegisterBenchmark("ReadMemchrCeiling", BM_ReadMemchrCeiling)->UseRealTime();
  benchmark::RegisterBenchmark("ReadLine", BM_ReadLine)->UseRealTime();
  benchmark::RegisterBenchmark("GetFloat", perToken<decltype(&getFloat)>, gTokens.floats,
                               &getFloat);
  benchmark::RegisterBenchmark("FromCharsFloat", perToken<decltype(&fromCharsFloat)>,
                               gTokens.floats, &fromCharsFloat);
  benchmark::RegisterBenchmark("GetInt", perToken<decltype(&getInt)>, gTokens.ints, &getInt);
  benchmark::RegisterBenchmark("FromCharsInt", perToken<decltype(&fromCharsInt)>, gTokens.ints,
                               &fromCharsInt);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
