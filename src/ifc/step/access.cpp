/*
 * Decoding errors here store only the parts of their message and format the text when message() is
 * called. Each Args accessor goes through `at` for the bounds check, looks through typed wrappers,
 * reads `$` as absent and otherwise reports the wrong kind. The require_ forms build on the opt_
 * forms, and both list accessors share checked_list, which cuts the list before checking it. The
 * lenient_ functions fold every error and every absent value into none.
 */
#include "ifc/step/access.hpp"

#include "support/ascii.hpp"
#include "support/quote.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

// ---------------------------------------------------------------------------------------
// Errors

DecodeError DecodeError::dangling(std::uint32_t id) {
  DecodeError e;
  e.code_ = Code::Dangling;
  e.number_ = id;
  return e;
}

DecodeError DecodeError::wrong_type(std::initializer_list<std::string_view> names, std::string_view got) {
  DecodeError e;
  // names_ has room for four names, so with five or more the message is formatted now and the
  // error becomes a Text error instead of keeping views.
  if (names.size() > e.names_.size()) {
    std::string list = "[";
    for (const std::string_view n : names) {
      if (list.size() > 1) list += ", ";
      list += support::quoted(n);
    }
    return text("expected one of " + list + "], got " + support::cited(got, support::Marks::Bare));
  }
  e.code_ = Code::WrongType;
  // name_count_ never exceeds four here because the branch above returned for longer lists.
  for (const std::string_view n : names) e.names_[e.name_count_++] = n;
  e.type_name_ = got;
  return e;
}

DecodeError DecodeError::missing_arg(std::string_view type_name, std::size_t index, std::size_t have) {
  DecodeError e;
  e.code_ = Code::MissingArg;
  e.type_name_ = type_name;
  e.index_ = index;
  e.have_ = have;
  return e;
}

DecodeError DecodeError::wrong_kind(std::string_view type_name, std::size_t index, Want want, Value got) {
  DecodeError e;
  e.code_ = Code::WrongKind;
  e.type_name_ = type_name;
  e.index_ = index;
  e.want_ = want;
  e.value_ = got;
  return e;
}

DecodeError DecodeError::required_null(std::string_view type_name, std::size_t index, Want want) {
  DecodeError e;
  e.code_ = Code::RequiredNull;
  e.type_name_ = type_name;
  e.index_ = index;
  e.want_ = want;
  return e;
}

DecodeError DecodeError::text(std::string message) {
  DecodeError e;
  e.code_ = Code::Text;
  e.text_ = std::move(message);
  return e;
}

std::string DecodeError::message() const {
  // The prefix for errors that point at one attribute: type IFCWALL at index 3 gives the cited
  // type name followed by "[3]: ".
  const auto where = [&] {
    return support::cited(type_name_, support::Marks::Bare) + "[" + std::to_string(index_) + "]: ";
  };
  switch (code_) {
    case Code::Dangling:
      return "dangling reference #" + std::to_string(number_);
    case Code::WrongType: {
      std::string list = "[";
      for (std::size_t k = 0; k < name_count_; ++k) {
        if (k > 0) list += ", ";
        list += support::quoted(names_[k]);
      }
      return "expected one of " + list + "], got " + support::cited(type_name_, support::Marks::Bare);
    }
    case Code::MissingArg:
      return support::cited(type_name_, support::Marks::Bare) + ": missing positional arg " + std::to_string(index_) +
             " (have " + std::to_string(have_) + ")";
    case Code::WrongKind: {
      // The starting word means a Want value outside the cases below still yields a word.
      const char* what = "real";
      switch (want_) {
        case Want::Real: what = "real"; break;
        case Want::String: what = "string"; break;
        case Want::Enum: what = "enum"; break;
        case Want::Reference: what = "reference"; break;
        case Want::ListOfReals: what = "list of reals"; break;
        case Want::ListOfRefs: what = "list of refs"; break;
      }
      return where() + "expected " + what + ", got " + value_.debug();
    }
    case Code::RequiredNull:
      // Only Reference is told apart here; every other Want reads as "real".
      return where() + "required " + (want_ == Want::Reference ? "reference" : "real") + " is $/null";
    case Code::Text:
      return text_;
  }
  return text_;
}

