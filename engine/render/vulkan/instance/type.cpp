#include "engine/render/vulkan/instance/type.hpp"

#include <string>

namespace corvane::instance {

std::vector<uint32_t> bytesToBytecode(std::span<const std::byte> b) {
  std::vector<uint32_t> words(b.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Assembled byte by byte, so the result does not depend on the host's byte order.
    words[i] = static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
               static_cast<uint32_t>(b[4 * i + 2]) << 16 |
               static_cast<uint32_t>(b[4 * i + 3]) << 24;
  }
  return words;
}

errors::Error checkSpirvShape(std::span<const uint32_t> words) {
  constexpr uint32_t kMagic = 0x07230203;
  constexpr std::size_t kHeaderWords = 5;
  constexpr uint32_t kMaxIdBound = 4194303;  // SPIR-V's universal limit on the id bound
  if (words.size() < kHeaderWords) return errors::New("too short for a SPIR-V header");
  if (words[0] != kMagic) return errors::New("no SPIR-V magic number");
  if (words[3] == 0 || words[3] > kMaxIdBound) return errors::New("SPIR-V id bound out of range");
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const uint32_t count = words[at] >> 16;
    if (count == 0 || count > words.size() - at)
      return errors::New("SPIR-V instruction at word " + std::to_string(at) +
                         " does not fit the module");
    at += count;
  }
  return {};
}

namespace {

// Whether the literal string packed in `operands` (four bytes a word, the first in the lowest
// byte) is `name` followed by its NUL.
bool literalIs(std::span<const uint32_t> operands, std::string_view name) {
  for (std::size_t i = 0; i / 4 < operands.size(); ++i) {
    const auto byte = static_cast<unsigned char>(operands[i / 4] >> (8 * (i % 4)));
    if (i == name.size()) return byte == 0;
    if (byte != static_cast<unsigned char>(name[i])) return false;
  }
  return false;  // no NUL before the instruction ends
}

}  // namespace

bool hasEntryPoint(std::span<const uint32_t> words, EExecutionModel model, std::string_view name) {
  constexpr std::size_t kHeaderWords = 5;
  constexpr uint32_t kOpEntryPoint = 15;
  constexpr std::size_t kNameOperand = 3;  // after the opcode, the execution model, the function
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const uint32_t count = words[at] >> 16;
    if (count == 0 || count > words.size() - at) return false;
    const auto instruction = words.subspan(at, count);
    if ((instruction[0] & 0xFFFF) == kOpEntryPoint && count > kNameOperand &&
        instruction[1] == static_cast<uint32_t>(model) &&
        literalIs(instruction.subspan(kNameOperand), name))
      return true;
    at += count;
  }
  return false;
}

}  // namespace corvane::instance
