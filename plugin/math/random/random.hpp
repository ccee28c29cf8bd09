// The process-wide pseudo-random source and its seeding. At start-up, before main, it is
// seeded with the nanosecond within the current second of the wall clock.
#pragma once

#include <cstdint>
#include <random>

namespace corvane::random {

// Reseeds the process-wide source with `seed`.
void Seed(std::int64_t seed);

// The process-wide source (a 64-bit Mersenne twister). Not synchronised: the program draws
// from one thread only.
std::mt19937_64& Source();

// The seed start-up used: the nanosecond within the second when the program started, 0 to
// 999,999,999.
std::int64_t StartupSeed();

}  // namespace corvane::random
