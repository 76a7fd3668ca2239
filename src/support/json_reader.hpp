#pragma once
// Typed reading of JSON into records, straight from the text.
//
// A record may come as an object (keys in any order, matched exactly after unescaping;
// unknown keys skipped with their values; "duplicate field `{}`"; at the closing brace
// "missing field `{}`" naming the first missing required key in field order) or as an array
// of its values in field order ("invalid length {}, expected {}" when the array ends before
// a field required there, "trailing characters" for a value past the last field). A value
// of the wrong kind fails with "invalid type: {found}, expected {what the key takes}".
// Every error carries the position at which it was noticed; a record's own errors (missing
// or duplicate keys, lengths, errors of buffered values) the position just after the record
// has been closed where it could be.
//
//   Reader r(text);
//   Point p;
//   auto ok = r.read_struct(kPointSpec, [&](std::size_t field) -> Result<void> {
//     auto v = r.read_f64();
//     if (!v) return std::unexpected(v.error());
//     (field == 0 ? p.x : p.y) = *v;
//     return {};
//   });
//   if (ok) ok = r.end();
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/json.hpp"
#include "support/json_document.hpp"

namespace brelo::support::json {

struct Field {
  std::string_view name;
  // Object form: absent fails with "missing field"; otherwise the field keeps its default.
  bool required = true;
  // Array form: an array that ends before this field fails with "invalid length".
  bool required_in_array = true;
};

struct StructShape {
  std::string_view expecting;        // "struct Point3"
  std::string_view length_expected;  // "struct Point3 with 3 elements"
  std::span<const Field> fields;

  // Index of the field with this key, or -1.
  int find(std::string_view key) const;
};

class Reader : public Scanner {
 public:
  explicit Reader(std::string_view input) : Scanner(input) {}

  // An integer from 0 to 4294967295. A fraction or exponent fails with the invalid-type
  // message ("floating point `2.0`"), a negative or larger integer with "invalid value:
  // integer `{}`, expected u32".
  Result<std::uint32_t> read_u32();
  // Any number, as the nearest 64-bit float.
  Result<double> read_f64();
  // Any number, as the nearest 64-bit float and then the nearest 32-bit float (a magnitude
  // beyond the 32-bit range becomes an infinity).
  Result<float> read_f32();
  Result<bool> read_bool();
  Result<std::string> read_string();
  // Optional values: consumes a null and gives true; otherwise consumes nothing (but white
  // space) and gives false, and the caller reads the value.
  Result<bool> read_null();
  // A string naming one of `names` (its index); another string fails with "unknown variant
  // `{}`, expected one of ...", another value with the invalid-type message naming
  // `expecting`.
  Result<std::size_t> read_identifier(std::span<const std::string_view> names,
                                      std::string_view expecting);
  // An enumeration without data: the string of an alternative, or an object whose single
  // key names it and whose value is null. Any other value, null included, fails with
  // "expected value".
  Result<std::size_t> read_unit_variant(std::span<const std::string_view> names);

  // An array of any length; `element()` reads one element at the reader's position.
  template <class F>
  Result<void> read_seq(std::string_view expecting, F&& element);
  // An array of exactly `n` values: fewer fail with "invalid length {}, expected
  // {expecting}", more with "trailing characters".
  template <class F>
  Result<void> read_tuple(std::size_t n, std::string_view expecting, F&& element);
  // A record in object or array form; `field(i)` reads the value of field i at the reader's
  // position. Fields not met keep whatever the caller put there (their defaults).
  template <class F>
  Result<void> read_struct(const StructShape& shape, F&& field);
  // An object or array of the caller's own shape, whose opening '{' or '[' is next: enters
  // it (nesting limit), runs `body()` just inside it, then looks for the closing brace or
  // bracket even after a failure, so that errors without a position get the one after it.
  template <class F>
  Result<void> read_container(bool object, F&& body);

