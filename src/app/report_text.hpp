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

}  // namespace brelo::app
