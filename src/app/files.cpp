#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

#include "support/os_error.hpp"

#include "support/heap_meter.hpp"

namespace brelo::app {

namespace {

constexpr std::size_t kProbe = 64u << 10;

// The descriptor, or -1 with errno set.
int open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The open descriptor of a regular file no longer than `limit`, and its length. Closed by the
// caller.
std::expected<std::pair<int, struct stat>, SourceFault> open_regular(const std::filesystem::path& path,
                                                                    std::uint64_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(SourceFault{SourceFault::Kind::Os, errno, 0, limit});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(SourceFault{SourceFault::Kind::Os, code, 0, limit});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(SourceFault{SourceFault::Kind::NotRegular, 0, 0, limit});
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) {
    ::close(fd);
    return std::unexpected(SourceFault{SourceFault::Kind::TooLarge, 0, size, limit});
  }
  return std::pair{fd, st};
}

// Reads `fd` to its end into `bytes`, whose size is what fstat gave (0 when it gave none): past
// that, the rest arrives in pieces and the buffer grows only as far as it really comes, and at
// most to one byte past `limit`, which is enough to refuse it. Gives 0, or the errno of the read
// that failed; `bytes` holds what was read. Throws what growing the buffer throws.
int read_to_end(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  std::size_t filled = 0;
  int code = 0;
  for (;;) {
    ssize_t n;
    if (filled < bytes.size()) {
      n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n > 0) filled += static_cast<std::size_t>(n);
    } else {
      std::array<std::uint8_t, kProbe> probe;
      const std::uint64_t room = limit > filled ? limit - filled : 0;
      n = ::read(fd, probe.data(), room < probe.size() ? static_cast<std::size_t>(room) + 1 : probe.size());
      if (n > 0) {
        bytes.insert(bytes.end(), probe.data(), probe.data() + n);
        filled = bytes.size();
        if (filled > limit) break;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    if (n == 0) break;
  }
  bytes.resize(filled);
  return code;
}

}  // namespace

std::string source_fault_text(std::string_view path_text, const SourceFault& fault) {
  switch (fault.kind) {
    case SourceFault::Kind::Os:
      return "reading " + std::string(path_text) + ": " + support::os_error_text(fault.code);
    case SourceFault::Kind::NotRegular:
      return std::string(path_text) + " is not a regular file";
    case SourceFault::Kind::TooLarge:
      return std::string(path_text) + " exceeds size limit (" + std::to_string(fault.size) + " bytes > " +
             std::to_string(fault.limit) + " bytes)";
    case SourceFault::Kind::OutOfMemory:
      break;
  }
  return "out of memory";
}

std::expected<std::uint64_t, SourceFault> regular_source_size(const std::filesystem::path& path,
                                                              std::uint64_t limit) {
  const auto looked = look_at_source(path, limit);
  if (!looked) return std::unexpected(looked.error());
  return looked->size;
}

std::expected<SourceLook, SourceFault> look_at_source(const std::filesystem::path& path, std::uint64_t limit) {
  const auto opened = open_regular(path, limit);
  if (!opened) return std::unexpected(opened.error());
  ::close(opened->first);
  return SourceLook{static_cast<std::uint64_t>(opened->second.st_size), support::identity_of(opened->second)};
}

std::expected<std::vector<std::uint8_t>, SourceFault> read_regular_source(const std::filesystem::path& path,
                                                                          std::uint64_t limit) {
  const auto opened = open_regular(path, limit);
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->first;
  const auto size = static_cast<std::uint64_t>(opened->second.st_size);
  std::vector<std::uint8_t> bytes;
  SourceFault fault{SourceFault::Kind::Os, 0, 0, limit};
  bool failed = false;
  try {
    bytes.resize(static_cast<std::size_t>(size));
    // A file that has grown since fstat is taken up to one byte past the limit, and refused.
    if (const int code = read_to_end(fd, bytes, limit); code != 0) {
      fault.code = code;
      failed = true;
    } else if (bytes.size() > limit) {
      fault = SourceFault{SourceFault::Kind::TooLarge, 0, bytes.size(), limit};
      failed = true;
    }
  } catch (const std::bad_alloc&) {
    fault.kind = SourceFault::Kind::OutOfMemory;
    failed = true;
  } catch (const std::length_error&) {
    fault.kind = SourceFault::Kind::OutOfMemory;
    failed = true;
  }
  ::close(fd);
  if (failed) return std::unexpected(fault);
  return bytes;
}

std::uint64_t file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::optional<std::uint64_t>, int> regular_file_size(const std::filesystem::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  std::optional<std::uint64_t> size;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  ::close(fd);
  return size;
}

std::expected<std::vector<std::uint8_t>, int> read_file(const std::filesystem::path& path, struct stat* opened) {
  const int fd = open_for_reading(path);
  if (fd < 0) return std::unexpected(errno);

  std::vector<std::uint8_t> bytes;
  int code = 0;
  try {
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    if (opened != nullptr) *opened = st;
    if (looked && S_ISREG(st.st_mode) && st.st_size > 0) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
    }
    // A pipe gives no size: what it sends is taken whole.
    code = read_to_end(fd, bytes, UINT64_MAX);
  } catch (const std::bad_alloc&) {
    // Past the heap limit the input is refused whole, by the command.
    if (support::heap_limit_passed()) throw;
    code = ENOMEM;
  } catch (const std::length_error&) {
    code = ENOMEM;
  }
  ::close(fd);
  if (code != 0) return std::unexpected(code);
  return bytes;
}

}  // namespace brelo::app
