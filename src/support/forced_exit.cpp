#include "support/forced_exit.hpp"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace brelo::support {

namespace {

// Read by the handler: plain storage and flags of sig_atomic_t, set in an order a handler that
// interrupts anywhere sees as either the old record or the new one.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_held = 0;
char g_path[PATH_MAX];

void mask(int how) noexcept {
  if (g_signal == 0) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, g_signal);
  pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void set_forced_exit_signal(int signal) noexcept { g_signal = signal; }

void hold_temporary_file(const char* path) noexcept {
  g_held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_path) return;
  std::memcpy(g_path, path, n + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_held = 1;
}

void release_temporary_file() noexcept { g_held = 0; }

void remove_temporary_file() noexcept {
  if (g_held == 0) return;
  ::unlink(g_path);
  g_held = 0;
}

void defer_forced_exit() noexcept { mask(SIG_BLOCK); }

void allow_forced_exit() noexcept { mask(SIG_UNBLOCK); }

}  // namespace brelo::support
