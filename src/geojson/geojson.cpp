#include "geojson/geojson.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "support/float_text.hpp"
#include "support/json.hpp"
#include "support/memory.hpp"
#include "support/text_encoding.hpp"
#include "support/try.hpp"

namespace brelo::geojson {

namespace json = support::json;

// ---------------------------------------------------------------------------------------
// Records

namespace {

// Whether a number's source text is already its compact JSON text: an integer, or a plain
// decimal between 1e-5 and 1e15 of at most 15 significant digits without a trailing zero
// (but "5.0"). At most 15 digits are the shortest that read back to the same float, and the
// only such: two texts that short are further apart than the floats they round to. Most
// properties are written so, and formatting them again is most of the cost of a property.
bool written_compact(json::NumberKind kind, std::string_view t) {
  if (kind != json::NumberKind::F64) return true;
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  // A few bytes: looked at one by one rather than searched for three times.
  std::size_t dot = t.size();
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (t[k] == '.') dot = k;
    else if (t[k] == 'e' || t[k] == 'E') return false;
  }
  if (dot == t.size()) return false;
  const std::string_view whole = t.substr(0, dot);
  const std::string_view fraction = t.substr(dot + 1);
  if (fraction == "0") return whole.size() <= 15;
  if (fraction.empty() || fraction.back() == '0') return false;
  if (whole != "0") return whole.size() + fraction.size() <= 15;
  std::size_t zeros = 0;
  while (fraction[zeros] == '0') ++zeros;
  return zeros <= 4 && fraction.size() - zeros <= 15;
}

// A property's value as a record keeps it.
std::string property_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String: return std::string(value.str());
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return value.as_bool() ? "true" : "false";
    case json::Kind::Number:
      if (written_compact(value.number().kind, value.number_text())) return std::string(value.number_text());
      return json::compact_text(value);
    default: return json::compact_text(value);
  }
}

// A property as the records take it: its key, its value's text (a string's own text, anything
// else its compact JSON) and whether that value is a string (only a string names a feature).
struct PropertyItem {
  std::string_view key;
  std::string_view text;
  bool is_string = false;
};

// The items of a properties object held as a JSON tree, appended to `items`. The texts that
// are not the object's own strings go to `texts`, reserved ahead so that the views stay put.
void items_of(const json::Value& properties, std::vector<std::string>& texts, std::vector<PropertyItem>& items) {
  texts.reserve(texts.size() + properties.size());
  for (const json::Member m : properties.members()) {
    if (m.value.is_string()) {
      items.push_back(PropertyItem{m.key, m.value.str(), true});
    } else {
      texts.push_back(property_text(m.value));
      items.push_back(PropertyItem{m.key, texts.back(), false});
    }
  }
}

// Byte order of keys, as std::string_view orders them: keys are short, and comparing them
// byte by byte costs less than a call to memcmp.
bool key_before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
  return a.size() < b.size();
}

// Orders `items` by the bytes of their keys, keeps of a repeated key the last, and gives how
// many are kept. A feature's few properties are ordered in place (stable, so that the last
// of a repeated key stays last), sparing every feature the allocations of a general sort.
std::size_t order_items(std::span<PropertyItem> items) {
  constexpr std::size_t kFew = 16;
  if (items.size() <= kFew) {
    for (std::size_t n = 1; n < items.size(); ++n) {
      const PropertyItem item = items[n];
      std::size_t k = n;
      for (; k > 0 && key_before(item.key, items[k - 1].key); --k) items[k] = items[k - 1];
      items[k] = item;
    }
  } else {
    std::ranges::stable_sort(items, key_before, &PropertyItem::key);
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k + 1 < items.size() && items[k + 1].key == items[k].key) continue;
    items[kept++] = items[k];
  }
  return kept;
}

// The last item with this key, as the ordering keeps it.
const PropertyItem* find_item(std::span<const PropertyItem> items, std::string_view key) {
  for (std::size_t k = items.size(); k-- > 0;)
    if (items[k].key == key) return &items[k];
  return nullptr;
}

PropertyList list_of(std::span<const PropertyItem> ordered) {
  std::vector<core::Property> out;
  out.reserve(ordered.size());
  for (const PropertyItem& item : ordered) {
    core::Property& p = out.emplace_back();
    p.label = std::string(item.key);
    p.value = std::string(item.text);
  }
  return out;
}

// Of a feature's properties (in any order) only those its plan features read, as list_of
// would give them.
PropertyList plan_list_of(std::span<const PropertyItem> items) {
  std::vector<core::Property> out;
  for (const std::string_view label : {"code", "description"}) {
    if (const PropertyItem* item = find_item(items, label))
      out.push_back(core::Property{std::string(label), std::string(item->text)});
  }
  return out;
}

// The first of the properties (in any order) "name", "NAME", "title", "Title" that is a
// string, else the id. Out of line: inlined into its one caller, the end of every feature, it
// crowds the inlining around it and costs more instructions than the call.
[[gnu::noinline]] std::optional<std::string> name_of(std::span<const PropertyItem> items,
                                                     const std::optional<json::Value>& id) {
  for (const std::string_view key : {"name", "NAME", "title", "Title"}) {
    const PropertyItem* item = find_item(items, key);
    if (item && item->is_string) return std::string(item->text);
  }
  if (id) {
    if (id->is_string()) return std::string(id->str());
    if (id->is_number()) return json::compact_text(*id);
  }
  return std::nullopt;
}

}  // namespace

PropertyList property_list(const std::optional<json::Value>& properties) {
  if (!properties) return {};
  std::vector<std::string> texts;
  std::vector<PropertyItem> items;
  items_of(*properties, texts, items);
  return list_of(std::span<const PropertyItem>(items).first(order_items(items)));
}

