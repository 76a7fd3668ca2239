/*
 * Draws the key for keyed hashing once per process. getrandom is asked first and /dev/urandom
 * next. When neither fills the key, it is mixed from the steady clock, the process id and the
 * address of a function-local static.
 */
#include "support/siphash.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace brelo::support::detail {

namespace {

bool read_system_random(void* out, std::size_t size) {
  auto* to = static_cast<unsigned char*>(out);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::getrandom(to + have, size - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    // A call cut short by a signal is retried; any other failure leaves `have` short, and the read
    // falls through to /dev/urandom.
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (have == size) return true;
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Bytes that getrandom already gave are dropped, so the key comes whole from one source.
  have = 0;
  while (have < size) {
    const ssize_t got = ::read(fd, to + have, size - have);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  ::close(fd);
  return have == size;
}

}  // namespace

SipKey draw_sip_key() {
  SipKey key;
  if (read_system_random(&key, sizeof key)) return key;
  // Without a random source the key is still unknown to whoever wrote the input, if weaker.
  static int here = 0;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  key.k0 = now ^ 0x9E3779B97F4A7C15ull;
  key.k1 = (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&here);
  return key;
}

}  // namespace brelo::support::detail
