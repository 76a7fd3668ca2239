#pragma once
// Number text for reports.
#include <cstdint>
#include <string>
#include <string_view>

namespace brelo::support {

// `{:.N}`: fixed-point with exactly `decimals` digits, correctly rounded from the exact
// value (ties to even), never an exponent; "-0.000" keeps its sign; "NaN", "inf", "-inf".
std::string fixed(double value, int decimals);

// `{}` of a 64-bit float in messages: the shortest text that reads back to the same value,
// never in exponent form ("1", "0.5", "-0", "1e16" as "10000000000000000"); "NaN", "inf".
std::string display_f64(double value);

// `{:?}` of a 64-bit float: the shortest text that reads back to the same value, always with
// a fraction or an exponent ("1.0", "0.25", "-3.5"); magnitudes of 1e16 and above, or below
// 1e-4 (zero aside), in exponent form ("1e16", "2.5e-5"); "NaN", "inf", "-inf".
std::string debug_f64(double value);

// Padding by Unicode scalar count; a longer value is never cut.
std::string pad_right(std::string_view text, std::size_t width);  // `{:<w}`
std::string pad_left(std::string_view text, std::size_t width);   // `{:>w}`

// "{} B" below 1024, else "{:.1} {}" in KiB, MiB, GiB or TiB (unit chosen before rounding).
std::string human_size(std::uint64_t bytes);

}  // namespace brelo::support
