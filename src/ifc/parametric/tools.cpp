#include "ifc/parametric/tools.hpp"
#include "support/ascii.hpp"

#include <string>
#include <utility>

namespace brelo::ifc {

void place_local(const core::Matrix4& node_matrix, core::Mesh& mesh) {
  for (core::Point3& p : mesh.vertices) p = place_local(node_matrix, p);
}

std::vector<core::IfcGeometry> one_placed_mesh(core::Mesh mesh, const core::Matrix4& node_matrix) {
  place_local(node_matrix, mesh);
  std::vector<core::IfcGeometry> out;
  out.emplace_back(std::move(mesh));
  return out;
}

void append_box(core::Mesh& mesh, double x_a, double x_b, double y_a, double y_b, double z_a, double z_b) {
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {{x_a, y_a, z_a},
                                             {x_b, y_a, z_a},
                                             {x_b, y_b, z_a},
                                             {x_a, y_b, z_a},
                                             {x_a, y_a, z_b},
                                             {x_b, y_a, z_b},
                                             {x_b, y_b, z_b},
                                             {x_a, y_b, z_b}});
  for (const core::Triangle& t : kBoxTriangles) {
    mesh.triangles.push_back({{t.indices[0] + base, t.indices[1] + base, t.indices[2] + base}});
  }
}

core::IfcGeometry emit_box(const core::Matrix4& node_matrix, const core::Rgba& color, double x_a, double x_b,
                           double y_a, double y_b, double z_a, double z_b) {
  core::Mesh mesh;
  mesh.color = color;
  append_box(mesh, x_a, x_b, y_a, y_b, z_a, z_b);
  place_local(node_matrix, mesh);
  return mesh;
}

namespace {

std::optional<BoxDims> shape_bounding_box(const EntityTable& table, const Entity& element,
                                          bool shape_representations_only, std::size_t second) {
  std::optional<BoxDims> found;
  bool ended = false;
  visit_representation_items(
      table, element,
      [&](const Entity& rep) { return !shape_representations_only || table.is(rep, "IfcShapeRepresentation"); },
      [&](const Entity& item) {
        if (!table.is(item, "IfcBoundingBox")) return false;
        const Args args(item);
        const auto x = real_or_none(args, 1);
        const auto s = real_or_none(args, second);
        if (!x || !s) {
          ended = true;
          return true;
        }
        if (!(*x > 0.0) || !(*s > 0.0)) return false;
        found = BoxDims{*x, real_or_none(args, 2).value_or(0.0), real_or_none(args, 3).value_or(0.0)};
        return true;
      });
  if (ended) return std::nullopt;
  return found;
}

}  // namespace

std::optional<BoxDims> find_bounding_box(const BuildContext& bctx, const Entity& element,
                                         bool shape_representations_only, std::size_t second) {
  const auto shape = Args(element).opt_reference(6).value_or(std::nullopt);
  if (!shape) return std::nullopt;
  const std::uint64_t key = std::uint64_t{*shape} << 32 | second << 1 | (shape_representations_only ? 1 : 0);
  const auto [known, added] = bctx.shape_boxes.try_emplace(key);
  if (added) {
    if (const auto box = shape_bounding_box(bctx.table, element, shape_representations_only, second)) {
      known->second = std::array{box->x, box->y, box->z};
    }
  }
  if (!known->second) return std::nullopt;
  return BoxDims{(*known->second)[0], (*known->second)[1], (*known->second)[2]};
}

std::optional<std::string> enum_upper(const Entity& entity, std::size_t index) {
  const ValueList args = entity.args();
  if (args.size() <= index) return std::nullopt;
  const Value v = args[index].unwrapped();
  if (v.kind() != ValueKind::Enum) return std::nullopt;
  return support::ascii_uppered(v.text());
}

std::optional<double> real_or_none(const Args& args, std::size_t index) {
  return args.opt_real(index).value_or(std::nullopt);
}

}  // namespace brelo::ifc