namespace {

// The value of the first property with this label.
core::Text property_value(const PropertyList& properties, std::string_view label) {
  for (const core::Property& p : properties)
    if (p.label == label) return p.value;
  return std::nullopt;
}

// The properties ride along on a record as one Feature named "properties", when there are any.
std::vector<core::Feature> properties_feature(const PropertyList& properties) {
  std::vector<core::Feature> out;
  if (properties.empty()) return out;
  core::Feature& f = out.emplace_back();
  f.name = "properties";
  f.properties = properties;
  return out;
}

core::CgPoint point_record(const core::Point3& point, const core::Text& name,
                           const core::SharedList<core::Feature>& features, Counters& counters) {
  ++counters.points;
  core::CgPoint p;
  char id[16] = {'p'};
  const auto written = std::to_chars(id + 1, id + sizeof id, counters.points);
  p.id = std::string_view(id, static_cast<std::size_t>(written.ptr - id));
  p.name = name;
  p.point = point;
  p.features = features;
  return p;
}

}  // namespace

FeatureTexts feature_texts(const std::optional<std::string>& name, const PropertyList& properties) {
  FeatureTexts texts;
  texts.name = name;
  texts.properties = properties;
  texts.desc = property_value(properties, "description");
  texts.code = property_value(properties, "code");
  return texts;
}

core::CgPoint make_cg_point(const core::Point3& point, const FeatureTexts& feature, Counters& counters) {
  return point_record(point, feature.name, properties_feature(feature.properties), counters);
}

core::PlanFeature make_plan_feature(std::vector<std::vector<core::Point3>>&& lines, const FeatureTexts& feature,
                                    Counters& counters) {
  ++counters.plan_features;
  core::PlanFeature f;
  f.name = feature.name ? feature.name : core::Text("plan_" + std::to_string(counters.plan_features));
  f.desc = feature.desc;
  f.feature_code = feature.code;
  f.polylines = std::move(lines);
  return f;
}

std::optional<core::Parcel> make_parcel(std::vector<std::vector<core::Point3>>&& rings, const FeatureTexts& feature,
                                        Counters& counters) {
  if (rings.empty() || rings[0].size() < 3) return std::nullopt;
  core::Parcel p;
  p.boundary = std::move(rings[0]);
  for (std::size_t k = 1; k < rings.size(); ++k)
    if (rings[k].size() >= 3) p.holes.push_back(std::move(rings[k]));
  ++counters.parcels;
  p.name = feature.name ? feature.name : core::Text("parcel_" + std::to_string(counters.parcels));
  p.desc = feature.desc;
  p.features = properties_feature(feature.properties);
  p.from_geojson = true;
  return p;
}

// The record arrays grow by doubling into storage advised for huge pages: on a large file
// the first touch of fresh memory costs more than the reading itself.
void ingest_geometry(Geometry&& geometry, const FeatureTexts& feature, core::LandXmlDocument& document,
                     Counters& counters, core::ExpansionBudget& budget) {
  using Type = Geometry::Type;
  switch (geometry.type) {
    case Type::Point:
    case Type::MultiPoint: {
      // Each position becomes a whole record: taken from the budget before any is made.
      if (!budget.take(core::times(geometry.points.size(), sizeof(core::CgPoint)))) return;
      // The points of one geometry share its feature's properties.
      const core::SharedList<core::Feature> features = properties_feature(feature.properties);
      for (const core::Point3& p : geometry.points) {
        support::make_room(document.cg_points);
        document.cg_points.push_back(point_record(p, feature.name, features, counters));
      }
      break;
    }
    case Type::LineString:
      if (geometry.points.size() >= 2) {
        std::vector<std::vector<core::Point3>> lines;
        lines.push_back(std::move(geometry.points));
        support::make_room(document.plan_features);
        document.plan_features.push_back(make_plan_feature(std::move(lines), feature, counters));
      }
      break;
    case Type::MultiLineString: {
      std::vector<std::vector<core::Point3>> kept;
      for (auto& line : geometry.lines)
        if (line.size() >= 2) kept.push_back(std::move(line));
      if (!kept.empty()) {
        support::make_room(document.plan_features);
        document.plan_features.push_back(make_plan_feature(std::move(kept), feature, counters));
      }
      break;
    }
    case Type::Polygon:
      if (auto parcel = make_parcel(std::move(geometry.lines), feature, counters)) {
        support::make_room(document.parcels);
        document.parcels.push_back(std::move(*parcel));
      }
      break;
    case Type::MultiPolygon:
      for (auto& rings : geometry.polygons)
        if (auto parcel = make_parcel(std::move(rings), feature, counters)) {
          support::make_room(document.parcels);
          document.parcels.push_back(std::move(*parcel));
        }
      break;
  }
}

