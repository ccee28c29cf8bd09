// Room in the mesh's lists while a file of known size is read: each large list is reserved once
// for what the rest of the file holds of its kind, and its pages are made ready just ahead of
// the records written into them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/mos/reader.hpp"
#include "plugin/objloader/parser.hpp"

namespace corvane::objloader::detail {

// A byte source over a file of `fileBytes` bytes that, before each read, gives every list of
// `mesh` room for all the records that read can complete, so the large lists are never copied
// by their own doubling (each copy would touch the whole list's memory once more). Each
// reservation is whole or none: a refused one leaves its list as it was, gives back the spare
// room of lists whose kind has stopped coming, and asks for less, so the load fails for want
// of memory only when the records themselves do not fit.
class FListRoom final : public mos::IByteSource {
 public:
  // Reads `file`, which must outlive this source; `mesh` is the mesh the load fills.
  FListRoom(mos::IByteSource& file, FMesh& mesh, std::uintmax_t fileBytes) noexcept;

  mos::ReadResult Read(std::span<char> dst) override;

  // Where one list stands, from what the reads have seen of it.
  struct FListState {
    std::uintmax_t firstSeenAt = 0;  // bytes read before the read that brought its first record
    std::uintmax_t lastGrewAt = 0;   // bytes read when it was last seen to have grown
    std::size_t sizeSeen = 0;        // its size at the last read
    const void* pagesFor = nullptr;  // the storage whose pages are made ready up to pagesReady
    std::uintptr_t pagesReady = 0;   // end of the pages made ready for writing
  };

 private:
  template <typename T>
  void makeRoom(std::vector<T>& list, FListState& state);
  template <typename T>
  bool reserve(std::vector<T>& list, const FListState& state);
  // The bytes of the largest list's records.
  std::size_t largestListBytes() const;
  // Gives back the spare room of the lists that have stopped growing; true when any was given.
  bool releaseIdleRoom(const void* except);
  template <typename T>
  bool releaseRoom(std::vector<T>& list, const FListState& state, const void* except);

  mos::IByteSource* file;  // not owned
  FMesh* mesh;             // not owned
  std::uintmax_t fileBytes;
  std::uintmax_t readBytes = 0;      // bytes handed out so far
  std::uintmax_t lastReadStart = 0;  // readBytes before the latest read
  FListState positions, normals, texCoords, faces;
};

}  // namespace corvane::objloader::detail
