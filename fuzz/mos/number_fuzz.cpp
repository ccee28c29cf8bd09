// The byte view's number reads against independent references: GetFloat against the C
// library's correctly rounded strtof (C locale) with the words and range rules applied, GetInt
// against a 64-bit parse clamped by hand.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "library/mos/line.hpp"

namespace {

using namespace corvane;

// Aborting makes libFuzzer keep the input as a failing case. The precision bounds the print
// because a token has no terminating zero; a zero byte inside it still ends the printed text
// early.
[[noreturn]] void mismatch(const char* what, std::string_view token) {
  std::fprintf(stderr, "number_fuzz: %s for \"%.*s\"\n", what, static_cast<int>(token.size()),
               token.data());
  std::abort();
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// [+-] then the rest; true when a sign was there.
bool splitSign(std::string_view& rest, bool& negative) {
  negative = false;
  if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return false;
  negative = rest[0] == '-';
  rest.remove_prefix(1);
  return true;
}

// Digits on both sides of the point are counted together, so "5." and ".5" pass while "." fails.
// An exponent needs a digit of its own, which rejects "1e" and "1e+". No sign is taken, so "+-1"
// fails once splitSign has removed the plus.
bool isDecimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && isDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < s.size() && isDigit(s[i]))
      ++i;
    if (i == exponentStart) return false;
  }
  return i == s.size();
}

// Setting bit 0x20 folds ASCII upper case to lower, and only the two cases of a letter map to that
// letter, so the match is exact while `word` holds lower-case letters.
bool isWord(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] | 0x20) != word[i]) return false;
  }
  return true;
}

struct Expected {
  float value;
  // For integers `value` stays 0, since referenceInt returns its number through `out`.
  const errors::Error* reason;  // nullptr for success
};

Expected referenceFloat(std::string_view token) {
  std::string_view rest = token;
  bool negative;
  const bool signedToken = splitSign(rest, negative);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (isWord(rest, "inf") || isWord(rest, "infinity")) return {negative ? -kInf : kInf, nullptr};
  if (!signedToken && isWord(rest, "nan"))
    return {std::numeric_limits<float>::quiet_NaN(), nullptr};
  // strtof also takes leading white space, hex floats and a numeric prefix such as the 1 in "1x",
  // so the grammar is settled before the call.
  if (!isDecimal(rest)) return {0, &mos::ErrSyntax};
  const std::string text(rest);
  errno = 0;
  const float magnitude = std::strtof(text.c_str(), nullptr);
  // Negating a zero gives -0.0, and the caller's bit comparison tells it from 0.0.
  const float value = negative ? -magnitude : magnitude;
  if (std::isinf(magnitude)) return {value, &mos::ErrRange};
  return {value, nullptr};  // underflow (ERANGE with a tiny result) is no error here
}

Expected referenceInt(std::string_view token, std::int32_t& out) {
  std::string_view rest = token;
  bool negative;
  splitSign(rest, negative);
  out = 0;
  if (rest.empty()) return {0, &mos::ErrSyntax};
  for (const char c : rest) {
    if (!isDigit(c)) return {0, &mos::ErrSyntax};
  }
  std::int64_t wide = 0;
  // from_chars accepts a minus but no plus, so the sign is put back only when negative.
  const std::string text = (negative ? "-" : "") + std::string(rest);
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), wide);
  // from_chars leaves `wide` unchanged when it overflows. Without this step 99999999999999999999
  // would stay 0 and count as in range.
  if (parsed.ec == std::errc::result_out_of_range)
    wide = negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const errors::Error* reason = nullptr;
  if (wide < kMin || wide > kMax) reason = &mos::ErrRange;
  out = static_cast<std::int32_t>(wide < kMin ? kMin : wide > kMax ? kMax : wide);
  return {0, reason};
}

// `prefix` ends at the opening quote: the token after it may be escaped or cut, so its text is not
// compared.
void checkError(const errors::Error& got, const errors::Error* want, std::string_view prefix,
                std::string_view token) {
  if (want == nullptr) {
    if (got) mismatch("an unexpected error", token);
    return;
  }
  if (!errors::Is(got, *want)) mismatch("the wrong error", token);
  if (got.Message().substr(0, prefix.size()) != prefix) mismatch("an error text", token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // Slash-separated, so tokens may hold blanks and every byte reaches the parsers.
  auto tokens = mos::NewByteView(line);
  tokens.SetSign('/');
  // Each pass drops at least one byte, blank, token byte or slash, so the loop ends. The empty
  // token inside "1//2" is checked too.
  while (!tokens.Line.empty()) {
    // The copies are taken before GetToken moves the cursor. `tokens` itself never reads a number,
    // so its error stays empty and one bad token cannot silence the checks of later ones.
    auto asFloat = tokens;
    auto asInt = tokens;
    const std::string_view token = tokens.GetToken();

    const float got = asFloat.GetFloat();
    const Expected want = referenceFloat(token);
    // NaN is matched by kind because its bits may differ; every other value must agree bit for
    // bit.
    if (std::isnan(want.value)
            ? !std::isnan(got)
            : std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want.value))
      mismatch("GetFloat's value", token);
    checkError(asFloat.Err(), want.reason, "parse float \"", token);
    if (asFloat.Line != tokens.Line) mismatch("GetFloat consumed another token", token);

    std::int32_t wantInt;
    const Expected intWant = referenceInt(token, wantInt);
    if (asInt.GetInt() != wantInt) mismatch("GetInt's value", token);
    checkError(asInt.Err(), intWant.reason, "parse int \"", token);
    if (asInt.Line != tokens.Line) mismatch("GetInt consumed another token", token);
  }
  return 0;
}
