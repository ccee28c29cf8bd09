#include "plugin/objloader/list_room.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

// The loader's one platform spot: asking the system for a list's next pages in one call (see
// readyForWriting).
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvane::objloader::detail {

namespace {

// The shortest line that adds a record: "vt 1 2" and its line feed.
constexpr std::size_t kShortestRecordBytes = 7;
// Records one read can complete: every line handed out between two reads lies in the reader's
// buffer (a joined longer line makes one record), and the last line may lack its line feed.
constexpr std::size_t kRecordsPerRead = mos::FReader::kBufferSize / kShortestRecordBytes + 2;
// Below this many records a list grows by itself: its copies are small, and the records seen so
// far are too few to tell how many of its kind the file holds.
constexpr std::size_t kSelfGrowingRecords = 4096;

// A list that has not grown for this many bytes of input is taken to be done with its kind
// (its block of records is over), so its spare room may be given back to the others.
constexpr std::uintmax_t kIdleBytes = std::uintmax_t{64} << 10;
// Lists smaller than this fault their pages in one by one, as every allocation does.
constexpr std::size_t kReadyFromBytes = std::size_t{1} << 20;
// How far ahead of the records a large list's pages are made ready, per call.
constexpr std::size_t kReadyAheadBytes = std::size_t{512} << 10;

template <typename T>
bool tryReserve(std::vector<T>& list, std::size_t capacity) {
  try {
    list.reserve(capacity);
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // the list is as it was
  }
}

// The largest capacity in [least, most] whose storage the system grants now with `keepBytes`
// to spare (least when none is), found by asking for raw blocks that are given back at once: a
// vector that took each granted step would need its old storage and the new one at every step.
template <typename T>
std::size_t largestGrantable(std::size_t least, std::size_t most, std::size_t keepBytes) {
  auto granted = [keepBytes](std::size_t capacity) {
    void* block = ::operator new(capacity * sizeof(T) + keepBytes, std::nothrow);
    ::operator delete(block);
    return block != nullptr;
  };
  if (granted(most)) return most;
  while (least < most) {
    const std::size_t middle = most - (most - least) / 2;
    if (granted(middle)) {
      least = middle;
    } else {
      most = middle - 1;
    }
  }
  return least;
}

// More room than the next read needs: what a list gives back once its kind has stopped coming.
template <typename T>
bool holdsSpareRoom(const std::vector<T>& list) {
  return list.capacity() - list.size() > 2 * kRecordsPerRead;
}

template <typename T>
bool tryShrinkTo(std::vector<T>& list, std::size_t capacity) {
  try {
    std::vector<T> smaller;
    smaller.reserve(capacity);
    smaller.assign(list.begin(), list.end());
    list.swap(smaller);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

#if defined(__linux__)
std::uintptr_t pageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}
// Backs [from, to) with written pages in one call, cheaper than a fault per page; small pages,
// as a fresh huge page costs more on a host that takes free memory back. Kernels before 5.14
// refuse the call, and the pages then fault in as they are written.
void readyForWriting(std::uintptr_t from, std::uintptr_t to) {
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
#endif

// Makes the pages just ahead of the records ready, a large step at a time, so the writes that
// follow fault nothing. Resident memory grows by at most one step per list.
template <typename T>
void readyNextPages([[maybe_unused]] const std::vector<T>& list,
                    [[maybe_unused]] FListRoom::FListState& state) {
#if defined(__linux__)
  const std::size_t capacityBytes = list.capacity() * sizeof(T);
  if (capacityBytes < kReadyFromBytes) return;
  const std::uintptr_t page = pageSize();
  const auto first = reinterpret_cast<std::uintptr_t>(list.data());
  const std::uintptr_t end = (first + capacityBytes) & ~(page - 1);
  if (state.pagesFor != list.data()) {
    // New storage: the records already in it were written by the copy that moved them there.
    state.pagesFor = list.data();
    state.pagesReady = (first + list.size() * sizeof(T) + page - 1) & ~(page - 1);
  }
  const std::uintptr_t needed = first + (list.size() + kRecordsPerRead) * sizeof(T);
  if (needed <= state.pagesReady || state.pagesReady >= end) return;
  const std::uintptr_t to = std::min(end, state.pagesReady + kReadyAheadBytes);
  readyForWriting(state.pagesReady, to);
  state.pagesReady = to;
#endif
}

// What a list is reserved for once it is too full for the next read: `size` records of its
// kind came in the last `spanBytes` bytes, and `leftBytes` bytes of the file are still to come.
// The rest of the file is expected to hold its kind as densely as the span did (an eighth more
// for the estimate's error), never more than the shortest records would fill, and the list
// grows by at least half so a kind that keeps coming costs few copies.
std::size_t plannedCapacity(std::size_t size, std::uintmax_t spanBytes, std::uintmax_t leftBytes) {
  const double density =
      static_cast<double>(size) / static_cast<double>(std::max<std::uintmax_t>(spanBytes, 1));
  const double expected = density * static_cast<double>(leftBytes) * 9 / 8;
  const double most = static_cast<double>(leftBytes) / kShortestRecordBytes;
  const double extra = std::max(std::min(expected, most), static_cast<double>(size) / 2);
  const double capacity = static_cast<double>(size) + extra + kRecordsPerRead;
  constexpr auto kLargest = static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max());
  return static_cast<std::size_t>(std::min(capacity, kLargest));
}

}  // namespace

FListRoom::FListRoom(mos::IByteSource& file, FMesh& mesh, std::uintmax_t fileBytes) noexcept
    : file(&file), mesh(&mesh), fileBytes(fileBytes) {}

mos::ReadResult FListRoom::Read(std::span<char> dst) {
  makeRoom(mesh->Positions, positions);
  makeRoom(mesh->Normals, normals);
  makeRoom(mesh->TexCoords, texCoords);
  makeRoom(mesh->Faces, faces);
  mos::ReadResult got = file->Read(dst);
  lastReadStart = readBytes;
  readBytes += got.N;
  return got;
}

template <typename T>
void FListRoom::makeRoom(std::vector<T>& list, FListState& state) {
  const std::size_t size = list.size();
  if (size == 0) return;
  // The kind's first record came with the latest read, or with the bytes kept from before it.
  if (state.sizeSeen == 0) state.firstSeenAt = lastReadStart;
  if (size != state.sizeSeen) {
    state.sizeSeen = size;
    state.lastGrewAt = readBytes;
  }
  if (size >= kSelfGrowingRecords && list.capacity() - size < kRecordsPerRead)
    (void)reserve(list, state);
  readyNextPages(list, state);
}

template <typename T>
bool FListRoom::reserve(std::vector<T>& list, const FListState& state) {
  const std::size_t least = list.size() + kRecordsPerRead;
  const std::uintmax_t left = fileBytes > readBytes ? fileBytes - readBytes : 0;
  const std::size_t planned =
      std::min(plannedCapacity(list.size(), readBytes - state.firstSeenAt, left), list.max_size());
  // Room is kept to copy a list as large as the largest one once more: that copy is how a later
  // refusal gives back the spare room of a list whose kind has stopped coming.
  std::size_t granted = largestGrantable<T>(least, planned, largestListBytes());
  if (granted < planned && releaseIdleRoom(&list))
    granted = largestGrantable<T>(least, planned, largestListBytes());
  return tryReserve(list, granted);
}

std::size_t FListRoom::largestListBytes() const {
  std::size_t largest = 0;
  auto consider = [&largest](const auto& list) {
    largest = std::max(largest, list.size() * sizeof(list[0]));
  };
  consider(mesh->Positions);
  consider(mesh->Normals);
  consider(mesh->TexCoords);
  consider(mesh->Faces);
  return largest;
}

bool FListRoom::releaseIdleRoom(const void* except) {
  bool released = releaseRoom(mesh->Positions, positions, except);
  released |= releaseRoom(mesh->Normals, normals, except);
  released |= releaseRoom(mesh->TexCoords, texCoords, except);
  released |= releaseRoom(mesh->Faces, faces, except);
  return released;
}

// Keeps room for one more read, so a kind that comes back is not copied at once.
template <typename T>
bool FListRoom::releaseRoom(std::vector<T>& list, const FListState& state, const void* except) {
  if (&list == except || readBytes - state.lastGrewAt < kIdleBytes || !holdsSpareRoom(list))
    return false;
  return tryShrinkTo(list, list.size() + kRecordsPerRead);
}

}  // namespace corvane::objloader::detail
