#pragma once
// A JSON document held as a flat tree, for readers of large JSON sources (GeoJSON, IFCX).
//
// All values are nodes of one vector in document order; a container is followed by its
// contents and knows the index just past them, so walking a tree needs neither recursion
// nor per-node allocation. Strings without escapes are views into the input; numbers keep
// their source text beside the parsed value. The document refers to the input text: keep
// the text alive (and unchanged) as long as the document and its values are used.
//
// Messages and positions are those of the typed reader (json_reader.hpp).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/memory.hpp"

namespace brelo::support::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Document;
class Value;

namespace detail {
// 16 bytes per value: the node array of a large document is most of its memory.
struct Node {
  std::uint32_t offset = 0;  // first byte of the value in the input
  Kind kind = Kind::Null;
  std::uint8_t flags = 0;  // bool: the value; number: NumberKind; string: 1 when unescaped
  std::uint16_t unused = 0;
  struct Span {
    std::uint32_t size;  // strings: bytes of the text; containers: elements or members
    std::uint32_t aux;   // strings: where the text starts (input, or the document's
                         // unescaped texts); containers: index past the subtree
  };
  union {
    double f;
    std::uint64_t u;
    std::int64_t i;
    Span span;
  };
  Node() : u(0) {}
};
static_assert(sizeof(Node) == 16);

// Nodes grow in bulk storage: on a 100 MB document the first touches of fresh 4 KiB pages
// otherwise cost more than the parsing itself.
using NodeStore = support::BulkArray<Node>;
}  // namespace detail

struct Member;

// A value of a document: a document and a node index. Cheap to copy; valid as long as its
// document lives and is not moved.
class Value {
 public:
  Value() = default;  // refers to no document; only assignable
  Value(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // The boolean; false for any other kind.
  bool as_bool() const;

  // Numbers. `number()` of a value that is no number is the integer 0.
  Number number() const;
  // The number as the nearest 64-bit float; none for other kinds.
  std::optional<double> to_f64() const;
  // The number when it is an integer that fits (no fraction, no exponent).
  std::optional<std::uint64_t> to_u64() const;
  std::optional<std::int64_t> to_i64() const;
  // The number exactly as written in the input; empty for other kinds.
  std::string_view number_text() const;

  // The unescaped text of a string; none for other kinds.
  std::optional<std::string_view> to_str() const;
  // The same, empty for other kinds.
  std::string_view str() const;

  // Elements of an array or members of an object; 0 for other kinds.
  std::size_t size() const;

  class ElementIterator;
  class MemberIterator;
  struct ElementRange;
  struct MemberRange;
  // Elements of an array in order (nothing for other kinds).
  ElementRange elements() const;
  // Members of an object in document order, repeated keys included (nothing for other kinds).
  MemberRange members() const;
  // Members of an object in ascending byte order of their keys; of members with the same key
  // only the last one, as a map keyed by name holds them.
  std::vector<Member> sorted_members() const;
  // The last member with this key, as a map keyed by name would hold it.
  std::optional<Value> find(std::string_view key) const;
  // Element `i` of an array (walks the elements before it).
  std::optional<Value> at(std::size_t i) const;

  // Byte offset of the value's first byte in the input.
  std::size_t offset() const;
  std::uint32_t index() const { return index_; }
  const Document& document() const { return *doc_; }

  friend bool operator==(const Value& a, const Value& b) {
    return a.doc_ == b.doc_ && a.index_ == b.index_;
  }

 private:
  const detail::Node& node() const;
  std::uint32_t next_index() const;  // index just past this value's subtree

  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Member {
  std::string_view key;
  Value value;
};

class Value::ElementIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  ElementIterator() = default;
  ElementIterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  Value operator*() const { return Value(doc_, index_); }
  ElementIterator& operator++();
  ElementIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ElementIterator& o) const { return index_ == o.index_; }

 private:
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Value::MemberIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using value_type = Member;
  using difference_type = std::ptrdiff_t;
  MemberIterator() = default;
  MemberIterator(const Document* doc, std::uint32_t key_index) : doc_(doc), index_(key_index) {}
  Member operator*() const;
  MemberIterator& operator++();
  MemberIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const MemberIterator& o) const { return index_ == o.index_; }

 private:
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;  // the member's key node; its value follows
};

struct Value::ElementRange {
  ElementIterator first, last;
  ElementIterator begin() const { return first; }
  ElementIterator end() const { return last; }
};

struct Value::MemberRange {
  MemberIterator first, last;
  MemberIterator begin() const { return first; }
  MemberIterator end() const { return last; }
};

class Document {
 public:
  Document() = default;
  // An empty document over `input`, for parse_value.
  explicit Document(std::string_view input) : input_(input) {}

  // The first value parsed (the whole document's value after parse_document).
  Value root() const { return Value(this, 0); }
  bool empty() const { return nodes_.empty(); }
  std::string_view input() const { return input_; }
  std::size_t node_count() const { return nodes_.size(); }
  // Drops every value (their Values become invalid) but keeps the storage, for a reader that
  // parses many small values one after another.
  void clear() {
    nodes_.clear();
    strings_.clear();
  }

 private:
  friend class Value;
  friend Result<Value> parse_value(Scanner& scanner, Document& doc);

  std::string_view input_;
  detail::NodeStore nodes_;
  std::string strings_;  // unescaped texts of strings that held escapes
};

// Inputs of 4 GiB and more are refused (offsets are 32-bit) with this message.
inline constexpr std::string_view kDocumentTooLarge = "JSON text of 4 GiB or more";

// `text` as one JSON value followed by nothing but white space.
Result<Document> parse_document(std::string_view text);

// The next value at the scanner's position, appended to `doc`, whose input must be the
// scanner's. Nesting counts on from the scanner's depth.
Result<Value> parse_value(Scanner& scanner, Document& doc);

// The compact JSON text of a value (no white space): members of objects in ascending byte
// order of their keys, of repeated keys only the last; floats in their shortest form with
// an exponent outside 1e-5 <= |v| < 1e16 ("1e16", "1.5e-7"); strings escaped like the
// pretty writer does.
void append_compact(std::string& out, Value value);
std::string compact_text(Value value);

}  // namespace brelo::support::json
