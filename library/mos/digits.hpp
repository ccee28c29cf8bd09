// Blanks and decimal digits, the digits read eight bytes at a time: the one set of tests the
// byte view and the OBJ loader's one-pass readers both read their numbers with.
#pragma once

#include <cstdint>

namespace corvane::mos {

// True for the two blanks that separate tokens, space and tab (a carriage return is none).
constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// Eight '0' bytes: a little-endian word of text xor this holds each digit as its value 0 to 9.
inline constexpr std::uint64_t kZeroDigits = 0x3030303030303030ull;

// One flag (0x80) in each byte of `x` (eight bytes of text xor kZeroDigits) that is no digit.
// The lowest flag is always exact. A text byte of 0x80 or more may also flag the byte above
// it; blanks, '.', '/' and 0x00 bytes carry nothing, so the flags above those stay exact too.
constexpr std::uint64_t NonDigitFlags(std::uint64_t x) noexcept {
  return (x | (x + 0x7676767676767676ull)) & 0x8080808080808080ull;
}

// The value of up to eight digit values held one per byte, the first in the lowest byte; 0x00
// bytes below them count as leading zeros. Three multiplies instead of a loop per digit.
constexpr std::uint32_t EightDigitsValue(std::uint64_t digits) noexcept {
  digits = digits * 10 + (digits >> 8);
  return static_cast<std::uint32_t>(
      (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32);
}

}  // namespace corvane::mos
