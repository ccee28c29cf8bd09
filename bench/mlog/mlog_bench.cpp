// The cost of one record: the entry's Infof("err", err, n) through the facade, against a bare
// spdlog logger writing an equivalent record (time with milliseconds and zone, level, caller,
// message) to the same standard error. Standard error goes to the null device first, so both
// sides pay for formatting and one write, not for a terminal.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <memory>

#include "engine/core/mlog/mlog.hpp"
#include "library/errors/error.hpp"

namespace {

using namespace corvane;

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

std::shared_ptr<spdlog::logger> bareLogger() {
  auto logger =
      std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z\t%l\t%s:%#\t%v");
  logger->set_level(spdlog::level::debug);
  return logger;
}

void BM_Infof(benchmark::State& state) {
  const errors::Error none;
  const std::size_t positions = 482;
  for (auto _ : state)
    mlog::Infof("err", none, positions);
}
BENCHMARK(BM_Infof);

void BM_Spdlog(benchmark::State& state) {
  const auto logger = bareLogger();
  const std::size_t positions = 482;
  for (auto _ : state) {
    logger->log(spdlog::source_loc{__FILE__, __LINE__, nullptr}, spdlog::level::info,
                "err%!(EXTRA <nil>, uint64={})", positions);
  }
}
BENCHMARK(BM_Spdlog);

void BM_InfofDirective(benchmark::State& state) {
  int n = 0;
  for (auto _ : state)
    mlog::Infof("x=%d", ++n);
}
BENCHMARK(BM_InfofDirective);

void BM_SpdlogDirective(benchmark::State& state) {
  const auto logger = bareLogger();
  int n = 0;
  for (auto _ : state)
    logger->log(spdlog::source_loc{__FILE__, __LINE__, nullptr}, spdlog::level::info, "x={}", ++n);
}
BENCHMARK(BM_SpdlogDirective);

}  // namespace

int main(int argc, char** argv) {
  if (std::freopen(kNullDevice, "w", stderr) == nullptr) return 1;
  std::setvbuf(stderr, nullptr, _IONBF, 0);  // as the process starts it: unbuffered
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
