#include "support/forced_exit.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brelo::support {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handlers: plain storage and flags, each set in an order a handler that interrupts
// anywhere sees as either the old record or the new one.
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

volatile std::sig_atomic_t g_signal = 0;

volatile std::sig_atomic_t g_held = 0;
char g_path[PATH_MAX];

volatile std::sig_atomic_t g_staging = 0;
std::atomic<int> g_staging_parent{-1};
std::atomic<int> g_staging_dir{-1};
std::atomic<std::size_t> g_staged{0};
char g_staging_name[64];
char g_staging_shown[PATH_MAX];

// The line a failure prints, held until it is printed.
volatile std::sig_atomic_t g_last_words = 0;
constexpr std::size_t kLastWordsRoom = 4096;
char g_last_words_text[kLastWordsRoom];
std::size_t g_last_words_size = 0;

// A folder takes two bytes of a path at least ("a/"), so a path shorter than PATH_MAX names no
// more folders than this.
constexpr std::size_t kMostFolders = PATH_MAX / 2 + 1;
volatile std::sig_atomic_t g_made = 0;
char g_made_path[PATH_MAX];
std::uint16_t g_made_lengths[kMostFolders];
FileIdentity g_made_ids[kMostFolders];

// Only the main code reads these.
sigset_t g_caught;
bool g_caught_set = false;
int g_depth = 0;
// The result is in place: the forced-exit signal stays blocked until end_forced_exit.
bool g_placed = false;

void fence() noexcept { std::atomic_signal_fence(std::memory_order_seq_cst); }

void mask(int how) noexcept {
  sigset_t set;
  if (g_caught_set) {
    set = g_caught;
  } else {
    sigemptyset(&set);
  }
  if (g_signal != 0 && !(how == SIG_UNBLOCK && g_placed)) sigaddset(&set, g_signal);
  ::sigprocmask(how, &set, nullptr);
}

// `n` in decimal, as the staged files are named.
void decimal(std::size_t n, char (&out)[24]) noexcept {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}

// Writes `size` bytes to standard error, as far as it takes them.
void write_error(const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_error(const char* text) noexcept { write_error(text, std::strlen(text)); }

// "error: [CAUSE; ]PATH could not be removed: WHY (os error N)\n", with the system's own words
// (strerrordesc_np reads a fixed table: no locale, no lock, no allocation).
void say_left(const char* cause, const char* path, int code) noexcept {
  char number[24];
  decimal(static_cast<std::size_t>(code), number);
  const char* why = ::strerrordesc_np(code);
  write_error("error: ");
  if (cause != nullptr) {
    write_error(cause);
    write_error("; ");
  }
  write_error(path);
  write_error(" could not be removed: ");
  write_error(why != nullptr ? why : "Unknown error");
  write_error(" (os error ");
  write_error(number);
  write_error(")\n");
}

extern "C" void on_stop_signal(int signal) {
  const char* cause = signal == SIGINT    ? "stopped by SIGINT"
                      : signal == SIGTERM ? "stopped by SIGTERM"
                      : signal == SIGHUP  ? "stopped by SIGHUP"
                                          : "stopped by a signal";
  remove_unfinished(cause);
  if (g_last_words != 0) {
    write_error(g_last_words_text, g_last_words_size);
    g_last_words = 0;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only a signal that cannot end the process comes back here; end as a shell reports one.
  ::_exit(128 + signal);
}

}  // namespace

void catch_stop_signals() noexcept {
  sigset_t caught;
  sigemptyset(&caught);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  add_stop_signals(action.sa_mask);
  if (g_signal != 0) sigaddset(&action.sa_mask, g_signal);
  for (const int signal : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) == 0) sigaddset(&caught, signal);
  }
  g_caught = caught;
  g_caught_set = true;
}

void add_stop_signals(sigset_t& set) noexcept {
  for (const int signal : kStopSignals) sigaddset(&set, signal);
}

void set_forced_exit_signal(int signal) noexcept { g_signal = signal; }

