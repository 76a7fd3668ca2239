#include "ifc/parametric/windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ifc/parametric/tools.hpp"

namespace brelo::ifc {

namespace {

constexpr core::Rgba kGlass = {0.55f, 0.75f, 0.9f, 0.5f};

// The type entity of a relationship from the element's type relationships, when its
// RelatingType (position 5) names an existing entity whose type is one of `types` (upper case).
std::optional<Entity> relating_type(const EntityTable& table, std::uint32_t relation,
                                    std::initializer_list<std::string_view> types) {
  const auto rel = table.find(relation);
  if (!rel) return std::nullopt;
  const auto type_ref = Args(*rel).opt_reference(5);
  if (!type_ref || !*type_ref) return std::nullopt;
  const auto type = table.find(**type_ref);
  if (!type) return std::nullopt;
  const std::string_view name = table.type_upper(type->type());
  for (const std::string_view t : types) {
    if (name == t) return type;
  }
  return std::nullopt;
}

// The first property set of type `lining` (upper case) over the element's types among `types`
// (upper case), in ascending relationship number; a type whose HasPropertySets (position 5)
// cannot be read, or list no such set, is passed over.
std::optional<Entity> find_type_lining(const BuildContext& bctx, std::uint32_t element_id,
                                       std::initializer_list<std::string_view> types, std::string_view lining) {
  const EntityTable& table = bctx.table;
  // A style may list hundreds of thousands of sets and be shared by as many windows: each
  // type's set is looked for once.
  const std::uint64_t lining_type = table.type_id(lining);
  for (const std::uint32_t relation : bctx.relations.type_relations[element_id]) {
    const auto type = relating_type(table, relation, types);
    if (!type) continue;
    const auto [known, added] = bctx.type_linings.try_emplace(std::uint64_t{type->id()} << 32 | lining_type);
    if (added) {
      const auto sets = Args(*type).opt_list_reference(5);
      if (!sets || !*sets) continue;
      for (const std::uint32_t set : **sets) {
        const auto entity = table.find(set);
        if (entity && table.type_upper(entity->type()) == lining) {
          known->second = set;
          break;
        }
      }
    }
    if (known->second) return table.find(*known->second);
  }
  return std::nullopt;
}

struct Pane {
  double x_min, x_max, z_min, z_max;
};

// The partitioning enumeration of the element's first window type or style that has one.
std::optional<std::string> window_partitioning(const BuildContext& bctx, std::uint32_t element_id) {
  for (const std::uint32_t relation : bctx.relations.type_relations[element_id]) {
    const auto type = relating_type(bctx.table, relation, {"IFCWINDOWTYPE", "IFCWINDOWSTYLE"});
    if (!type) continue;
    // A style keeps its partitioning in OperationType, a window type in PartitioningType.
    const std::size_t at = bctx.table.type_upper(type->type()) == "IFCWINDOWSTYLE" ? 9 : 10;
    if (auto text = enum_upper(*type, at)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<double, double>> window_bbox_dims(const BuildContext& bctx, const Entity& element) {
  const auto box = find_bounding_box(bctx, element, true, 3);
  if (!box) return std::nullopt;
  return std::pair{box->x, box->z};
}

std::optional<LinedOpening> find_lined_opening(const BuildContext& bctx, const Entity& element,
                                               std::initializer_list<std::string_view> types,
                                               std::string_view lining) {
  const Args args(element);
  const auto height = real_or_none(args, 8);
  const auto width = real_or_none(args, 9);
  std::optional<std::pair<double, double>> size;
  if (width && height && *width > 0.0 && *height > 0.0) {
    size = std::pair{*width, *height};
  } else {
    size = window_bbox_dims(bctx, element);
  }
  if (!size) return std::nullopt;
  const auto properties = find_type_lining(bctx, element.id(), types, lining);
  if (!properties) return std::nullopt;
  const auto thickness = real_or_none(Args(*properties), 5);
  if (!thickness) return std::nullopt;
  return LinedOpening{size->first, size->second, *properties, *thickness};
}

std::vector<core::IfcGeometry> synth_parametric_window_glass(const BuildContext& bctx, const Entity& element,
                                                             const core::Matrix4& node_matrix) {
  const auto opening =
      find_lined_opening(bctx, element, {"IFCWINDOWTYPE", "IFCWINDOWSTYLE"}, "IFCWINDOWLININGPROPERTIES");
  if (!opening) return {};
  const double w = opening->width;
  const double h = opening->height;
  const double t = opening->lining_thickness;
  const Args lining(opening->lining);
  const double w_in = w - t;
  const double h_in = h - t;
  if (t >= w_in || t >= h_in) return {};

  const auto depth = real_or_none(lining, 4);
  const double d = (depth ? *depth * 0.5 : in_file_units(bctx, 0.025)) + real_or_none(lining, 13).value_or(0.0);

  const std::string layout = window_partitioning(bctx, element.id()).value_or("");
  const double m = real_or_none(lining, 7).value_or(0.0) * 0.5;
  const double r = real_or_none(lining, 6).value_or(0.0) * 0.5;
  const double x_f = t + (w - 2 * t) * real_or_none(lining, 10).value_or(0.5);
  const double x_s = t + (w - 2 * t) * real_or_none(lining, 11).value_or(0.66);
  const double z_f = t + (h - 2 * t) * real_or_none(lining, 8).value_or(0.5);
  const double z_s = t + (h - 2 * t) * real_or_none(lining, 9).value_or(0.66);
  const double x_l = std::fmax(t, x_f - m);
  const double x_r = std::fmin(w_in, x_f + m);
  const double z_l = std::fmax(t, z_f - r);
  const double z_u = std::fmin(h_in, z_f + r);

  std::vector<Pane> panes;
  if (layout == "DOUBLE_PANEL_VERTICAL") {
    panes = {{t, x_l, t, h_in}, {x_r, w_in, t, h_in}};
  } else if (layout == "DOUBLE_PANEL_HORIZONTAL") {
    panes = {{t, w_in, t, z_l}, {t, w_in, z_u, h_in}};
  } else if (layout == "TRIPLE_PANEL_VERTICAL") {
    panes = {{t, x_l, t, h_in},
             {std::fmin(x_f + m, x_s - m), std::fmax(x_f + m, x_s - m), t, h_in},
             {std::fmin(w_in, x_s + m), w_in, t, h_in}};
  } else if (layout == "TRIPLE_PANEL_HORIZONTAL") {
    panes = {{t, w_in, t, z_l},
             {t, w_in, std::fmin(z_f + r, z_s - r), std::fmax(z_f + r, z_s - r)},
             {t, w_in, std::fmin(h_in, z_s + r), h_in}};
  } else if (layout == "TRIPLE_PANEL_BOTTOM") {
    panes = {{t, x_l, z_u, h_in}, {x_r, w_in, z_u, h_in}, {t, w_in, t, z_l}};
  } else if (layout == "TRIPLE_PANEL_TOP") {
    panes = {{t, w_in, z_u, h_in}, {t, x_l, t, z_l}, {x_r, w_in, t, z_l}};
  } else if (layout == "TRIPLE_PANEL_LEFT") {
    panes = {{t, x_l, t, h_in}, {x_r, w_in, z_u, h_in}, {x_r, w_in, t, z_l}};
  } else if (layout == "TRIPLE_PANEL_RIGHT") {
    panes = {{t, x_l, z_u, h_in}, {t, x_l, t, z_l}, {x_r, w_in, t, h_in}};
  } else {
    panes = {{t, w_in, t, h_in}};
  }

  const auto drawn = std::ranges::count_if(panes, [](const Pane& p) { return p.x_min < p.x_max && p.z_min < p.z_max; });
  if (!take_mesh(bctx, 4 * static_cast<std::uint64_t>(drawn), 2 * static_cast<std::uint64_t>(drawn))) return {};
  std::vector<core::IfcGeometry> out;
  for (const Pane& p : panes) {
    if (p.x_min >= p.x_max || p.z_min >= p.z_max) continue;
    core::Mesh mesh;
    mesh.color = kGlass;
    mesh.vertices = {{p.x_min, d, p.z_min}, {p.x_max, d, p.z_min}, {p.x_max, d, p.z_max}, {p.x_min, d, p.z_max}};
    mesh.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    place_local(node_matrix, mesh);
    out.emplace_back(std::move(mesh));
  }
  return out;
}

}  // namespace brelo::ifc
