#pragma once
// Floats as JSON text: the shortest decimal that reads back to the same value; plain
// notation with at least one digit after the point when 1e-5 <= |v| < 1e16, otherwise an
// exponent with its sign ("1e+16", "9.9e-6"); NaN and infinities as "null".
#include <string>

namespace brelo::support {

std::string json_f64(double value);
void append_json_f64(std::string& out, double value);
// The shortest text that reads back to the same 32-bit float, same notation rules.
std::string json_f32(float value);
void append_json_f32(std::string& out, float value);

}  // namespace brelo::support
