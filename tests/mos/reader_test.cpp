/*
 * Checks that a buffered reader cuts a byte stream into the same lines however its source portions
 * the bytes. Sources in memory, scripted step by step or opened from a file feed the reader;
 * ReadAllLines drains it up to the error that ends the input, and PlainSplit over the whole text
 * gives the expected result. A returned line is a view, either into the reader's fixed buffer or,
 * when the line is too long for it, into joined storage, so the tests look at its bytes before
 * they read again. The rest covers sources that yield nothing, fail or claim too much, and what a
 * later call returns after a failure.
 */
#include "library/mos/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>
#include <random>
#include <system_error>
#include <vector>

#include "tests/mos/scripted_source.hpp"
#include "tests/support/error_print.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvane::mos::testing {

// GoogleTest's printer for what a whole input read to: the lines, then the tail.
static void PrintTo(const FLines& lines, std::ostream* os) {
  *os << "lines " << ::testing::PrintToString(lines.Lines) << ", tail "
      << ::testing::PrintToString(lines.Tail);
}

}  // namespace corvane::mos::testing

namespace corvane::mos {
namespace {

using testing::Chunked;
using testing::FLines;
using testing::FScriptedSource;
using testing::FStep;
using testing::PlainSplit;
using testing::ReadAllLines;
using testsupport::Succeeded;

constexpr std::size_t kBuf = FReader::kBufferSize;

// Whether the view lies in the reader's buffer; either way the message says where it lies.
::testing::AssertionResult inBuffer(const FReader& reader, std::string_view bytes) {
  const char* begin = reader.Buffer().data();
  // A view may end exactly at the end of the buffer, hence <= for its end.
  const bool inside = bytes.data() >= begin && bytes.data() + bytes.size() <= begin + kBuf;
  // As addresses, not as pointers into the buffer: a view elsewhere has no offset in it.
  const auto from =
      reinterpret_cast<std::intptr_t>(bytes.data()) - reinterpret_cast<std::intptr_t>(begin);
  return (inside ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
         << "the view of " << bytes.size() << " bytes starts at " << from
         << " from the start of the buffer of " << kBuf;
}

// The steps must together carry exactly the bytes of data, since the result is compared with the
// plain split of data. The checks do not abort, so the lines come back even after a mismatch.
FLines readWhole(std::string_view data, std::vector<FStep> steps) {
  FScriptedSource source(std::move(steps));
  auto reader = NewReader(source);
  errors::Error err;
  FLines got = ReadAllLines(*reader, err);
  EXPECT_EQ(err, ErrEOF) << err.Message();
  EXPECT_EQ(got, PlainSplit(data));
  return got;
}

// ---- line endings ----

struct LineCase {
  // Also serves as the suffix of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::string tail;  // what comes with the end of input
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadLineEndings : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineEndings, SplitsAsExpected) {
  const LineCase& c = GetParam();
  // The reader keeps calling the source, so the source is declared first and destroyed last.
  auto source = NewMemorySource(c.input);
  auto reader = NewReader(*source);
  errors::Error err;
  const FLines got = ReadAllLines(*reader, err);
  EXPECT_EQ(err, ErrEOF);
  EXPECT_EQ(got.Lines, c.lines);
  EXPECT_EQ(got.Tail, c.tail);
}

// One CR directly before the LF is dropped, so "a\r\r\n" keeps its first CR. The tail loses a
// final CR as well, though no LF follows: "c\r" comes back as "c". Input that ends in an LF has an
// empty tail and no extra empty line.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadLineEndings,
    ::testing::Values(LineCase{"CrLfAndLf", "ab\r\ncd\n", {"ab", "cd"}, ""},
                      LineCase{"OnlyCrLf", "\r\n", {""}, ""},
                      LineCase{"OnlyTheLastCrDropped", "a\r\r\n", {"a\r"}, ""},
                      LineCase{"LoneCrStaysInTheLine", "a\rb\nc\r", {"a\rb"}, "c"},
                      LineCase{"Empty", "", {}, ""},
                      LineCase{"EmptyLines", "\n\n\r\n", {"", "", ""}, ""},
                      LineCase{"LastLineWithoutLf", "v 1 2 3\nf 1 2 3", {"v 1 2 3"}, "f 1 2 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- lines against the buffer's size ----

TEST(ReadLine, A4095ByteLineIsAViewIntoTheBuffer) {
  // With its LF this line fills the buffer exactly, 4095 + 1 = 4096 bytes, so it is the longest
  // line that can be returned without joining. The next line then needs a fresh fill.
  const std::string line(kBuf - 1, 'x');
  const std::string input = line + "\nnext\n";
  auto source = NewMemorySource(input);
  auto reader = NewReader(*source);
  auto [got, err] = reader->ReadLine();
  ASSERT_TRUE(Succeeded(err));
  EXPECT_EQ(got, line);
  EXPECT_TRUE(inBuffer(*reader, got));
  auto [next, nextErr] = reader->ReadLine();
  EXPECT_TRUE(Succeeded(nextErr));
  EXPECT_EQ(next, "next");
}

TEST(ReadLine, LongerLinesComeBackWholeAndJoinedStorageIsReused) {
  // A line of kBuf bytes is the shortest whose LF no longer fits beside it in the buffer.
  for (const std::size_t length : {kBuf, kBuf + 1, std::size_t{10000}, 3 * kBuf}) {
    SCOPED_TRACE(length);
    std::string line(length, 'y');
    // The scattered letters make pieces that are lost, repeated or joined in the wrong order show
    // up in the comparison.
    for (std::size_t i = 0; i < length; i += 97)
      line[i] = static_cast<char>('a' + i % 26);
    const std::string input = line + "\n" + line + "\r\n" + line + "\r\nshort\n";
    auto source = NewMemorySource(input);
    auto reader = NewReader(*source);
    const char* storage = nullptr;
    for (int i = 0; i < 3; ++i) {
      auto [got, err] = reader->ReadLine();
      ASSERT_TRUE(Succeeded(err));
      EXPECT_EQ(got, line);
      EXPECT_FALSE(inBuffer(*reader, got));
      // The check waits for the third line because the second ends in CR LF where the first has a
      // bare LF. It can need one byte more, and the storage may move once for that.
      if (i == 2) {
        EXPECT_EQ(got.data(), storage);  // warm: the same joined storage again
      }
      storage = got.data();
    }
    auto [last, err] = reader->ReadLine();
    EXPECT_TRUE(Succeeded(err));
    EXPECT_EQ(last, "short");
    EXPECT_TRUE(inBuffer(*reader, last));
  }
}

TEST(ReadLine, CarriageReturnAtTheEndOfAFullBufferIsDropped) {
  // The first fill ends exactly on the CR; its LF arrives only with the next one.
  for (const std::string prefix : {"", "ab\n", "abc\r\n"}) {
    // Prefix, line and CR add up to kBuf. With "ab\n" that is 3 + 4092 + 1 = 4096.
    const std::string line(kBuf - 1 - prefix.size(), 'z');
    const std::string input = prefix + line + "\r\n" + "q\n";
    auto got = readWhole(input, Chunked(input, {kBuf}));
    ASSERT_GE(got.Lines.size(), 2u);
    EXPECT_EQ(got.Lines[got.Lines.size() - 2], line);
  }
  // The same with the CR on the boundary of a joined line's second buffer.
  const std::string line(2 * kBuf - 1, 'w');
  readWhole(line + "\r\nq\n", Chunked(line + "\r\nq\n", {kBuf}));
}

// ---- chunking never changes the lines ----

std::string mixedInput() {
  // This literal ends in a CR without an LF, so the face text and the a's that follow form a
  // single line longer than the buffer, with the CR inside it.
  std::string s = "v 1.000000 2.000000 3.000000\r\n\n\r\nvt 0.5 0.5\nf 1/2/3 4/5/6 7/8/9\r";
  s += std::string(kBuf - 3, 'a') + "\r\n" + std::string(10000, 'b') + "\n";
  s += "a\r\r\n" + std::string(kBuf, 'c') + "\n\r\r\n" + std::string(kBuf - 1, 'd') + "\r";
  // The leading LF pairs with the CR after the d's and closes that line. The final CR belongs to
  // the tail, where it is dropped.
  s += "\nlast line without a line feed\r";
  return s;
}

TEST(ReadLine, OneBytePerReadGivesThePlainSplit) {
  const std::string input = mixedInput();
  // One byte per read splits each CR LF pair across two reads.
  readWhole(input, Chunked(input, {1}));
}

TEST(ReadLine, RandomChunkingsGiveThePlainSplit) {
  const std::string input = mixedInput();
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::size_t> sizes;
    // Even rounds use reads of up to 64 bytes, odd rounds up to 9000, more than two buffers. A
    // size of 0 stands for a read that yields nothing.
    std::uniform_int_distribution<std::size_t> pick(0, round % 2 ? 9000 : 64);
    for (int i = 0; i < 50; ++i)
      sizes.push_back(pick(rng));
    sizes.push_back(1);  // at least one read that makes progress per cycle
    SCOPED_TRACE(round);
    readWhole(input, Chunked(input, sizes));
  }
}

// ---- the buffer past a view ----

// Callers load whole words past the end of a view (the loader does): every byte of the buffer
// must hold a defined value, the bytes no read has placed yet 0. Blocks of the buffer's size
// are left dirty on the heap first, so a buffer that skipped its clearing shows old bytes.
TEST(Buffer, BytesNoReadHasPlacedReadAsZero) {
  constexpr std::align_val_t kPage{kBuf};
  std::vector<void*> dirty(8);
  for (void*& block : dirty)
    std::memset(block = ::operator new(kBuf, kPage), 0xAB, kBuf);
  // Freed only after all eight have been filled, so that eight separate dirty blocks go back to
  // the heap. Memory from the aligned new has to be released with the same alignment.
  for (void* block : dirty)
    ::operator delete(block, kPage);
  auto source = NewMemorySource("ab\ncd");
  auto reader = NewReader(*source);
  auto [line, err] = reader->ReadLine();
  ASSERT_TRUE(Succeeded(err));
  ASSERT_EQ(line, "ab");
  ASSERT_TRUE(inBuffer(*reader, line));
  const std::span<const char, kBuf> buffer = reader->Buffer();
  // The first fill took in the whole input, and the LF stays in the buffer although the view
  // leaves it out.
  EXPECT_EQ(std::string_view(buffer.data(), 5), "ab\ncd");
  const auto zeros = std::count(buffer.begin() + 5, buffer.end(), '\0');
  EXPECT_EQ(static_cast<std::size_t>(zeros), kBuf - 5);
}

// ---- ReadSliceFast and ReadSlice ----

TEST(ReadSliceFast, AFullBufferWithoutTheDelimiterThenStartsEmpty) {
  const std::string input = std::string(kBuf, 'a') + "bc\n";
  auto source = NewMemorySource(input);
  auto reader = NewReader(*source);
  // A full buffer without the delimiter is returned as it stands and counts as consumed: the next
  // call starts at "bc" and does not repeat the a's.
  auto [full, err] = reader->ReadSliceFast('\n');
  EXPECT_EQ(err, ErrBufferFull);
  EXPECT_EQ(full, std::string(kBuf, 'a'));
  EXPECT_EQ(full.data(), reader->Buffer().data());
  auto [next, nextErr] = reader->ReadSliceFast('\n');
  EXPECT_TRUE(Succeeded(nextErr));
  EXPECT_EQ(next, "bc");
  EXPECT_EQ(next.data(), reader->Buffer().data());  // fresh bytes at the front
}

TEST(ReadSlice, AnyDelimiterAndTheDelimiterIsNotPartOfTheRun) {
  const std::string input = "a,,b\r," + std::string(5000, 'x') + ",tail";
  auto source = NewMemorySource(input);
  auto reader = NewReader(*source);
  std::vector<std::string> runs;
  errors::Error err;
  for (;;) {
    auto [run, runErr] = reader->ReadSlice(',');
    // Copied at once, because the view may point into storage that the next call reuses. The copy
    // comes before the error check so that the tail is kept too.
    runs.emplace_back(run);
    if ((err = runErr)) break;
  }
  EXPECT_EQ(err, ErrEOF);
  // The CR in "b\r" survives: dropping it belongs to ReadLine, not to splitting at a delimiter.
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "", "b\r", std::string(5000, 'x'), "tail"}));
}

// ---- what the source reports ----

TEST(ReadLine, ReadsThatYieldNothingAreAskedAgain) {
  FScriptedSource source({{"", {}}, {"", {}}, {"", {}}, {"a\n", {}}, {"", {}}, {"b\n", {}}});
  auto reader = NewReader(source);
  errors::Error err;
  EXPECT_EQ(ReadAllLines(*reader, err).Lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(err, ErrEOF);
  // Six scripted steps and one more call that reports the end.
  EXPECT_EQ(source.Calls, 7);
}

TEST(ReadLine, ASourceErrorComesOutUnchangedWithTheUnreadBytes) {
  const errors::Error failure = errors::New("read disk0: input/output error");
  // The short length stays within the buffer, while the other forces the partial line into joined
  // storage.
  for (const std::size_t length : {std::size_t{2}, kBuf + 50}) {
    SCOPED_TRACE(length);
    const std::string partial(length, 'p');
    // The error arrives in the same step as the bytes before it. The reader has to hold it back
    // until the complete line "one" has been returned without an error.
    FScriptedSource source({{"one\n" + partial, failure}});
    auto reader = NewReader(source);
    auto [first, err] = reader->ReadLine();
    EXPECT_TRUE(Succeeded(err));
    EXPECT_EQ(first, "one");
    auto [line, lineErr] = reader->ReadLine();
    EXPECT_EQ(lineErr, failure);  // the very value, not a copy of its text
    EXPECT_EQ(line, partial);
  }
}

TEST(ReadLine, ARetryAfterAPassingFailureLosesNothing) {
  const errors::Error failure = errors::New("interrupted");
  for (const std::size_t length : {std::size_t{2}, kBuf + 50}) {
    SCOPED_TRACE(length);
    const std::string head(length, 'h');
    FScriptedSource source({{head, failure}, {"tail\nnext\n", {}}});
    auto reader = NewReader(source);
    auto [partial, err] = reader->ReadLine();
    EXPECT_EQ(err, failure);
    EXPECT_EQ(partial, head);
    errors::Error end;
    // The partial line was shown with the error but not consumed, so the retry returns it again as
    // the start of the whole line.
    EXPECT_EQ(ReadAllLines(*reader, end).Lines, (std::vector<std::string>{head + "tail", "next"}));
    EXPECT_EQ(end, ErrEOF);
  }
}

TEST(ReadLine, AfterTheEndTheSourceIsAskedAgain) {
  // The end of input is not final either: "x" comes out as the tail, and once the source has more,
  // the same byte leads the line "xy". A caller that reads on after ErrEOF therefore sees the tail
  // twice.
  FScriptedSource source({{"x", ErrEOF}, {"y\n", {}}});
  auto reader = NewReader(source);
  auto [tail, err] = reader->ReadLine();
  EXPECT_EQ(err, ErrEOF);
  EXPECT_EQ(tail, "x");
  auto [line, lineErr] = reader->ReadLine();
  EXPECT_TRUE(Succeeded(lineErr));
  EXPECT_EQ(line, "xy");
}

class overclaimingSource final : public IByteSource {
 public:
  // Claims one byte more than it was offered. Adding that count unchecked would put the reader's
  // end of data outside its buffer.
  ReadResult Read(std::span<char> dst) override { return {dst.size() + 1, {}}; }
};

TEST(ReadLine, ASourceClaimingMoreThanItsSpanIsAnError) {
  overclaimingSource source;
  auto reader = NewReader(source);
  auto [line, err] = reader->ReadLine();
  EXPECT_EQ(err, ErrInvalidCount);
  EXPECT_EQ(line, "");
}

// ---- the file source ----

class FileSource : public ::testing::Test {
 protected:
  corvane::testsupport::FTempDir dir{"mos_reader_test"};
};

// Several of the source's read blocks, with lines across their ends.
TEST_F(FileSource, ReadsTheFileLineByLine) {
  std::string content;
  while (content.size() < 3 * kFileBlockSize)
    content += mixedInput();
  const auto path = (dir / "lines.obj").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading. Binary mode keeps the CR LF pairs as written.
  std::ofstream(path, std::ios::binary) << content;
  auto [source, err] = NewFileSource(path);
  // Has to stop the test here, because a failed open returns a null source, which is dereferenced
  // next.
  ASSERT_FALSE(err) << err.Message();
  auto reader = NewReader(*source);
  errors::Error end;
  EXPECT_EQ(ReadAllLines(*reader, end), PlainSplit(content));
  EXPECT_EQ(end, ErrEOF);
}

TEST_F(FileSource, AMissingFileNamesThePath) {
  const auto path = (dir / "missing.obj").string();
  auto [source, err] = NewFileSource(path);
  EXPECT_EQ(source, nullptr);
  ASSERT_TRUE(err);
  // The system's own wording, whose case differs between standard libraries.
  EXPECT_EQ(err.Message(), "open " + path + ": " + std::generic_category().message(ENOENT));
}

TEST_F(FileSource, ADirectoryIsAnErrorNotAnEmptyFile) {
  auto [source, err] = NewFileSource(dir.Path().string());
  if (err) {  // some systems refuse at open
    EXPECT_NE(err.Message().find(dir.Path().string()), std::string_view::npos);
    return;
  }
  auto reader = NewReader(*source);
  auto [line, lineErr] = reader->ReadLine();
  ASSERT_TRUE(lineErr);
  // ErrEOF here would make a directory look like an empty file.
  EXPECT_NE(lineErr, ErrEOF);
  EXPECT_NE(lineErr.Message().find(dir.Path().string()), std::string_view::npos)
      << lineErr.Message();
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace corvane::mos
