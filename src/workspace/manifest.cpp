/*
 * Reads and writes manifest.json. Manifest::from_json refuses wide encodings, drops a byte order
 * mark, then walks the manifest shape with read_struct, dispatching each field position to a
 * reader for that value: documents, the reference frame, view state, and the crs status, whose
 * tagged form is buffered before its alternative is known. A final end check rejects anything
 * after the object. The writers mirror the readers in field order and leave out optional values
 * that are absent. first_non_finite finds the first NaN or infinite float by path, and the
 * timestamp helpers format whole seconds as RFC 3339 in UTC.
 */
#include "workspace/manifest.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "support/json_document.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/text_encoding.hpp"
#include "workspace/json_forms.hpp"

namespace brelo::workspace {

namespace json = support::json;
using json::Result;

namespace {

// ---------------------------------------------------------------------------------------
// Record shapes: key names in field order, which keys an object must hold and which values
// an array must hold.

constexpr std::array<json::Field, 8> kManifestFields = {{
    {"bwk_version"},
    {"brelo_version"},
    {"created_at"},
    {"documents"},
    {"reference", false, false},
    {"reference_doc_id", false, false},
    {"view_state", false, false},
    {"next_doc_id", false, false},
}};
// Field positions are the case numbers of Manifest::from_json's switch; reordering these without
// the switch reads values into the wrong members.
constexpr json::StructShape kManifest{"struct Manifest", "struct Manifest with 8 elements",
                                     kManifestFields};

// Positions 0 to 14 are read_document's cases, position 14 being the default that reads
// hidden_ifc_entities.
constexpr std::array<json::Field, 15> kDocumentFields = {{
    {"id"},
    {"source_filename"},
    // Optional in an object, but an array must hold a value (null) for it.
    {"original_path", false, true},
    {"display_name"},
    {"kind"},
    {"crs_status"},
    {"bounds", false, false},
    {"auto_anchor_offset", false, false},
    {"manual_yaw_deg", false, false},
    {"manual_scale", false, false},
    {"manual_offset_n", false, false},
    {"manual_offset_e", false, false},
    {"manual_offset_up", false, false},
    {"visible", false, false},
    {"hidden_ifc_entities", false, false},
}};
constexpr json::StructShape kDocument{"struct DocumentEntry", "struct DocumentEntry with 15 elements",
                                     kDocumentFields};

// Positions match read_reference's cases; elev_range at position 2 must be a two-number array.
constexpr std::array<json::Field, 4> kReferenceFields = {
    {{"centroid"}, {"representative_z"}, {"elev_range"}, {"reference_cs"}}};
constexpr json::StructShape kReference{"struct ReferenceFrame", "struct ReferenceFrame with 4 elements",
                                      kReferenceFields};

// Positions match read_view_state's cases, with unit_system at 5 handled by the default.
constexpr std::array<json::Field, 6> kViewStateFields = {{{"layers"},
                                                         {"vertical_exaggeration"},
                                                         {"show_textures"},
                                                         {"show_skybox"},
                                                         {"connect_cg_point_groups"},
                                                         {"unit_system"}}};
constexpr json::StructShape kViewState{"struct ViewState", "struct ViewState with 6 elements",
                                      kViewStateFields};

// Order must match layer_flag's pointer array, since the reader and write_layers both index flags
// by this position.
constexpr std::array<json::Field, 13> kLayerFields = {{{"surfaces"},
                                                      {"cg_points"},
                                                      {"alignments"},
                                                      {"parcels"},
                                                      {"pipe_structs"},
                                                      {"pipes"},
                                                      {"contours"},
                                                      {"plan_features"},
                                                      {"pressure_pipes"},
                                                      {"junctions"},
                                                      {"appurtenances"},
                                                      {"instances"},
                                                      {"spatial_hulls"}}};
constexpr json::StructShape kLayers{"struct LayerVisibilityRecord",
                                   "struct LayerVisibilityRecord with 13 elements", kLayerFields};

// Position is the SourceKind value: read_document casts the matched index to SourceKind and
// source_kind_json indexes back, so this order has to follow the enumerators.
constexpr std::array<std::string_view, 3> kSourceKinds = {"land_xml", "geo_json", "ifc"};
// Position is the alternative index of CrsStatusRecord's kind: write_crs_status indexes by
// kind.index(), and read_crs_status maps 0 Reference, 1 Match, 2 Reprojected, 3 Raw, 4 Anchored.
constexpr std::array<std::string_view, 5> kCrsKinds = {"reference", "match", "reprojected", "raw",
                                                       "anchored"};

// Each alternative that carries data has one field, bound by key in the object form or as the
// first value after the tag in the array form.
constexpr std::array<json::Field, 1> kSourceField = {{{"source"}}};
constexpr json::StructShape kReprojected{
    "struct variant CrsStatusRecord::Reprojected",
    "struct variant CrsStatusRecord::Reprojected with 1 element", kSourceField};
constexpr std::array<json::Field, 1> kReasonField = {{{"reason"}}};
constexpr json::StructShape kRaw{"struct variant CrsStatusRecord::Raw",
                                "struct variant CrsStatusRecord::Raw with 1 element", kReasonField};
constexpr std::array<json::Field, 1> kOffsetField = {{{"offset"}}};
constexpr json::StructShape kAnchored{"struct variant CrsStatusRecord::Anchored",
                                     "struct variant CrsStatusRecord::Anchored with 1 element",
                                     kOffsetField};

// i must be below 13; read_struct and write_layers supply only kLayerFields positions. The deduced
// pointer type is const for a const record, so one mapping serves reading and writing.
template <class Layers>
auto layer_flag(Layers& l, std::size_t i) -> decltype(&l.surfaces) {
  decltype(&l.surfaces) flags[] = {&l.surfaces,     &l.cg_points,     &l.alignments,     &l.parcels,
                   &l.pipe_structs, &l.pipes,         &l.contours,       &l.plan_features,
                   &l.pressure_pipes, &l.junctions,   &l.appurtenances,  &l.instances,
                   &l.spatial_hulls};
  return flags[i];
}

// Assigns the value read by `read` to `target`.
template <class T, class R>
Result<void> assign(T& target, R&& result) {
  // On failure the error moves out and target keeps its previous value.
  if (!result) return std::unexpected(std::move(result).error());
  target = std::move(*result);
  return {};
}

// An optional value: null reads as absent.
template <class T, class F>
Result<void> assign_optional(json::Reader& r, std::optional<T>& target, F&& read) {
  // read_null tells whether the value is null and consumes it only then, so a non-null value is
  // still at the reader's position when read() runs.
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    // An explicit null clears any value set earlier.
    target.reset();
    return {};
  }
  auto value = read();
  if (!value) return std::unexpected(std::move(value).error());
  target = std::move(*value);
  return {};
}

// ---------------------------------------------------------------------------------------
// Reading

Result<LayerVisibilityRecord> read_layers(json::Reader& r) {
  LayerVisibilityRecord layers;
  // Each position reads one bool into the flag at the same position.
  auto ok = r.read_struct(kLayers, [&](std::size_t i) { return assign(*layer_flag(layers, i), r.read_bool()); });
  if (!ok) return std::unexpected(ok.error());
  return layers;
}

Result<ViewState> read_view_state(json::Reader& r) {
  ViewState v;
  auto ok = r.read_struct(kViewState, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return assign(v.layers, read_layers(r));
      // The scale is read as a 32-bit float, matching the f32 writer.
      case 1: return assign(v.vertical_exaggeration, r.read_f32());
      case 2: return assign(v.show_textures, r.read_bool());
      case 3: return assign(v.show_skybox, r.read_bool());
      case 4: return assign(v.connect_cg_point_groups, r.read_bool());
      default: return assign(v.unit_system, r.read_string());
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return v;
}

Result<ReferenceFrame> read_reference(json::Reader& r) {
  ReferenceFrame f;
  auto ok = r.read_struct(kReference, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return assign(f.centroid, read_point3(r));
      case 1: return assign(f.representative_z, r.read_f64());
      case 2:
        // elev_range must hold exactly two numbers; k is 0 for the first and 1 for the second.
        return r.read_tuple(2, "a tuple of size 2",
                            [&](std::size_t k) { return assign(f.elev_range[k], r.read_f64()); });
      default: return assign(f.reference_cs, read_coordinate_system(r));
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return f;
}

// The data of a tagged alternative, judged after the whole record has been buffered; its
// errors get their position from the record that holds the status.
template <class F>
Result<void> bind_variant(bool object, const std::vector<json::ContentEntry>& entries,
                          const std::vector<json::Value>& elements, const json::StructShape& shape,
                          F&& field) {
  // Object form binds by key name; array form by position, so ["reprojected", "a"] binds "a" to
  // source.
  if (object) return json::bind_content_entries(entries, shape, field);
  return json::bind_content_elements(elements, shape, field);
}

// The status is an object whose "kind" names the alternative, wherever it stands among the
// keys, or an array whose first value names it. The rest of the record is buffered before
// the alternative is known, as any JSON value of any depth.
Result<CrsStatusRecord> read_crs_status(json::Reader& r) {
  // The wording a type error gives when the status is neither an object nor an array.
  constexpr std::string_view kExpecting = "internally tagged enum CrsStatusRecord";
  // Peeks at the first non-space character: -1 means the input ended, and a string or number is
  // refused as the wrong type.
  const int c = r.parse_whitespace();
  if (c == -1) return std::unexpected(r.peek_error(json::msg::kEofValue));
  if (c != '{' && c != '[') return std::unexpected(r.peek_invalid_type(kExpecting));
  const bool object = c == '{';

  std::optional<std::size_t> tag;
  // Buffered values live in content, built over the reader's input; values holds handles into it,
  // so content must outlive the binding below.
  json::Document content(r.input());
  std::vector<std::string> keys;
  std::vector<json::Value> values;
  auto body = [&]() -> Result<void> {
    bool first = true;
    // In the array form the first element must be the tag, so "[]" fails with a missing "kind".
    if (!object) {
      auto has = r.has_next_element(first);
      if (!has) return std::unexpected(has.error());
      if (!*has) return std::unexpected(json::missing_field("kind"));
      auto t = r.read_identifier(kCrsKinds, "variant identifier");
      if (!t) return std::unexpected(t.error());
      tag = *t;
      // Every element after the tag is buffered in order for bind_variant.
      for (;;) {
        has = r.has_next_element(first);
        if (!has) return std::unexpected(has.error());
        if (!*has) return {};
        auto v = json::parse_value(r, content);
        if (!v) return std::unexpected(v.error());
        values.push_back(*v);
      }
    }
    for (;;) {
      auto has = r.has_next_key(first);
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
      r.eat();
      std::string buffer;
      auto key = r.parse_str(buffer);
      if (!key) return std::unexpected(key.error());
      const std::string_view name = key->view(r.input(), buffer);
      // "kind" is recognized wherever it stands among the keys; a second "kind" fails as a
      // duplicate.
      if (name == "kind") {
        if (tag) return std::unexpected(json::duplicate_field("kind"));
        if (auto colon = r.parse_object_colon(); !colon) return colon;
        auto t = r.read_identifier(kCrsKinds, "variant identifier");
        if (!t) return std::unexpected(t.error());
        tag = *t;
        continue;
      }
      // keys takes an owned copy of name, since name is viewed through a buffer that ends with
      // this iteration.
      keys.emplace_back(name);
      if (auto colon = r.parse_object_colon(); !colon) return colon;
      auto v = json::parse_value(r, content);
      if (!v) return std::unexpected(v.error());
      values.push_back(*v);
    }
    // An object without "kind" fails even when all its other keys parsed.
    if (!tag) return std::unexpected(json::missing_field("kind"));
    return {};
  };
  // read_container runs body inside the brackets; an error from body or from closing the container
  // ends the read.
  if (auto ok = r.read_container(object, body); !ok) return std::unexpected(ok.error());

  std::vector<json::ContentEntry> entries;
  // In the object form each non-kind key pushed one key and one value, so keys[k] and values[k]
  // pair up.
  if (object)
    for (std::size_t k = 0; k < keys.size(); ++k) entries.push_back({keys[k], values[k]});

  // tag is set here: both branches of body return success only after assigning it.
  switch (*tag) {
    case 0:
    // E.g. ["match", 1] fails with content_too_long(0, 1), while {"kind": "match", "x": 1} reads
    // as Match.
    case 1: {
      // Reference and Match carry nothing: other keys are ignored, further array values not.
      if (!object && !values.empty())
        return std::unexpected(json::content_too_long(0, values.size()));
      if (*tag == 0) return CrsStatusRecord::Reference{};
      return CrsStatusRecord::Match{};
    }
    case 2: {
      CrsStatusRecord::Reprojected v;
      // source must be a string; any other value fails in content_string.
      auto ok = bind_variant(object, entries, values, kReprojected,
                             [&](std::size_t, json::Value e) { return assign(v.source, json::content_string(e)); });
      if (!ok) return std::unexpected(ok.error());
      return v;
    }
    case 3: {
      CrsStatusRecord::Raw v;
      // reason must be a string, as with Reprojected.
      auto ok = bind_variant(object, entries, values, kRaw,
                             [&](std::size_t, json::Value e) { return assign(v.reason, json::content_string(e)); });
      if (!ok) return std::unexpected(ok.error());
      return v;
    }
    default: {
      CrsStatusRecord::Anchored v;
      // offset is a buffered Point3, bound through point3_from_content with the same keys or
      // positions as read_point3.
      auto ok = bind_variant(object, entries, values, kAnchored,
                             [&](std::size_t, json::Value e) { return assign(v.offset, point3_from_content(e)); });
      if (!ok) return std::unexpected(ok.error());
      return v;
    }
  }
}

Result<DocumentEntry> read_document(json::Reader& r) {
  DocumentEntry d;
  auto ok = r.read_struct(kDocument, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return assign(d.id, r.read_u32());
      case 1: return assign(d.source_filename, r.read_string());
      case 2: return assign_optional(r, d.original_path, [&] { return r.read_string(); });
      case 3: return assign(d.display_name, r.read_string());
      case 4: {
        // Returns the position of the matched name in kSourceKinds, which the cast below turns
        // into SourceKind.
        auto k = r.read_unit_variant(kSourceKinds);
        if (!k) return std::unexpected(k.error());
        d.kind = static_cast<SourceKind>(*k);
        return {};
      }
      // crs_status takes the tagged reader, which accepts object or array form.
      case 5: return assign(d.crs_status, read_crs_status(r));
      case 6: return assign_optional(r, d.bounds, [&] { return read_aabb(r); });
      case 7: return assign_optional(r, d.auto_anchor_offset, [&] { return read_point3(r); });
      case 8: return assign(d.manual_yaw_deg, r.read_f64());
      case 9: return assign(d.manual_scale, r.read_f64());
      case 10: return assign(d.manual_offset_n, r.read_f64());
      case 11: return assign(d.manual_offset_e, r.read_f64());
      case 12: return assign(d.manual_offset_up, r.read_f64());
      case 13: return assign(d.visible, r.read_bool());
      default:
        // Clearing first makes the list hold exactly the ids read here.
        d.hidden_ifc_entities.clear();
        // Each element must be an unsigned 32-bit number.
        return r.read_seq("a sequence", [&]() -> Result<void> {
          auto id = r.read_u32();
          if (!id) return std::unexpected(id.error());
          d.hidden_ifc_entities.push_back(*id);
          return {};
        });
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return d;
}

// ---------------------------------------------------------------------------------------
// Writing

void write_layers(json::PrettyWriter& w, const LayerVisibilityRecord& layers) {
  w.begin_object();
  for (std::size_t i = 0; i < kLayerFields.size(); ++i) {
    w.key(kLayerFields[i].name);
    // Every one of the 13 flags is written, in the same order the reader indexes them.
    w.boolean(*layer_flag(layers, i));
  }
  w.end_object();
}

// The tag is written first; Reference and Match carry nothing, so they write only "kind". The
// reader accepts the tag in any position, so this form reads back.
void write_crs_status(json::PrettyWriter& w, const CrsStatusRecord& status) {
  w.begin_object();
  w.key("kind");
  // kind.index() picks the tag, relying on kCrsKinds following the alternative order.
  w.string(kCrsKinds[status.kind.index()]);
  if (const auto* v = std::get_if<CrsStatusRecord::Reprojected>(&status.kind)) {
    w.key("source");
    w.string(v->source);
  } else if (const auto* v = std::get_if<CrsStatusRecord::Raw>(&status.kind)) {
    w.key("reason");
    w.string(v->reason);
  } else if (const auto* v = std::get_if<CrsStatusRecord::Anchored>(&status.kind)) {
    w.key("offset");
    write_point3(w, v->offset);
  }
  w.end_object();
}

// Keys go out in kDocumentFields order; original_path, bounds and auto_anchor_offset are left out
// when absent and hidden_ifc_entities when empty.
void write_document(json::PrettyWriter& w, const DocumentEntry& d) {
  w.begin_object();
  w.key("id");
  w.u64(d.id);
  w.key("source_filename");
  w.string(d.source_filename);
  if (d.original_path) {
    w.key("original_path");
    w.string(*d.original_path);
  }
  w.key("display_name");
  w.string(d.display_name);
  w.key("kind");
  w.string(source_kind_json(d.kind));
  w.key("crs_status");
  write_crs_status(w, d.crs_status);
  if (d.bounds) {
    w.key("bounds");
    write_aabb(w, *d.bounds);
  }
  if (d.auto_anchor_offset) {
    w.key("auto_anchor_offset");
    write_point3(w, *d.auto_anchor_offset);
  }
  w.key("manual_yaw_deg");
  w.f64(d.manual_yaw_deg);
  w.key("manual_scale");
  w.f64(d.manual_scale);
  w.key("manual_offset_n");
  w.f64(d.manual_offset_n);
  w.key("manual_offset_e");
  w.f64(d.manual_offset_e);
  w.key("manual_offset_up");
  w.f64(d.manual_offset_up);
  w.key("visible");
  w.boolean(d.visible);
  if (!d.hidden_ifc_entities.empty()) {
    w.key("hidden_ifc_entities");
    w.begin_array();
    // Each 32-bit id widens to the writer's unsigned 64-bit form without change.
    for (const std::uint32_t id : d.hidden_ifc_entities) w.u64(id);
    w.end_array();
  }
  w.end_object();
}

void write_reference(json::PrettyWriter& w, const ReferenceFrame& f) {
  w.begin_object();
  w.key("centroid");
  write_point3(w, f.centroid);
  w.key("representative_z");
  w.f64(f.representative_z);
  w.key("elev_range");
  w.begin_array();
  // Two values in order, matching read_tuple's two-element read.
  w.f64(f.elev_range[0]);
  w.f64(f.elev_range[1]);
  w.end_array();
  w.key("reference_cs");
  write_coordinate_system(w, f.reference_cs);
  w.end_object();
}

void write_view_state(json::PrettyWriter& w, const ViewState& v) {
  w.begin_object();
  w.key("layers");
  write_layers(w, v.layers);
  w.key("vertical_exaggeration");
  // Written as a 32-bit float, as read_view_state reads it.
  w.f32(v.vertical_exaggeration);
  w.key("show_textures");
  w.boolean(v.show_textures);
  w.key("show_skybox");
  w.boolean(v.show_skybox);
  w.key("connect_cg_point_groups");
  w.boolean(v.connect_cg_point_groups);
  w.key("unit_system");
  w.string(v.unit_system);
  w.end_object();
}

// Mirrors kManifestFields' order; reference and reference_doc_id appear only when set.
void write_manifest(json::PrettyWriter& w, const Manifest& m) {
  w.begin_object();
  w.key("bwk_version");
  w.u64(m.bwk_version);
  w.key("brelo_version");
  w.string(m.brelo_version);
  w.key("created_at");
  w.string(m.created_at);
  w.key("documents");
  w.begin_array();
  for (const DocumentEntry& d : m.documents) write_document(w, d);
  w.end_array();
  if (m.reference) {
    w.key("reference");
    write_reference(w, *m.reference);
  }
  if (m.reference_doc_id) {
    w.key("reference_doc_id");
    w.u64(*m.reference_doc_id);
  }
  w.key("view_state");
  write_view_state(w, m.view_state);
  w.key("next_doc_id");
  w.u64(m.next_doc_id);
  w.end_object();
}

// ---------------------------------------------------------------------------------------
// Non-finite floats

struct FloatCheck {
  // Holds the path of the first non-finite value met; later ones are not recorded.
  std::optional<std::string> found;

  void check(double v, const std::string& path) {
    // Once a path is found every later check does nothing, so with a NaN in
    // documents[0].manual_scale and another in reference.centroid.x the result is
    // "documents[0].manual_scale".
    if (!found && !std::isfinite(v)) found = path;
  }
  void check(const core::Point3& p, const std::string& path) {
    check(p.x, path + ".x");
    check(p.y, path + ".y");
    check(p.z, path + ".z");
  }
};

}  // namespace

std::string_view source_kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::LandXml: return "LandXml";
    case SourceKind::GeoJson: return "GeoJson";
    case SourceKind::Ifc: return "Ifc";
  }
  // Reached only for a value outside the three enumerators; yields an empty view.
  return {};
}

std::string_view source_kind_json(SourceKind kind) {
  // Indexes without a range check, so kind must be one of the three enumerators.
  return kSourceKinds[static_cast<std::size_t>(kind)];
}

Result<Manifest> Manifest::from_json(std::string_view bytes) {
  // A non-empty result refuses the bytes before any parsing, as a json::Error worded for
  // manifest.json.
  if (const auto wide = support::wide_encoding(bytes); !wide.empty()) {
    return std::unexpected(json::Error{support::wide_encoding_refusal("manifest.json", wide)});
  }
  // A manifest saved by a Windows editor starts with a byte order mark, no part of the JSON.
  json::Reader r(support::without_byte_order_mark(bytes));
  Manifest m;
  // Each field position dispatches to the reader for that member, in kManifestFields order.
  auto ok = r.read_struct(kManifest, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return assign(m.bwk_version, r.read_u32());
      case 1: return assign(m.brelo_version, r.read_string());
      case 2: return assign(m.created_at, r.read_string());
      case 3:
        // Cleared so documents holds exactly the entries of this sequence.
        m.documents.clear();
        return r.read_seq("a sequence", [&]() -> Result<void> {
          auto d = read_document(r);
          if (!d) return std::unexpected(d.error());
          m.documents.push_back(std::move(*d));
          return {};
        });
      case 4: return assign_optional(r, m.reference, [&] { return read_reference(r); });
      case 5: return assign_optional(r, m.reference_doc_id, [&] { return r.read_u32(); });
      case 6: return assign(m.view_state, read_view_state(r));
      default: return assign(m.next_doc_id, r.read_u32());
    }
  });
  if (!ok) return std::unexpected(ok.error());
  // Content after the manifest object, other than white space, fails here.
  if (auto end = r.end(); !end) return std::unexpected(end.error());
  return m;
}

