#pragma once
// Attribute values of a STEP file and the argument-list parser.
//
// A real model holds one instance per 50-100 bytes of text and several values per instance,
// so values are not objects of their own: they live in one flat store of a one-byte tag and an
// eight-byte payload each, and a list is a range of consecutive values in it (its elements
// are stored before the list itself). Texts are copied into the store (strings and
// enumerations, a fifth of a model's bytes) and keywords interned, so that once the file is
// read its text can be let go while the scene is built. A `Value` is a cheap handle (store,
// index) valid as long as its store.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "ifc/step/lexer.hpp"
#include "parse/error.hpp"
#include "support/memory.hpp"

namespace brelo::ifc {

enum class ValueKind : std::uint8_t {
  Integer,
  Real,
  String,
  Enum,
  Reference,
  List,
  Null,
  Derived,
  Typed,
  // A binary literal, kept as its digits: the unused-bit count, then the hexadecimal digits.
  Binary,
};

// Consecutive values of a store: a list's elements or an entity's attributes.
struct ValueRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

class ValueStore;
class ValueList;

// Texts appended end to end in bulk storage; a view stays valid until the next append.
class TextArena {
 public:
  std::size_t size() const { return bytes_.size(); }
  void push_back(char c) { bytes_.push_back(c); }
  void append(std::string_view s) { bytes_.append(s.data(), s.size()); }
  std::string_view view(std::size_t at, std::size_t n) const { return {bytes_.data() + at, n}; }

 private:
  support::BulkArray<char> bytes_;
};

// Keywords (entity types, typed parameters) interned by their exact spelling.
class Spellings {
 public:
  std::uint32_t intern(std::string_view name);
  std::string_view operator[](std::uint32_t id) const { return arena_.view(at_[id], length_[id]); }
  std::size_t size() const { return at_.size(); }

 private:
  std::size_t slot_of(std::string_view name, std::uint64_t hash) const;
  TextArena arena_;
  std::vector<std::uint32_t> at_;
  std::vector<std::uint32_t> length_;
  std::vector<std::uint64_t> hashes_;
  // Open addressing: id + 1, 0 empty.
  std::vector<std::uint32_t> slots_;
};

class Value {
 public:
  Value() = default;
  Value(const ValueStore* store, std::uint32_t index) : store_(store), index_(index) {}

  ValueKind kind() const;
  bool is(ValueKind k) const { return kind() == k; }
  // Payloads; each is meaningful for its own kind only (0, empty or an empty list otherwise).
  std::int64_t integer() const;
  double real() const;
  // Integer or Real as a double; none for other kinds.
  std::optional<double> number() const;
  // String and Enum texts (an enumeration without its dots); a binary's digits; the type
  // keyword of Typed.
  std::string_view text() const;
  std::uint32_t reference() const;
  ValueList elements() const;
  // Typed: the wrapped value.
  Value inner() const;
  // Through any number of Typed wrappers.
  Value unwrapped() const;

  // The printed form in messages: Integer(1), List([Real(2.0)]), Typed { name: "X", inner: Null }.
  std::string debug() const;

  std::uint32_t index() const { return index_; }
  const ValueStore* store() const { return store_; }

 private:
  const ValueStore* store_ = nullptr;
  std::uint32_t index_ = 0;
};

class ValueList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    iterator() = default;
    iterator(const ValueStore* s, std::uint32_t i) : store_(s), index_(i) {}
    // A step of the read's work (see ValueStore::set_meter) for each element handed out.
    Value operator*() const;
    iterator& operator++() { ++index_; return *this; }
    iterator operator++(int) { iterator t = *this; ++index_; return t; }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    const ValueStore* store_ = nullptr;
    std::uint32_t index_ = 0;
  };

  ValueList() = default;
  ValueList(const ValueStore* store, ValueRange range) : store_(store), range_(range) {}
  std::size_t size() const { return range_.count; }
  bool empty() const { return range_.count == 0; }
  // A step of the read's work, as each element the iterators hand out.
  Value operator[](std::size_t i) const;
  iterator begin() const { return iterator(store_, range_.first); }
  iterator end() const { return iterator(store_, range_.first + range_.count); }
  ValueRange range() const { return range_; }
  // The first `n` elements (all of them when there are fewer).
  ValueList prefix(std::size_t n) const {
    return ValueList(store_, ValueRange{range_.first, n < range_.count ? static_cast<std::uint32_t>(n) : range_.count});
  }

 private:
  const ValueStore* store_ = nullptr;
  ValueRange range_;
};

