#include "app/cpu_limit.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>
#include <variant>

#include "app/bundle.hpp"
#include "app/heap_limit.hpp"
#include "app/paths.hpp"
#include "app/report_text.hpp"
#include "core/budget.hpp"
#include "support/forced_exit.hpp"

namespace brelo::app {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr int kSignal = SIGXCPU;

// Seconds for each MiB compressed, by level: 21 times the most that zstd took for a MiB of the
// real files and the benchmark models at that level, rounded up (level 22 took 14.9 s for a MiB
// of the IFC building model, level 19 3.1 s for one of a GeoJSON file).
constexpr std::array<std::uint64_t, 23> kCompressionSecondsPerMiB = {
    0, 2, 2, 2, 2, 2, 2, 3, 3, 3, 5, 5, 10, 16, 17, 22, 23, 45, 52, 66, 84, 103, 313};

// A limit far beyond any command, for the clock: a fixed figure may be any 64-bit number.
constexpr std::uint64_t kLongestSeconds = std::uint64_t{1} << 40;

// What the handler reads: set only while its signal is blocked.
const char* g_line = nullptr;
std::size_t g_line_size = 0;

// The rest belongs to the command that runs.
bool g_active = false;
bool g_fixed = false;
std::string g_prefix;
std::string g_line_text;
timer_t g_timer{};
timespec g_start{};
std::uint64_t g_room = UINT64_MAX;
struct sigaction g_previous {};

extern "C" void on_cpu_limit(int) {
  support::remove_unfinished();
  const char* p = g_line;
  std::size_t left = g_line_size;
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(1);
}

std::string line_prefix(const Command& command) {
  const auto* validate = std::get_if<ValidateArgs>(&command);
  if (validate != nullptr && has_extension(validate->file, "bwk")) return path_text(validate->file) + ": ";
  return "error: ";
}

std::string line_for(std::string_view prefix, std::uint64_t seconds) {
  return message_line(prefix, "input takes more than " + std::to_string(seconds) + " s of CPU");
}

// What each MiB of the files that `convert` and `pack` read takes: reading it, then compressing it.
std::uint64_t compressed_seconds_per_mib(std::optional<std::int32_t> level) {
  return kCpuSecondsPerInputMiB + compression_cpu_seconds_per_mib(compression_level(level));
}

// Whole seconds of CPU the process may still use under its own RLIMIT_CPU: up to its soft
// limit, whose SIGXCPU this handler would answer, and a second short of its hard limit, where
// the system ends the process without a word.
std::uint64_t room_under_rlimit(const timespec& used) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return UINT64_MAX;
  std::uint64_t room = UINT64_MAX;
  if (limit.rlim_cur != RLIM_INFINITY) room = std::min<std::uint64_t>(room, limit.rlim_cur);
  if (limit.rlim_max != RLIM_INFINITY) room = std::min<std::uint64_t>(room, limit.rlim_max > 0 ? limit.rlim_max - 1 : 0);
  if (room == UINT64_MAX) return room;
  const auto spent = static_cast<std::uint64_t>(used.tv_sec) + (used.tv_nsec > 0 ? 1 : 0);
  return room > spent ? room - spent : 1;
}

// Sets the clock to `seconds` after the start with `line` as its line. Called with the signal
// blocked, so that the handler never sees half a change.
void arm(std::uint64_t seconds, std::string line) noexcept {
  g_line_text = std::move(line);
  g_line = g_line_text.data();
  g_line_size = g_line_text.size();
  itimerspec when{};
  when.it_value = g_start;
  when.it_value.tv_sec += static_cast<time_t>(std::min(seconds, kLongestSeconds));
  ::timer_settime(g_timer, TIMER_ABSTIME, &when, nullptr);
}

}  // namespace

std::uint64_t compression_cpu_seconds_per_mib(std::int32_t level) {
  return kCompressionSecondsPerMiB[static_cast<std::size_t>(std::clamp<std::int32_t>(level, 1, 22))];
}

std::uint64_t cpu_limit_for(std::uint64_t bytes, std::uint64_t seconds_per_mib) {
  const std::uint64_t whole = core::times(bytes / kMiB, seconds_per_mib);
  const std::uint64_t part = core::times(bytes % kMiB, seconds_per_mib);
  const std::uint64_t rest = part / kMiB + (part % kMiB != 0 ? 1 : 0);
  return std::max(kMinCpuSeconds, core::plus(whole, rest));
}

std::uint64_t command_cpu_limit(const Command& command) {
  const CommandInput input = command_input(command);
  std::uint64_t per_file_mib = kCpuSecondsPerInputMiB;
  if (const auto* convert = std::get_if<ConvertArgs>(&command)) {
    per_file_mib = compressed_seconds_per_mib(convert->compression_level);
  } else if (const auto* pack = std::get_if<PackArgs>(&command)) {
    per_file_mib = compressed_seconds_per_mib(pack->compression_level);
  }
  // A command reads files or a workspace, never both: the other side is at the floor.
  return std::max(cpu_limit_for(input.file_bytes, per_file_mib),
                  cpu_limit_for(input.workspace_bytes, kCpuSecondsPerWorkspaceDiskMiB));
}

std::string cpu_limit_line(const Command& command, std::uint64_t seconds) {
  return line_for(line_prefix(command), seconds);
}

void start_cpu_limit(const Command& command, std::optional<std::uint64_t> fixed) {
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &g_start);
  g_room = room_under_rlimit(g_start);
  g_fixed = fixed.has_value();
  const std::uint64_t seconds = std::max<std::uint64_t>(1, std::min(g_room, fixed ? *fixed : command_cpu_limit(command)));
  g_prefix = line_prefix(command);
  std::string line = line_for(g_prefix, seconds);

  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = kSignal;
  // Without a clock the command runs without the limit, as it would without this line.
  if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &g_timer) != 0) return;
  // Blocked before the handler is in place: a SIGXCPU of RLIMIT_CPU that came in between would
  // find no line to write and end the process without a word.
  support::set_forced_exit_signal(kSignal);
  support::defer_forced_exit();
  struct sigaction action {};
  action.sa_handler = on_cpu_limit;
  sigemptyset(&action.sa_mask);
  // A reader of standard error that went away makes the write fail instead of ending the
  // process before it is done.
  sigaddset(&action.sa_mask, SIGPIPE);
  // A Ctrl-C meanwhile waits: the process ends here, once, by this handler's clean-up.
  support::add_stop_signals(action.sa_mask);
  ::sigaction(kSignal, &action, &g_previous);
  g_active = true;
  arm(seconds, std::move(line));
  support::allow_forced_exit();
}

void meter_pack_cpu(std::uint64_t input_bytes, std::optional<std::int32_t> compression_level) {
  if (!g_active || g_fixed) return;
  const std::uint64_t seconds =
      std::max<std::uint64_t>(1, std::min(g_room, cpu_limit_for(input_bytes, compressed_seconds_per_mib(compression_level))));
  std::string line = line_for(g_prefix, seconds);
  support::defer_forced_exit();
  arm(seconds, std::move(line));
  support::allow_forced_exit();
}

void end_cpu_limit() {
  if (!g_active) return;
  g_active = false;
  ::timer_delete(g_timer);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kSignal);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const timespec now{};
  while (::sigtimedwait(&set, nullptr, &now) > 0) {
  }
  ::sigaction(kSignal, &g_previous, nullptr);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  support::set_forced_exit_signal(0);
  support::release_temporary_file();
  g_line = nullptr;
  g_line_size = 0;
}

}  // namespace brelo::app