namespace {

// Adds the records of a feature's geometries, given its properties as items in document order
// (ordered here when the records keep them all) and its id.
void ingest_feature(std::vector<Geometry>& geometries, std::span<PropertyItem> items,
                    const std::optional<json::Value>& id, core::LandXmlDocument& document, Counters& counters,
                    core::ExpansionBudget& budget) {
  if (geometries.empty()) return;
  // A plan feature keeps no properties, only its description and code: a feature of lines
  // alone spares the list of all the others.
  const bool lines_only = std::ranges::all_of(geometries, [](const Geometry& g) {
    return g.type == Geometry::Type::LineString || g.type == Geometry::Type::MultiLineString;
  });
  const std::optional<std::string> name = name_of(items, id);
  const FeatureTexts texts =
      feature_texts(name, lines_only ? plan_list_of(items) : list_of(items.first(order_items(items))));
  for (Geometry& g : geometries) ingest_geometry(std::move(g), texts, document, counters, budget);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading

namespace {

using json::Error;
using json::Result;
using json::Scanner;

// Object types, in the order of kTypeNames.
enum class Type : std::uint8_t {
  FeatureCollection,
  Feature,
  Point,
  MultiPoint,
  LineString,
  MultiLineString,
  Polygon,
  MultiPolygon,
  GeometryCollection,
  Unknown,
};

constexpr std::array<std::string_view, 9> kTypeNames = {
    "FeatureCollection", "Feature",      "Point",        "MultiPoint",        "LineString",
    "MultiLineString",   "Polygon",      "MultiPolygon", "GeometryCollection"};

// Where an object stands: the whole text, an element of "features", or a geometry (a
// feature's "geometry" or an element of "geometries"). The role limits the types it may have.
enum class Role : std::uint8_t { Root, Feature, Geometry };

struct TypeRange {
  std::size_t first;
  std::size_t count;
};

constexpr TypeRange allowed_types(Role role) {
  switch (role) {
    case Role::Root: return {0, 9};
    case Role::Feature: return {1, 1};
    case Role::Geometry: return {2, 7};
  }
  return {0, 0};
}

// The members the reader looks at; every other member is skipped unread.
enum class Key : std::uint8_t { Type, Coordinates, Geometries, Features, Geometry, Properties, Id, Other };

constexpr std::array<std::string_view, 7> kKeyNames = {"type",     "coordinates", "geometries", "features",
                                                       "geometry", "properties",  "id"};

// Every member's key goes through here: told apart by length first, each compared in one go.
Key classify(std::string_view key) {
  const auto is = [&](Key k) {
    const std::string_view name = kKeyNames[static_cast<std::size_t>(k)];
    return std::memcmp(key.data(), name.data(), name.size()) == 0;
  };
  switch (key.size()) {
    case 2: return is(Key::Id) ? Key::Id : Key::Other;
    case 4: return is(Key::Type) ? Key::Type : Key::Other;
    case 8: return is(Key::Features) ? Key::Features : is(Key::Geometry) ? Key::Geometry : Key::Other;
    case 10: return is(Key::Geometries) ? Key::Geometries : is(Key::Properties) ? Key::Properties : Key::Other;
    case 11: return is(Key::Coordinates) ? Key::Coordinates : Key::Other;
    default: return Key::Other;
  }
}

constexpr std::uint8_t bit(Key key) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(key)); }

bool is_simple_geometry(Type t) { return t >= Type::Point && t <= Type::MultiPolygon; }

// Whether an object of this type reads the member; for other types it is a foreign member.
bool reads(Type type, Key key) {
  switch (key) {
    case Key::Coordinates: return is_simple_geometry(type);
    case Key::Geometries: return type == Type::GeometryCollection;
    case Key::Features: return type == Type::FeatureCollection;
    case Key::Geometry:
    case Key::Properties:
    case Key::Id: return type == Type::Feature;
    case Key::Type:
    case Key::Other: return false;
  }
  return false;
}

// Whether the member may be read once the type of an object in this role is known.
bool may_read(Role role, Key key) {
  switch (role) {
    case Role::Root: return key != Key::Other && key != Key::Type;
    case Role::Feature: return reads(Type::Feature, key);
    case Role::Geometry: return key == Key::Coordinates || key == Key::Geometries;
  }
  return false;
}

// The member an object of this type cannot do without ("type" aside).
std::optional<Key> required_member(Type type) {
  if (type == Type::FeatureCollection) return Key::Features;
  if (type == Type::GeometryCollection) return Key::Geometries;
  if (is_simple_geometry(type)) return Key::Coordinates;
  return std::nullopt;
}

enum class State : std::uint8_t { Members, Features, Geometries, Replay };

constexpr std::size_t kNone = SIZE_MAX;

// A member met before its object's type, to be read once the object is closed. The members of
// one object are chained: those of the objects inside them come in between.
struct Deferred {
  Key key;
  Scanner at;  // at the member's value
  std::size_t next = kNone;
};

// A geometry whose type comes after a member it may read, met while a member of an object
// around it was skipped. When the reader opens it, it starts at `resume` with the members
// before that already chained, so that nothing in front of its type is gone over again: each
// level of geometry collections nested that way would otherwise skip the text inside it once
// more, and the text would be read as many times as it is deep.
struct Late {
  std::size_t start = 0;  // its opening brace
  // Just after the member that comes before its "type", before a key the reader will refuse,
  // or before its closing brace: where reading it from its start would stop skipping.
  Scanner resume{std::string_view{}};
  std::size_t first = kNone;
  std::size_t last = kNone;
};

// One open GeoJSON object.
struct Frame {
  Role role = Role::Root;
  Type type = Type::Unknown;
  State state = State::Members;
  State after = State::Members;  // the state a finished "features" or "geometries" returns to
  bool first_member = true;
  bool first_element = true;
  std::uint8_t seen = 0;  // members read, to refuse a repeated one
  std::size_t first_deferred = kNone;
  std::size_t last_deferred = kNone;
  std::size_t next_deferred = kNone;
  // What the deferred members and late geometries held when the object opened: all that came
  // after is its own, and goes with it.
  std::size_t deferred_mark = 0;
  std::size_t lates_mark = 0;
  Scanner resume{std::string_view{}};  // just past the closing brace, while replaying
  // Node indices in the frame's JSON document.
  std::optional<std::uint32_t> properties;
  std::optional<std::uint32_t> id;
  bool flat_properties = false;  // read straight from the text (Reader::flat_)
};

// A feature's type is "Feature" or the text is refused, so its members are read as a
// feature's before its "type" is met.
Type effective_type(const Frame& f) {
  if (f.type != Type::Unknown) return f.type;
  return f.role == Role::Feature ? Type::Feature : Type::Unknown;
}

// What a container met while skipping a deferred member may hold that the reader will open.
enum class Holds : std::uint8_t { Features, Geometries, Feature, Geometry };

constexpr bool is_array(Holds holds) { return holds == Holds::Features || holds == Holds::Geometries; }

// A container open while a deferred member is skipped.
struct Skipped {
  Holds holds;
  std::size_t start = 0;  // its opening bracket or brace
  // Of a geometry: whether its members still come before its type, whether "geometries" is
  // among them, its entry in the late geometries once one it may read has come, and where its
  // last member ended.
  bool before_type = true;
  bool nests = false;
  std::size_t late = kNone;
  Scanner member_end{std::string_view{}};
};

// What the value of this member may hold, in an object of this role.
std::optional<Holds> holds_of(Role role, Key key) {
  switch (key) {
    case Key::Features: return role == Role::Root ? std::optional(Holds::Features) : std::nullopt;
    case Key::Geometries: return role != Role::Feature ? std::optional(Holds::Geometries) : std::nullopt;
    case Key::Geometry: return role != Role::Geometry ? std::optional(Holds::Geometry) : std::nullopt;
    default: return std::nullopt;
  }
}

// Reads the text in one pass over an explicit stack of open objects, so that nested
// geometry collections cost no native stack. GeoJSON allows members in any order: a member
// whose meaning depends on a "type" not met yet is skipped and read again from a saved
// scanner once the object has closed (rare in practice; types usually come first). The skip
// notes the geometries inside it whose types come late too (Late), so that a stretch of text
// is skipped once and read once however deep such geometries nest, and what is read, refused
// or taken from the budget comes in the same order as if each level skipped on its own.
class Reader {
 public:
  Reader(std::string_view text, const ConsumedObserver& consumed, core::ExpansionBudget& budget,
         support::HeapGrowthAdvice* heap_advice)
      : text_(text),
        sc_(text),
        root_doc_(text),
        feature_doc_(text),
        consumed_(consumed),
        budget_(budget),
        heap_advice_(heap_advice) {
    frames_.reserve(json::kMaxDepth + 1);
  }

