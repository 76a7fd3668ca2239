#include "support/mapped_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace brelo::support {

namespace {

// The mappings watched for lost pages, in fixed room that the handler reads without locking.
// A slot is taken by setting its end, then its start; it is given back start first, so that
// the handler never sees a start with another mapping's end.
struct Watched {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> lost{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr std::size_t kWatchedFiles = 8;
Watched g_watched[kWatchedFiles];
std::uintptr_t g_page_size = 4096;
struct sigaction g_previous {};
std::once_flag g_installed;

// A page of a watched mapping past the end of its file: the rest of the mapping is replaced by
// pages of zeros, so that the access that faulted, and every later one, reads. Anything else
// goes back to the action SIGBUS had before, which a fault meets when its access is made again
// and a signal another process sent when the handler returns.
void on_bus_error(int signal, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watched& w : g_watched) {
      const std::uintptr_t begin = w.begin.load();
      const std::uintptr_t end = w.end.load();
      if (begin == 0 || at < begin || at >= end) continue;
      const std::uintptr_t page = at & ~(g_page_size - 1);
      void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros != MAP_FAILED) {
        w.lost.store(true);
        errno = saved_errno;
        return;
      }
      break;
    }
  }
  ::sigaction(SIGBUS, &g_previous, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
  errno = saved_errno;
}

void install_handler() {
  g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous);
}

// A free slot for [data, data + size), or kWatchedFiles when all are taken.
std::size_t watch(const char* data, std::size_t size) {
  std::call_once(g_installed, install_handler);
  for (std::size_t i = 0; i < kWatchedFiles; ++i) {
    Watched& w = g_watched[i];
    std::uintptr_t free_end = 0;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (!w.end.compare_exchange_strong(free_end, begin + size)) continue;
    w.lost.store(false);
    w.begin.store(begin);
    return i;
  }
  return kWatchedFiles;
}

void unwatch(std::size_t slot) {
  g_watched[slot].begin.store(0);
  g_watched[slot].end.store(0);
}

}  // namespace

std::expected<std::optional<MappedFile>, int> MappedFile::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) {
      const std::size_t slot = watch(static_cast<const char*>(data), size);
      if (slot < kWatchedFiles) {
        ::madvise(data, size, MADV_SEQUENTIAL);
        return std::optional<MappedFile>(MappedFile(fd, static_cast<const char*>(data), size, slot));
      }
      ::munmap(data, size);
    }
  }
  ::close(fd);
  return std::optional<MappedFile>();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(other.size_),
      slot_(other.slot_),
      released_(other.released_) {}

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  // Given back before the pages go: the handler must never take another mapping's fault for
  // this one's.
  unwatch(slot_);
  ::munmap(const_cast<char*>(data_), size_);
  ::close(fd_);
}

void MappedFile::release_before(std::size_t offset) {
  constexpr std::size_t kStep = std::size_t{8} << 20;
  const std::size_t end = std::min(offset, size_) / g_page_size * g_page_size;
  if (end < released_ + kStep) return;
  ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

bool MappedFile::changed() const {
  if (g_watched[slot_].lost.load()) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size_;
}

}  // namespace brelo::support