std::string Manifest::to_json_pretty() const {
  json::PrettyWriter w;
  write_manifest(w, *this);
  // The writer gives up its buffered text, so no copy of the JSON is made here.
  return std::move(w).take();
}

// Runs the identical write sequence on a measuring writer, so the byte count follows
// to_json_pretty without building the string.
std::uint64_t Manifest::pretty_size() const {
  auto w = json::PrettyWriter::measuring();
  write_manifest(w, *this);
  return w.size();
}

// Checks documents in order, then the reference frame, then the view state; the path names the
// first non-finite value in that order.
std::optional<std::string> first_non_finite(const Manifest& m) {
  FloatCheck c;
  for (std::size_t k = 0; k < m.documents.size(); ++k) {
    const DocumentEntry& d = m.documents[k];
    // The path prefix for a document's fields, e.g. "documents[2]." for the third entry.
    const std::string at = "documents[" + std::to_string(k) + "].";
    if (const auto* a = std::get_if<CrsStatusRecord::Anchored>(&d.crs_status.kind))
      c.check(a->offset, at + "crs_status.offset");
    if (d.bounds) {
      c.check(d.bounds->min, at + "bounds.min");
      c.check(d.bounds->max, at + "bounds.max");
    }
    if (d.auto_anchor_offset) c.check(*d.auto_anchor_offset, at + "auto_anchor_offset");
    c.check(d.manual_yaw_deg, at + "manual_yaw_deg");
    c.check(d.manual_scale, at + "manual_scale");
    c.check(d.manual_offset_n, at + "manual_offset_n");
    c.check(d.manual_offset_e, at + "manual_offset_e");
    c.check(d.manual_offset_up, at + "manual_offset_up");
  }
  if (m.reference) {
    c.check(m.reference->centroid, "reference.centroid");
    c.check(m.reference->representative_z, "reference.representative_z");
    c.check(m.reference->elev_range[0], "reference.elev_range[0]");
    c.check(m.reference->elev_range[1], "reference.elev_range[1]");
  }
  // Widening the float keeps NaN and infinity non-finite, so the same check applies.
  c.check(static_cast<double>(m.view_state.vertical_exaggeration),
          "view_state.vertical_exaggeration");
  return c.found;
}

