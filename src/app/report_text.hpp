#pragma once
// Pieces shared by the inspect and validate reports: the bounds block and the way finished
// lines reach the two streams.
#include <string>
#include <string_view>

#include "core/geometry.hpp"

namespace brelo::app {

// "  x: {:>14.3} .. {:>14.3}" for one axis, with its line feed.
void append_axis_line(std::string& out, char axis, double min, double max);

// The bounds block: heading, the x, y and z lines and the extents line (max - min per axis).
void append_bounds_block(std::string& out, const core::Aabb& box);

// Write `text` to standard output or standard error, its own line feeds as they are and any
// other control character escaped (support::escaped_controls): the reports escape the text they
// take from files where it enters a line, and this last check keeps a path that was missed
// from ever reaching the terminal with a control character but a line feed.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// `prefix`, then `message` with every control character escaped, line feeds too, and a line
// feed: a message is one line, so a line feed inside it can only be a file's. For "error: ",
// "warning: " and the lines of the validation issues.
std::string message_line(std::string_view prefix, std::string_view message);

// Called before a command line runs: nothing has failed on standard output yet. A standard output that is closed (brelo inspect x >&-) is a report that cannot be
// written (EBADF), and its descriptor is held by /dev/null, so that no file the command opens
// gets it and receives the report.
void start_report();

// The first error a write to standard output met, as an errno value, once what is still
// buffered has been flushed; 0 while every byte got through. After the first error nothing
// more is written: a report with a gap in it would pass for a whole one.
int stdout_error();

}  // namespace brelo::app