class ValueStore {
 public:
  enum Tag : std::uint8_t { kInteger, kReal, kString, kEnum, kReference, kList, kNull, kDerived, kTyped, kBinary };

  ValueStore() = default;
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;
  ValueStore(ValueStore&&) = default;
  ValueStore& operator=(ValueStore&&) = default;

  // String, enumeration and binary texts; the lexer decodes into it.
  TextArena& texts() { return texts_; }
  Spellings& spellings() { return spellings_; }
  const Spellings& spellings() const { return spellings_; }
  std::size_t size() const { return tags_.size(); }

  // Lists of numbers alone (point coordinates, triangle indices: most of a large model's
  // values) keep their elements as bare numbers in arrays of their own, addressed by
  // indices above the plain values': 4 bytes per small integer and 8 per real instead of 9.
  static constexpr std::uint32_t kPackedInts = 1u << 30;
  static constexpr std::uint32_t kPackedReals = 2u << 30;
  // A list of such lists of three (a point list's coordinates, a face set's corner indices)
  // keeps no value per row either: its rows are numbered here, row k of a region being the
  // three bare numbers from 3k of its array.
  static constexpr std::uint32_t kIntRows = 3u << 30;
  static constexpr std::uint32_t kRealRows = kIntRows + (1u << 29);

  Tag tag(std::uint32_t i) const {
    if (i < kPackedInts) return static_cast<Tag>(tags_[i]);
    if (i < kPackedReals) return kInteger;
    return i < kIntRows ? kReal : kList;
  }
  std::uint64_t payload(std::uint32_t i) const {
    if (i < kPackedInts) return payloads_[i];
    if (i < kPackedReals) return std::bit_cast<std::uint64_t>(static_cast<std::int64_t>(ints_[i - kPackedInts]));
    if (i < kIntRows) return std::bit_cast<std::uint64_t>(reals_[i - kPackedReals]);
    if (i < kRealRows) return pack(kPackedInts + 3 * (i - kIntRows), 3);
    return pack(kPackedReals + 3 * (i - kRealRows), 3);
  }
  // Appends a list of numbers as bare numbers when they are all integers that fit 32 bits or
  // all reals; the index of its first element, or none to store it as plain values.
  std::optional<std::uint32_t> pack_numbers(const std::uint8_t* tags, const std::uint64_t* payloads, std::size_t n);
  // A list whose elements are the List values `payloads` (tags all List): when they are
  // lists of three bare numbers of one kind, the last ones packed and one after the other, the
  // index of the first as a row, moving them up a place or two so that they start at a
  // multiple of three; else none.
  std::optional<std::uint32_t> pack_rows(const std::uint8_t* tags, const std::uint64_t* payloads, std::size_t n);
  std::string_view text_at(std::uint32_t i) const;
  // A list of the store; one opened once the read's work has run out reads as empty.
  ValueList list(ValueRange range) const { return ValueList(this, opened(range)); }

  // The reads of a build are its work: while `meter` is set, every entity looked up in the
  // table and every element handed out of a list takes a step from it, so that no loop over
  // what the file holds runs longer than the file's work allows, whatever it builds or skips.
  // Once the meter refuses (or the file passes its document bytes), every list opened from
  // then on (an entity's attributes, a list's elements) reads as empty and the decoders find
  // nothing more to read; a list already being walked keeps its length, so whatever was sized
  // by it stays in bounds. None outside a build: nothing is counted. Set through MeteredReads.
  void set_meter(core::ExpansionBudget* meter) const { meter_ = meter; }
  core::ExpansionBudget* meter() const { return meter_; }
  void step() const {
    if (meter_ != nullptr) meter_->take_step();
  }
  // `range` as a list opened now gives it: its first element kept, its length 0 once refused.
  ValueRange opened(ValueRange range) const {
    if (meter_ != nullptr && meter_->passed()) range.count = 0;
    return range;
  }

  // Appends one value; false when the store would pass 2^32 values.
  bool push(Tag tag, std::uint64_t payload) {
    if (tags_.size() >= kMaxValues) return false;
    tags_.push_back(static_cast<std::uint8_t>(tag));
    payloads_.push_back(payload);
    return true;
  }
  // Appends `n` values at once; false when the store would pass 2^32 values.
  bool append(const std::uint8_t* tags, const std::uint64_t* payloads, std::size_t n) {
    if (tags_.size() + n > kMaxValues) return false;
    tags_.append(tags, n);
    payloads_.append(payloads, n);
    return true;
  }
  static constexpr std::size_t kMaxValues = kPackedInts;
  // Texts are addressed by 32-bit offsets.
  static constexpr std::size_t kMaxText = 0xFFFFFFFFu;