// ---------------------------------------------------------------------------------------
// Access

std::vector<double> NumberList::to_vector() const {
  std::vector<double> out;
  out.reserve(size());
  // operator[] dereferences number() without a check, which rests on the list holding numbers
  // only, as checked_list ensures before opt_list_real builds one.
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

std::optional<std::uint32_t> RefList::reference(std::size_t i) const {
  // Unwrapping first means a reference inside a typed wrapper still reads as a reference; any
  // other kind yields none, since this list was never checked.
  const Value v = list_[i].unwrapped();
  if (v.kind() != ValueKind::Reference) return std::nullopt;
  return v.reference();
}

Decoded<Entity> Ctx::entity(std::uint32_t id) const {
  if (auto e = entities->find(id)) return *e;
  // The error keeps the missing instance number for "dangling reference #id".
  return std::unexpected(DecodeError::dangling(id));
}

Decoded<Value> Args::at(std::size_t i) const {
  // Reading index 7 of an entity with 6 arguments gives "missing positional arg 7 (have 6)".
  if (i >= values_.size()) return std::unexpected(DecodeError::missing_arg(type_name_, i, values_.size()));
  return values_[i];
}

Decoded<std::optional<double>> Args::opt_real(std::size_t i) const {
  // BRELO_TRY returns a missing-argument error unchanged, and unwrapping makes
  // IFCLENGTHMEASURE(2.5) read as 2.5.
  const Value v = BRELO_TRY(at(i)).unwrapped();
  if (v.kind() == ValueKind::Null) return std::nullopt;
  if (const auto n = v.number()) return n;
  return std::unexpected(DecodeError::wrong_kind(type_name_, i, DecodeError::Want::Real, v));
}

Decoded<double> Args::require_real(std::size_t i) const {
  // The result nests two layers: the outer one carries a decoding error, which is passed on as it
  // is, and the inner optional is empty for `$`, which a required read turns into RequiredNull.
  const auto v = opt_real(i);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(DecodeError::required_null(type_name_, i, DecodeError::Want::Real));
  return **v;
}

Decoded<std::optional<std::string_view>> Args::opt_string(std::size_t i) const {
  const Value v = BRELO_TRY(at(i)).unwrapped();
  if (v.kind() == ValueKind::Null) return std::nullopt;
  if (v.kind() == ValueKind::String) return v.text();
  return std::unexpected(DecodeError::wrong_kind(type_name_, i, DecodeError::Want::String, v));
}

Decoded<std::optional<std::string_view>> Args::opt_enum(std::size_t i) const {
  const Value v = BRELO_TRY(at(i)).unwrapped();
  if (v.kind() == ValueKind::Null) return std::nullopt;
  // A string where an enum is expected, or the reverse, is a wrong-kind error, because the two
  // kinds are checked apart.
  if (v.kind() == ValueKind::Enum) return v.text();
  return std::unexpected(DecodeError::wrong_kind(type_name_, i, DecodeError::Want::Enum, v));
}

Decoded<std::optional<std::uint32_t>> Args::opt_reference(std::size_t i) const {
  const Value v = BRELO_TRY(at(i)).unwrapped();
  if (v.kind() == ValueKind::Null) return std::nullopt;
  if (v.kind() == ValueKind::Reference) return v.reference();
  return std::unexpected(DecodeError::wrong_kind(type_name_, i, DecodeError::Want::Reference, v));
}

Decoded<std::uint32_t> Args::require_reference(std::size_t i) const {
  const auto v = opt_reference(i);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(DecodeError::required_null(type_name_, i, DecodeError::Want::Reference));
  return **v;
}

Decoded<std::optional<ValueList>> Args::checked_list(std::size_t i, std::size_t count, DecodeError::Want want) const {
  const Value v = BRELO_TRY(at(i)).unwrapped();
  if (v.kind() == ValueKind::Null) return std::nullopt;
  if (v.kind() != ValueKind::List) return std::unexpected(DecodeError::wrong_kind(type_name_, i, want, v));
  // The prefix is cut before the loop, so count 3 on a list of 1000 elements checks 3 of them. An
  // empty list comes back as an empty list, not as none.
  const ValueList list = v.elements().prefix(count);
  for (const Value e : list) {
    const Value u = e.unwrapped();
    // ListOfRefs accepts references alone; every other Want accepts Real or Integer elements.
    const bool fits = want == DecodeError::Want::ListOfRefs
                          ? u.kind() == ValueKind::Reference
                          : u.kind() == ValueKind::Real || u.kind() == ValueKind::Integer;
    // The error names the unwrapped element that failed, not the whole list.
    if (!fits) return std::unexpected(DecodeError::wrong_kind(type_name_, i, want, u));
  }
  return list;
}

Decoded<std::optional<NumberList>> Args::opt_list_real(std::size_t i, std::size_t count) const {
  const auto list = BRELO_TRY(checked_list(i, count, DecodeError::Want::ListOfReals));
  if (!list) return std::nullopt;
  return NumberList(*list);
}

Decoded<std::optional<RefList>> Args::opt_list_reference(std::size_t i, std::size_t count) const {
  const auto list = BRELO_TRY(checked_list(i, count, DecodeError::Want::ListOfRefs));
  if (!list) return std::nullopt;
  return RefList(*list);
}

Decoded<void> expect_type(const Entity& e, std::initializer_list<std::string_view> names) {
  const std::string_view upper = e.table().type_upper(e.type());
  // The stored upper-case type name is compared without regard to ASCII case, so names may be
  // given in either case.
  for (const std::string_view n : names) {
    if (support::ascii_iequals(upper, n)) return {};
  }
  // The error keeps the type name as the entity spells it.
  return std::unexpected(DecodeError::wrong_type(names, e.type_name()));
}

std::optional<std::vector<double>> read_real_list(std::optional<Value> value, std::size_t count) {
  if (!value) return std::nullopt;
  const Value v = value->unwrapped();
  if (v.kind() != ValueKind::List) return std::nullopt;
  const ValueList list = v.elements().prefix(count);
  std::vector<double> out;
  out.reserve(list.size());
  for (const Value e : list) {
    const auto n = e.unwrapped().number();
    // A single element that is not a number makes the whole read none rather than a shorter list.
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

namespace {

template <class T>
std::optional<T> or_none(const Decoded<std::optional<T>>& v) {
  // Both a decoding error and an absent value become none, so callers cannot tell them apart.
  return v ? *v : std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> lenient_reference(const Args& args, std::size_t i) {
  return or_none(args.opt_reference(i));
}
std::optional<RefList> lenient_references(const Args& args, std::size_t i, std::size_t count) {
  return or_none(args.opt_list_reference(i, count));
}
std::optional<RefList> lenient_references_as_read(const Args& args, std::size_t i) {
  const auto v = args.at(i);
  // A failed `at` or a value that is not a list gives none. The elements stay unchecked, so
  // readers go through RefList::reference, which checks each element as it reads it.
  if (!v || v->unwrapped().kind() != ValueKind::List) return std::nullopt;
  return RefList(v->unwrapped().elements());
}
std::optional<double> lenient_real(const Args& args, std::size_t i) { return or_none(args.opt_real(i)); }
std::optional<std::string_view> lenient_string(const Args& args, std::size_t i) {
  return or_none(args.opt_string(i));
}

}  // namespace brelo::ifc
