#pragma once
// Typed access to entity instances: the decoding context, a positional view of one entity
// with accessors that know how STEP values map to numbers, texts, references and lists, and
// the errors they report.
//
// Decoding errors are mostly dropped: the scene builder probes attributes and passes over
// what it cannot read. So an error keeps what its message needs (views of the file, numbers)
// and formats the message only when someone asks for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "ifc/step/file.hpp"
#include "ifc/step/table.hpp"
#include "ifc/step/values.hpp"
#include "parse/error.hpp"

namespace brelo::ifc {

class DecodeError {
 public:
  // What an accessor expected, for "{}[{}]: expected {what}, got {:?}".
  enum class Want : std::uint8_t { Real, String, Enum, Reference, ListOfReals, ListOfRefs };

  // "dangling reference #{}"
  static DecodeError dangling(std::uint32_t id);
  // "expected one of {:?}, got {}". The names must outlive the error (string literals).
  static DecodeError wrong_type(std::initializer_list<std::string_view> names, std::string_view got);
  // "{}: missing positional arg {} (have {})"
  static DecodeError missing_arg(std::string_view type_name, std::size_t index, std::size_t have);
  // "{}[{}]: expected real, got {:?}" and the like.
  static DecodeError wrong_kind(std::string_view type_name, std::size_t index, Want want, Value got);
  // "{}[{}]: required real is $/null" (Want::Real) or "... reference is $/null".
  static DecodeError required_null(std::string_view type_name, std::size_t index, Want want);
  // Any other message, formatted by the caller.
  static DecodeError text(std::string message);

  std::string message() const;

  // The bound that turned the decode away, for the report's line on the geometry it leaves out
  // ("a composite profile of more than 65,536 parts"); empty when the file itself could not be
  // read. The text lives as long as the program.
  std::string_view left_out() const { return left_out_; }
  DecodeError&& left_out_by(std::string_view reason) && {
    left_out_ = reason;
    return std::move(*this);
  }
  // Decoding errors have no byte offset: the entity no longer knows where it stood.
  parse::ParseError to_parse_error() const { return parse::ParseError::Step{0, message()}; }

 private:
  enum class Code : std::uint8_t { Dangling, WrongType, MissingArg, WrongKind, RequiredNull, Text };
  Code code_ = Code::Text;
  Want want_ = Want::Real;
  std::uint8_t name_count_ = 0;
  std::uint32_t number_ = 0;
  std::size_t index_ = 0;
  std::size_t have_ = 0;
  std::string_view type_name_;
  Value value_;
  std::array<std::string_view, 4> names_{};
  std::string text_;
  std::string_view left_out_;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// A list whose every element, through typed wrappers, is an Integer or a Real.
class NumberList {
 public:
  NumberList() = default;
  explicit NumberList(ValueList list) : list_(list) {}
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  double operator[](std::size_t i) const { return *list_[i].unwrapped().number(); }
  std::vector<double> to_vector() const;

 private:
  ValueList list_;
};

// A list whose every element, through typed wrappers, is a Reference.
class RefList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::uint32_t;
    iterator() = default;
    explicit iterator(ValueList::iterator it) : it_(it) {}
    std::uint32_t operator*() const { return (*it_).unwrapped().reference(); }
    iterator& operator++() { ++it_; return *this; }
    iterator operator++(int) { iterator t = *this; ++it_; return t; }
    bool operator==(const iterator& o) const { return it_ == o.it_; }

   private:
    ValueList::iterator it_;
  };

  RefList() = default;
  explicit RefList(ValueList list) : list_(list) {}
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  std::uint32_t operator[](std::size_t i) const { return list_[i].unwrapped().reference(); }
  // Element `i` checked as it is read: none when it is not a reference. For lists whose
  // elements were not checked beforehand (lenient_references_as_read).
  std::optional<std::uint32_t> reference(std::size_t i) const;
  iterator begin() const { return iterator(list_.begin()); }
  iterator end() const { return iterator(list_.end()); }
  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

 private:
  ValueList list_;
};

// The decoding context of one document.
struct Ctx {
  const EntityTable* entities = nullptr;
  SchemaVersion schema = SchemaVersion::Unknown;
  // Radians per unit of the file's plane angles (1 without a plane-angle unit): angle
  // measures that decoders read as radians are multiplied by it.
  double plane_angle_factor = 1.0;
  // Metres per unit of the file's lengths (1 without a length unit): for tolerances that are
  // lengths, as decoded geometry stays in the file's unit.
  double length_factor = 1.0;
  // What the file may still expand to (see core/budget.hpp); none outside a whole read.
  core::ExpansionBudget* budget = nullptr;
  // Where a bound that leaves an item's geometry out names itself (see leave_out); none outside
  // a scene build.
  std::string_view* left_out = nullptr;
  // Where a bound that has part of an item drawn otherwise names itself (see fall_back); none
  // outside a scene build.
  std::string_view* fell_back = nullptr;

