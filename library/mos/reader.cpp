#include "library/mos/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <system_error>
#include <utility>

// The one platform spot of the package: unbuffered open, read and close of a file descriptor.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corvane::mos {

// ---- file and memory sources ----

namespace {

#if defined(_WIN32)
int openReadOnly(const char* path) {
  return ::_open(path, _O_RDONLY | _O_BINARY);
}
long long readSome(int fd, char* dst, std::size_t n) {
  return ::_read(fd, dst, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
}
void closeFile(int fd) {
  ::_close(fd);
}
#else
int openReadOnly(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC);
}
long long readSome(int fd, char* dst, std::size_t n) {
  for (;;) {
    const auto got = ::read(fd, dst, std::min<std::size_t>(n, INT_MAX));
    if (got >= 0 || errno != EINTR) return got;
  }
}
void closeFile(int fd) {
  ::close(fd);
}
#endif

// Copies in 32-byte steps: one memcpy of a few KiB becomes `rep movsb`, slow on some cores when
// source and destination sit at different offsets in a cache line, as block and buffer do.
void copyInSteps(char* dst, const char* src, std::size_t n) {
  constexpr std::size_t kStep = 32;
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep)
    std::memcpy(dst + i, src + i, kStep);
  std::memcpy(dst + i, src + i, n - i);
}

std::string describeErrno(int code) {
  return std::generic_category().message(code);
}

// A file read from the system in page-aligned blocks of kFileBlockSize, each Read copying from
// the block: a system call per 4 KiB costs more than its copy, and whole pages copy fastest.
class fileSource final : public IByteSource {
 public:
  fileSource(int fd, std::string path) noexcept : fd(fd), path(std::move(path)) {}
  ~fileSource() override {
    ::operator delete(block, kBlockAlignment);
    closeFile(fd);
  }
  fileSource(const fileSource&) = delete;
  fileSource& operator=(const fileSource&) = delete;

  ReadResult Read(std::span<char> dst) override {
    if (dst.empty()) return {0, {}};
    if (ahead.empty()) {
      if (block == nullptr)
        block = static_cast<char*>(::operator new(kFileBlockSize, kBlockAlignment));
      const long long got = readSome(fd, block, kFileBlockSize);
      if (got == 0) return {0, ErrEOF};
      // A directory opens on some systems and fails here (EISDIR): an error, never an empty file.
      if (got < 0) return {0, errors::New("read " + path + ": " + describeErrno(errno))};
      ahead = std::span<const char>(block, static_cast<std::size_t>(got));
    }
    const std::size_t n = std::min(dst.size(), ahead.size());
    copyInSteps(dst.data(), ahead.data(), n);
    ahead = ahead.subspan(n);
    return {n, {}};
  }

 private:
  static constexpr std::align_val_t kBlockAlignment{4096};

  int fd;
  std::string path;             // for the error texts
  char* block = nullptr;        // kFileBlockSize bytes, allocated at the first read
  std::span<const char> ahead;  // the bytes of the block not yet handed out
};

class memorySource final : public IByteSource {
 public:
  explicit memorySource(std::string_view bytes) noexcept : rest(bytes) {}

  ReadResult Read(std::span<char> dst) override {
    if (rest.empty()) return {0, ErrEOF};
    const std::size_t n = std::min(dst.size(), rest.size());
    std::memcpy(dst.data(), rest.data(), n);
    rest.remove_prefix(n);
    return {n, {}};
  }

 private:
  std::string_view rest;
};

}  // namespace

FileSourceResult NewFileSource(const std::string& path) {
  const int fd = openReadOnly(path.c_str());
  if (fd < 0) return {nullptr, errors::New("open " + path + ": " + describeErrno(errno))};
  return {std::make_unique<fileSource>(fd, path), {}};
}

std::unique_ptr<IByteSource> NewMemorySource(std::string_view bytes) {
  return std::make_unique<memorySource>(bytes);
}

// ---- the reader ----

namespace {
constexpr std::align_val_t kBufferAlignment{FReader::kBufferSize};
}  // namespace

FReader::FReader(IByteSource& io)
    : io(&io), buf(static_cast<char*>(::operator new(kBufferSize, kBufferAlignment))) {
  // Cleared once: callers may load words past a line, beyond what any read has placed yet.
  std::memset(buf, 0, kBufferSize);
}

FReader::~FReader() {
  ::operator delete(buf, kBufferAlignment);
}

std::unique_ptr<FReader> NewReader(IByteSource& io) {
  return std::make_unique<FReader>(io);
}

errors::Error FReader::fill() {
  constexpr auto size = static_cast<std::int64_t>(kBufferSize);
  if (w - r < size) {
    if (r > 0) {
      std::memmove(buf, buf + r, static_cast<std::size_t>(w - r));
      w -= r;
      r = 0;
    }
    const std::span<char> tail(buf + w, static_cast<std::size_t>(size - w));
    ReadResult got = io->Read(tail);
    // A count beyond the span would break the buffer's bounds: refuse it, keep what was there.
    if (got.N > tail.size()) return ErrInvalidCount;
    w += static_cast<std::int64_t>(got.N);
    return std::move(got.Err);
  }
  r = 0;
  w = 0;
  return ErrBufferFull;
}

Slice FReader::readSliceFast(char delim, std::size_t searched) {
  // Bytes already searched stay searched across refills (fill moves them, never changes them),
  // so a source that yields one byte at a time costs no rescans.
  for (;;) {
    const char* begin = buf + r;
    const auto unread = static_cast<std::size_t>(w - r);
    if (const void* hit = std::memchr(begin + searched, delim, unread - searched)) {
      const char* end = static_cast<const char*>(hit);
      r = end - buf + 1;
      return {std::string_view(begin, static_cast<std::size_t>(end - begin)), {}};
    }
    searched = unread;
    if (err) {
      // The source's error, held back until no complete run was left before it.
      return {std::string_view(begin, unread), std::exchange(err, {})};
    }
    errors::Error e = fill();
    if (e == ErrBufferFull) return {std::string_view(buf, kBufferSize), std::move(e)};
    // Bytes may arrive together with an error (a short last read with the end of input): the
    // runs among them are handed out first, or the caller would stop at the error and lose them.
    err = std::move(e);
  }
}

Slice FReader::ReadSliceFast(char delim) {
  pending = 0;
  return readSliceFast(delim, 0);
}

Slice FReader::readSliceSlow(char delim, std::size_t searched) {
  // Drop what an earlier failed call appended after the pending run: those bytes are still
  // unread in the buffer and come again below.
  joined.resize(pending);
  for (;;) {
    Slice s = readSliceFast(delim, std::exchange(searched, 0));
    if (s.Err == ErrBufferFull) {
      joined.append(s.Bytes);
      pending = joined.size();
      continue;
    }
    if (pending == 0) return s;
    joined.append(s.Bytes);
    if (!s.Err) pending = 0;
    return {std::string_view(joined), std::move(s.Err)};
  }
}

}  // namespace corvane::mos