  Result<void> run() {
    const int c = sc_.parse_whitespace();
    if (c != '{') return std::unexpected(unexpected_value("a GeoJSON object"));
    BRELO_TRY(open(Role::Root));
    while (!frames_.empty()) BRELO_TRY(step());
    return sc_.end();
  }

  core::LandXmlDocument take() { return std::move(document_); }

  std::uint64_t bytes_scanned() const { return scanned_ + (sc_.index() - stretch_start_); }

 private:
  // The error for a value of the wrong kind at the scanner, or the syntax error met there.
  Error unexpected_value(std::string_view expected) {
    if (sc_.peek() == -1) return sc_.peek_error(json::msg::kEofValue);
    return sc_.peek_invalid_type(expected);
  }

  json::Document& document_of(Role role) { return role == Role::Root ? root_doc_ : feature_doc_; }

  // Room in the record arrays for what the geometries read make, and, once an array is large,
  // for what the rest of the text can still fill: the shortest text of each record ("[0,0]," in
  // a multi-point; a two-position line; a three-position ring of a multi-polygon) bounds how
  // many it can hold, and the arrays take that much address space rather than copy themselves
  // while they fill. A record is ten to twenty times larger than that text, so an array takes
  // at most twice the rest in bytes (the smallest point feature, 66 bytes, still fits). One
  // array of each kind per text: what is left unused stays within twice the text, and giving
  // it back would cost a copy of the whole array.
  void room_for_records() {
    std::size_t points = 0;
    std::size_t lines = 0;
    std::size_t parcels = 0;
    for (const Geometry& g : geometries_) {
      switch (g.type) {
        case Geometry::Type::Point:
        case Geometry::Type::MultiPoint:
          points += g.points.size();
          break;
        case Geometry::Type::LineString:
        case Geometry::Type::MultiLineString:
          ++lines;
          break;
        case Geometry::Type::Polygon:
          ++parcels;
          break;
        case Geometry::Type::MultiPolygon:
          parcels += g.polygons.size();
          break;
      }
    }
    const std::uint64_t rest = text_.size() - std::min(text_.size(), sc_.index());
    room_for(document_.cg_points, points, rest, 6);
    room_for(document_.plan_features, lines, rest, 14);
    room_for(document_.parcels, parcels, rest, 22);
  }

  template <class T>
  void room_for(std::vector<T>& records, std::size_t more, std::uint64_t rest, std::uint64_t shortest) {
    constexpr std::size_t kBulkFrom = 4096;
    constexpr std::uint64_t kAheadTimes = 2;
    // Small arrays grow as vectors do (make_room).
    if (more <= records.capacity() - records.size() || records.size() + more < kBulkFrom) return;
    support::reserve_ahead(records, more, support::elements_for_rest<T>(rest, shortest, kAheadTimes * rest));
  }

  // Goes on reading at `to`, counting the stretch read since the last such move.
  void move_to(const Scanner& to) {
    scanned_ += sc_.index() - stretch_start_;
    sc_ = to;
    stretch_start_ = sc_.index();
  }

  // At the opening brace of an object in this role.
  Result<void> open(Role role) {
    const std::size_t start = sc_.index();
    BRELO_TRY(sc_.enter());
    sc_.eat();
    Frame& f = frames_.emplace_back();
    f.role = role;
    f.deferred_mark = deferred_.size();
    f.lates_mark = lates_.size();
    if (role == Role::Feature) {
      // Values of finished features are no longer looked at; the storage is kept for the next.
      feature_doc_.clear();
      geometries_.clear();
    }
    if (role == Role::Geometry && !lates_.empty()) {
      // Noted in the order of their opening braces.
      const auto late = std::ranges::lower_bound(lates_, start, {}, &Late::start);
      if (late != lates_.end() && late->start == start) {
        f.first_deferred = late->first;
        f.last_deferred = late->last;
        f.first_member = false;
        move_to(late->resume);
      }
    }
    return {};
  }

