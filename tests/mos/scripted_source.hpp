// Byte sources for exercising the reader: scripted reads, fixed chunkings, and the plain split
// that every chunking must agree with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/mos/reader.hpp"

namespace corvane::mos::testing {

// One read of a scripted source: these bytes (cut to the span if longer; the rest comes on the
// next read), then this error once they are all given.
struct FStep {
  std::string Bytes;
  errors::Error Err;
};

// Replays its steps in order, then reports ErrEOF forever.
class FScriptedSource final : public IByteSource {
 public:
  explicit FScriptedSource(std::vector<FStep> steps) : steps(steps.begin(), steps.end()) {}

  ReadResult Read(std::span<char> dst) override {
    ++Calls;
    if (steps.empty()) return {0, ErrEOF};
    FStep& step = steps.front();
    const std::size_t n = std::min(dst.size(), step.Bytes.size());
    std::memcpy(dst.data(), step.Bytes.data(), n);
    step.Bytes.erase(0, n);
    if (!step.Bytes.empty()) return {n, {}};
    ReadResult result{n, step.Err};
    steps.pop_front();
    return result;
  }

  int Calls = 0;  // how often the reader asked

 private:
  std::deque<FStep> steps;
};

// `data` cut into reads of the given sizes (cycled; a 0 is a read that yields nothing).
inline std::vector<FStep> Chunked(std::string_view data, const std::vector<std::size_t>& sizes) {
  std::vector<FStep> steps;
  for (std::size_t i = 0, at = 0; at < data.size(); ++i) {
    const std::size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
    steps.push_back({std::string(data.substr(at, n)), {}});
    at += n;
  }
  return steps;
}

// What reading a whole input line by line gives: the complete lines, then the bytes that came
// with the end of input.
struct FLines {
  std::vector<std::string> Lines;
  std::string Tail;
  bool operator==(const FLines&) const = default;
};

inline std::string_view dropOneCR(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The reference: split at every line feed, drop one carriage return before each.
inline FLines PlainSplit(std::string_view data) {
  FLines out;
  for (std::size_t lf; (lf = data.find('\n')) != std::string_view::npos;) {
    out.Lines.emplace_back(dropOneCR(data.substr(0, lf)));
    data.remove_prefix(lf + 1);
  }
  out.Tail = dropOneCR(data);
  return out;
}

// Reads lines until the first error, which is stored in `err`.
inline FLines ReadAllLines(FReader& reader, errors::Error& err) {
  FLines out;
  for (;;) {
    auto [line, lineErr] = reader.ReadLine();
    if (lineErr) {
      out.Tail = line;
      err = lineErr;
      return out;
    }
    out.Lines.emplace_back(line);
  }
}

}  // namespace corvane::mos::testing
