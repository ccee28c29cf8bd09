#include "plugin/math/random/random.hpp"

#include <chrono>

namespace corvane::random {
namespace {

// The nanosecond within the current second; the whole seconds play no part.
std::int64_t nanosecondOfSecond() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  const std::int64_t inSecond = ns % 1'000'000'000;
  return inSecond < 0 ? inSecond + 1'000'000'000 : inSecond;  // a clock set before 1970
}

// Start-up seeding: runs before main, because the `math` target is linked whole (see its
// CMakeLists.txt), so this initialiser stays even though nothing refers to it.
const std::int64_t startupSeed = [] {
  const std::int64_t seed = nanosecondOfSecond();
  Seed(seed);
  return seed;
}();

}  // namespace

std::mt19937_64& Source() {
  // A function-local generator, so a Seed from another start-up routine finds it built.
  static std::mt19937_64 source;
  return source;
}

void Seed(std::int64_t seed) {
  Source().seed(static_cast<std::uint64_t>(seed));
}

std::int64_t StartupSeed() {
  return startupSeed;
}

}  // namespace corvane::random
