#include "plugin/math/math32.hpp"

namespace corvane::math {

// The values are fixed by their bits; a compiler that rounds differently fails here.
static_assert(std::bit_cast<std::uint32_t>(Pi) == 0x40490FDB);
static_assert(std::bit_cast<std::uint32_t>(PiOver2) == 0x3FC90FDB);
static_assert(std::bit_cast<std::uint32_t>(PiOver4) == 0x3F490FDB);
static_assert(std::bit_cast<std::uint32_t>(InfPos) == 0x7F800000);
static_assert(std::bit_cast<std::uint32_t>(InfNeg) == 0xFF800000);
static_assert(std::bit_cast<std::uint32_t>(NaN) == 0x7FC00000);

}  // namespace corvane::math
