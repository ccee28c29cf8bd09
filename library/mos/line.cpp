#include "library/mos/line.hpp"

#include <fast_float/fast_float.h>

#include <cmath>
#include <limits>
#include <system_error>

namespace corvane::mos::detail {

namespace {

constexpr std::string_view kParseInt = "parse int";
constexpr std::string_view kParseFloat = "parse float";

// Case-insensitive match of ASCII text against a lower-case word.
bool equalsWord(std::string_view text, std::string_view word) noexcept {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != word[i]) return false;
  }
  return true;
}

// Whether fast_float read the whole of [.., end) as a decimal. Beyond the float range 3.x
// reports success with an infinity or a zero, while 4 and later report result_out_of_range
// with the same value: both are a number read, whose range the caller judges by the value.
bool isWholeDecimal(const fast_float::from_chars_result& parsed, const char* end) noexcept {
  return parsed.ptr == end &&
         (parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range);
}

}  // namespace

std::int32_t ParseInt(std::string_view token, errors::Error& err) {
  const char* p = token.data();
  const char* const end = p + token.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end) {
    err = NumError(kParseInt, token, ErrSyntax);
    return 0;
  }
  // The magnitude saturates just past 2^31, so any digit count is read without overflow while
  // every byte is still checked: a range error needs a well-formed token.
  constexpr std::uint64_t kSaturated = 0x80000001u;
  std::uint64_t magnitude = 0;
  for (; p != end; ++p) {
    const unsigned d = digitOf(*p);
    if (d > 9) {
      err = NumError(kParseInt, token, ErrSyntax);
      return 0;
    }
    magnitude = magnitude * 10 + d;
    if (magnitude > kSaturated) magnitude = kSaturated;
  }
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    if (magnitude > 0x80000000u) {
      err = NumError(kParseInt, token, ErrRange);
      return kMin;
    }
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > static_cast<std::uint64_t>(kMax)) {
    err = NumError(kParseInt, token, ErrRange);
    return kMax;
  }
  return static_cast<std::int32_t>(magnitude);
}

float ParseFloat(std::string_view token, errors::Error& err) {
  const char* p = token.data();
  const char* const end = p + token.size();
  bool signed_ = false;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    signed_ = true;
    negative = *p++ == '-';
  }
  if (p == end) {
    err = NumError(kParseFloat, token, ErrSyntax);
    return 0;
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (digitOf(*p) <= 9 || *p == '.') {
    // fast_float rounds straight to float, ties to even. It takes no '+' (stripped above, as is
    // '-', so "+-1" cannot slip through), no hex floats and no digit separators: those forms are
    // rejected here as invalid syntax.
    float value = 0;
    const auto parsed = fast_float::from_chars(p, end, value, fast_float::chars_format::general);
    if (!isWholeDecimal(parsed, end)) {
      err = NumError(kParseFloat, token, ErrSyntax);
      return 0;
    }
    // The value decides the range, never the code: a decimal that rounds to FLT_MAX is finite,
    // the overflow is an infinity, and a subnormal or a zero is no error at all.
    if (std::isinf(value)) {
      err = NumError(kParseFloat, token, ErrRange);
      return negative ? -kInf : kInf;
    }
    return negative ? -value : value;
  }
  const std::string_view word(p, static_cast<std::size_t>(end - p));
  if (equalsWord(word, "inf") || equalsWord(word, "infinity")) return negative ? -kInf : kInf;
  // A NaN has no meaningful sign, so a signed one is refused; "nan(...)" payloads are too.
  if (!signed_ && equalsWord(word, "nan")) return std::numeric_limits<float>::quiet_NaN();
  err = NumError(kParseFloat, token, ErrSyntax);
  return 0;
}

}  // namespace corvane::mos::detail
