// A cursor over one line that hands out tokens and 32-bit numbers from its front.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "library/errors/error.hpp"
#include "library/mos/digits.hpp"
#include "library/mos/error.hpp"

namespace corvane::mos {

// A token cursor over bytes it does not own: the line must stay unchanged while the view and
// its tokens are in use. Tokens are separated by blanks (space and tab only) or, after
// SetSign, by one chosen byte. The first failed number read stays in Err() and stops all
// further number reads; tokens can still be taken.
class FByteView {
 public:
  explicit FByteView(std::string_view line) noexcept : Line(line) {}

  // The part of the line not read yet.
  std::string_view Line;

  // Sets the separator; the space byte selects splitting at blanks.
  void SetSign(char separator) noexcept { sign = separator; }

  // The first failure of a number read; empty while every read succeeded.
  [[nodiscard]] const errors::Error& Err() const noexcept { return err; }

  // Drops the leading blanks from Line.
  void SkipWhitespace() noexcept;

  // The next token by the current separator.
  std::string_view GetToken() noexcept;

  // Skips blanks, then takes the bytes up to the next blank; Line keeps that blank.
  std::string_view ReadTokenBySpace() noexcept;

  // Skips blanks, then takes the bytes up to the next `separator`, blanks inside included;
  // Line resumes after the separator. Adjacent separators enclose an empty token.
  std::string_view ReadTokenByChar(char separator) noexcept;

  // The next token as a signed 32-bit decimal: optional sign, digits only. Out of range gives
  // the nearest limit and a range error; anything else a syntax error and 0. Returns 0 without
  // reading once Err() is set.
  std::int32_t GetInt();

  // The next token as the nearest 32-bit float, ties to even. Decimals (".5" and "5." too),
  // "inf"/"infinity" in any case with an optional sign, unsigned "nan" in any case. Beyond the
  // float range: an infinity of the token's sign and a range error; below it: subnormal or
  // zero. Anything else: a syntax error and 0. Returns 0 without reading once Err() is set.
  float GetFloat();

 private:
  char sign = ' ';    // the separator; a space means blanks
  errors::Error err;  // the first failed number read
};

// A new view over `line`, splitting at blanks. Taken by value: nothing is allocated.
inline FByteView NewByteView(std::string_view line) noexcept {
  return FByteView(line);
}

namespace detail {

// The whole float grammar and its errors; `err` is set only on failure.
float ParseFloat(std::string_view token, errors::Error& err);

// The whole integer grammar and its errors, for the tokens the inline path leaves.
std::int32_t ParseInt(std::string_view token, errors::Error& err);

// Powers of ten that a float holds exactly (5^10 < 2^24).
inline constexpr float kExactPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr unsigned digitOf(char c) noexcept {
  return static_cast<unsigned char>(c) - '0';
}

// Appends the decimal digits at p to `value` (wrapping past 19 digits); returns where they end.
inline const char* accumulateDigits(const char* p, const char* end, std::uint64_t& value) noexcept {
  for (; p != end && digitOf(*p) <= 9; ++p)
    value = value * 10 + digitOf(*p);
  return p;
}

inline constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The digits at the front of eight bytes: how many (8 when all are) and their value.
struct DigitRun {
  std::uint32_t Value;
  int Length;
};

// The digits at the front of the eight readable bytes at p. A bit scan finds where they end, so
// no branch per digit mispredicts at every number of another length.
inline DigitRun digitRun(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t x = word ^ kZeroDigits;
  const int length = std::countr_zero(NonDigitFlags(x)) / 8;
  const std::uint32_t value = length != 0 ? EightDigitsValue(x << (64 - 8 * length)) : 0;
  return {value, length};
}

// accumulateDigits, eight bytes at a time while at least eight are left.
inline const char* scanDigits(const char* p, const char* end, std::uint64_t& value) noexcept {
  if (std::endian::native == std::endian::little && end - p >= 8) {
    const DigitRun run = digitRun(p);
    if (run.Length < 8) {
      value = value * kPow10[run.Length] + run.Value;
      return p + run.Length;
    }
  }
  return accumulateDigits(p, end, value);
}

// `value` with its sign bit set when `negative`: no branch on data whose sign flips at random.
inline float withSign(float value, bool negative) noexcept {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) |
                              (static_cast<std::uint32_t>(negative) << 31));
}

}  // namespace detail

// ---- inline: the loader calls these for every token ----

inline void FByteView::SkipWhitespace() noexcept {
  std::size_t i = 0;
  while (i < Line.size() && IsBlank(Line[i]))
    ++i;
  Line.remove_prefix(i);
}

inline std::string_view FByteView::ReadTokenBySpace() noexcept {
  SkipWhitespace();
  std::size_t i = 0;
  while (i < Line.size() && !IsBlank(Line[i]))
    ++i;
  const std::string_view token(Line.data(), i);
  Line.remove_prefix(i);
  return token;
}

inline std::string_view FByteView::ReadTokenByChar(char separator) noexcept {
  SkipWhitespace();
  std::size_t i = 0;
  while (i < Line.size() && Line[i] != separator)
    ++i;
  const std::string_view token(Line.data(), i);
  Line.remove_prefix(i < Line.size() ? i + 1 : i);
  return token;
}

inline std::string_view FByteView::GetToken() noexcept {
  return sign == ' ' ? ReadTokenBySpace() : ReadTokenByChar(sign);
}

inline std::int32_t FByteView::GetInt() {
  if (err) return 0;
  const std::string_view token = GetToken();
  // Fast path: an optional minus and one to nine digits cannot leave the 32-bit range.
  const char* p = token.data();
  const char* const end = p + token.size();
  const bool negative = p != end && *p == '-';
  p += negative;
  const auto digits = end - p;
  std::uint64_t value = 0;
  if (digits >= 1 && digits <= 9 && detail::accumulateDigits(p, end, value) == end) {
    const auto v = static_cast<std::int32_t>(value);
    return negative ? -v : v;
  }
  return detail::ParseInt(token, err);
}

inline float FByteView::GetFloat() {
  if (err) return 0;
  // Fast path: m <= 2^24 and k <= 10 digits after the point make m / 10^k one exactly rounded
  // division; anything else takes the full parse from Line as it was.
  const char* p = Line.data();
  const char* const end = p + Line.size();
  while (p != end && IsBlank(*p))
    ++p;
  const bool negative = p != end && *p == '-';
  p += negative;
  const char* const first = p;
  std::uint64_t mantissa = 0;
  p = detail::scanDigits(p, end, mantissa);
  const std::ptrdiff_t whole = p - first;
  std::ptrdiff_t fraction = 0;
  if (p != end && *p == '.') {
    const char* const point = ++p;
    p = detail::scanDigits(p, end, mantissa);
    fraction = p - point;
  }
  const bool atEnd = p == end;
  const bool tokenEnds = atEnd || (sign == ' ' ? IsBlank(*p) : *p == sign);
  // Past 19 digits the mantissa may have wrapped; such tokens take the full parse.
  const std::ptrdiff_t digits = whole + fraction;
  if (tokenEnds && digits >= 1 && digits <= 19 && fraction <= 10 && mantissa <= (1u << 24)) {
    // A blank stays in Line for the next read to skip; a separator byte is consumed.
    const bool dropSeparator = !atEnd && sign != ' ';
    Line.remove_prefix(static_cast<std::size_t>(p - Line.data()) + dropSeparator);
    return detail::withSign(static_cast<float>(mantissa) / detail::kExactPow10[fraction], negative);
  }
  return detail::ParseFloat(GetToken(), err);
}

}  // namespace corvane::mos
