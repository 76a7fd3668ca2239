/*
 * Produces twelve lower-case hex digits for file names, unless a test has installed its own
 * source. The 64 bits come from getrandom, then from /dev/urandom, and last from a mix of the
 * steady clock, the process id and a counter.
 */
#include "support/random_name.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace brelo::support {

namespace {

// Returns false only when getrandom fails for a reason other than EINTR and a full 8-byte read of
// /dev/urandom also fails; a short read counts as a failure, and EINTR is retried at each call.
bool system_random(std::uint64_t& value) {
  for (;;) {
    const ssize_t got = ::getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return true;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t got;
  do {
    got = ::read(fd, &value, sizeof value);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof value);
}

std::atomic<std::string (*)()> test_source{nullptr};

}  // namespace

void set_random_name_source_for_testing(std::string (*source)()) { test_source = source; }

std::string random_name_part() {
  if (auto* source = test_source.load()) return source();
  std::uint64_t value = 0;
  if (!system_random(value)) {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    value = now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15u);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  // The lowest nibble is written first, and only the low 48 bits are used; for example, a value of
  // 0x2B gives "b20000000000".
  std::string text(12, '0');
  for (char& c : text) {
    c = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace brelo::support
