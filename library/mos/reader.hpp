// A buffered reader that hands out lines, or runs ended by any delimiter byte, as views into
// one fixed buffer, copying only the runs that do not fit it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "library/errors/error.hpp"
#include "library/mos/error.hpp"

namespace corvane::mos {

// What one read from a byte source gave: the count of bytes placed, then the error value.
struct [[nodiscard]] ReadResult {
  std::size_t N;
  errors::Error Err;
};

// Where the reader's bytes come from.
class IByteSource {
 public:
  virtual ~IByteSource() = default;

  // Places 0 up to dst.size() bytes at the front of dst. End of input is ErrEOF; bytes may come
  // together with an error, and the reader keeps them.
  virtual ReadResult Read(std::span<char> dst) = 0;
};

// The result of opening a file source.
struct [[nodiscard]] FileSourceResult {
  std::unique_ptr<IByteSource> source;
  errors::Error err;
};

// How much of the file one system read of a file source takes.
inline constexpr std::size_t kFileBlockSize = std::size_t{64} << 10;

// Opens the file at `path` for reading only. The error names the path and the reason; the file
// is closed when the source is dropped. A path that names a directory fails at the first read.
// The file is read in blocks of kFileBlockSize, handed out in the pieces the reader asks for.
FileSourceResult NewFileSource(const std::string& path);

// A source over bytes in memory, which must outlive it; ends with ErrEOF.
std::unique_ptr<IByteSource> NewMemorySource(std::string_view bytes);

// A run of bytes and the error value that came with it. Bytes is a view that stays valid only
// until the next reading call on the reader that gave it.
struct [[nodiscard]] Slice {
  std::string_view Bytes;
  errors::Error Err;
};

// A reader over a byte source with one fixed 4096-byte buffer.
//
// A source error is reported only once no complete run is left in the bytes before it, and it
// comes with the unread bytes (the start of a last line without its line feed, at the end of
// input). Those stay unread: a further call asks the source again and returns them once more,
// joined to what follows, so a caller that retries after a passing failure loses nothing.
class FReader final {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Reads from `io`, which the caller owns and which must outlive the reader.
  explicit FReader(IByteSource& io);
  ~FReader();
  FReader(const FReader&) = delete;
  FReader& operator=(const FReader&) = delete;

  // The next line without its line feed and without one carriage return before it.
  Slice ReadLine();

  // The bytes up to the next `delim`, without it. A run longer than the buffer comes back whole,
  // joined in storage the reader owns and reuses; ErrBufferFull never comes out of here.
  Slice ReadSlice(char delim);

  // The bytes up to the next `delim`, without it, as a view into the buffer. When the buffer is
  // full and holds no delimiter: the whole buffer with ErrBufferFull, and the reader counts as
  // empty from then on.
  Slice ReadSliceFast(char delim);

  // The fixed buffer, so callers can tell a view into it from a joined run. Any byte of it may
  // be read at any time, past the end of a view too (bytes no read has placed yet read as 0),
  // so a caller may load whole words up to the buffer's end.
  [[nodiscard]] std::span<const char, kBufferSize> Buffer() const noexcept {
    return std::span<const char, kBufferSize>(buf, kBufferSize);
  }

 private:
  // Moves the unread bytes to the front and reads once into the free tail; ErrBufferFull (and
  // the buffer counted empty) when nothing is free.
  errors::Error fill();
  // ReadSliceFast without dropping a run left pending by ReadSlice; the first `searched` unread
  // bytes are known to hold no delimiter.
  Slice readSliceFast(char delim, std::size_t searched);
  // ReadSlice once the delimiter is not among the first `searched` unread bytes, or a run is
  // pending.
  Slice readSliceSlow(char delim, std::size_t searched);

  IByteSource* io;  // not owned
  // One page, page-aligned: the system copies each read into whole cache lines of one page,
  // and no line search straddles a page boundary. Allocated once, at construction.
  char* const buf;
  std::int64_t r = 0;  // first unread byte
  std::int64_t w = 0;  // one past the last byte placed
  errors::Error err;   // the source's last error, until the bytes that came with it are read
  // Joins runs longer than the buffer; keeps its capacity so a warm reader allocates nothing.
  std::string joined;
  // Bytes at the front of `joined` taken from the buffer for a run not yet finished: non-zero
  // only after a run longer than the buffer came back with an error.
  std::size_t pending = 0;
};

// A new reader over `io` with an empty 4096-byte buffer.
std::unique_ptr<FReader> NewReader(IByteSource& io);

// ---- inline fast paths: a run found in the buffer costs one memchr and no call ----

inline Slice FReader::ReadSlice(char delim) {
  if (pending != 0) return readSliceSlow(delim, 0);
  const char* begin = buf + r;
  const auto unread = static_cast<std::size_t>(w - r);
  if (const void* hit = std::memchr(begin, delim, unread)) {
    const char* end = static_cast<const char*>(hit);
    r = end - buf + 1;
    return {std::string_view(begin, static_cast<std::size_t>(end - begin)), {}};
  }
  return readSliceSlow(delim, unread);
}

inline Slice FReader::ReadLine() {
  Slice s = ReadSlice('\n');
  if (!s.Bytes.empty() && s.Bytes.back() == '\r') s.Bytes.remove_suffix(1);
  return s;
}

}  // namespace corvane::mos