  // Chains the member whose value is at the scanner to an object's deferred members.
  void defer(Key key, std::size_t& first, std::size_t& last) {
    const std::size_t k = deferred_.size();
    deferred_.push_back(Deferred{key, sc_});
    if (first == kNone) first = k;
    else deferred_[last].next = k;
    last = k;
  }

  // At the value of a deferred member that may hold objects the reader opens: skips it as
  // Scanner::ignore_value does, with the same faults at the same bytes, and notes the
  // geometries inside it whose types come late.
  Result<void> skip_deferred(Holds holds) {
    std::vector<Skipped>& open = skipped_;
    open.clear();
    std::optional<Holds> next = holds;
    for (;;) {
      const int c = sc_.parse_whitespace();
      bool opened = false;
      if (next && c == (is_array(*next) ? '[' : '{')) {
        const std::size_t start = sc_.index();
        BRELO_TRY(sc_.enter());
        sc_.eat();
        open.push_back(Skipped{*next, start});
        opened = true;
      } else {
        BRELO_TRY(sc_.ignore_value());
      }
      // After a complete value, or just after an opening bracket: close what ends here.
      bool accept_comma = !opened;
      for (;;) {
        if (open.empty()) return {};
        Skipped& top = open.back();
        const bool array = is_array(top.holds);
        if (accept_comma) top.member_end = sc_;
        const int d = sc_.parse_whitespace();
        if (d == ',' && accept_comma) {
          sc_.eat();
          break;
        }
        if (d == (array ? ']' : '}')) {
          sc_.eat();
          sc_.leave();
          if (!array && top.before_type) note_late(top);
          open.pop_back();
          accept_comma = true;
          continue;
        }
        if (d == -1) return std::unexpected(sc_.peek_error(array ? json::msg::kEofList : json::msg::kEofObject));
        if (accept_comma)
          return std::unexpected(
              sc_.peek_error(array ? json::msg::kExpectedListCommaOrEnd : json::msg::kExpectedObjectCommaOrEnd));
        break;
      }
      Skipped& top = open.back();
      if (is_array(top.holds)) {
        next = top.holds == Holds::Features ? Holds::Feature : Holds::Geometry;
        continue;
      }
      const int k = sc_.parse_whitespace();
      if (k != '"') return std::unexpected(sc_.peek_error(k == -1 ? json::msg::kEofObject : json::msg::kKeyMustBeAString));
      sc_.eat();
      const Scanner key_at = sc_;
      BRELO_TRY(sc_.ignore_str());
      const std::optional<Key> key = skipped_key(key_at);
      BRELO_TRY(sc_.parse_object_colon());
      sc_.parse_whitespace();
      const Role role = top.holds == Holds::Feature ? Role::Feature : Role::Geometry;
      next = key ? holds_of(role, *key) : std::nullopt;
      if (role != Role::Geometry || !top.before_type) continue;
      if (!key || *key == Key::Type) {
        // Reading the geometry from its start, the reader skips to here and no further.
        note_late(top);
      } else if (may_read(role, *key)) {
        top.nests = top.nests || *key == Key::Geometries;
        if (top.late == kNone) {
          top.late = lates_.size();
          lates_.push_back(Late{top.start});
        }
        Late& late = lates_[top.late];
        defer(*key, late.first, late.last);
      }
    }
  }

  // The members of `geometry` that come before its type are behind, and with them where reading
  // it would stop skipping. A geometry without "geometries" among them holds nothing that is
  // read as a geometry there: skipping them once more when it is read costs a constant share
  // and can never compound, so one that is quick to skip is not noted (its notes are the last
  // ones added), or a text of many small late points would hold a note for each.
  void note_late(Skipped& geometry) {
    constexpr std::size_t kNotedFrom = 4096;
    geometry.before_type = false;
    if (geometry.late == kNone) return;
    Late& late = lates_[geometry.late];
    late.resume = geometry.member_end;
    if (geometry.nests || late.resume.index() - late.start >= kNotedFrom) return;
    deferred_.erase(deferred_.begin() + static_cast<std::ptrdiff_t>(late.first), deferred_.end());
    lates_.pop_back();
  }

  // The key skipped from `at`, just after its opening quote, as the reader classes it; none
  // when the reader refuses it (bytes that are not UTF-8, a lone surrogate).
  std::optional<Key> skipped_key(const Scanner& at) {
    const std::string_view raw = text_.substr(at.index(), sc_.index() - 1 - at.index());
    if (std::ranges::none_of(raw, [](char c) { return c == '\\' || static_cast<unsigned char>(c) >= 0x80; }))
      return classify(raw);
    Scanner probe = at;
    key_buffer_.clear();
    const auto ref = probe.parse_str(key_buffer_);
    if (!ref) return std::nullopt;
    return classify(ref->view(text_, key_buffer_));
  }

  Result<void> step() {
    Frame& f = frames_.back();
    switch (f.state) {
      case State::Members: {
        if (!BRELO_TRY(sc_.has_next_key(f.first_member))) {
          BRELO_TRY(sc_.end_map());
          sc_.leave();
          return close();
        }
        sc_.eat();
        Key key = Key::Other;
        if (const auto plain = sc_.parse_plain_key()) {
          key = classify(*plain);
        } else {
          key_buffer_.clear();
          // Read in place: a copy of the result just written would stall on reading it back.
          const auto ref = sc_.parse_str(key_buffer_);
          if (!ref) return std::unexpected(ref.error());
          key = classify(ref->view(text_, key_buffer_));
          BRELO_TRY(sc_.parse_object_colon());
        }
        sc_.parse_whitespace();
        if (key == Key::Type) return read_type();
        const Type type = effective_type(f);
        if (type != Type::Unknown) {
          if (reads(type, key)) return read_member(key);
        } else if (may_read(f.role, key)) {
          defer(key, f.first_deferred, f.last_deferred);
          if (const auto holds = holds_of(f.role, key)) return skip_deferred(*holds);
        }
        return sc_.ignore_value();
      }
      case State::Features:
      case State::Geometries: {
        const bool features = f.state == State::Features;
        if (!BRELO_TRY(sc_.has_next_element(f.first_element))) {
          BRELO_TRY(sc_.end_seq());
          sc_.leave();
          f.state = f.after;
          return {};
        }
        if (sc_.peek() != '{')
          return std::unexpected(unexpected_value(features ? "a Feature object" : "a geometry object"));
        return open(features ? Role::Feature : Role::Geometry);
      }
      case State::Replay: {
        while (f.next_deferred != kNone) {
          const Deferred d = deferred_[f.next_deferred];
          f.next_deferred = d.next;
          if (!reads(f.type, d.key)) continue;
          move_to(d.at);
          // Comes back to this state, after a child object or an array where there is one.
          return read_member(d.key);
        }
        move_to(f.resume);
        return finish();
      }
    }
    return {};
  }

