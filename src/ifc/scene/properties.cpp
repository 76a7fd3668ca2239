#include "ifc/scene/properties.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ifc/step/access.hpp"
#include "support/number_text.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

// ---------------------------------------------------------------------------------------
// Values

namespace {

void append_scalar(std::string& out, Value v) {
  switch (v.kind()) {
    case ValueKind::Integer: out += std::to_string(v.integer()); break;
    case ValueKind::Real: out += support::display_f64(v.real()); break;
    case ValueKind::String:
    case ValueKind::Enum: out += v.text(); break;
    case ValueKind::Reference: out += "#" + std::to_string(v.reference()); break;
    case ValueKind::List:
    case ValueKind::Null:
    case ValueKind::Derived:
    case ValueKind::Typed:
    case ValueKind::Binary: break;
  }
}

// stringify_value, adding to `entries` the list entries it walks.
std::string stringify_counted(Value value, std::uint64_t& entries) {
  std::string out;
  value = value.unwrapped();
  if (value.kind() != ValueKind::List) {
    append_scalar(out, value);
    return out;
  }
  // Lists nest as deep as the file nests them, so they are walked on a stack of their own.
  // Each entry writes its separator first and takes it back when it renders empty.
  struct Frame {
    ValueList list;
    std::size_t next = 0;
    std::size_t mark = 0;  // the output's size before this list's separator
    bool any = false;      // an entry of this list has written something
  };
  std::vector<Frame> stack{Frame{value.elements(), 0, 0, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.list.size()) {
      const Frame done = top;
      stack.pop_back();
      if (stack.empty()) break;
      if (done.any) stack.back().any = true;
      else out.resize(done.mark);
      continue;
    }
    const Value e = top.list[top.next++].unwrapped();
    ++entries;
    const std::size_t mark = out.size();
    if (top.any) out += ", ";
    if (e.kind() == ValueKind::List) {
      stack.push_back(Frame{e.elements(), 0, mark, false});
      continue;
    }
    const std::size_t start = out.size();
    append_scalar(out, e);
    if (out.size() == start) out.resize(mark);
    else top.any = true;
  }
  return out;
}

}  // namespace

std::string stringify_value(Value value) {
  std::uint64_t entries = 0;
  return stringify_counted(value, entries);
}

// ---------------------------------------------------------------------------------------
// Properties

namespace {

// Lists of at most this many entries are written out again at each use: that costs about
// what finding their text would, and keeping every list's text would hold it twice.
constexpr std::uint64_t kShortList = 16;

// Decodes the properties of property sets. A complex property is expanded once per set: a
// file whose complex properties share members level after level would otherwise make rows
// without bound from a few lines, and a complex property that contains itself would never
// end. What many sets and properties share is read once: the members of a complex property
// are looked up once (those that can give no row left out), and a long list value is
// written out once, however many sets and listings name them.
class PropertyDecoder {
 public:
  explicit PropertyDecoder(const EntityTable& table) : table_(table), kinds_(table.type_count(), Kind::Other) {
    const struct {
      std::string_view type;
      Kind kind;
    } kKinds[] = {
        {"IFCPROPERTYSINGLEVALUE", Kind::Value2},     {"IFCPROPERTYENUMERATEDVALUE", Kind::Value2},
        {"IFCPROPERTYLISTVALUE", Kind::Value2},       {"IFCPROPERTYREFERENCEVALUE", Kind::Value3},
        {"IFCQUANTITYLENGTH", Kind::Value3},          {"IFCQUANTITYAREA", Kind::Value3},
        {"IFCQUANTITYVOLUME", Kind::Value3},          {"IFCQUANTITYCOUNT", Kind::Value3},
        {"IFCQUANTITYWEIGHT", Kind::Value3},          {"IFCQUANTITYTIME", Kind::Value3},
        {"IFCPROPERTYBOUNDEDVALUE", Kind::Bounded},   {"IFCPROPERTYTABLEVALUE", Kind::Table},
        {"IFCCOMPLEXPROPERTY", Kind::Complex},
    };
    for (const auto& k : kKinds) {
      if (const TypeId t = table.type_id(k.type); t != kNoType) kinds_[t] = k.kind;
    }
  }

  // Starts a new set: complex properties may be expanded again.
  void start_set() { ++set_; }

