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

// Write `text` as it stands (NUL bytes included) to standard output or standard error.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// The first error a write to standard output met, as an errno value, once what is still
// buffered has been flushed; 0 while every byte got through.
int stdout_error();

// From here on a reader of standard output that goes away makes the writes fail (EPIPE, seen by
// stdout_error) instead of ending the process: a command that changes files must get to finish
// or undo its change, never stop halfway through it.
void keep_running_without_reader();

}  // namespace brelo::app