  // At the value of "type".
  Result<void> read_type() {
    Frame& f = frames_.back();
    if (f.seen & bit(Key::Type)) return std::unexpected(sc_.fix(json::duplicate_field("type")));
    f.seen |= bit(Key::Type);
    if (sc_.peek() != '"') return std::unexpected(unexpected_value("a GeoJSON type name"));
    sc_.eat();
    key_buffer_.clear();
    const auto ref = sc_.parse_str(key_buffer_);
    if (!ref) return std::unexpected(ref.error());
    const std::string_view name = ref->view(text_, key_buffer_);
    const TypeRange range = allowed_types(f.role);
    for (std::size_t k = range.first; k < range.first + range.count; ++k) {
      if (name == kTypeNames[k]) {
        f.type = static_cast<Type>(k);
        return {};
      }
    }
    return std::unexpected(sc_.fix(json::unknown_variant(name, kTypeNames.data() + range.first, range.count)));
  }

  // At the value of a member the object's type reads.
  Result<void> read_member(Key key) {
    Frame& f = frames_.back();
    if (f.seen & bit(key))
      return std::unexpected(sc_.fix(json::duplicate_field(kKeyNames[static_cast<std::size_t>(key)])));
    f.seen |= bit(key);
    const int c = sc_.peek();
    switch (key) {
      case Key::Coordinates: return read_coordinates(f.type);
      case Key::Features:
      case Key::Geometries:
        if (c != '[')
          return std::unexpected(
              unexpected_value(key == Key::Features ? "an array of features" : "an array of geometries"));
        BRELO_TRY(sc_.enter());
        sc_.eat();
        f.after = f.state;
        f.state = key == Key::Features ? State::Features : State::Geometries;
        f.first_element = true;
        return {};
      case Key::Geometry:
        if (c == 'n') return read_null();
        if (c != '{') return std::unexpected(unexpected_value("a geometry object or null"));
        return open(Role::Geometry);
      case Key::Properties: {
        if (c == 'n') return read_null();
        if (c != '{') return std::unexpected(unexpected_value("a properties object or null"));
        if (read_flat_properties()) {
          f.flat_properties = true;
          return {};
        }
        f.properties = BRELO_TRY(json::parse_value(sc_, document_of(f.role))).index();
        return {};
      }
      case Key::Id: {
        if (c == 'n') return read_null();
        if (c != '"' && c != '-' && (c < '0' || c > '9'))
          return std::unexpected(unexpected_value("a string or a number"));
        f.id = BRELO_TRY(json::parse_value(sc_, document_of(f.role))).index();
        return {};
      }
      case Key::Type:
      case Key::Other: break;
    }
    return sc_.ignore_value();
  }

