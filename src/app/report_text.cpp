#include "app/report_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/number_text.hpp"
#include "support/quote.hpp"

namespace brelo::app {

void append_axis_line(std::string& out, char axis, double min, double max) {
  out += "  ";
  out += axis;
  out += ": ";
  out += support::pad_left(support::fixed(min, 3), 14);
  out += " .. ";
  out += support::pad_left(support::fixed(max, 3), 14);
  out += '\n';
}

void append_bounds_block(std::string& out, const core::Aabb& box) {
  out += "Bounds (x/y/z min..max):\n";
  append_axis_line(out, 'x', box.min.x, box.max.x);
  append_axis_line(out, 'y', box.min.y, box.max.y);
  append_axis_line(out, 'z', box.min.z, box.max.z);
  out += "  extents:         ";
  out += support::fixed(box.max.x - box.min.x, 3);
  out += " x ";
  out += support::fixed(box.max.y - box.min.y, 3);
  out += " x ";
  out += support::fixed(box.max.z - box.min.z, 3);
  out += '\n';
}

std::string message_line(std::string_view prefix, std::string_view message) {
  std::string out(prefix);
  out += support::escaped_controls(message, false);
  out += '\n';
  return out;
}

namespace {

int g_stdout_error = 0;

void note_stdout_failure() {
  if (g_stdout_error == 0) g_stdout_error = errno != 0 ? errno : EIO;
}

}  // namespace

void write_stdout(std::string_view text) {
  if (text.empty() || g_stdout_error != 0) return;
  // Clean text, every report of a real file, is written without a copy.
  std::string shown;
  if (support::has_controls(text, true)) {
    shown = support::escaped_controls(text, true);
    text = shown;
  }
  errno = 0;
  // A line that fails only when it is flushed still counts as written; the stream's error
  // flag and errno tell.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
    note_stdout_failure();
  }
}

int stdout_error() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_stdout_failure();
  return g_stdout_error;
}

void start_report() {
  g_stdout_error = 0;
  std::clearerr(stdout);
  if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  g_stdout_error = EBADF;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || null == STDOUT_FILENO) return;
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
}


void write_stderr(std::string_view text) {
  // Whatever the report wrote before must come first when both streams share a terminal.
  std::fflush(stdout);
  if (text.empty()) return;
  std::string shown;
  if (support::has_controls(text, true)) {
    shown = support::escaped_controls(text, true);
    text = shown;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace brelo::app
