/*
 * Reads and writes the JSON forms of Point3, Aabb and CoordinateSystem. Each reader passes a field
 * shape to the reader's read_struct, which calls back with a field's position, and the callback
 * reads that field's value at the reader's current position; nested records recurse, so an Aabb
 * reads two Point3s. The *_from_json functions run one such reader over a whole text and then
 * require its end, while point3_from_content binds an already buffered value against the same
 * shape. The writers emit keys in the shapes' field order, and reader and writer both map
 * CoordinateSystem positions to members through text_field.
 */
#include "workspace/json_forms.hpp"

#include <array>
#include <optional>

namespace brelo::workspace {

namespace json = support::json;

namespace {

// Field order is the position the callbacks receive and the value order of the array form;
// component() relies on x, y, z being positions 0, 1, 2.
constexpr std::array<json::Field, 3> kPoint3Fields = {{{"x"}, {"y"}, {"z"}}};
constexpr json::StructShape kPoint3{"struct Point3", "struct Point3 with 3 elements", kPoint3Fields};

constexpr std::array<json::Field, 2> kAabbFields = {{{"min"}, {"max"}}};
constexpr json::StructShape kAabb{"struct Aabb", "struct Aabb with 2 elements", kAabbFields};

// Positions must agree with text_field and with the i == 2 branches in the reader and writer,
// since epsg_code at position 2 is the only numeric field.
constexpr std::array<json::Field, 9> kCoordinateSystemFields = {{
    {"name", false, true},
    {"desc", false, true},
    {"epsg_code", false, true},
    {"datum", false, true},
    {"horizontal_datum", false, true},
    {"vertical_datum", false, true},
    {"ellipsoid_name", false, true},
    {"horizontal_coordinate_system_name", false, true},
    {"ogc_wkt_code", false, true},
}};
constexpr json::StructShape kCoordinateSystem{
    "struct CoordinateSystem", "struct CoordinateSystem with 9 elements", kCoordinateSystemFields};

// Any position other than 0 or 1 maps to z; the three-field shape keeps i below 3.
double& component(core::Point3& p, std::size_t i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

// The text fields by position (2, epsg_code, is the number).
template <class Cs>
auto text_field(Cs& cs, std::size_t i) -> decltype(&cs.name) {
  // Returns nullptr for position 2 and for anything past 8, so every caller handles epsg_code
  // before dereferencing; the deduced return type makes the pointer const when cs is, letting the
  // writer share this mapping.
  switch (i) {
    case 0: return &cs.name;
    case 1: return &cs.desc;
    case 3: return &cs.datum;
    case 4: return &cs.horizontal_datum;
    case 5: return &cs.vertical_datum;
    case 6: return &cs.ellipsoid_name;
    case 7: return &cs.horizontal_coordinate_system_name;
    case 8: return &cs.ogc_wkt_code;
    default: return nullptr;
  }
}

template <class T, class F>
json::Result<T> whole_text(std::string_view text, F read) {
  // Trailing content after the one record, such as a second object in "{...} {...}", fails at the
  // end check below instead of being ignored.
  json::Reader r(text);
  auto value = read(r);
  // A read error returns as is, before the end is checked.
  if (!value) return value;
  if (auto end = r.end(); !end) return std::unexpected(end.error());
  return value;
}

}  // namespace

json::Result<core::Point3> read_point3(json::Reader& r) {
  core::Point3 p;
  // In the array form the values arrive in x, y, z order; in the object form the key picks the
  // position.
  auto ok = r.read_struct(kPoint3, [&](std::size_t i) -> json::Result<void> {
    auto v = r.read_f64();
    if (!v) return std::unexpected(v.error());
    component(p, i) = *v;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return p;
}

json::Result<core::Aabb> read_aabb(json::Reader& r) {
  core::Aabb box;
  auto ok = r.read_struct(kAabb, [&](std::size_t i) -> json::Result<void> {
    auto p = read_point3(r);
    if (!p) return std::unexpected(p.error());
    (i == 0 ? box.min : box.max) = *p;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return box;
}

json::Result<core::CoordinateSystem> read_coordinate_system(json::Reader& r) {
  core::CoordinateSystem cs;
  auto ok = r.read_struct(kCoordinateSystem, [&](std::size_t i) -> json::Result<void> {
    // Every field first tests for null; a null leaves the member at its default, absent.
    auto null = r.read_null();
    if (!null) return std::unexpected(null.error());
    if (i == 2) {
      if (*null) return {};
      // E.g. {"epsg_code": 7} stores 7; a negative or fractional number is refused by read_u32.
      auto code = r.read_u32();
      if (!code) return std::unexpected(code.error());
      cs.epsg_code = *code;
      return {};
    }
    if (*null) return {};
    // Here i is not 2 and stays below 9, so text_field returns a member and the dereference has a
    // target.
    std::optional<std::string>& field = *text_field(cs, i);
    auto text = r.read_string();
    if (!text) return std::unexpected(text.error());
    field = std::move(*text);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return cs;
}

json::Result<core::Point3> point3_from_content(json::Value v) {
  core::Point3 p;
  // Binds the buffered object or array against the same shape as read_point3, so buffered values
  // accept the same keys and element order.
  auto ok = json::bind_content(v, kPoint3, [&](std::size_t i, json::Value e) -> json::Result<void> {
    auto f = json::content_f64(e);
    if (!f) return std::unexpected(f.error());
    component(p, i) = *f;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return p;
}

json::Result<core::Point3> point3_from_json(std::string_view text) {
  return whole_text<core::Point3>(text, read_point3);
}

json::Result<core::Aabb> aabb_from_json(std::string_view text) {
  return whole_text<core::Aabb>(text, read_aabb);
}

json::Result<core::CoordinateSystem> coordinate_system_from_json(std::string_view text) {
  return whole_text<core::CoordinateSystem>(text, read_coordinate_system);
}

void write_point3(json::PrettyWriter& w, const core::Point3& p) {
  w.begin_object();
  w.key("x");
  w.f64(p.x);
  w.key("y");
  w.f64(p.y);
  w.key("z");
  w.f64(p.z);
  w.end_object();
}

void write_aabb(json::PrettyWriter& w, const core::Aabb& box) {
  w.begin_object();
  w.key("min");
  write_point3(w, box.min);
  w.key("max");
  write_point3(w, box.max);
  w.end_object();
}

void write_coordinate_system(json::PrettyWriter& w, const core::CoordinateSystem& cs) {
  w.begin_object();
  // Looping over the shape writes every one of the nine keys, absent ones as null, in field order.
  for (std::size_t i = 0; i < kCoordinateSystemFields.size(); ++i) {
    w.key(kCoordinateSystemFields[i].name);
    if (i == 2) {
      // The code is written as an unsigned number, matching read_u32 on the way back.
      if (cs.epsg_code) w.u64(*cs.epsg_code);
      else w.null();
      continue;
    }
    const std::optional<std::string>& field = *text_field(cs, i);
    if (field) w.string(*field);
    else w.null();
  }
  w.end_object();
}

}  // namespace brelo::workspace
