#pragma once
// A regular file mapped read-only, for a reader that takes one whole text: its pages come
// straight from the page cache (no copy, no fresh memory to clear) and can be let go once read,
// to be brought back from the file if the reader looks at them again.
//
// A mapped file that another process shortens (an editor saving over it, `truncate`) would end
// the process: a page past the new end raises SIGBUS when it is touched, wherever the reader is.
// While a MappedFile lives such a fault on its pages is caught instead: from the faulting page
// on, the mapping reads as zeros, and the file is marked changed. The reader then goes on over
// zeros, which no format takes for its text, and its caller must ask changed() once the reader
// is done with the text: what was read from a file that changed is not the file. A SIGBUS
// anywhere else keeps the action it had.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace brelo::support {

class MappedFile {
 public:
  // None when `path` is not a regular, non-empty file, cannot be mapped, or as many files as
  // can be watched at once are mapped already: the caller reads it instead. The error is the
  // errno of opening it.
  static std::expected<std::optional<MappedFile>, int> open(const std::filesystem::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view text() const { return {data_, size_}; }

  // Lets the pages wholly before `offset` go, a few MiB behind the reader at a time.
  void release_before(std::size_t offset);

  // Whether the file changed while it was mapped: a page of it was lost (the fault above), or
  // its length is no longer the one it was mapped with.
  bool changed() const;

 private:
  MappedFile(int fd, const char* data, std::size_t size, std::size_t slot)
      : fd_(fd), data_(data), size_(size), slot_(slot) {}

  int fd_ = -1;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t slot_ = 0;
  std::size_t released_ = 0;
};

}  // namespace brelo::support
