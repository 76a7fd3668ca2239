/*
 * Parses JSON text into one vector of nodes in document order, reads it back through cheap Value
 * handles and iterators, and writes it out again as compact text. parse_value walks the input with
 * an explicit stack of frames instead of recursion. Scalars and container heads are appended as
 * they are met. When a container closes, its node gets its count and the index just past its
 * subtree. Value accessors read a node by index, and next_index uses that end index to jump over
 * whole subtrees, which is how both iterators step. append_compact writes a value back out with
 * its own explicit stack, taking object members in sorted order.
 */
#include "support/json_document.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "support/float_text.hpp"
#include "support/json_writer.hpp"

namespace brelo::support::json {

using detail::Node;

// ---------------------------------------------------------------------------------------
// Value

const Node& Value::node() const { return doc_->nodes_[index_]; }

// A scalar takes one node, and a container's aux is set by close. Example: [1,[2]] gives nodes 0
// array, 1 number, 2 array, 3 number, where node 2's aux and node 0's aux are both 4.
std::uint32_t Value::next_index() const {
  const Node& n = node();
  return n.kind == Kind::Array || n.kind == Kind::Object ? n.span.aux : index_ + 1;
}

Kind Value::kind() const { return node().kind; }

bool Value::as_bool() const {
  const Node& n = node();
  // Only a Bool node with nonzero flags is true, so null, numbers and strings all give false.
  return n.kind == Kind::Bool && n.flags != 0;
}

Number Value::number() const {
  const Node& n = node();
  Number out;
  // For a value that is not a number, the default Number is returned unchanged.
  if (n.kind != Kind::Number) return out;
  // flags holds the NumberKind the parser stored, and the union member read below is the one
  // written for that kind.
  out.kind = static_cast<NumberKind>(n.flags);
  switch (out.kind) {
    case NumberKind::U64: out.u = n.u; break;
    case NumberKind::I64: out.i = n.i; break;
    case NumberKind::F64: out.f = n.f; break;
  }
  return out;
}

std::optional<double> Value::to_f64() const {
  if (kind() != Kind::Number) return std::nullopt;
  return number().as_f64();
}

std::optional<std::uint64_t> Value::to_u64() const {
  const Node& n = node();
  if (n.kind != Kind::Number) return std::nullopt;
  const auto k = static_cast<NumberKind>(n.flags);
  if (k == NumberKind::U64) return n.u;
  // A negative I64 has no u64 form, and an F64 never converts, even when it is 2.0.
  if (k == NumberKind::I64 && n.i >= 0) return static_cast<std::uint64_t>(n.i);
  return std::nullopt;
}

std::optional<std::int64_t> Value::to_i64() const {
  const Node& n = node();
  if (n.kind != Kind::Number) return std::nullopt;
  const auto k = static_cast<NumberKind>(n.flags);
  if (k == NumberKind::I64) return n.i;
  // A U64 above INT64_MAX, such as 9223372036854775808, gives none.
  if (k == NumberKind::U64 && n.u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n.u);
  return std::nullopt;
}

std::string_view Value::number_text() const {
  const Node& n = node();
  if (n.kind != Kind::Number) return {};
  // The text is not stored: it is the run of number characters at the value's offset.
  const std::string_view rest = doc_->input_.substr(n.offset);
  // The scan stops at the first character outside the set. In "12.5e3," the run is "12.5e3", and a
  // leading '-' is included because the node offset points at it.
  std::size_t len = 0;
  auto number_char = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  while (len < rest.size() && number_char(rest[len])) ++len;
  return rest.substr(0, len);
}

std::optional<std::string_view> Value::to_str() const {
  const Node& n = node();
  if (n.kind != Kind::String) return std::nullopt;
  // flags 1 means the text was borrowed, so aux is an offset into the input; otherwise aux is an
  // offset into the document's strings_.
  if (n.flags != 0) return doc_->input_.substr(n.span.aux, n.span.size);
  return std::string_view(doc_->strings_).substr(n.span.aux, n.span.size);
}

std::string_view Value::str() const { return to_str().value_or(std::string_view{}); }

std::size_t Value::size() const {
  const Node& n = node();
  return n.kind == Kind::Array || n.kind == Kind::Object ? n.span.size : 0;
}

Value::ElementRange Value::elements() const {
  // A value that is not an array yields begin == end at its own index, which is an empty range.
  if (kind() != Kind::Array) return {{doc_, index_}, {doc_, index_}};
  // Elements start right after the container node and end at the index past its subtree.
  return {{doc_, index_ + 1}, {doc_, node().span.aux}};
}

Value::MemberRange Value::members() const {
  if (kind() != Kind::Object) return {{doc_, index_}, {doc_, index_}};
  return {{doc_, index_ + 1}, {doc_, node().span.aux}};
}

// Example: {"b":1,"a":2,"b":3} sorts stably to a:2, b:1, b:3, and the loop below then drops b:1,
// leaving a:2, b:3.
std::vector<Member> Value::sorted_members() const {
  std::vector<Member> out;
  out.reserve(size());
  for (const Member m : members()) out.push_back(m);
  std::stable_sort(out.begin(), out.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal keys keep the last (the stable sort left them in document order).
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // An entry is kept only when the next entry has a different key, so the last of each run of
    // equal keys survives.
    if (k + 1 < out.size() && out[k + 1].key == out[k].key) continue;
    out[kept++] = out[k];
  }
  out.resize(kept);
  return out;
}

std::optional<Value> Value::find(std::string_view key) const {
  std::optional<Value> found;
  // The scan does not stop at a match, so the last duplicate wins. Each lookup is linear in the
  // number of members.
  for (const Member m : members())
    if (m.key == key) found = m.value;
  return found;
}

std::optional<Value> Value::at(std::size_t i) const {
  // The kind check is needed because objects also have a nonzero size().
  if (i >= size() || kind() != Kind::Array) return std::nullopt;
  auto it = elements().begin();
  // Each step skips a whole element subtree through next_index, so reaching element i takes i
  // steps.
  for (std::size_t k = 0; k < i; ++k) ++it;
  return *it;
}

std::size_t Value::offset() const { return node().offset; }

Value::ElementIterator& Value::ElementIterator::operator++() {
  index_ = Value(doc_, index_).next_index();
  return *this;
}

Member Value::MemberIterator::operator*() const {
  // The member's key node is at index_ and its value node comes right after it.
  return Member{Value(doc_, index_).str(), Value(doc_, index_ + 1)};
}

Value::MemberIterator& Value::MemberIterator::operator++() {
  // Moving past the value's subtree lands on the next key node, or on the object's end index.
  index_ = Value(doc_, index_ + 1).next_index();
  return *this;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// node is the index of the container's node, count is the number of elements or members completed
// so far, and object tells which closing bracket applies.
struct Frame {
  std::uint32_t node;
  std::uint32_t count;
  bool object;
};

}  // namespace

Result<Value> parse_value(Scanner& scanner, Document& doc) {
  detail::NodeStore& nodes = doc.nodes_;
  std::string& strings = doc.strings_;
  const std::string_view input = scanner.input();
  // Offsets and indices are 32-bit, so a larger input is refused before any node is appended.
  if (input.size() > UINT32_MAX) return std::unexpected(Error{std::string(kDocumentTooLarge), 0, 0});
  // doc may already hold nodes from earlier calls, so the value returned is the first node this
  // call appends, not index 0.
  const auto root = static_cast<std::uint32_t>(nodes.size());
  std::vector<Frame> frames;

  // Appends the string or key whose opening quote is next.
  auto push_string = [&]() -> Result<void> {
    // The offset is taken at the opening quote, before it is eaten.
    const auto offset = static_cast<std::uint32_t>(scanner.index());
    scanner.eat();
    auto s = scanner.parse_str(strings);
    if (!s) return std::unexpected(s.error());
    Node& n = nodes.emplace_back();
    n.kind = Kind::String;
    n.offset = offset;
    n.span.size = static_cast<std::uint32_t>(s->size);
    n.span.aux = static_cast<std::uint32_t>(s->offset);
    n.flags = s->borrowed ? 1 : 0;
    return {};
  };
  // A member's key and colon; the key's opening quote is next.
  auto push_key = [&]() -> Result<void> {
    if (auto r = push_string(); !r) return r;
    return scanner.parse_object_colon();
  };
  auto open = [&](Kind kind) -> Result<void> {
    // When enter fails, its error is returned before anything is appended. Each successful enter
    // is matched by leave in close.
    if (auto r = scanner.enter(); !r) return r;
    const auto offset = static_cast<std::uint32_t>(scanner.index());
    scanner.eat();
    // The frame records nodes.size() before the emplace, which equals the index of the new
    // container node.
    frames.push_back(Frame{static_cast<std::uint32_t>(nodes.size()), 0, kind == Kind::Object});
    Node& n = nodes.emplace_back();
    n.kind = kind;
    n.offset = offset;
    return {};
  };
  // close runs with the closing bracket next. Every node of the subtree is already appended, so
  // nodes.size() is the index past it.
  auto close = [&]() {
    const Frame f = frames.back();
    frames.pop_back();
    Node& n = nodes[f.node];
    n.span.size = f.count;
    n.span.aux = static_cast<std::uint32_t>(nodes.size());
    scanner.eat();
    scanner.leave();
  };

  for (;;) {
    // One value, or the opening of a container.
    const int c = scanner.parse_whitespace();
    bool opened = false;
    switch (c) {
      case -1: return std::unexpected(scanner.peek_error(msg::kEofValue));
      case 'n':
      case 't':
      case 'f': {
        const auto offset = static_cast<std::uint32_t>(scanner.index());
        scanner.eat();
        const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
        if (auto r = scanner.parse_ident(rest); !r) return std::unexpected(r.error());
        Node& n = nodes.emplace_back();
        n.kind = c == 'n' ? Kind::Null : Kind::Bool;
        // flags is 1 only for true. For null and false it stays 0.
        n.flags = c == 't' ? 1 : 0;
        n.offset = offset;
        break;
      }
      case '"':
        if (auto r = push_string(); !r) return std::unexpected(r.error());
        break;
      case '[': {
        if (auto r = open(Kind::Array); !r) return std::unexpected(r.error());
        const int d = scanner.parse_whitespace();
        if (d == -1) return std::unexpected(scanner.peek_error(msg::kEofList));
        // An empty container closes at once and counts as a completed value in the second phase.
        if (d == ']') {
          close();
          break;
        }
        // For a non-empty array, the first element is read on the next pass of the outer loop.
        opened = true;
        break;
      }
      case '{': {
        if (auto r = open(Kind::Object); !r) return std::unexpected(r.error());
        const int d = scanner.parse_whitespace();
        if (d == -1) return std::unexpected(scanner.peek_error(msg::kEofObject));
        if (d == '}') {
          close();
          break;
        }
        if (d != '"') return std::unexpected(scanner.peek_error(msg::kKeyMustBeAString));
        // push_key consumes both the key and the colon, so the next pass reads the member's value.
        if (auto r = push_key(); !r) return std::unexpected(r.error());
        opened = true;
        break;
      }
      default: {
        const bool negative = c == '-';
        // A number must start with '-' or a digit, so a leading '+' or '.' is an error here.
        if (!negative && (c < '0' || c > '9'))
          return std::unexpected(scanner.peek_error(msg::kExpectedValue));
        const auto offset = static_cast<std::uint32_t>(scanner.index());
        // The offset is taken before the sign is eaten, so number_text includes the '-'.
        // parse_number is told the sign instead.
        if (negative) scanner.eat();
        auto r = scanner.parse_number(!negative);
        if (!r) return std::unexpected(r.error());
        Node& n = nodes.emplace_back();
        n.kind = Kind::Number;
        n.offset = offset;
        n.flags = static_cast<std::uint8_t>(r->kind);
        switch (r->kind) {
          case NumberKind::U64: n.u = r->u; break;
          case NumberKind::I64: n.i = r->i; break;
          case NumberKind::F64: n.f = r->f; break;
        }
        break;
      }
    }
    if (opened) continue;

    // A value is complete: close every container that ends after it, then move on to the
    // next element or member.
    for (;;) {
      // An empty stack means the top-level value is complete. Anything that follows it is checked
      // by the caller, as parse_document does with end().
      if (frames.empty()) return Value(&doc, root);
      Frame& f = frames.back();
      // count grows once per completed element or member value, and keys do not count. In
      // [1,[2,3]] the inner frame reaches 2, and closing it adds 1 to the outer frame.
      ++f.count;
      const int d = scanner.parse_whitespace();
      if (!f.object) {
        if (d == ']') {
          // Once closed, the container is itself a completed value of the enclosing frame, so the
          // loop continues rather than breaking.
          close();
          continue;
        }
        if (d == ',') {
          scanner.eat();
          const int e = scanner.parse_whitespace();
          if (e == ']') return std::unexpected(scanner.peek_error(msg::kTrailingComma));
          if (e == -1) return std::unexpected(scanner.peek_error(msg::kEofValue));
          // break returns to the outer loop, which reads the element and reports any character
          // that cannot start a value.
          break;
        }
        if (d == -1) return std::unexpected(scanner.peek_error(msg::kEofList));
        return std::unexpected(scanner.peek_error(msg::kExpectedListCommaOrEnd));
      }
      if (d == '}') {
        close();
        continue;
      }
      if (d == ',') {
        scanner.eat();
        const int e = scanner.parse_whitespace();
        if (e == '"') {
          // The next key is pushed here, so the outer loop reads that member's value.
          if (auto r = push_key(); !r) return std::unexpected(r.error());
          break;
        }
        if (e == '}') return std::unexpected(scanner.peek_error(msg::kTrailingComma));
        if (e == -1) return std::unexpected(scanner.peek_error(msg::kEofValue));
        return std::unexpected(scanner.peek_error(msg::kKeyMustBeAString));
      }
      if (d == -1) return std::unexpected(scanner.peek_error(msg::kEofObject));
      return std::unexpected(scanner.peek_error(msg::kExpectedObjectCommaOrEnd));
    }
  }
}

Result<Document> parse_document(std::string_view text) {
  // The document keeps a view of text, so text must outlive it.
  Document doc(text);
  Scanner scanner(text);
  if (auto r = parse_value(scanner, doc); !r) return std::unexpected(r.error());
  // end() rejects anything but white space after the value.
  if (auto r = scanner.end(); !r) return std::unexpected(r.error());
  return doc;
}

// ---------------------------------------------------------------------------------------
// Compact text

namespace {

void append_scalar(std::string& out, Value v) {
  switch (v.kind()) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(v.as_bool() ? "true" : "false"); break;
    case Kind::String: append_escaped(out, v.str()); break;
    case Kind::Number: {
      const Number n = v.number();
      switch (n.kind) {
        case NumberKind::U64: out.append(std::to_string(n.u)); break;
        case NumberKind::I64: out.append(std::to_string(n.i)); break;
        case NumberKind::F64: {
          const std::size_t at = out.size();
          append_json_f64(out, n.f);
          // A '+' after the exponent mark is removed, so 1e+16 becomes 1e16. The search starts at
          // at, so earlier output is untouched.
          const std::size_t plus = out.find("e+", at);
          if (plus != std::string::npos) out.erase(plus + 1, 1);
          break;
        }
      }
      break;
    }
    case Kind::Array:
    case Kind::Object: break;
  }
}

// Objects use members and pos, while arrays use next, last and first.
struct CompactFrame {
  bool object;
  std::vector<Member> members;  // objects, in output order
  std::size_t pos = 0;
  Value::ElementIterator next, last;  // arrays
  bool first = true;
};

}  // namespace