  void decode(std::uint32_t id, std::string_view set_name, std::vector<core::IfcProperty>& rows) {
    stack_.clear();
    visit(id, set_name, rows);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.members.count) {
        stack_.pop_back();
        continue;
      }
      visit(members_[top.members.first + top.next++], top.prefix, rows);
    }
  }

  // The value as property text (stringify_value).
  std::string text(Value value) {
    value = value.unwrapped();
    if (value.kind() != ValueKind::List) {
      std::string out;
      append_scalar(out, value);
      return out;
    }
    if (const auto known = list_texts_.find(value.index()); known != list_texts_.end()) return known->second;
    std::uint64_t entries = 0;
    std::string out = stringify_counted(value, entries);
    read_ += entries;
    if (entries > kShortList) list_texts_.emplace(value.index(), out);
    return out;
  }

  // Set members, complex property members and list entries read so far.
  std::uint64_t entries_read() const { return read_; }

 private:
  // Value2 and Value3: one value at that position.
  enum class Kind : std::uint8_t { Other, Value2, Value3, Bounded, Table, Complex };
  // Where a complex property's members stand in members_.
  struct Members {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct Frame {
    std::string prefix;
    Members members;
    std::uint32_t next = 0;
  };

  // The value of the row of a property that is no complex property, its name in `name`;
  // empty when it gives no row (an empty name or value).
  std::string row_value(const Entity& e, Kind kind, std::string_view& name) {
    name = lenient_string(Args(e), 0).value_or("");
    if (name.empty()) return {};
    const ValueList values = e.args();
    const auto at = [&](std::size_t i) { return values.size() > i ? text(values[i]) : std::string(); };
    switch (kind) {
      case Kind::Value2:
        return values.size() >= 3 ? at(2) : std::string();
      case Kind::Value3:
        return values.size() >= 4 ? at(3) : std::string();
      case Kind::Bounded: {
        const std::string upper = at(2);
        const std::string lower = at(3);
        if (!lower.empty() && !upper.empty()) return lower + ".." + upper;
        if (!lower.empty()) return "≥ " + lower;
        if (!upper.empty()) return "≤ " + upper;
        return {};
      }
      case Kind::Table: {
        const std::string defining = at(2);
        const std::string defined = at(3);
        if (!defining.empty() && !defined.empty()) return "[" + defining + "] → [" + defined + "]";
        return {};
      }
      case Kind::Other:
      case Kind::Complex:
        break;
    }
    return {};
  }

  bool gives_row(const Entity& e, Kind kind) {
    const auto [it, added] = gives_row_.try_emplace(e.id(), false);
    std::string_view name;
    if (added) it->second = !row_value(e, kind, name).empty();
    return it->second;
  }

  // The members of a complex property that may give rows. Left out: members that name
  // nothing, are no property or give no row, and a complex property listed again, which
  // its first listing has expanded already (or found too deep or expanded before).
  Members complex_members(const Entity& complex) {
    const auto [it, added] = complexes_.try_emplace(complex.id());
    if (!added) return it->second;
    const auto first = static_cast<std::uint32_t>(members_.size());
    std::unordered_set<std::uint32_t, support::KeyedHash> nested;
    for (const std::uint32_t id : lenient_references(Args(complex), 3).value_or(RefList())) {
      ++read_;
      const auto e = table_.find(id);
      if (!e) continue;
      const Kind kind = kinds_[e->type()];
      if (kind == Kind::Other) continue;
      if (kind == Kind::Complex ? !nested.insert(id).second : !gives_row(*e, kind)) continue;
      members_.push_back(id);
    }
    it->second = Members{first, static_cast<std::uint32_t>(members_.size() - first)};
    return it->second;
  }

  // Whether the complex property is met for the first time in this set.
  bool first_in_set(std::uint32_t id) {
    const auto [it, added] = expanded_.try_emplace(id, set_);
    if (added) return true;
    if (it->second == set_) return false;
    it->second = set_;
    return true;
  }

  // Adds the row of one property, or opens a complex property's members. `prefix` may point
  // into the stack, so nothing is pushed before the last use of it.
  void visit(std::uint32_t id, std::string_view prefix, std::vector<core::IfcProperty>& rows) {
    ++read_;
    const auto e = table_.find(id);
    if (!e) return;
    const Kind kind = kinds_[e->type()];
    if (kind == Kind::Other) return;
    if (kind != Kind::Complex) {
      std::string_view name;
      std::string value = row_value(*e, kind, name);
      if (!value.empty()) rows.push_back(core::IfcProperty{std::string(prefix), std::string(name), std::move(value)});
      return;
    }
    if (stack_.size() >= kMaxComplexDepth || !first_in_set(id)) return;
    const std::string_view name = lenient_string(Args(*e), 0).value_or("");
    std::string path = prefix.empty() ? std::string(name)
                       : name.empty() ? std::string(prefix)
                                      : std::string(prefix) + "/" + std::string(name);
    stack_.push_back(Frame{std::move(path), complex_members(*e), 0});
  }

  const EntityTable& table_;
  std::vector<Kind> kinds_;
  // Complex property → the number of the set it was last expanded in. Each set takes a new
  // number, so starting one costs nothing however many the sets before it expanded.
  std::unordered_map<std::uint32_t, std::uint64_t, support::KeyedHash> expanded_;
  std::uint64_t set_ = 0;
  // Complex property → its members that may give rows, in members_.
  std::unordered_map<std::uint32_t, Members, support::KeyedHash> complexes_;
  std::vector<std::uint32_t> members_;
  // Property listed by a complex property → whether it gives a row.
  std::unordered_map<std::uint32_t, bool, support::KeyedHash> gives_row_;
  // Long list values by their place in the value store.
  std::unordered_map<std::uint32_t, std::string, support::KeyedHash> list_texts_;
  std::uint64_t read_ = 0;
  std::vector<Frame> stack_;
};