std::string rfc3339_from_unix_seconds(std::int64_t seconds) {
  // Negative seconds clamp to zero, so -5 formats as 1970-01-01T00:00:00Z.
  const std::uint64_t s = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
  // Splits into whole days and the time of day; e.g. 2678400 seconds give 31 days and 00:00:00.
  const std::uint64_t days = s / 86'400;
  const std::uint64_t sec_of_day = s % 86'400;
  const std::uint64_t hour = sec_of_day / 3'600;
  const std::uint64_t minute = sec_of_day % 3'600 / 60;
  const std::uint64_t second = sec_of_day % 60;
  // Days to the proleptic Gregorian calendar, counting eras of 400 years from 0000-03-01.
  const std::uint64_t z = days + 719'468;
  // z counts days from 0000-03-01 and an era spans 146097 days; for 31 days, z is 719499, era 4
  // and doe 135111.
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  // Removes leap days within the era before dividing by 365: doe 135111 gives yoe 369, then doy
  // 337.
  const std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: doy 337 gives mp 11, day 337 - 337 + 1 = 1, and month 11 - 9 = 2.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February fall after the era-year's March start, so they add one year: 369 + 1600 +
  // 1 is 1970, printing 1970-02-01T00:00:00Z.
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(hour),
                static_cast<unsigned long long>(minute), static_cast<unsigned long long>(second));
  return buf;
}

std::string now_rfc3339() {
  // Flooring to whole seconds drops the fractional part before formatting.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return rfc3339_from_unix_seconds(
      std::chrono::floor<std::chrono::seconds>(since_epoch).count());
}

}  // namespace brelo::workspace