 private:
  static constexpr int kEnd = -2;
  static constexpr int kSkipped = -1;
  // Object form: the next member up to its value. Gives the field index (the value is
  // next), kSkipped after skipping a member of another key, or kEnd at the closing brace.
  Result<int> next_field(const StructShape& shape, bool& first, std::uint64_t& seen);
  static Result<void> check_missing(const StructShape& shape, std::uint64_t seen);
  Result<Number> read_number(std::string_view expecting);
  std::string scratch_;
};

// Values buffered before it is known what they must be (the data of an internally tagged
// record) are judged afterwards in the reader's general words: a null is "unit value", an
// over-long array "invalid length {}, expected {} elements in sequence". Such errors carry no
// position; the record that holds them gives them one.
std::string describe_content(Value v);
Result<double> content_f64(Value v);
Result<std::string> content_string(Value v);

struct ContentEntry {
  std::string_view key;
  Value value;
};

// A record from buffered object members / array elements / a buffered value of any kind.
template <class F>
Result<void> bind_content_entries(std::span<const ContentEntry> entries, const StructShape& shape,
                                  F&& field);
template <class F>
Result<void> bind_content_elements(std::span<const Value> elements, const StructShape& shape,
                                   F&& field);
template <class F>
Result<void> bind_content(Value v, const StructShape& shape, F&& field);

// "invalid length {total}, expected {taken} element(s) in sequence".
Error content_too_long(std::size_t taken, std::size_t total);

// ---------------------------------------------------------------------------------------

template <class F>
Result<void> Reader::read_container(bool object, F&& body) {
  if (auto r = enter(); !r) return r;
  eat();
  Result<void> inner = body();
  leave();
  // The closing bracket is looked for even after a failure, so that a record's own errors
  // are placed after it.
  Result<void> closing = object ? end_map() : end_seq();
  if (!inner) return std::unexpected(fix(std::move(inner).error()));
  if (!closing) return std::unexpected(fix(std::move(closing).error()));
  return {};
}

template <class F>
Result<void> Reader::read_seq(std::string_view expecting, F&& element) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c != '[') return std::unexpected(peek_invalid_type(expecting));
  return read_container(false, [&]() -> Result<void> {
    bool first = true;
    for (;;) {
      auto has = has_next_element(first);
      if (!has) return std::unexpected(has.error());
      if (!*has) return {};
      if (auto r = element(); !r) return r;
    }
  });
}

template <class F>
Result<void> Reader::read_tuple(std::size_t n, std::string_view expecting, F&& element) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c != '[') return std::unexpected(peek_invalid_type(expecting));
  return read_container(false, [&]() -> Result<void> {
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      auto has = has_next_element(first);
      if (!has) return std::unexpected(has.error());
      if (!*has) return std::unexpected(invalid_length(i, expecting));
      if (auto r = element(i); !r) return r;
    }
    return {};
  });
}

template <class F>
Result<void> Reader::read_struct(const StructShape& shape, F&& field) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofValue));
  if (c == '{') {
    return read_container(true, [&]() -> Result<void> {
      bool first = true;
      std::uint64_t seen = 0;
      for (;;) {
        auto k = next_field(shape, first, seen);
        if (!k) return std::unexpected(k.error());
        if (*k == kEnd) break;
        if (*k == kSkipped) continue;
        if (auto r = field(static_cast<std::size_t>(*k)); !r) return r;
      }
      return check_missing(shape, seen);
    });
  }
  if (c == '[') {
    return read_container(false, [&]() -> Result<void> {
      bool first = true;
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        auto has = has_next_element(first);
        if (!has) return std::unexpected(has.error());
        if (!*has) {
          if (shape.fields[i].required_in_array)
            return std::unexpected(invalid_length(i, shape.length_expected));
          continue;
        }
        if (auto r = field(i); !r) return r;
      }
      return {};
    });
  }
  return std::unexpected(peek_invalid_type(shape.expecting));
}

template <class F>
Result<void> bind_content_entries(std::span<const ContentEntry> entries, const StructShape& shape,
                                  F&& field) {
  std::uint64_t seen = 0;
  for (const ContentEntry& e : entries) {
    const int k = shape.find(e.key);
    if (k < 0) continue;
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (seen & bit) return std::unexpected(duplicate_field(shape.fields[static_cast<std::size_t>(k)].name));
    seen |= bit;
    if (auto r = field(static_cast<std::size_t>(k), e.value); !r) return r;
  }
  for (std::size_t i = 0; i < shape.fields.size(); ++i)
    if (shape.fields[i].required && !(seen & (std::uint64_t{1} << i)))
      return std::unexpected(missing_field(shape.fields[i].name));
  return {};
}

template <class F>
Result<void> bind_content_elements(std::span<const Value> elements, const StructShape& shape,
                                   F&& field) {
  std::size_t taken = 0;
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (i >= elements.size()) {
      if (shape.fields[i].required_in_array)
        return std::unexpected(invalid_length(i, shape.length_expected));
      continue;
    }
    if (auto r = field(i, elements[i]); !r) return r;
    taken = i + 1;
  }
  if (elements.size() > taken) return std::unexpected(content_too_long(taken, elements.size()));
  return {};
}

template <class F>
Result<void> bind_content(Value v, const StructShape& shape, F&& field) {
  if (v.is_object()) {
    std::vector<ContentEntry> entries;
    entries.reserve(v.size());
    for (const Member m : v.members()) entries.push_back(ContentEntry{m.key, m.value});
    return bind_content_entries(entries, shape, field);
  }
  if (v.is_array()) {
    std::vector<Value> elements;
    elements.reserve(v.size());
    for (const Value e : v.elements()) elements.push_back(e);
    return bind_content_elements(elements, shape, field);
  }
  return std::unexpected(invalid_type(describe_content(v), shape.expecting));
}

}  // namespace brelo::support::json
