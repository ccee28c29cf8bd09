/*
 * Checks how a line view hands out tokens and turns them into 32-bit integers and floats. The
 * tests build a view over some text, read from it, and then compare the values, what is left in
 * Line and the error the view keeps after its first failure. The number tables set '/' as the
 * separator, so an empty token or one holding a blank reaches the parser whole. Their floats are
 * compared by bit pattern, which makes signed zeros, infinities and the last bit of rounding
 * count. A generated run then holds the float parser against strtof, and the last test pins the
 * wording of the errors.
 */
#include "library/mos/line.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/error_print.hpp"

namespace corvane::mos {
namespace {

using testsupport::Succeeded;

// ---- tokens ----

TEST(ByteView, BlankSeparatedIntsStopAtTheFirstFailure) {
  auto bv = NewByteView("  12\t-7  x 5");
  EXPECT_EQ(bv.GetInt(), 12);
  EXPECT_EQ(bv.GetInt(), -7);
  EXPECT_EQ(bv.GetInt(), 0);
  EXPECT_PRED2(errors::Is, bv.Err(), ErrSyntax);
  const errors::Error first = bv.Err();
  // The failing read has already consumed the x, so what remains holds just the 5. From here on
  // the number reads must leave Line alone, while GetToken still moves it.
  const std::string_view rest = bv.Line;
  EXPECT_EQ(bv.GetInt(), 0);
  EXPECT_EQ(bv.GetFloat(), 0.0f);
  EXPECT_EQ(bv.Line, rest);       // nothing consumed
  EXPECT_EQ(bv.Err(), first);     // the first failure stays
  EXPECT_EQ(bv.GetToken(), "5");  // tokens are still handed out
}

// After a failure values goes on with a 0 for each further read, because a view that has failed
// keeps returning 0.
struct SlashCase {
  const char* text;
  std::vector<std::int32_t> values;  // one GetInt each
  int failsAt;                       // index of the read that records the error, -1 for none
  const char* rest;                  // Line afterwards
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failing case would be printed as raw bytes.
void PrintTo(const SlashCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class SlashSeparated : public ::testing::TestWithParam<SlashCase> {};

TEST_P(SlashSeparated, Reads) {
  const SlashCase& c = GetParam();
  auto bv = NewByteView(c.text);
  bv.SetSign('/');
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_EQ(bv.GetInt(), c.values[i]) << "read " << i;
    // The error sticks, so it is expected from read failsAt onwards and not just at that read. For
    // "1//3" with failsAt 1, read 0 is clean and reads 1 and 2 both see the error.
    EXPECT_EQ(static_cast<bool>(bv.Err()), c.failsAt >= 0 && static_cast<int>(i) >= c.failsAt)
        << "read " << i;
  }
  EXPECT_EQ(bv.Line, c.rest);
}

// The second case reads once more than there are tokens: the used-up line gives an empty token,
// which is a syntax error and not a quiet 0. Blanks in front of a token are skipped, so "7/ 8"
// reads as 7 and 8.
INSTANTIATE_TEST_SUITE_P(Table, SlashSeparated,
                         ::testing::Values(SlashCase{"1/2/3", {1, 2, 3}, -1, ""},
                                           SlashCase{"1/2/3", {1, 2, 3, 0}, 3, ""},
                                           // the 3 is never read after the empty token fails
                                           SlashCase{"1//3", {1, 0, 0}, 1, "3"},
                                           SlashCase{"  7/8", {7, 8}, -1, ""},
                                           // a blank before the separator stays in the token
                                           SlashCase{"7 /8", {0}, 0, "8"},
                                           SlashCase{"7/ 8", {7, 8}, -1, ""},
                                           SlashCase{"-1/-22/+3", {-1, -22, 3}, -1, ""}));

TEST(ByteView, TokensBySpaceAndByChar) {
  auto bv = NewByteView(" \tf  1/2/3\t4//6 \r");
  EXPECT_EQ(bv.ReadTokenBySpace(), "f");
  EXPECT_EQ(bv.Line, "  1/2/3\t4//6 \r");  // the blank after a token stays
  EXPECT_EQ(bv.GetToken(), "1/2/3");
  EXPECT_EQ(bv.GetToken(), "4//6");
  EXPECT_EQ(bv.GetToken(), "\r");  // a carriage return is no blank
  EXPECT_EQ(bv.GetToken(), "");

  // Leading blanks go, but the blank inside "a b" stays because only the comma separates. The
  // empty field between the commas and the read past the end both give "", and what tells them
  // apart here is Line, which still holds "c" after the first.
  auto byChar = NewByteView("  a b,,c");
  EXPECT_EQ(byChar.ReadTokenByChar(','), "a b");
  EXPECT_EQ(byChar.ReadTokenByChar(','), "");
  EXPECT_EQ(byChar.ReadTokenByChar(','), "c");
  EXPECT_EQ(byChar.Line, "");
  EXPECT_EQ(byChar.ReadTokenByChar(','), "");
}

// The blanks have to be consumed even when no token follows them, or a caller that loops until
// Line is empty could spin forever on a blank line.
TEST(ByteView, EmptyOrBlankLineGivesEmptyTokens) {
  for (const char* text : {"", " ", " \t \t"}) {
    auto bv = NewByteView(text);
    EXPECT_EQ(bv.GetToken(), "");
    EXPECT_EQ(bv.Line, "");
    auto slash = NewByteView(text);
    slash.SetSign('/');
    EXPECT_EQ(slash.GetToken(), "");
    EXPECT_EQ(slash.Line, "");
  }
}

// ---- integers ----

struct IntCase {
  const char* token;
  // Checked on failure too: a syntax error gives 0, a range error the nearest limit of the type.
  std::int32_t value;
  const errors::Error* reason;  // nullptr: success
};

// The tables hold addresses because taking one does not read the object. They can therefore be
// built during static initialization in whatever order the error objects are set up.
const errors::Error* const kSyntax = &ErrSyntax;
const errors::Error* const kRange = &ErrRange;

void PrintTo(const IntCase& c, std::ostream* os) {
  *os << '"' << c.token << '"';
}

class GetInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(GetInt, ParsesTheToken) {
  const IntCase& c = GetParam();
  auto bv = NewByteView(c.token);
  bv.SetSign('/');  // so the token may hold blanks
  EXPECT_EQ(bv.GetInt(), c.value);
  if (c.reason == nullptr) {
    EXPECT_FALSE(bv.Err()) << bv.Err().Message();
  } else {
    // Is and not ==, since the view's error wraps the reason in the name of the conversion and the
    // quoted token.
    EXPECT_TRUE(errors::Is(bv.Err(), *c.reason)) << bv.Err().Message();
  }
}

// "2147483648" is one above the largest value, so it gives 2147483647 with ErrRange. "2147483648x"
// is both too large and malformed, and syntax wins with value 0, so the parser has to look at the
// whole token before it reports a range error. The sixteen characters of "0000000000000042" show
// that length alone does not mean overflow. The minimum is spelled -2147483647 - 1 because the
// literal 2147483648 does not fit a 32-bit int before the minus applies.
INSTANTIATE_TEST_SUITE_P(
    Table, GetInt,
    ::testing::Values(
        IntCase{"0", 0, nullptr}, IntCase{"+5", 5, nullptr}, IntCase{"-0", 0, nullptr},
        IntCase{"123456789", 123456789, nullptr}, IntCase{"-123456789", -123456789, nullptr},
        IntCase{"0000000000000042", 42, nullptr}, IntCase{"2147483647", 2147483647, nullptr},
        IntCase{"-2147483648", -2147483647 - 1, nullptr},
        IntCase{"+2147483647", 2147483647, nullptr}, IntCase{"2147483648", 2147483647, kRange},
        IntCase{"-2147483649", -2147483647 - 1, kRange}, IntCase{"4294967296", 2147483647, kRange},
        IntCase{"99999999999999999999999999", 2147483647, kRange},
        IntCase{"-99999999999999999999999999", -2147483647 - 1, kRange}, IntCase{"", 0, kSyntax},
        IntCase{"+", 0, kSyntax}, IntCase{"-", 0, kSyntax}, IntCase{"--1", 0, kSyntax},
        IntCase{"+-1", 0, kSyntax}, IntCase{"1.0", 0, kSyntax}, IntCase{"1e3", 0, kSyntax},
        IntCase{"0x10", 0, kSyntax}, IntCase{"1_000", 0, kSyntax}, IntCase{"12a", 0, kSyntax},
        IntCase{"1 ", 0, kSyntax}, IntCase{"2147483648x", 0, kSyntax},
        IntCase{"\xd9\xa1", 0, kSyntax}));

// ---- floats ----

std::uint32_t bitsOf(float f) {
  // With == on floats, -0 would equal 0 and a wrong sign would pass.
  return std::bit_cast<std::uint32_t>(f);
}

struct FloatCase {
  const char* token;
  // Holds on failure as well: ErrRange comes with the infinity of the token's sign, ErrSyntax with
  // plus zero.
  std::uint32_t bits;
  const errors::Error* reason;
};

void PrintTo(const FloatCase& c, std::ostream* os) {
  *os << '"' << c.token << '"';
}

class GetFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(GetFloat, ParsesTheToken) {
  const FloatCase& c = GetParam();
  auto bv = NewByteView(c.token);
  bv.SetSign('/');
  const float got = bv.GetFloat();
  EXPECT_EQ(bitsOf(got), c.bits) << c.token << " gave " << got;
  if (c.reason == nullptr) {
    EXPECT_FALSE(bv.Err()) << bv.Err().Message();
  } else {
    EXPECT_TRUE(errors::Is(bv.Err(), *c.reason)) << bv.Err().Message();
  }
}

// The first two patterns are neighbours: one step above the largest finite float is already
// infinity.
constexpr std::uint32_t kFltMax = 0x7f7fffff;
constexpr std::uint32_t kPosInf = 0x7f800000;
constexpr std::uint32_t kNegInf = 0xff800000;

// 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and the tie goes to the
// even one, 16777216. "-0" keeps its sign bit.
INSTANTIATE_TEST_SUITE_P(
    Forms, GetFloat,
    ::testing::Values(
        FloatCase{"1e3", bitsOf(1000.0f), nullptr}, FloatCase{"-0.5", bitsOf(-0.5f), nullptr},
        FloatCase{".5", bitsOf(0.5f), nullptr}, FloatCase{"5.", bitsOf(5.0f), nullptr},
        FloatCase{"+1.25", bitsOf(1.25f), nullptr}, FloatCase{"-0", 0x80000000, nullptr},
        FloatCase{"0.000000", 0, nullptr}, FloatCase{"-0.100000", bitsOf(-0.1f), nullptr},
        FloatCase{"1E-2", bitsOf(0.01f), nullptr}, FloatCase{"2.5e+1", bitsOf(25.0f), nullptr},
        FloatCase{"16777217", bitsOf(16777216.0f), nullptr}, FloatCase{"INF", kPosInf, nullptr},
        FloatCase{"-Infinity", kNegInf, nullptr}, FloatCase{"+inf", kPosInf, nullptr},
        FloatCase{"iNfInItY", kPosInf, nullptr}));

// Overflow is an error but underflow is not: "1e-50" becomes a plain 0. The huge exponents do not
// fit an int, so they must be capped and not wrapped, and a zero mantissa stays 0 whatever its
// exponent. "3.40282356e38" lies just below the halfway point to 2^128 and rounds down, while
// 3.40282357e38 lies just above it.
INSTANTIATE_TEST_SUITE_P(
    Limits, GetFloat,
    ::testing::Values(FloatCase{"1e39", kPosInf, kRange}, FloatCase{"-1e39", kNegInf, kRange},
                      FloatCase{"1e99999999999", kPosInf, kRange},
                      FloatCase{"3.4028235e38", kFltMax, nullptr},
                      FloatCase{"3.40282356e38", kFltMax, nullptr},
                      // one below the halfway point between FLT_MAX and 2^128, then the halfway
                      // point itself, which ties to even: up, out of range
                      FloatCase{"340282356779733661637539395458142568447", kFltMax, nullptr},
                      FloatCase{"340282356779733661637539395458142568448", kPosInf, kRange},
                      FloatCase{"-3.40282357e38", kNegInf, kRange},
                      FloatCase{"1.17549435e-38", 0x00800000, nullptr},  // FLT_MIN
                      FloatCase{"1.4e-45", 0x00000001, nullptr},         // the smallest subnormal
                      FloatCase{"-1.40129846e-45", 0x80000001, nullptr},
                      // half the smallest subnormal ties to even (zero); a hair above rounds up
                      FloatCase{"7."
                                "006492321624085354618647916449580656401309709382578858785341419448"
                                "95541342930300743319094181060791015625e-46",
                                0, nullptr},
                      FloatCase{"7.0064923216240854e-46", 0x00000001, nullptr},
                      FloatCase{"1e-50", 0, nullptr}, FloatCase{"0e99999999999", 0, nullptr}));

// Decimals a double round trip gets wrong: the double lands exactly on a float halfway point and
// then ties to even, the wrong way.
INSTANTIATE_TEST_SUITE_P(
    Halfway, GetFloat,
    ::testing::Values(FloatCase{"1.00000005960464477539062501", 0x3f800001, nullptr},
                      FloatCase{"1.00000017881393432617187499", 0x3f800001, nullptr},
                      FloatCase{"1.00000005960464477539062500", 0x3f800000, nullptr},
                      FloatCase{"1.00000017881393432617187500", 0x3f800002, nullptr},
                      FloatCase{"16777217.0000000000000000001", 0x4b800001, nullptr},
                      FloatCase{"0.500000029802322387695312501", 0x3f000001, nullptr}));

// The accepted grammar is narrower than that of strtof, which would take "0x1p3", "-nan" and
// "nan(1)", and would read "1,5" as 1 by stopping at the comma.
INSTANTIATE_TEST_SUITE_P(
    Rejected, GetFloat,
    ::testing::Values(
        FloatCase{"1,5", 0, kSyntax}, FloatCase{"", 0, kSyntax}, FloatCase{"+", 0, kSyntax},
        FloatCase{"-", 0, kSyntax}, FloatCase{".", 0, kSyntax}, FloatCase{"-.", 0, kSyntax},
        FloatCase{"e5", 0, kSyntax}, FloatCase{".e5", 0, kSyntax}, FloatCase{"1e", 0, kSyntax},
        FloatCase{"1e+", 0, kSyntax}, FloatCase{"1.5.2", 0, kSyntax}, FloatCase{"--1", 0, kSyntax},
        FloatCase{"+-1", 0, kSyntax}, FloatCase{"0x1p3", 0, kSyntax}, FloatCase{"1_0", 0, kSyntax},
        FloatCase{"1 ", 0, kSyntax}, FloatCase{"-nan", 0, kSyntax}, FloatCase{"+NaN", 0, kSyntax},
        FloatCase{"nan(1)", 0, kSyntax}, FloatCase{"infx", 0, kSyntax}, FloatCase{"in", 0, kSyntax},
        FloatCase{"infinit", 0, kSyntax}, FloatCase{"1d3", 0, kSyntax}));

// Kept out of the tables because they compare one exact pattern and NaN has many. The word counts
// as a success only without a sign, as the rejected "-nan" and "+NaN" show.
TEST(GetFloatWords, NanInAnyCaseIsAQuietNan) {
  for (const char* token : {"nan", "NaN", "NAN"}) {
    auto bv = NewByteView(token);
    const float got = bv.GetFloat();
    EXPECT_TRUE(std::isnan(got)) << token;
    EXPECT_FALSE(std::signbit(got));
    EXPECT_TRUE(Succeeded(bv.Err()));
  }
}

// Every short decimal the loader meets takes the inline path; hold it and the full parse
// against the C library's correctly rounded strtof (tests run in the C locale).
TEST(GetFloatReference, AgreesWithStrtofOnGeneratedDecimals) {
  // The standard fixes the output of this engine, so the constant seed gives the same tokens
  // everywhere and a failing one comes back on the next run.
  std::mt19937_64 rng(7);
  std::string token;
  for (int i = 0; i < 200000; ++i) {
    token.clear();
    if (rng() % 2) token.push_back('-');
    // A third of the rounds allow up to 24 digits, more than a 64-bit integer can hold; the others
    // stop at 10.
    const int digits = 1 + static_cast<int>(rng() % (i % 3 == 0 ? 24 : 10));
    // Ranges from 0 to digits. 0 gives a leading point as in ".25", and digits matches no d below,
    // which leaves the point out.
    const int point = static_cast<int>(rng() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) token.push_back('.');
      token.push_back(static_cast<char>('0' + rng() % 10));
    }
    if (i % 5 == 0) {
      token.push_back('e');
      // Exponents run from -50 to 39, far enough to reach both zero and infinity.
      token += std::to_string(static_cast<int>(rng() % 90) - 50);
    }
    auto bv = NewByteView(token);
    const float got = bv.GetFloat();
    const float want = std::strtof(token.c_str(), nullptr);
    // No token here spells an infinity, so an infinite result can only mean overflow. Rounding to
    // zero must not record an error.
    const bool overflow = std::isinf(want);
    ASSERT_EQ(bitsOf(got), bitsOf(want)) << token;
    ASSERT_EQ(static_cast<bool>(bv.Err()), overflow) << token;
  }
}

// ---- error texts ----

TEST(NumberErrors, NameTheConversionQuoteTheTokenAndGiveTheReason) {
  struct {
    const char* line;
    bool asFloat;
    std::string text;
  } cases[] = {
      {"1,5", true, R"(parse float "1,5": invalid syntax)"},
      {"1e39", true, R"(parse float "1e39": value out of range)"},
      {"2147483648", false, R"(parse int "2147483648": value out of range)"},
      {"", false, R"(parse int "": invalid syntax)"},
      {"a\"b\\\x01\xff", false, R"(parse int "a\"b\\\x01\xff": invalid syntax)"},
  };
  for (const auto& c : cases) {
    // No separator is set, so a blank inside a case's line would end its token early.
    auto bv = NewByteView(c.line);
    if (c.asFloat) {
      (void)bv.GetFloat();
    } else {
      (void)bv.GetInt();
    }
    EXPECT_EQ(bv.Err().Message(), c.text);
  }
  // Built by appending, not by joining temporaries with +: g++ 12 at -O3 warns wrongly about
  // those here (-Warray-bounds, -Wstringop-overflow inside libstdc++) once GoogleTest's header
  // is precompiled.
  std::string longToken(100000, '9');
  // The x turns the range error that the nines alone would give into a syntax error. It lies
  // beyond the 64 bytes that are quoted, so the message does not show it.
  longToken += 'x';
  auto bv = NewByteView(longToken);
  (void)bv.GetFloat();
  std::string want = "parse float \"";
  // The dots stand outside the quotes, which keeps a shortened token apart from one that really
  // ends in dots.
  want.append(64, '9').append("\"...: invalid syntax");
  EXPECT_EQ(bv.Err().Message(), want);
}

}  // namespace
}  // namespace corvane::mos
