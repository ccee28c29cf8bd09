// The reader over a source that cuts the input at fuzzer-chosen points, with passing failures
// between some reads: the lines must be those of a plain split of the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "library/mos/reader.hpp"
#include "tests/mos/scripted_source.hpp"

namespace {

using namespace corvane;
using mos::testing::FLines;

const errors::Error kPassing = errors::New("passing failure");

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

// A '#' in the payload becomes a long run, so lines longer than the buffer are common; the
// input stays near 12 KiB (three buffers) so each run is quick.
std::string stretch(std::string_view payload, std::size_t runLength) {
  std::string out;
  for (const char c : payload) {
    if (c == '#' && runLength > 0 && out.size() < 12288) {
      out.append(runLength, 'x');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Gives the input in reads of the chosen sizes, cycled (0 is a read that yields nothing); a
// read marked to fail returns its bytes together with a passing failure.
class cuttingSource final : public mos::IByteSource {
 public:
  cuttingSource(std::string_view input, const std::vector<std::size_t>& sizes,
                const std::vector<bool>& fails)
      : rest(input), sizes(sizes), fails(fails) {}

  mos::ReadResult Read(std::span<char> dst) override {
    if (rest.empty()) return {0, mos::ErrEOF};
    const std::size_t step = next++ % sizes.size();
    const std::size_t n = std::min({sizes[step], dst.size(), rest.size()});
    std::memcpy(dst.data(), rest.data(), n);
    rest.remove_prefix(n);
    return {n, fails[step] ? kPassing : errors::Error()};
  }

 private:
  std::string_view rest;
  const std::vector<std::size_t>& sizes;
  const std::vector<bool>& fails;
  std::size_t next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::size_t runLength = fdp.ConsumeIntegralInRange<std::size_t>(0, 3) * 1500;
  std::vector<std::size_t> sizes(fdp.ConsumeIntegralInRange<std::size_t>(1, 16));
  std::vector<bool> fails(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sizes[i] = fdp.ConsumeIntegralInRange<std::size_t>(0, 5000);
    fails[i] = fdp.ConsumeIntegralInRange<int>(0, 7) == 0;
  }
  sizes.back() = std::max<std::size_t>(sizes.back(), 1);  // every cycle makes progress
  const std::string input = stretch(fdp.ConsumeRemainingBytesAsString(), runLength);

  cuttingSource source(input, sizes, fails);
  auto reader = mos::NewReader(source);

  FLines got;
  for (;;) {
    auto [line, err] = reader->ReadLine();
    if (err == kPassing) continue;  // a retry must lose nothing and repeat nothing
    if (err) {
      if (err != mos::ErrEOF) mismatch("an error other than the end of input");
      got.Tail = line;
      break;
    }
    // A line that fits the buffer with its line ending is always a view into it.
    if (line.size() + 1 < mos::FReader::kBufferSize) {
      const char* begin = reader->Buffer().data();
      if (line.data() < begin || line.data() + line.size() > begin + mos::FReader::kBufferSize)
        mismatch("a short line was not a view into the buffer");
    }
    got.Lines.emplace_back(line);
  }
  if (!(got == mos::testing::PlainSplit(input))) mismatch("lines differ from the plain split");
  return 0;
}