  static std::uint64_t pack(std::uint32_t hi, std::uint32_t lo) {
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
  }
  static std::uint32_t high(std::uint64_t p) { return static_cast<std::uint32_t>(p >> 32); }
  static std::uint32_t low(std::uint64_t p) { return static_cast<std::uint32_t>(p); }

 private:
  TextArena texts_;
  Spellings spellings_;
  support::BulkArray<std::uint8_t> tags_;
  support::BulkArray<std::uint64_t> payloads_;
  support::BulkArray<std::int32_t> ints_;
  support::BulkArray<double> reals_;
  mutable core::ExpansionBudget* meter_ = nullptr;
};

// The accessors of a value are read for every element of every list a build reads: inline.
inline ValueKind Value::kind() const { return static_cast<ValueKind>(store_->tag(index_)); }

inline std::int64_t Value::integer() const {
  return kind() == ValueKind::Integer ? std::bit_cast<std::int64_t>(store_->payload(index_)) : 0;
}

inline double Value::real() const {
  return kind() == ValueKind::Real ? std::bit_cast<double>(store_->payload(index_)) : 0.0;
}

inline std::optional<double> Value::number() const {
  switch (kind()) {
    case ValueKind::Real: return std::bit_cast<double>(store_->payload(index_));
    case ValueKind::Integer: return static_cast<double>(std::bit_cast<std::int64_t>(store_->payload(index_)));
    default: return std::nullopt;
  }
}

inline std::uint32_t Value::reference() const {
  return kind() == ValueKind::Reference ? ValueStore::low(store_->payload(index_)) : 0;
}

inline ValueList Value::elements() const {
  if (kind() != ValueKind::List) return ValueList(store_, ValueRange{});
  const std::uint64_t p = store_->payload(index_);
  return store_->list(ValueRange{ValueStore::high(p), ValueStore::low(p)});
}

inline Value Value::inner() const {
  if (kind() != ValueKind::Typed) return *this;
  return Value(store_, ValueStore::low(store_->payload(index_)));
}

inline Value Value::unwrapped() const {
  Value v = *this;
  while (v.kind() == ValueKind::Typed) v = v.inner();
  return v;
}

inline Value ValueList::iterator::operator*() const {
  store_->step();
  return Value(store_, index_);
}

inline Value ValueList::operator[](std::size_t i) const {
  store_->step();
  return Value(store_, range_.first + static_cast<std::uint32_t>(i));
}

// Reads argument lists from a lexer into a store. Nesting is followed with an explicit stack
// and limited to kMaxDepth levels, so a hostile text cannot exhaust the call stack.
class ArgParser {
 public:
  static constexpr std::size_t kMaxDepth = 256;

  ArgParser(Lexer& lexer, ValueStore& store) : lexer_(lexer), store_(store) {}

  // Reads one list whose `(` was just consumed, through its `)`; its elements become
  // consecutive values of the store. False on failure, with the error in error().
  bool parse_args(ValueRange& out);
  // One token that must be Punct `b`.
  bool expect_punct(char b);
  // One token that must be an identifier equal to `keyword` without regard to ASCII case.
  bool expect_keyword(std::string_view keyword);
  // The next token (lexer errors pass through).
  bool next(Token& t);

  const parse::ParseError& error() const { return error_; }
  bool fail(std::string message);

 private:
  struct Frame {
    std::size_t start;        // first pending value of this level
    std::uint32_t spelling;   // the keyword of a typed parameter
    bool typed;
  };
  bool push_pending(ValueStore::Tag tag, std::uint64_t payload);
  bool open_level(std::uint32_t spelling, bool typed);
  // A String, Enum or Binary value whose text is copied into the store.
  bool push_text(ValueStore::Tag tag, std::string_view text);
  bool close_level(ValueRange& out, bool& done);
  enum class Fast { Read, Fallback, Failed };
  Fast fast_value(char c, std::size_t& pos, ValueRange& out, bool& done, bool& after_value);
  bool token_value(const Token& t, ValueRange& out, bool& done, bool& after_value);

  Lexer& lexer_;
  ValueStore& store_;
  parse::ParseError error_ = parse::ParseError::Step{};
  // Values of the levels still open, moved into the store when their level closes.
  support::BulkArray<std::uint8_t> pending_tags_;
  support::BulkArray<std::uint64_t> pending_payloads_;
  std::vector<Frame> frames_;
};

// The same through std::expected, for callers outside the file reader.
std::expected<ValueRange, parse::ParseError> parse_args(Lexer& lexer, ValueStore& store);

}  // namespace brelo::ifc
