#pragma once
// A seekable byte source for the archive reader: an open file read through a small buffer, or
// bytes in memory. Reads are positional, so several entry readers over one source never disturb
// each other's place.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "zip/error.hpp"

namespace brelo::zip {

class ByteSource {
 public:
  // The buffer the tool reads workspace files through.
  static constexpr std::size_t default_buffer_size = 8192;

  // Opens `path` read-only. Fails with the operating system's error.
  static std::expected<ByteSource, IoError> open_file(const std::filesystem::path& path,
                                                      std::size_t buffer_size = default_buffer_size);
  // Takes ownership of an open, readable and seekable descriptor (closed with the source).
  static std::expected<ByteSource, IoError> from_fd(int fd,
                                                    std::size_t buffer_size = default_buffer_size);
  // Owns the bytes.
  static ByteSource from_bytes(std::vector<std::uint8_t> bytes);
  // Borrows the bytes: the caller keeps them alive and unchanged while the source lives.
  static ByteSource from_view(std::span<const std::uint8_t> bytes);

  ByteSource(ByteSource&& other) noexcept;
  ByteSource& operator=(ByteSource&& other) noexcept;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  // Length in bytes, as it was when the source was opened.
  std::uint64_t size() const { return size_; }

  // Fills `out` from `offset` on; returns fewer bytes than asked only at the end of the source.
  // Requests at least as large as the buffer bypass it.
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  ByteSource() = default;
  std::expected<std::size_t, IoError> pread_full(std::uint64_t offset, std::span<std::uint8_t> out);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  // Memory form: the bytes (borrowed, or `owned_`'s).
  std::span<const std::uint8_t> memory_;
  std::vector<std::uint8_t> owned_;
  // File form: the buffered window [buffer_offset_, buffer_offset_ + buffer_len_).
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_offset_ = 0;
  std::size_t buffer_len_ = 0;
};

}  // namespace brelo::zip