  // Takes `bytes` from the budget before they are allocated: false when the file is to be
  // refused, and the caller then builds nothing.
  bool take_bytes(std::uint64_t bytes) const { return budget == nullptr || budget->take(bytes); }
  // The same for the booleans' work in polygon pieces.
  bool take_work(std::uint64_t pieces) const { return budget == nullptr || budget->take_work(pieces); }
  // Whether the file is already being refused: long loops stop early.
  bool budget_passed() const { return budget != nullptr && budget->passed(); }
  // Names the bound that turns away what the item being built reads (a text that lives as long
  // as the program), unless one already has: the first bound met is the cause. The scene
  // builder reads it when the item then draws nothing, so that the report says why.
  void leave_out(std::string_view reason) const {
    if (left_out != nullptr && left_out->empty() && !reason.empty()) *left_out = reason;
  }
  // The same for a decode that failed, when a bound turned it away.
  void leave_out(const DecodeError& error) const { leave_out(error.left_out()); }
  // Names the bound that has part of what the item being built reads drawn otherwise (a curved
  // face drawn as the flat polygon of its loops), unless one already has: the report names it
  // with the item even when the item draws.
  void fall_back(std::string_view reason) const {
    if (fell_back != nullptr && fell_back->empty() && !reason.empty()) *fell_back = reason;
  }

  // The instance under `id`, or "dangling reference #{}".
  Decoded<Entity> entity(std::uint32_t id) const;
};

// A positional view of one entity. Every accessor first looks through typed wrappers
// (IFCLENGTHMEASURE(2.5) reads as 2.5); `$` reads as absent.
class Args {
 public:
  explicit Args(const Entity& e) : type_name_(e.type_name()), values_(e.args()) {}

  std::string_view type_name() const { return type_name_; }
  std::size_t size() const { return values_.size(); }
  // The value at `i` as written, or "missing positional arg".
  Decoded<Value> at(std::size_t i) const;

  Decoded<std::optional<double>> opt_real(std::size_t i) const;
  Decoded<double> require_real(std::size_t i) const;
  Decoded<std::optional<std::string_view>> opt_string(std::size_t i) const;
  Decoded<std::optional<std::string_view>> opt_enum(std::size_t i) const;
  Decoded<std::optional<std::uint32_t>> opt_reference(std::size_t i) const;
  Decoded<std::uint32_t> require_reference(std::size_t i) const;
  // The list cut to its first `count` elements, only those checked (a wrong one among them is
  // reported): reading three coordinates of a point, or the first segment of a curve, costs
  // those elements, not the whole list.
  Decoded<std::optional<NumberList>> opt_list_real(std::size_t i, std::size_t count = SIZE_MAX) const;
  Decoded<std::optional<RefList>> opt_list_reference(std::size_t i, std::size_t count = SIZE_MAX) const;

 private:
  Decoded<std::optional<ValueList>> checked_list(std::size_t i, std::size_t count, DecodeError::Want want) const;
  std::string_view type_name_;
  ValueList values_;
};

// Succeeds when the entity's type is one of `names` (without regard to ASCII case); else
// "expected one of {:?}, got {}". The names must be string literals.
Decoded<void> expect_type(const Entity& e, std::initializer_list<std::string_view> names);

// A list of numbers through typed wrappers, its first `count` elements alone; none for
// anything else, a list holding anything but numbers included. Never fails.
std::optional<std::vector<double>> read_real_list(std::optional<Value> value, std::size_t count = SIZE_MAX);

// Reads for the scene phases, which pass over whatever they cannot read: a missing position,
// `$` and a value of the wrong kind all read as none.
std::optional<std::uint32_t> lenient_reference(const Args& args, std::size_t i);
// The first `count` references alone (Args::opt_list_reference).
std::optional<RefList> lenient_references(const Args& args, std::size_t i, std::size_t count = SIZE_MAX);
// The list at `i` with no element checked, for walks that stop at what they look for: each
// element is checked as RefList::reference reads it, so the elements past the stop cost
// nothing. None when the attribute is not a list.
std::optional<RefList> lenient_references_as_read(const Args& args, std::size_t i);
std::optional<double> lenient_real(const Args& args, std::size_t i);
std::optional<std::string_view> lenient_string(const Args& args, std::size_t i);

}  // namespace brelo::ifc
