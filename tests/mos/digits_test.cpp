#include "library/mos/digits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvane::mos {
namespace {

// Eight bytes of text as the digit tests take them: xor kZeroDigits, the first byte lowest.
std::uint64_t codes(const std::string& text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(i < text.size() ? text[i] : '0');
    word |= std::uint64_t{byte} << (8 * i);
  }
  return word ^ kZeroDigits;
}

// The flag of byte i, as NonDigitFlags gives it.
bool flagged(std::uint64_t flags, int i) {
  return ((flags >> (8 * i)) & 0xFF) != 0;
}

TEST(Digits, BlanksAreSpaceAndTabOnly) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(IsBlank(static_cast<char>(c)), c == ' ' || c == '\t') << c;
}

// Every byte value at every place after a run of digits: the lowest flag is where the digits
// end, and only there.
TEST(Digits, TheLowestFlagIsTheFirstNonDigit) {
  for (int place = 0; place < 8; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = "98765432";
      text[place] = static_cast<char>(byte);
      const std::uint64_t flags = NonDigitFlags(codes(text));
      const bool digit = byte >= '0' && byte <= '9';
      for (int i = 0; i < place; ++i)
        ASSERT_FALSE(flagged(flags, i)) << place << " " << byte;
      ASSERT_EQ(flagged(flags, place), !digit) << place << " " << byte;
      // Only a digit right above a high byte may be flagged with it.
      for (int i = place + 1; i < 8 && (digit || byte < 0x80); ++i)
        ASSERT_FALSE(flagged(flags, i)) << place << " " << byte << " " << i;
    }
  }
}

// The bytes the loader's shapes mix with digits carry nothing, so every flag among them is
// exact: every word of seven such bytes or digits, under a 9 that a carry would flag.
TEST(Digits, FlagsAboveSeparatorsStayExact) {
  const std::array<char, 7> bytes = {'0', '9', '.', '/', ' ', '\t', '\0'};
  std::string text(8, '0');
  for (std::uint32_t n = 0; n < 7u * 7 * 7 * 7 * 7 * 7 * 7; ++n) {
    std::uint32_t k = n;
    for (int i = 0; i < 7; ++i, k /= 7)
      text[i] = bytes[k % 7];
    text[7] = '9';  // a digit on top: where a carry from below would show
    const std::uint64_t flags = NonDigitFlags(codes(text));
    for (int i = 0; i < 8; ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      ASSERT_EQ(flagged(flags, i), !digit) << n << " " << i;
    }
  }
}

TEST(Digits, EightDigitsValueReadsEveryLength) {
  for (const std::uint32_t value : {0u, 7u, 10u, 42u, 909u, 1000u, 65535u, 123456u, 1000001u,
                                    9999999u, 10000000u, 12345678u, 99999999u}) {
    const std::string text = std::to_string(value);
    // The digits at the top of the word, the bytes below them 0: leading zeros.
    const std::uint64_t word = codes(text) << (8 * (8 - text.size()));
    EXPECT_EQ(EightDigitsValue(word), value) << text;
  }
  EXPECT_EQ(EightDigitsValue(codes("10000000")), 10000000u);  // the first byte leads
  EXPECT_EQ(EightDigitsValue(codes("00000001")), 1u);
}

}  // namespace
}  // namespace corvane::mos
