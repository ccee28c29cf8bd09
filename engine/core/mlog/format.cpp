#include "engine/core/mlog/format.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace corvane::mlog::detail {
namespace {

void append(FBuffer& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

bool isText(const FValue& v) {
  return v.Kind == EKind::String || v.Kind == EKind::Char;
}

// "<nil>" for an empty value, otherwise type name "=" default form.
void appendTyped(FBuffer& out, const FValue& v) {
  if (v.Kind == EKind::Nil) {
    append(out, "<nil>");
    return;
  }
  append(out, v.TypeName);
  out.push_back('=');
  AppendDefault(out, v);
}

// Widths beyond this are a mistake in the template, not a wish for a megabyte of blanks.
constexpr int kMaxWidth = 1'000'000;

// One parsed conversion directive.
struct FDirective {
  char Flags[6] = {};  // the flags as written, at most one of each of "-+ #0"
  int FlagCount = 0;
  int Width = -1;      // -1: none
  int Precision = -1;  // -1: none
  std::string_view Verb;

  bool HasFlag(char c) const {
    for (int i = 0; i < FlagCount; ++i) {
      if (Flags[i] == c) return true;
    }
    return false;
  }
  void AddFlag(char c) {
    if (!HasFlag(c) && FlagCount < 5) Flags[FlagCount++] = c;
  }
  bool Plain() const { return FlagCount == 0 && Width < 0 && Precision < 0; }

  // The directive as fmt's printf reads it, with `verb` as the conversion.
  std::string PrintfText(char verb) const {
    std::string text = "%";
    text.append(Flags, static_cast<std::size_t>(FlagCount));
    if (Width >= 0) text += std::to_string(Width);
    if (Precision >= 0) text.append(".").append(std::to_string(Precision));
    text += verb;
    return text;
  }
};

// "%!v(type=value)": the value did not fit the verb.
void appendMismatch(FBuffer& out, const FDirective& d, const FValue& v) {
  append(out, "%!");
  append(out, d.Verb);
  out.push_back('(');
  appendTyped(out, v);
  out.push_back(')');
}

// A text under %s / %v: printed as it stands, or padded and cut by fmt's printf.
void appendTextDirective(FBuffer& out, const FDirective& d, std::string_view text) {
  if (d.Plain()) {
    append(out, text);
    return;
  }
  FDirective textOnly;
  if (d.HasFlag('-')) textOnly.AddFlag('-');
  textOnly.Width = d.Width;
  textOnly.Precision = d.Precision;
  append(out, fmt::sprintf(textOnly.PrintfText('s'), text));
}

// The verbs that print an integer's bits rather than its signed value.
bool isBitPattern(char verb) {
  return verb == 'u' || verb == 'o' || verb == 'x' || verb == 'X';
}

// Calls f with the integer in its original width: signed for %d and %i, and the unsigned
// value of the same width for the bit-pattern verbs, so %x of an int -1 is ffffffff and of an
// int8 -1 is ff (C's printf would see every value below int promoted to a 32-bit int). A char
// counts as an int8.
template <class F>
auto withInteger(const FValue& v, char verb, F&& f) {
  if (v.Kind == EKind::Uint || isBitPattern(verb)) {
    const std::uint64_t bits =
        v.Kind == EKind::Uint ? v.Uint
                              : static_cast<std::uint64_t>(v.Kind == EKind::Char ? v.Char : v.Int);
    switch (v.Kind == EKind::Char ? 1 : v.Bytes) {
      case 1:
        return f(static_cast<std::uint8_t>(bits));
      case 2:
        return f(static_cast<std::uint16_t>(bits));
      case 4:
        return f(static_cast<std::uint32_t>(bits));
      default:
        return f(bits);
    }
  }
  if (v.Kind == EKind::Char) return f(static_cast<std::int8_t>(v.Char));
  switch (v.Bytes) {
    case 1:
      return f(static_cast<std::int8_t>(v.Int));
    case 2:
      return f(static_cast<std::int16_t>(v.Int));
    case 4:
      return f(static_cast<std::int32_t>(v.Int));
    default:
      return f(v.Int);
  }
}

bool isInteger(const FValue& v) {
  return v.Kind == EKind::Int || v.Kind == EKind::Uint || v.Kind == EKind::Char;
}

// An integer under %d, %i, %u, %o, %x or %X. fmt's printf reads %d and %i as C does, taking an
// unsigned argument for the signed value of its bits; an unsigned value goes through %u, which
// keeps the flags' meaning and prints the value the caller passed.
void appendInteger(FBuffer& out, const FDirective& d, char verb, const FValue& v) {
  const char printed = (verb == 'd' || verb == 'i') && v.Kind == EKind::Uint ? 'u' : verb;
  append(out, withInteger(v, verb, [&](auto n) { return fmt::sprintf(d.PrintfText(printed), n); }));
}

// The UTF-8 form of a code point; empty for a value that is none (negative, a surrogate,
// beyond U+10FFFF) and for U+0000, which would put a NUL byte into the record's text.
std::string_view encodeUtf8(std::uint64_t c, char (&bytes)[4]) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return {bytes, 1};
  }
  const std::size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::size_t i = n - 1; i > 0; --i, c >>= 6)
    bytes[i] = static_cast<char>(0x80 | (c & 0x3F));
  bytes[0] = static_cast<char>(lead[n] | c);
  return {bytes, n};
}

