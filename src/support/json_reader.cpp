/*
 * Reads typed values straight from the scanner's input. Each read skips white space, peeks at one
 * character to choose a case, consumes the token, and turns a wrong kind or an out-of-range number
 * into an error. Struct reading calls next_field once per key, recording each known field in a
 * bitmask, then calls check_missing once the object ends. The content_ helpers give values of a
 * parsed Document the same error messages.
 */
#include "support/json_reader.hpp"

#include <cmath>

namespace brelo::support::json {

int StructShape::find(std::string_view key) const {
  // This is a linear search that returns the first field with the name, or -1 when none matches.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == key) return static_cast<int>(i);
  return -1;
}

namespace {

// Rounds to the nearest 32-bit float; beyond the largest one (by half an ulp or more) the
// result is an infinity rather than undefined behaviour.
float to_f32(double v) {
  constexpr double kOverflow = 0x1.ffffffp127;
  // NaN and infinities fail isfinite and go straight to the cast.
  if (std::isfinite(v) && std::fabs(v) >= kOverflow)
    return std::signbit(v) ? -INFINITY : INFINITY;
  return static_cast<float>(v);
}

}  // namespace

Result<Number> Reader::read_number(std::string_view expecting) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c == '-') {
    // The minus sign is consumed here and parse_number is told the value is negative, the same way
    // parse_value does it.
    eat();
    return parse_number(false);
  }
  if (c >= '0' && c <= '9') return parse_number(true);
  // Any other character is reported as the wrong type, naming what was expected.
  return std::unexpected(peek_invalid_type(expecting));
}

Result<std::uint32_t> Reader::read_u32() {
  auto n = read_number("u32");
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case NumberKind::U64:
      // Example: 4294967295 fits, while 4294967296 is an invalid value.
      if (n->u <= UINT32_MAX) return static_cast<std::uint32_t>(n->u);
      return std::unexpected(fix(invalid_value(describe_number(*n), "u32")));
    case NumberKind::I64: return std::unexpected(fix(invalid_value(describe_number(*n), "u32")));
    // An F64 such as 3.0 breaks out of the switch and is reported as an invalid type, not an
    // invalid value.
    case NumberKind::F64: break;
  }
  return std::unexpected(fix(invalid_type(describe_number(*n), "u32")));
}

Result<double> Reader::read_f64() {
  auto n = read_number("f64");
  if (!n) return std::unexpected(n.error());
  return n->as_f64();
}

Result<float> Reader::read_f32() {
  auto n = read_number("f32");
  if (!n) return std::unexpected(n.error());
  return to_f32(n->as_f64());
}

Result<bool> Reader::read_bool() {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c == 't' || c == 'f') {
    eat();
    if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
    return c == 't';
  }
  return std::unexpected(peek_invalid_type("a boolean"));
}

Result<std::string> Reader::read_string() {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c != '"') return std::unexpected(peek_invalid_type("a string"));
  eat();
  scratch_.clear();
  auto s = parse_str(scratch_);
  if (!s) return std::unexpected(s.error());
  // view picks either the input slice or scratch_. The text is copied because scratch_ is reused
  // by the next read.
  return std::string(s->view(input(), scratch_));
}

Result<bool> Reader::read_null() {
  // Any other character, including end of input, gives false without consuming anything, so the
  // caller can read another kind.
  if (parse_whitespace() != 'n') return false;
  eat();
  if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
  return true;
}

Result<std::size_t> Reader::read_identifier(std::span<const std::string_view> names,
                                            std::string_view expecting) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c != '"') return std::unexpected(peek_invalid_type(expecting));
  eat();
  scratch_.clear();
  auto s = parse_str(scratch_);
  if (!s) return std::unexpected(s.error());
  const std::string_view name = s->view(input(), scratch_);
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return k;
  // The error lists every accepted name.
  return std::unexpected(fix(unknown_variant(name, names.data(), names.size())));
}

// A unit variant is accepted either as "Name" or as {"Name": null}.
Result<std::size_t> Reader::read_unit_variant(std::span<const std::string_view> names) {
  const int c = parse_whitespace();
  if (c == '"') return read_identifier(names, "variant identifier");
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c != '{') return std::unexpected(peek_error(msg::kExpectedValue));
  if (auto r = enter(); !r) return std::unexpected(r.error());
  eat();
  auto index = read_identifier(names, "variant identifier");
  if (!index) return index;
  if (auto r = parse_object_colon(); !r) return std::unexpected(r.error());
  const int v = parse_whitespace();
  if (v == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (v != 'n') return std::unexpected(peek_invalid_type("unit"));
  eat();
  if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
  // leave pairs with the enter above before the closing brace is read.
  leave();
  const int close = parse_whitespace();
  if (close == '}') {
    eat();
    return index;
  }
  if (close == -1) return std::unexpected(error(msg::kEofObject));
  return std::unexpected(error(msg::kExpectedValue));
}

// Returns the field index, kSkipped after consuming an unknown key with its value, or kEnd when
// the object has no more keys.
Result<int> Reader::next_field(const StructShape& shape, bool& first, std::uint64_t& seen) {
  auto has = has_next_key(first);
  if (!has) return std::unexpected(has.error());
  if (!*has) return kEnd;
  eat();
  scratch_.clear();
  auto key = parse_str(scratch_);
  if (!key) return std::unexpected(key.error());
  const int k = shape.find(key->view(input(), scratch_));
  if (k < 0) {
    if (auto r = parse_object_colon(); !r) return std::unexpected(r.error());
    if (auto r = ignore_value(); !r) return std::unexpected(r.error());
    return kSkipped;
  }
  // Bit k of seen marks field k as read, so a repeated known key is reported as a duplicate.
  const std::uint64_t bit = std::uint64_t{1} << k;
  if (seen & bit) return std::unexpected(duplicate_field(shape.fields[static_cast<std::size_t>(k)].name));
  seen |= bit;
  if (auto r = parse_object_colon(); !r) return std::unexpected(r.error());
  return k;
}

Result<void> Reader::check_missing(const StructShape& shape, std::uint64_t seen) {
  // Only required fields are checked, and the first one missing is reported. Optional fields may
  // be absent.
  for (std::size_t i = 0; i < shape.fields.size(); ++i)
    if (shape.fields[i].required && !(seen & (std::uint64_t{1} << i)))
      return std::unexpected(missing_field(shape.fields[i].name));
  return {};
}

std::string describe_content(Value v) {
  switch (v.kind()) {
    case Kind::Null: return "unit value";
    case Kind::Bool: return describe_bool(v.as_bool());
    // Error messages for tree values use the same descriptions as those for streamed numbers,
    // booleans and strings.
    case Kind::Number: return describe_number(v.number());
    case Kind::String: return describe_string(v.str());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return {};
}

Result<double> content_f64(Value v) {
  // A number of any kind converts through as_f64.
  if (v.is_number()) return v.number().as_f64();
  return std::unexpected(invalid_type(describe_content(v), "f64"));
}

Result<std::string> content_string(Value v) {
  if (v.is_string()) return std::string(v.str());
  return std::unexpected(invalid_type(describe_content(v), "a string"));
}

Error content_too_long(std::size_t taken, std::size_t total) {
  // Example: taken 1 gives "1 element in sequence", and taken 3 gives "3 elements in sequence".
  return invalid_length(total, taken == 1 ? std::string("1 element in sequence")
                                          : std::to_string(taken) + " elements in sequence");
}

}  // namespace brelo::support::json