constexpr std::uint32_t kNoBlock = std::numeric_limits<std::uint32_t>::max();

// The rows of a property set or element quantity; none for any other definition.
std::vector<core::IfcProperty> definition_rows(const EntityTable& table, PropertyDecoder& decoder,
                                               const Entity& definition) {
  std::vector<core::IfcProperty> rows;
  const Args args(definition);
  const std::string_view set_name = lenient_string(args, 2).value_or("");
  std::optional<RefList> members;
  if (table.is(definition, "IFCPROPERTYSET")) members = lenient_references(args, 4);
  else if (table.is(definition, "IFCELEMENTQUANTITY")) members = lenient_references(args, 5);
  if (!members) return rows;
  decoder.start_set();
  for (const std::uint32_t id : *members) decoder.decode(id, set_name, rows);
  return rows;
}

// The overriding single values of an IfcRelOverridesProperties replace the value of the
// first row of the same name, or are added with no set.
void apply_overrides(const EntityTable& table, PropertyDecoder& decoder, const Args& relation,
                     std::vector<core::IfcProperty>& rows) {
  const auto overriding = lenient_references(relation, 6);
  if (!overriding) return;
  // The first row of each name, kept up to date as rows are added: a relation may carry
  // thousands of values, and scanning the rows for each would cost their product. The keys
  // view the rows' own names, so the rows must not move: room for every value is made first.
  rows.reserve(rows.size() + overriding->size());
  std::unordered_map<std::string_view, std::size_t, support::KeyedHash> first_of;
  for (std::size_t k = rows.size(); k-- > 0;) first_of[rows[k].name] = k;
  for (const std::uint32_t id : *overriding) {
    const auto e = table.find(id);
    if (!e || !table.is(*e, "IFCPROPERTYSINGLEVALUE")) continue;
    const Args args(*e);
    const auto name = lenient_string(args, 0);
    if (!name || args.size() < 3) continue;
    std::string value = decoder.text(e->args()[2]);
    if (value.empty()) continue;
    if (const auto row = first_of.find(*name); row != first_of.end()) {
      rows[row->second].value = std::move(value);
      continue;
    }
    rows.push_back(core::IfcProperty{std::string(), std::string(*name), std::move(value)});
    first_of.emplace(rows.back().name, rows.size() - 1);
  }
}