// %c: a char as the byte it is; any other integer as the code point it names, in UTF-8, or
// the bad-value notation when it names none. Only the width and '-' apply.
void appendCharacter(FBuffer& out, const FDirective& d, const FValue& v) {
  char bytes[4];
  std::string_view text;
  if (v.Kind == EKind::Char) {
    text = std::string_view(&v.Char, 1);
  } else if (v.Kind == EKind::Uint || v.Int >= 0) {
    text = encodeUtf8(v.Kind == EKind::Uint ? v.Uint : static_cast<std::uint64_t>(v.Int), bytes);
  }
  if (text.empty()) {
    appendMismatch(out, d, v);
    return;
  }
  FDirective padding = d;
  padding.Precision = -1;
  appendTextDirective(out, padding, text);
}

void appendDirective(FBuffer& out, const FDirective& d, const FValue& v) {
  const char verb = d.Verb.size() == 1 ? d.Verb[0] : '\0';
  switch (verb) {
    case 'v':
    case 's': {
      FBuffer text;
      AppendDefault(text, v);
      appendTextDirective(out, d, std::string_view(text.data(), text.size()));
      return;
    }
    case 't':
      if (v.Kind != EKind::Bool) break;
      appendTextDirective(out, d, v.Bool ? "true" : "false");
      return;
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (!isInteger(v)) break;
      appendInteger(out, d, verb, v);
      return;
    case 'c':
      if (!isInteger(v)) break;
      appendCharacter(out, d, v);
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (v.Kind == EKind::Float32) {
        append(out, fmt::sprintf(d.PrintfText(verb), v.Float32));
        return;
      }
      if (v.Kind != EKind::Float64) break;
      append(out, fmt::sprintf(d.PrintfText(verb), v.Float64));
      return;
    case 'p':
      if (v.Kind != EKind::Pointer) break;
      append(out, fmt::sprintf(d.PrintfText(verb), v.Pointer));
      return;
    default:
      break;
  }
  appendMismatch(out, d, v);
}

// Reads decimal digits at `i`; false when the number is too large to be a sensible width.
bool readNumber(std::string_view s, std::size_t& i, int& number) {
  number = 0;
  bool ok = true;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (ok) number = number * 10 + (s[i] - '0');
    if (number > kMaxWidth) ok = false;
    ++i;
  }
  return ok;
}

// Length of the UTF-8 sequence starting at s[i], so a non-ASCII verb is named whole.
std::size_t verbLength(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  if (static_cast<unsigned char>(s[i]) >= 0x80) {
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80 && n < 4)
      ++n;
  }
  return n;
}

// A "*" width or precision: takes the next value, which must be an integer.
bool takeStar(std::span<const FValue> values, std::size_t& next, int& number) {
  if (next >= values.size() || !isInteger(values[next])) {
    if (next < values.size()) ++next;
    return false;
  }
  const FValue& v = values[next++];
  // Compared in the value's own type: an unsigned value beyond the limit has no signed form
  // to narrow to.
  if (v.Kind == EKind::Uint) {
    if (v.Uint > static_cast<std::uint64_t>(kMaxWidth)) return false;
    number = static_cast<int>(v.Uint);
    return true;
  }
  const std::int64_t n = v.Kind == EKind::Char ? v.Char : v.Int;
  if (n > kMaxWidth || n < -kMaxWidth) return false;
  number = static_cast<int>(n);
  return true;
}

}  // namespace

