#include "library/mos/reader.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace corvane::mos {

// ---- file and memory sources ----

namespace {

std::string describeErrno(int code) {
  return std::generic_category().message(code);
}

// A file read through the C library without its own buffering: the reader's buffer is the only
// one, and each 4096-byte read goes straight to the system.
class fileSource final : public IByteSource {
 public:
  fileSource(std::FILE* file, std::string path) noexcept : file(file), path(std::move(path)) {}
  ~fileSource() override { std::fclose(file); }
  fileSource(const fileSource&) = delete;
  fileSource& operator=(const fileSource&) = delete;

  ReadResult Read(std::span<char> dst) override {
    if (dst.empty()) return {0, {}};
    // The C library keeps end of file sticky; clear it so a further call asks the file again.
    std::clearerr(file);
    errno = 0;
    const std::size_t n = std::fread(dst.data(), 1, dst.size(), file);
    if (n == dst.size()) return {n, {}};
    if (std::ferror(file)) {
      const int code = errno != 0 ? errno : EIO;
      return {n, errors::New("read " + path + ": " + describeErrno(code))};
    }
    return {n, std::feof(file) ? ErrEOF : errors::Error()};
  }

 private:
  std::FILE* file;
  std::string path;  // for the error texts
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
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int code = errno != 0 ? errno : ENOENT;
    return {nullptr, errors::New("open " + path + ": " + describeErrno(code))};
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return {std::make_unique<fileSource>(file, path), {}};
}

std::unique_ptr<IByteSource> NewMemorySource(std::string_view bytes) {
  return std::make_unique<memorySource>(bytes);
}

// ---- the reader ----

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

Slice FReader::readSliceFast(char delim) {
  // Bytes already searched stay searched across refills (fill moves them, never changes them),
  // so a source that yields one byte at a time costs no rescans.
  std::size_t searched = 0;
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
  return readSliceFast(delim);
}

Slice FReader::readSliceSlow(char delim) {
  // Drop what an earlier failed call appended after the pending run: those bytes are still
  // unread in the buffer and come again below.
  joined.resize(pending);
  for (;;) {
    Slice s = readSliceFast(delim);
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
