/*
 * Writes JSON text with escaping and indentation. PrettyWriter keeps a stack of levels, one per
 * open container, each noting whether it is an array and whether it is still empty. before_value()
 * and key() put the comma, line break and indent before each element or member. close() pops a
 * level and breaks the line only if that level got content. A measuring writer adds string lengths
 * to counted_ without storing the strings, and moves its buffered text into counted_ once the
 * buffer reaches 4096 bytes.
 */
#include "support/json_writer.hpp"

#include <charconv>

#include "support/float_text.hpp"

namespace brelo::support::json {

// Runs of unchanged bytes are copied with one append each; start marks the first byte not yet
// copied. Example: "a\nb" appends "a", then \n, then "b" after the loop.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(start));
  out.push_back('"');
}

std::size_t escaped_size(std::string_view text) {
  std::size_t size = 2;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') {
      size += 1;
    } else if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      size += 2;
    } else {
      size += 6;
    }
  }
  return size;
}

PrettyWriter PrettyWriter::measuring() {
  PrettyWriter w;
  w.measuring_ = true;
  return w;
}

void PrettyWriter::newline_indent(std::size_t levels) {
  out_.push_back('\n');
  out_.append(2 * levels, ' ');
}

void PrettyWriter::before_value() {
  // A measuring writer holds no more than a few small values at a time.
  if (measuring_ && out_.size() >= 4096) {
    counted_ += out_.size();
    out_.clear();
  }
  // Object members get their separator from key(), so only array elements get one here. A
  // top-level value gets none.
  if (levels_.empty() || !levels_.back().array) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  newline_indent(levels_.size());
}

void PrettyWriter::key(std::string_view name) {
  // key() must only be called inside an object; with no open level, back() on the empty stack is
  // undefined.
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  newline_indent(levels_.size());
  append_escaped(out_, name);
  out_.append(": ");
}

void PrettyWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back(Level{false});
}

void PrettyWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back(Level{true});
}

void PrettyWriter::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  // An empty container closes as {} or []. Otherwise the bracket goes on a new line, indented to
  // the parent's depth, which is the stack size after the pop.
  if (!empty) newline_indent(levels_.size());
  out_.push_back(bracket);
}

void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::string(std::string_view text) {
  before_value();
  if (measuring_) {
    counted_ += escaped_size(text);
    return;
  }
  append_escaped(out_, text);
}

void PrettyWriter::u64(std::uint64_t value) {
  before_value();
  // 24 bytes hold the 20 digits of the largest uint64.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void PrettyWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void PrettyWriter::null() {
  before_value();
  out_.append("null");
}

void PrettyWriter::f64(double value) {
  before_value();
  append_json_f64(out_, value);
}

void PrettyWriter::f32(float value) {
  before_value();
  append_json_f32(out_, value);
}

}  // namespace brelo::support::json
