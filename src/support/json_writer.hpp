#pragma once
// Pretty JSON text: two spaces of indent per level, each member or element on a line of its
// own, "key": value, empty containers as {} and [], line feeds only, no final line feed.
//
//   PrettyWriter w;
//   w.begin_object();
//   w.key("id"); w.u64(1);
//   w.key("tags"); w.begin_array(); w.string("a"); w.end_array();
//   w.end_object();
//   std::string text = std::move(w).take();
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::support::json {

// `text` as a JSON string: `"` and `\` after a backslash; backspace, tab, line feed, form
// feed and carriage return as \b \t \n \f \r; other bytes below 0x20 as \u00xx (lower-case
// hex); everything else, the slash and non-ASCII included, unchanged.
void append_escaped(std::string& out, std::string_view text);

// The length of `text` as append_escaped writes it.
std::size_t escaped_size(std::string_view text);

class PrettyWriter {
 public:
  // A writer that keeps only the length of its text (size()), so that the size of a large text
  // is known without the memory to hold it; text() is then not the whole text.
  static PrettyWriter measuring();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's key, inside an object.
  void key(std::string_view name);

  void string(std::string_view text);
  void u64(std::uint64_t value);
  void boolean(bool value);
  void null();
  // Floats in the shortest round-trip notation (float_text.hpp); non-finite as null.
  void f64(double value);
  void f32(float value);

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }
  // The length of the whole text written so far.
  std::uint64_t size() const { return counted_ + out_.size(); }

 private:
  struct Level {
    bool array;
    bool empty = true;
  };
  // Separator, line break and indent before an array element.
  void before_value();
  void newline_indent(std::size_t levels);
  void close(char bracket);

  std::string out_;
  std::vector<Level> levels_;
  bool measuring_ = false;
  // The bytes a measuring writer has written and let go.
  std::uint64_t counted_ = 0;
};

}  // namespace brelo::support::json