// The row of a classification or classification reference; none when it names nothing.
std::optional<core::IfcProperty> classification_row(const EntityTable& table, const Entity& c) {
  const Args args(c);
  if (table.is(c, "IFCCLASSIFICATION")) {
    const auto name = lenient_string(args, 3);
    if (!name || name->empty()) return std::nullopt;
    return core::IfcProperty{"Classification", "System", std::string(*name)};
  }
  if (!table.is(c, "IFCCLASSIFICATIONREFERENCE")) return std::nullopt;
  const std::string_view identification = lenient_string(args, 1).value_or("");
  const std::string_view name = lenient_string(args, 2).value_or("");
  std::string value;
  if (!identification.empty() && !name.empty()) value = std::string(identification) + " — " + std::string(name);
  else value = std::string(identification.empty() ? name : identification);
  if (value.empty()) return std::nullopt;
  std::string system = "Classification";
  if (const auto source_id = lenient_reference(args, 3)) {
    const auto source = table.find(*source_id);
    if (source && table.is(*source, "IFCCLASSIFICATION")) {
      if (const auto source_name = lenient_string(Args(*source), 3)) system = std::string(*source_name);
    }
  }
  return core::IfcProperty{"Classification", std::move(system), std::move(value)};
}

}  // namespace

void decode_property(const EntityTable& table, std::uint32_t id, std::string_view set_name,
                     std::vector<core::IfcProperty>& rows) {
  if (table.empty()) return;
  PropertyDecoder decoder(table);
  decoder.decode(id, set_name, rows);
}

std::expected<ElementProperties, parse::ParseError> build_element_properties(const EntityTable& table,
                                                                             core::ExpansionBudget* budget) {
  ElementProperties out;
  PropertyDecoder decoder(table);
  const TypeId overrides = table.type_id("IFCRELOVERRIDESPROPERTIES");
  // Each relation's rows are taken before they are assigned: a refused file has copied none.
  // A relation naming no object decodes nothing, so the rows decoded (each set once, and each
  // overriding relation's copy of them) stay within the rows taken, but for the last
  // relation's.
  const auto fits = [&](std::uint64_t rows, std::size_t objects) {
    return budget == nullptr || budget->take(core::times(core::times(rows, objects), core::kPropertyRowBytes));
  };
  const auto refused = [&] { return std::unexpected(parse::ParseError::Step{0, budget->message()}); };
  // A set shared by many relations (writers often make one relation per object) is decoded
  // once; an overriding relation makes a block of its own from a copy of the set's rows.
  std::unordered_map<std::uint32_t, std::uint32_t, support::KeyedHash> block_of_definition;
  for (const std::uint32_t id : ids_of_types(table, {"IFCRELDEFINESBYPROPERTIES", "IFCRELOVERRIDESPROPERTIES"})) {
    const Entity relation = *table.find(id);
    const Args args(relation);
    const auto related = lenient_references(args, 4);
    const auto definition_id = lenient_reference(args, 5);
    if (!related || related->empty() || !definition_id) continue;
    const auto definition = table.find(*definition_id);
    if (!definition) continue;
    const auto [it, fresh] = block_of_definition.try_emplace(*definition_id, kNoBlock);
    if (fresh) {
      std::vector<core::IfcProperty> rows = definition_rows(table, decoder, *definition);
      if (!rows.empty()) it->second = out.add_block(std::move(rows));
    }
    std::uint32_t block = it->second;
    if (relation.type() == overrides) {
      std::vector<core::IfcProperty> rows;
      if (block != kNoBlock) rows = out.block_rows(block);
      apply_overrides(table, decoder, args, rows);
      block = rows.empty() ? kNoBlock : out.add_block(std::move(rows));
    }
    if (block == kNoBlock) continue;
    if (!fits(out.block_size(block), related->size())) return refused();
    for (const std::uint32_t object : *related) out.assign(object, block);
  }

  // Classification rows come after every property row of an object, which assigning them
  // after the property relations gives.
  for (const std::uint32_t id : table.ids_of("IFCRELASSOCIATESCLASSIFICATION")) {
    const Args args(*table.find(id));
    const auto related = lenient_references(args, 4);
    const auto classification_id = lenient_reference(args, 5);
    if (!related || !classification_id) continue;
    const auto classification = table.find(*classification_id);
    if (!classification) continue;
    auto row = classification_row(table, *classification);
    if (!row) continue;
    if (!fits(1, related->size())) return refused();
    const std::uint32_t block = out.add_block({std::move(*row)});
    for (const std::uint32_t object : *related) out.assign(object, block);
  }
  out.count_read(decoder.entries_read());
  out.finish();
  return out;
}

}  // namespace brelo::ifc
