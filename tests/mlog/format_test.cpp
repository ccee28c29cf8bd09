// The message text of a call (printf-style formatting, the EXTRA notation, joining) and the
// small pieces of the record format, checked in-process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <regex>
#include <span>
#include <string>

#include "engine/core/mlog/format.hpp"
#include "engine/core/mlog/logger.hpp"
#include "library/errors/error.hpp"

namespace {

using namespace corvane;
using mlog::detail::FBuffer;

template <class... A>
std::string formatted(std::string_view tmpl, const A&... values) {
  const auto packed = mlog::detail::pack(values...);
  FBuffer out;
  mlog::detail::AppendMessage(out, true, {tmpl, {}, packed, nullptr});
  return fmt::to_string(out);
}

template <class... A>
std::string joined(const A&... values) {
  const auto packed = mlog::detail::pack(values...);
  FBuffer out;
  mlog::detail::AppendMessage(out, false, {{}, {}, packed, nullptr});
  return fmt::to_string(out);
}

// One message as made and as it must read.
struct FText {
  std::string got, want;
};

void expectEach(std::span<const FText> cases) {
  for (const FText& c : cases)
    EXPECT_EQ(c.got, c.want);
}

struct FNamed {
  std::string String() const { return "named"; }
};
struct FOpaque {
  int hidden;
};

TEST(Message, TemplateWithoutValuesStaysUnchanged) {
  EXPECT_EQ(formatted("err"), "err");
  EXPECT_EQ(formatted("100%"), "100%");
  EXPECT_EQ(formatted("%d %s %"), "%d %s %");
  EXPECT_EQ(formatted(""), "");
}

TEST(Message, SurplusValuesFollowInTheExtraNotation) {
  EXPECT_EQ(formatted("err", errors::Error{}, 482), "err%!(EXTRA <nil>, int=482)");
  EXPECT_EQ(formatted("err", errors::New("boom"), std::string("s"), 1.5, true, 'c', 7u,
                      std::int64_t{-1}, std::uint8_t{9}, 2.5f, nullptr),
            "err%!(EXTRA error=boom, string=s, float64=1.5, bool=true, char=c, uint=7, int64=-1, "
            "uint8=9, float32=2.5, <nil>)");
  EXPECT_EQ(formatted("n=%d", 1, 2), "n=1%!(EXTRA int=2)");
  EXPECT_EQ(formatted("%%d", 5), "%d%!(EXTRA int=5)");
}

TEST(Message, Directives) {
  const FText cases[] = {
      {formatted("x=%d", 5), "x=5"},
      {formatted("%s|%v|%s", "a", 3, errors::New("e")), "a|3|e"},
      {formatted("%5.2f|%-4d|%04x|%X|%o|%c|%e", 3.14159, 7, 255, 255u, 8, 65, 1234.5),
       " 3.14|7   |00ff|FF|10|A|1.234500e+03"},
      {formatted("%+d % d %#x", 3, 4, 255), "+3  4 0xff"},
      {formatted("[%6s][%-6s][%.2s]", "ab", "ab", "abcdef"), "[    ab][ab    ][ab]"},
      {formatted("%ld %zu %lld %hhd", 1L, std::size_t{2}, 3LL, 4), "1 2 3 4"},
      {formatted("%x %x", -1, std::int64_t{-1}), "ffffffff ffffffffffffffff"},
      {formatted("%*d|%-*d|", 5, 42, 3, 1), "   42|1  |"},
      {formatted("%.*f", 2, 3.14159), "3.14"},
      {formatted("%t %v", true, false), "true false"},
      {formatted("%g %g", 0.1f, 1e21), "0.1 1e+21"},
      {formatted("%s %v", errors::Error{}, nullptr), "<nil> <nil>"},
      {formatted("%s", FNamed{}), "named"},
      {formatted("%d", 'a'), "97"},
  };
  expectEach(cases);
}

// Every integer directive prints the value the caller passed, whatever its type: an unsigned
// value is never read as the signed value of its bits, and the bit-pattern verbs print a
// negative value in the width of its own type.
TEST(Message, IntegersPrintTheCallersValue) {
  const FText cases[] = {
      {formatted("%d", std::uint32_t{4294967295u}), "4294967295"},
      {formatted("%i", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {formatted("%d", std::size_t{18446744073709551000u}), "18446744073709551000"},
      {formatted("%d|%5i|%-4d|", std::uint8_t{255}, std::uint16_t{65535}, 7u), "255|65535|7   |"},
      {formatted("%d %d %d", std::int8_t{-1}, std::int16_t{-32768}, std::int64_t{-5}),
       "-1 -32768 -5"},
      // A negative plain char keeps its sign under the signed verbs.
      {formatted("%d %i %d", char(-1), char(-1), char(-128)), "-1 -1 -128"},
      {formatted("%x %x %X %o", std::int8_t{-1}, std::int16_t{-1}, std::int16_t{-2},
                 std::int8_t{-1}),
       "ff ffff FFFE 377"},
      {formatted("%u %u", std::int8_t{-1}, -1), "255 4294967295"},
      // A plain char is an 8-bit integer here too, never a 64-bit one; signed char is int8.
      {formatted("%x %X %o %u", char(-1), char(-2), char(-1), char(-1)), "ff FE 377 255"},
  };
  expectEach(cases);
}

// %c writes the code point an integer names in UTF-8; a value that names none (or U+0000,
// whose NUL byte would cut the record's text) gives the bad-value notation.
TEST(Message, CharacterDirectiveWritesUtf8) {
  const FText cases[] = {
      {formatted("%c", 0x1F600), "\xF0\x9F\x98\x80"},
      {formatted("%c", std::uint64_t{0x10FFFF}), "\xF4\x8F\xBF\xBF"},
      {formatted("%c%c", 0xE9, std::uint8_t{0xC8}), "\xC3\xA9\xC3\x88"},
      {formatted("[%-3c][%3c]", 0x20AC, 'x'), "[\xE2\x82\xAC  ][  x]"},
      // The last code point of each length and the first of the next, byte for byte.
      {formatted("%c|%c", 0x7F, 0x80), "\x7F|\xC2\x80"},
      {formatted("%c|%c", 0x7FF, 0x800), "\xDF\xBF|\xE0\xA0\x80"},
      {formatted("%c|%c", 0xFFFF, 0x10000), "\xEF\xBF\xBF|\xF0\x90\x80\x80"},
      {formatted("%c", 0x110000), "%!c(int=1114112)"},
      {formatted("%c", 0xD800), "%!c(int=55296)"},  // the surrogates, first and last
      {formatted("%c", 0xDFFF), "%!c(int=57343)"},
      {formatted("%c", -1), "%!c(int=-1)"},
      {formatted("%c", std::int8_t{-56}), "%!c(int8=-56)"},
      {formatted("%c", 0), "%!c(int=0)"},
  };
  expectEach(cases);
  for (int c : {0, 0x1F600, 0x110000, -1})
    EXPECT_EQ(formatted("%c", c).find('\0'), std::string::npos) << c;
}

// A malformed directive or a value of the wrong kind never throws: it names the fault.
TEST(Message, FaultsRenderANotation) {
  const FText cases[] = {
      {formatted("%d", "abc"), "%!d(string=abc)"},
      {formatted("%f", 5), "%!f(int=5)"},
      {formatted("%d", 1.5), "%!d(float64=1.5)"},
      {formatted("%d", true), "%!d(bool=true)"},
      {formatted("%d", errors::Error{}), "%!d(<nil>)"},
      {formatted("%d", errors::New("e")), "%!d(error=e)"},
      {formatted("%t", 1), "%!t(int=1)"},
      {formatted("%d %d", 1), "1 %!d(MISSING)"},
      {formatted("50%", 1), "50%!(NOVERB)%!(EXTRA int=1)"},
      {formatted("%-", 1), "%!(NOVERB)%!(EXTRA int=1)"},
      {formatted("%k", 5), "%!k(int=5)"},
      {formatted("%\xc3\xa9", 5), "%!\xc3\xa9(int=5)"},
      {formatted("%*d", "w", 1), "%!(BADWIDTH)1"},
      {formatted("%99999999d", 1), "%!(BADWIDTH)1"},
      // A written precision is held to the same limit: no hundred million zeros.
      {formatted("%.99999999d|%.99999999f", 1, 0.5), "%!(BADPREC)1|%!(BADPREC)0.500000"},
      {formatted("%.*d", -1, 1), "%!(BADPREC)1"},
      // A "*" value that does not fit is refused whatever its type, never cut to what fits.
      {formatted("%*d", std::uint64_t{(1ull << 32) + 7}, 1), "%!(BADWIDTH)1"},
      {formatted("%*d", std::uint32_t{0x80000005u}, 1), "%!(BADWIDTH)1"},
      {formatted("%.*f", std::uint64_t{(1ull << 32) + 7}, 0.5), "%!(BADPREC)0.500000"},
      {formatted("%*d", std::int64_t{(1ll << 32) + 7}, 1), "%!(BADWIDTH)1"},
      {formatted("%*d|%.*f", std::uint64_t{3}, 1, std::uint8_t{2}, 0.5), "  1|0.50"},
      {formatted("%*d", 5), "%!d(MISSING)"},
  };
  expectEach(cases);
}

TEST(Message, EmptyTemplateWithValuesJoinsThem) {
  EXPECT_EQ(formatted("", 1, 2), "1 2");
  EXPECT_EQ(formatted("", "a", 1), "a1");
}

TEST(Message, JoiningPutsASpaceOnlyBetweenTwoNonTexts) {
  const FText cases[] = {
      {joined(), ""},
      {joined("a b"), "a b"},
      {joined("100%d"), "100%d"},
      {joined(1, 2), "1 2"},
      {joined("a", 1), "a1"},
      {joined(1, "a", 2), "1a2"},
      {joined(std::string("x"), std::string_view("y")), "xy"},
      {joined(errors::New("bad"), 1), "bad 1"},
      {joined(errors::Error{}), "<nil>"},
      {joined(1.5, true, -3), "1.5 true -3"},
      {joined('a', 1), "a1"},
      {joined(FNamed{}, FNamed{}), "named named"},
  };
  expectEach(cases);
}

TEST(Message, ValuesWithoutATextFormNameTheirType) {
  const std::string got = joined(FOpaque{1});
  EXPECT_NE(got.find("FOpaque"), std::string::npos) << got;
  const std::string extra = formatted("x", FOpaque{1});
  EXPECT_NE(extra.find("%!(EXTRA "), std::string::npos) << extra;
  EXPECT_NE(extra.find("FOpaque="), std::string::npos) << extra;
  int n = 0;
  const std::string pointer = formatted("x", &n);
  EXPECT_TRUE(std::regex_search(pointer, std::regex(R"(EXTRA int ?\*=0x[0-9a-f]+\)$)"))) << pointer;
}

// One form on every platform: MSVC's backslash paths come out as the others' do.
TEST(RecordParts, ShortCaller) {
  struct Case {
    std::string_view path, want;
  };
  const Case cases[] = {
      {"/work/main/cmd/main.cpp", "cmd/main.cpp"},
      {"cmd/main.cpp", "cmd/main.cpp"},
      {"a/b/c/d.cpp", "c/d.cpp"},
      {"main.cpp", "main.cpp"},
      {"/main.cpp", "/main.cpp"},
      {"", ""},
      {R"(C:\work\corvane\cmd\main.cpp)", "cmd/main.cpp"},
      {R"(C:/work/corvane\cmd\main.cpp)", "cmd/main.cpp"},
      {R"(C:\work\corvane/cmd/main.cpp)", "cmd/main.cpp"},
      {R"(cmd\main.cpp)", "cmd/main.cpp"},
      {R"(C:\main.cpp)", "C:/main.cpp"},
  };
  for (const Case& c : cases) {
    spdlog::memory_buf_t out;
    mlog::detail::AppendShortCaller(out, c.path);
    EXPECT_EQ(fmt::to_string(out), c.want) << c.path;
  }
}

TEST(RecordParts, LevelTexts) {
  const char* want[] = {"DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL"};
  char scratch[24];
  for (int level = -1; level <= 5; ++level)
    EXPECT_EQ(mlog::detail::LevelText(level, scratch), want[level + 1]);
  EXPECT_EQ(mlog::detail::LevelText(6, scratch), "LEVEL(6)");
  EXPECT_EQ(mlog::detail::LevelText(-2, scratch), "LEVEL(-2)");
}

// Local time and UTC on either side of a day, a year and a leap day.
TEST(RecordParts, ZoneOffsetFromLocalTime) {
  struct Case {
    std::time_t utc;
    int year, month, day, hour, minute, second;  // the local time at that instant
    long want;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 0},
      {-1, 1969, 12, 31, 23, 59, 59, 0},
      {1767225599, 2026, 1, 1, 5, 29, 59, 19800},    // 2025-12-31T23:59:59Z, India
      {1767225600, 2025, 12, 31, 19, 0, 0, -18000},  // 2026-01-01T00:00:00Z, New York
      {1709249400, 2024, 3, 1, 8, 30, 0, 32400},     // 2024-02-29T23:30:00Z, Tokyo
      {1709249400, 2024, 2, 29, 13, 30, 0, -36000},  // the same instant, Hawaii
  };
  for (const Case& c : cases) {
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(mlog::detail::ZoneOffset(local, c.utc), c.want) << c.utc;
  }
}

TEST(RecordParts, ZoneOffsets) {
  struct Case {
    long seconds;
    std::string want;
  };
  const Case cases[] = {
      {0, "Z"}, {19800, "+0530"}, {-18000, "-0500"}, {-1800, "-0030"}, {50400, "+1400"}};
  for (const Case& c : cases) {
    FBuffer out;
    mlog::detail::AppendZone(out, c.seconds);
    EXPECT_EQ(fmt::to_string(out), c.want);
  }
}

}  // namespace