void hold_temporary_file(const char* path) noexcept {
  g_held = 0;
  fence();
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_path) return;
  std::memcpy(g_path, path, n + 1);
  fence();
  g_held = 1;
}

void release_temporary_file() noexcept { g_held = 0; }

void hold_staging_folder(int parent, const char* name, int dir, const char* shown) noexcept {
  g_staging = 0;
  fence();
  const std::size_t n = std::strlen(name);
  if (n >= sizeof g_staging_name) return;
  std::memcpy(g_staging_name, name, n + 1);
  const std::size_t m = std::min(std::strlen(shown), sizeof g_staging_shown - 1);
  std::memcpy(g_staging_shown, shown, m);
  g_staging_shown[m] = '\0';
  g_staging_parent = parent;
  g_staging_dir = dir;
  g_staged = 0;
  fence();
  g_staging = 1;
}

void count_staged_files(std::size_t files) noexcept { g_staged = files; }

void release_staging_folder() noexcept { g_staging = 0; }

void hold_made_folders(const char* path, std::span<const std::size_t> lengths,
                       std::span<const FileIdentity> ids) noexcept {
  g_made = 0;
  fence();
  const std::size_t n = std::strlen(path);
  if (n >= sizeof g_made_path || lengths.size() > kMostFolders || ids.size() != lengths.size()) return;
  for (const std::size_t length : lengths) {
    if (length == 0 || length > n) return;
  }
  std::memcpy(g_made_path, path, n + 1);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    g_made_lengths[i] = static_cast<std::uint16_t>(lengths[i]);
    g_made_ids[i] = ids[i];
  }
  fence();
  g_made = static_cast<std::sig_atomic_t>(lengths.size());
}

void release_made_folders() noexcept { g_made = 0; }

void hold_last_words(const char* line, std::size_t size) noexcept {
  g_last_words = 0;
  fence();
  if (size > kLastWordsRoom) {
    // Cut at the start of a character, with room for "…\n".
    constexpr std::string_view kCut = "\u2026\n";
    size = kLastWordsRoom - kCut.size();
    while (size > 0 && (static_cast<unsigned char>(line[size]) & 0xC0) == 0x80) --size;
    std::memcpy(g_last_words_text, line, size);
    std::memcpy(g_last_words_text + size, kCut.data(), kCut.size());
    size += kCut.size();
  } else {
    std::memcpy(g_last_words_text, line, size);
  }
  g_last_words_size = size;
  fence();
  g_last_words = 1;
}

void release_last_words() noexcept { g_last_words = 0; }

void remove_unfinished(const char* cause) noexcept {
  if (g_held != 0) {
    ::unlink(g_path);
    g_held = 0;
  }
  if (g_staging != 0) {
    const int dir = g_staging_dir;
    char name[24];
    for (std::size_t i = 0, n = g_staged; i < n; ++i) {
      decimal(i, name);
      ::unlinkat(dir, name, 0);
    }
    if (::unlinkat(g_staging_parent, g_staging_name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      say_left(cause, g_staging_shown, errno);
    }
    g_staging = 0;
  }
  // Innermost first; each path is cut short in place, the longest first.
  for (std::sig_atomic_t i = g_made; i > 0; --i) {
    g_made_path[g_made_lengths[i - 1]] = '\0';
    struct stat st {};
    if (::lstat(g_made_path, &st) == 0 && identity_of(st) == g_made_ids[i - 1]) ::rmdir(g_made_path);
  }
  g_made = 0;
}

void defer_forced_exit() noexcept {
  ++g_depth;
  mask(SIG_BLOCK);
}

void allow_forced_exit() noexcept {
  if (g_depth > 0 && --g_depth == 0) mask(SIG_UNBLOCK);
}

void result_in_place() noexcept { g_placed = true; }

void end_forced_exit() noexcept {
  g_depth = 0;
  g_placed = false;
  mask(SIG_UNBLOCK);
}

}  // namespace brelo::support
