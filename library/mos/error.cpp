/*
 * Turns a failed number conversion into one printable line: the token is cut, then escaped and
 * quoted, and the result becomes the prefix wrapped around the reason, which errors::Is can still
 * find.
 */
#include "library/mos/error.hpp"

#include <string>

namespace corvane::mos::detail {

namespace {

// Enough of a token to recognise it; a megabyte-long line must not become a megabyte of log.
constexpr std::size_t kMaxQuotedBytes = 64;

void appendQuoted(std::string& out, std::string_view token) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool cut = token.size() > kMaxQuotedBytes;
  // The limit counts input bytes, so 64 control bytes written as four characters each still give
  // 256.
  if (cut) token = token.substr(0, kMaxQuotedBytes);
  out.push_back('"');
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        // Bytes above ASCII are escaped as well: 0xc3 is written as \xc3.
        if (byte < 0x20 || byte >= 0x7f) {
          out.append("\\x").push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  if (cut) out.append("...");
}

}  // namespace

errors::Error NumError(std::string_view conversion, std::string_view token,
                       const errors::Error& reason) {
  std::string prefix;
  prefix.reserve(conversion.size() + token.size() + 8);
  prefix.append(conversion).push_back(' ');
  appendQuoted(prefix, token);
  // An empty `reason` would make Wrap return success.
  return errors::Wrap(prefix, reason);
}

}  // namespace corvane::mos::detail
