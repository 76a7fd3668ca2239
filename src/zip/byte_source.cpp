/*
 * Implements ByteSource in two forms: a descriptor read with pread through one cached window, or a
 * span over memory. The factories set either fd_ or memory_, and read_at picks the form by testing
 * fd_ < 0. File reads are served from the window when the offset falls inside it, refill it
 * otherwise, and bypass it for requests at least as large as the buffer.
 */
#include "zip/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace brelo::zip {

std::expected<ByteSource, IoError> ByteSource::open_file(const std::filesystem::path& path,
                                                         std::size_t buffer_size) {
  int fd;
  // open is retried when a signal interrupts it.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::os(errno));
  return from_fd(fd, buffer_size);
}

std::expected<ByteSource, IoError> ByteSource::from_fd(int fd, std::size_t buffer_size) {
  ByteSource source;
  // Set before fstat, so that on failure the destructor of `source` closes the descriptor.
  source.fd_ = fd;  // owned from here on, also on failure
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::os(errno));
  source.size_ = static_cast<std::uint64_t>(st.st_size);
  // A buffer size of 0 becomes one byte, so the window always has room.
  source.buffer_.resize(std::max<std::size_t>(buffer_size, 1));
  return source;
}

ByteSource ByteSource::from_bytes(std::vector<std::uint8_t> bytes) {
  ByteSource source;
  source.owned_ = std::move(bytes);
  // The view points at owned_'s heap block; moves keep that block, so the view stays valid.
  source.memory_ = source.owned_;
  source.size_ = source.owned_.size();
  return source;
}

ByteSource ByteSource::from_view(std::span<const std::uint8_t> bytes) {
  ByteSource source;
  source.memory_ = bytes;
  source.size_ = bytes.size();
  return source;
}

// Moving a vector keeps its heap block, so a view into `owned_` stays valid in the new object.
ByteSource::ByteSource(ByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      memory_(std::exchange(other.memory_, {})),
      owned_(std::move(other.owned_)),
      buffer_(std::move(other.buffer_)),
      buffer_offset_(other.buffer_offset_),
      buffer_len_(std::exchange(other.buffer_len_, 0)) {}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other one is taken; `other` is left holding -1, so
    // it closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    memory_ = std::exchange(other.memory_, {});
    owned_ = std::move(other.owned_);
    buffer_ = std::move(other.buffer_);
    buffer_offset_ = other.buffer_offset_;
    buffer_len_ = std::exchange(other.buffer_len_, 0);
  }
  return *this;
}

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because pread may return fewer bytes than asked; a 0 return means end of file and ends the
// loop with a short count.
std::expected<std::size_t, IoError> ByteSource::pread_full(std::uint64_t offset,
                                                           std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<std::size_t, IoError> ByteSource::read_at(std::uint64_t offset,
                                                        std::span<std::uint8_t> out) {
  // An empty span may have no storage at all, and memcpy must never see a null pointer.
  if (out.empty()) return 0;
  if (fd_ < 0) {
    if (offset >= memory_.size()) return 0;
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(out.size(), memory_.size() - offset));
    std::memcpy(out.data(), memory_.data() + offset, n);
    return n;
  }

  std::size_t done = 0;
  while (done < out.size()) {
    std::uint64_t at = offset + done;
    // Window hit: with an 8192-byte window loaded at 10000, a read of 100 at 10050 copies window
    // bytes 50..149.
    if (at >= buffer_offset_ && at < buffer_offset_ + buffer_len_) {
      std::size_t skip = static_cast<std::size_t>(at - buffer_offset_);
      std::size_t n = std::min(out.size() - done, buffer_len_ - skip);
      std::memcpy(out.data() + done, buffer_.data() + skip, n);
      done += n;
      continue;
    }
    std::span<std::uint8_t> rest = out.subspan(done);
    // A large remainder is read straight into `out`, saving a copy and leaving the window
    // unchanged.
    if (rest.size() >= buffer_.size()) {
      auto n = pread_full(at, rest);
      if (!n) return std::unexpected(n.error());
      return done + *n;
    }
    // The window is marked empty before the refill, so a failing pread leaves no stale window over
    // a partly overwritten buffer.
    buffer_len_ = 0;
    auto n = pread_full(at, buffer_);
    if (!n) return std::unexpected(n.error());
    buffer_offset_ = at;
    buffer_len_ = *n;
    // A refill that reads nothing means the end of the file: the short count is returned.
    if (*n == 0) break;
  }
  return done;
}

}  // namespace brelo::zip
