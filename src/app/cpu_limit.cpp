#include "app/cpu_limit.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <type_traits>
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
  support::remove_temporary_file();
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

bool is_workspace_validation(const Command& command) {
  const auto* validate = std::get_if<ValidateArgs>(&command);
  return validate != nullptr && has_extension(validate->file, "bwk");
}

std::string line_prefix(const Command& command) {
  if (is_workspace_validation(command)) return path_text(std::get<ValidateArgs>(command).file) + ": ";
  return "error: ";
}

std::string line_for(std::string_view prefix, std::uint64_t seconds) {
  return message_line(prefix, "input takes more than " + std::to_string(seconds) + " s of CPU");
}

std::uint64_t workspace_limit(const std::filesystem::path& path) {
  return cpu_limit_for(file_bytes_or_zero(path), kCpuSecondsPerWorkspaceDiskMiB);
}

std::uint64_t compressed_input_limit(std::uint64_t input_bytes, std::optional<std::int32_t> level) {
  return cpu_limit_for(input_bytes, kCpuSecondsPerInputMiB + compression_cpu_seconds_per_mib(compression_level(level)));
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
  const std::uint64_t seconds = whole > UINT64_MAX - rest ? UINT64_MAX : whole + rest;
  return std::max(kMinCpuSeconds, seconds);
}

std::uint64_t command_cpu_limit(const Command& command) {
  return std::visit(
      [&](const auto& args) -> std::uint64_t {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, InspectArgs> || std::is_same_v<T, ValidateArgs>) {
          if (has_extension(args.file, "bwk")) return workspace_limit(args.file);
          return cpu_limit_for(command_input(command).file_bytes, kCpuSecondsPerInputMiB);
        } else if constexpr (std::is_same_v<T, ExtractArgs> || std::is_same_v<T, TransformArgs>) {
          return workspace_limit(args.file);
        } else {
          static_assert(std::is_same_v<T, ConvertArgs> || std::is_same_v<T, PackArgs>);
          return compressed_input_limit(command_input(command).file_bytes, args.compression_level);
        }
      },
      command);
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
  struct sigaction action {};
  action.sa_handler = on_cpu_limit;
  sigemptyset(&action.sa_mask);
  // A reader of standard error that went away makes the write fail instead of ending the
  // process before it is done.
  sigaddset(&action.sa_mask, SIGPIPE);
  ::sigaction(kSignal, &action, &g_previous);
  support::set_forced_exit_signal(kSignal);
  g_active = true;
  support::defer_forced_exit();
  arm(seconds, std::move(line));
  support::allow_forced_exit();
}

void meter_pack_cpu(std::uint64_t input_bytes, std::optional<std::int32_t> compression_level) {
  if (!g_active || g_fixed) return;
  const std::uint64_t seconds = std::max<std::uint64_t>(1, std::min(g_room, compressed_input_limit(input_bytes, compression_level)));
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