void AppendDefault(FBuffer& out, const FValue& v) {
  auto it = std::back_inserter(out);
  switch (v.Kind) {
    case EKind::Nil:
      append(out, "<nil>");
      return;
    case EKind::Bool:
      append(out, v.Bool ? "true" : "false");
      return;
    case EKind::Int:
      fmt::format_to(it, "{}", v.Int);
      return;
    case EKind::Uint:
      fmt::format_to(it, "{}", v.Uint);
      return;
    case EKind::Float32:
      fmt::format_to(it, "{}", v.Float32);
      return;
    case EKind::Float64:
      fmt::format_to(it, "{}", v.Float64);
      return;
    case EKind::Char:
      out.push_back(v.Char);
      return;
    case EKind::String:
    case EKind::Error:
      append(out, v.Text);
      return;
    case EKind::Pointer:
      fmt::format_to(it, "{}", v.Pointer);
      return;
    case EKind::Other:
      v.Other.Render(v.Other.Object, out);
      return;
  }
}

void AppendJoined(FBuffer& out, std::span<const FValue> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && !isText(values[i - 1]) && !isText(values[i])) out.push_back(' ');
    AppendDefault(out, values[i]);
  }
}

void AppendFormatted(FBuffer& out, std::string_view tmpl, std::span<const FValue> values) {
  std::size_t next = 0;  // the next value a directive takes
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t percent = tmpl.find('%', i);
    append(out, tmpl.substr(i, percent == std::string_view::npos ? percent : percent - i));
    if (percent == std::string_view::npos) break;
    i = percent + 1;

    FDirective d;
    while (i < tmpl.size() && std::string_view("-+ #0").find(tmpl[i]) != std::string_view::npos)
      d.AddFlag(tmpl[i++]);
    if (i < tmpl.size() && tmpl[i] == '*') {
      ++i;
      if (!takeStar(values, next, d.Width)) {
        append(out, "%!(BADWIDTH)");
        d.Width = -1;
      } else if (d.Width < 0) {
        d.AddFlag('-');
        d.Width = -d.Width;
      }
    } else if (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9') {
      if (!readNumber(tmpl, i, d.Width)) {
        append(out, "%!(BADWIDTH)");
        d.Width = -1;
      }
    }
    if (i < tmpl.size() && tmpl[i] == '.') {
      ++i;
      if (i < tmpl.size() && tmpl[i] == '*') {
        ++i;
        if (!takeStar(values, next, d.Precision) || d.Precision < 0) {
          append(out, "%!(BADPREC)");
          d.Precision = -1;
        }
      } else if (!readNumber(tmpl, i, d.Precision)) {
        append(out, "%!(BADPREC)");
        d.Precision = -1;
      }
    }
    while (i < tmpl.size() && std::string_view("hlLjz").find(tmpl[i]) != std::string_view::npos)
      ++i;
    if (i >= tmpl.size()) {
      append(out, "%!(NOVERB)");
      break;
    }
    const std::size_t n = verbLength(tmpl, i);
    d.Verb = tmpl.substr(i, n);
    i += n;
    if (d.Verb == "%") {
      out.push_back('%');
      continue;
    }
    if (next >= values.size()) {
      append(out, "%!");
      append(out, d.Verb);
      append(out, "(MISSING)");
      continue;
    }
    const FValue& v = values[next++];
    try {
      appendDirective(out, d, v);
    } catch (const std::exception&) {
      // fmt refused a flag combination it considers invalid for this conversion.
      appendMismatch(out, d, v);
    }
  }

  if (next < values.size()) {
    append(out, "%!(EXTRA ");
    for (std::size_t k = next; k < values.size(); ++k) {
      if (k > next) append(out, ", ");
      appendTyped(out, values[k]);
    }
    out.push_back(')');
  }
}

void AppendMessage(FBuffer& out, bool formatted, const FCall& call) {
  if (!formatted || (call.Template.empty() && !call.Values.empty())) {
    AppendJoined(out, call.Values);
  } else if (call.Values.empty()) {
    append(out, call.Template);
  } else {
    AppendFormatted(out, call.Template, call.Values);
  }
}

}  // namespace corvane::mlog::detail