  // A properties object of strings, numbers, booleans and nulls, read straight into flat_:
  // most features' properties are such, and need then no JSON tree. Anything else (an array or
  // an object among the values), faults included, is left untouched for the general reading,
  // which reports faults where they are.
  bool read_flat_properties() {
    Scanner probe = sc_;
    flat_.clear();
    flat_buffer_.clear();
    if (!probe.enter()) return false;
    probe.eat();
    bool first = true;
    for (;;) {
      const auto more = probe.has_next_key(first);
      if (!more) return false;
      if (!*more) break;
      probe.eat();
      const std::size_t key_at = probe.index();
      std::optional<json::StrRef> key;
      if (const auto plain = probe.parse_plain_key()) {
        key = json::StrRef{true, key_at, plain->size()};
      } else {
        const auto ref = probe.parse_str(flat_buffer_);
        if (!ref || !probe.parse_object_colon()) return false;
        key = *ref;
      }
      const int c = probe.parse_whitespace();
      const std::size_t start = probe.index();
      if (c == '"') {
        probe.eat();
        const auto value = probe.parse_str(flat_buffer_);
        if (!value) return false;
        flat_.push_back(FlatMember{*key, *value, true});
        continue;
      }
      if (c == 'n' || c == 't' || c == 'f') {
        probe.eat();
        if (!probe.parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') probe.eat();
        const auto number = probe.parse_number(c != '-');
        if (!number) return false;
        if (!written_compact(number->kind, text_.substr(start, probe.index() - start))) {
          // Formatted as the JSON tree's compact text formats it.
          const std::size_t at = flat_buffer_.size();
          support::append_json_f64(flat_buffer_, number->f);
          if (const std::size_t plus = flat_buffer_.find("e+", at); plus != std::string::npos) flat_buffer_.erase(plus + 1, 1);
          flat_.push_back(FlatMember{*key, json::StrRef{false, at, flat_buffer_.size() - at}, false});
          continue;
        }
      } else {
        return false;
      }
      // The value's text is its own: "null", "true", "false" or the number as written.
      flat_.push_back(FlatMember{*key, json::StrRef{true, start, probe.index() - start}, false});
    }
    if (!probe.end_map()) return false;
    probe.leave();
    sc_ = probe;
    return true;
  }

  Result<void> read_null() {
    sc_.eat();
    return sc_.parse_ident("ull");
  }

  // Just past the closing brace of the top object.
  Result<void> close() {
    Frame& f = frames_.back();
    if (f.type == Type::Unknown) return std::unexpected(sc_.fix(json::missing_field("type")));
    if (f.first_deferred == kNone) return finish();
    f.resume = sc_;
    f.next_deferred = f.first_deferred;
    f.state = State::Replay;
    return {};
  }

  // The top object is complete: hand a feature or a top-level geometry on, and drop it.
  Result<void> finish() {
    Frame& f = frames_.back();
    if (const auto key = required_member(f.type); key && !(f.seen & bit(*key)))
      return std::unexpected(sc_.fix(json::missing_field(kKeyNames[static_cast<std::size_t>(*key)])));
    if (f.type == Type::Feature) {
      json::Document& doc = document_of(f.role);
      std::optional<json::Value> id;
      if (f.id) id = json::Value(&doc, *f.id);
      items_.clear();
      texts_.clear();
      if (f.flat_properties) {
        for (const FlatMember& m : flat_)
          items_.push_back(PropertyItem{m.key.view(text_, flat_buffer_), m.text.view(text_, flat_buffer_), m.is_string});
      } else if (f.properties) {
        items_of(json::Value(&doc, *f.properties), texts_, items_);
      }
      room_for_records();
      ingest_feature(geometries_, items_, id, document_, counters_, budget_);
      if (heap_advice_ != nullptr) heap_advice_->advise();
      if (budget_.passed()) return std::unexpected(Error{budget_.message()});
      // The emptied geometries go, their storage stays for the next feature.
      geometries_.clear();
      if (consumed_ && f.role == Role::Feature) consumed_(sc_.index());
    } else if (f.role == Role::Root && f.type != Type::FeatureCollection) {
      room_for_records();
      for (Geometry& g : geometries_) ingest_geometry(std::move(g), FeatureTexts{}, document_, counters_, budget_);
      if (budget_.passed()) return std::unexpected(Error{budget_.message()});
      geometries_.clear();
    }
    deferred_.erase(deferred_.begin() + static_cast<std::ptrdiff_t>(f.deferred_mark), deferred_.end());
    lates_.resize(f.lates_mark);
    frames_.pop_back();
    return {};
  }

  // An array whose elements `element()` reads, each at its first byte.
  template <class F>
  Result<void> read_array(std::string_view expected, F&& element) {
    if (sc_.peek() != '[') return std::unexpected(unexpected_value(expected));
    BRELO_TRY(sc_.enter());
    sc_.eat();
    bool first = true;
    while (BRELO_TRY(sc_.has_next_element(first))) BRELO_TRY(element());
    BRELO_TRY(sc_.end_seq());
    sc_.leave();
    return {};
  }

  // A position in its everyday form, numbers and punctuation without blanks: read straight
  // from the text. Anything else is left untouched for read_position's general reading, which
  // reports faults where they are.
  std::optional<core::Point3> read_plain_position() {
    if (sc_.peek() != '[' || sc_.depth() >= json::kMaxDepth) return std::nullopt;
    Scanner probe = sc_;
    probe.eat();
    std::array<double, 3> v{0.0, 0.0, 0.0};
    std::size_t n = 0;
    for (;;) {
      double x = 0.0;
      if (!probe.parse_plain_f64(x)) return std::nullopt;
      if (n < v.size()) v[n] = x;
      ++n;
      const int c = probe.peek();
      probe.eat();
      if (c == ']') break;
      if (c != ',') return std::nullopt;
    }
    sc_ = probe;
    return core::Point3{v[1], v[0], v[2]};
  }

  Result<core::Point3> read_position() {
    if (const auto plain = read_plain_position()) return *plain;
    std::array<double, 3> v{0.0, 0.0, 0.0};
    std::size_t n = 0;
    BRELO_TRY(read_array("a position", [&]() -> Result<void> {
      const int c = sc_.peek();
      json::Number number;
      if (c == '-') {
        sc_.eat();
        number = BRELO_TRY(sc_.parse_number(false));
      } else if (c >= '0' && c <= '9') {
        number = BRELO_TRY(sc_.parse_number(true));
      } else {
        return std::unexpected(unexpected_value("a number"));
      }
      if (n < v.size()) v[n] = number.as_f64();
      ++n;
      return {};
    }));
    return core::Point3{v[1], v[0], v[2]};
  }

  // An array of positions all in their everyday form, without blanks, read straight from the
  // text into scratch_. False at the first byte that is not, the scanner untouched: the
  // general reading then reads the array from its start and reports any fault where it is.
  bool read_plain_positions() {
    if (sc_.peek() != '[' || sc_.depth() + 1 >= json::kMaxDepth) return false;
    Scanner probe = sc_;
    probe.eat();
    if (probe.peek() == ']') {
      probe.eat();
      sc_ = probe;
      return true;
    }
    for (;;) {
      if (probe.peek() != '[') return false;
      probe.eat();
      // Three scalars rather than an array: stored one by one and read back as a pair, an
      // array's elements would stall the copy into the point.
      double first = 0.0;
      double second = 0.0;
      double third = 0.0;
      std::size_t n = 0;
      for (;;) {
        double x = 0.0;
        if (!probe.parse_plain_f64(x)) return false;
        if (n == 0) first = x;
        else if (n == 1) second = x;
        else if (n == 2) third = x;
        ++n;
        const int c = probe.peek();
        probe.eat();
        if (c == ']') break;
        if (c != ',') return false;
      }
      support::make_room(scratch_);
      scratch_.push_back(core::Point3{second, first, third});
      const int c = probe.peek();
      probe.eat();
      if (c == ']') break;
      if (c != ',') return false;
    }
    sc_ = probe;
    return true;
  }

  // Gathered in a reused buffer, then copied once at their exact size: a ring or line grown
  // in place would cost an allocation per doubling and keep up to half its capacity unused.
  Result<void> read_positions(std::vector<core::Point3>& out) {
    scratch_.clear();
    if (!read_plain_positions()) {
      scratch_.clear();
      BRELO_TRY(read_array("an array of positions", [&]() -> Result<void> {
        const core::Point3 p = BRELO_TRY(read_position());
        support::make_room(scratch_);
        scratch_.push_back(p);
        return {};
      }));
    }
    if (!budget_.take(core::times(scratch_.size(), core::kPointBytes))) return std::unexpected(Error{budget_.message()});
    support::reserve_bulk(out, scratch_.size());
    if (heap_advice_ != nullptr) heap_advice_->advise();
    out.insert(out.end(), scratch_.begin(), scratch_.end());
    if (scratch_.capacity() > kScratchKept) std::vector<core::Point3>().swap(scratch_);
    return {};
  }

  Result<void> read_lines(std::vector<std::vector<core::Point3>>& out, std::string_view expected) {
    return read_array(expected, [&]() { return read_positions(out.emplace_back()); });
  }

  // At the value of "coordinates", for a geometry of this type.
  Result<void> read_coordinates(Type type) {
    using GType = Geometry::Type;
    Geometry& g = geometries_.emplace_back();
    switch (type) {
      case Type::Point: {
        g.type = GType::Point;
        g.points.push_back(BRELO_TRY(read_position()));
        return {};
      }
      case Type::MultiPoint:
        g.type = GType::MultiPoint;
        return read_positions(g.points);
      case Type::LineString:
        g.type = GType::LineString;
        return read_positions(g.points);
      case Type::MultiLineString:
        g.type = GType::MultiLineString;
        return read_lines(g.lines, "an array of lines");
      case Type::Polygon:
        g.type = GType::Polygon;
        return read_lines(g.lines, "an array of linear rings");
      case Type::MultiPolygon:
        g.type = GType::MultiPolygon;
        return read_array("an array of polygons", [&]() {
          return read_lines(g.polygons.emplace_back(), "an array of linear rings");
        });
      default: break;
    }
    return {};
  }

  // Positions of one line kept between lines (768 KiB); a longer line's buffer is let go.
  static constexpr std::size_t kScratchKept = std::size_t{1} << 15;

  std::string_view text_;
  Scanner sc_;
  json::Document root_doc_;
  json::Document feature_doc_;  // the current element of "features"
  std::vector<Frame> frames_;
  std::vector<Deferred> deferred_;  // of the open objects and the late geometries
  std::vector<Late> lates_;         // in the order of their opening braces
  std::vector<Skipped> skipped_;    // the containers open in skip_deferred
  std::uint64_t scanned_ = 0;
  std::size_t stretch_start_ = 0;
  std::vector<Geometry> geometries_;  // of the feature or top-level geometry being read
  std::vector<core::Point3> scratch_;
  std::string key_buffer_;
  // The properties of the feature being read when read_flat_properties took them, and the
  // feature's properties as finish() hands them on.
  struct FlatMember {
    json::StrRef key;
    json::StrRef text;
    bool is_string;
  };
  std::vector<FlatMember> flat_;
  std::string flat_buffer_;  // the unescaped keys and strings among them
  std::vector<PropertyItem> items_;
  std::vector<std::string> texts_;
  core::LandXmlDocument document_;
  Counters counters_;
  const ConsumedObserver& consumed_;
  core::ExpansionBudget& budget_;
  support::HeapGrowthAdvice* heap_advice_;
};

}  // namespace

std::expected<core::LandXmlDocument, parse::ParseError> parse_geojson_str(std::string_view text,
                                                                           const ConsumedObserver& consumed) {
  core::ExpansionBudget budget(core::resolved_limits({}, text.size()));
  return parse_geojson_str(text, consumed, budget);
}

std::expected<core::LandXmlDocument, parse::ParseError> parse_geojson_str(std::string_view text,
                                                                           const ConsumedObserver& consumed,
                                                                           core::ExpansionBudget& budget,
                                                                           ReadStats* stats) {
  // A byte order mark, as Windows editors write one first, is no part of the JSON text. Lines
  // and columns count from after it, as an editor shows them; what the caller is told it may
  // let go counts from the start of the text it gave.
  const std::size_t mark = text.size() - support::without_byte_order_mark(text).size();
  text.remove_prefix(mark);
  ConsumedObserver consumed_after_mark;
  if (consumed && mark > 0) {
    consumed_after_mark = [&consumed, mark](std::size_t done) { consumed(done + mark); };
  }
  const ConsumedObserver& told = mark > 0 ? consumed_after_mark : consumed;
  // A large text makes a great many small arrays: lines, rings, property lists.
  constexpr std::size_t kAdvisedFrom = std::size_t{16} << 20;
  std::optional<support::HeapGrowthAdvice> heap_advice;
  if (text.size() >= kAdvisedFrom) heap_advice.emplace(std::size_t{32} << 20);
  Reader reader(text, told, budget, heap_advice ? &*heap_advice : nullptr);
  auto r = reader.run();
  if (stats != nullptr) stats->bytes_scanned = reader.bytes_scanned();
  if (!r) {
    // A file past its budget is refused with the budget's words, wherever the reader was.
    if (budget.passed()) return std::unexpected(parse::ParseError::InvalidNumber{"geojson", budget.message()});
    return std::unexpected(parse::ParseError::InvalidNumber{"geojson", r.error().text()});
  }
  core::LandXmlDocument doc = reader.take();
  doc.version = core::LandXmlVersion::Other;
  doc.coordinate_system.name = "WGS 84";
  doc.coordinate_system.epsg_code = 4326;
  return doc;
}

}  // namespace brelo::geojson