void append_compact(std::string& out, Value value) {
  std::vector<CompactFrame> stack;
  // Writes a scalar, or opens a container (pushing its frame).
  auto emit = [&](Value v) {
    if (v.kind() == Kind::Array) {
      out.push_back('[');
      const auto r = v.elements();
      stack.push_back(CompactFrame{false, {}, 0, r.begin(), r.end(), true});
    } else if (v.kind() == Kind::Object) {
      out.push_back('{');
      // sorted_members gives the order and duplicate handling documented for the compact text.
      stack.push_back(CompactFrame{true, v.sorted_members(), 0, {}, {}, true});
    } else {
      append_scalar(out, v);
    }
  };
  emit(value);
  while (!stack.empty()) {
    // f refers into stack. Each branch finishes with f before emit, which may push onto stack and
    // reallocate it.
    CompactFrame& f = stack.back();
    if (f.object) {
      if (f.pos == f.members.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (f.pos > 0) out.push_back(',');
      // pos is advanced before emit, so when the child's frame pops, the loop resumes at the next
      // member.
      const Member m = f.members[f.pos++];
      append_escaped(out, m.key);
      out.push_back(':');
      emit(m.value);
    } else {
      if (f.next == f.last) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (!f.first) out.push_back(',');
      f.first = false;
      const Value element = *f.next;
      // The iterator is advanced before emit for the same reason as pos is in the object branch.
      ++f.next;
      emit(element);
    }
  }
}

std::string compact_text(Value value) {
  std::string out;
  append_compact(out, value);
  return out;
}

}  // namespace brelo::support::json
