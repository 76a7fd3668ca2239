#include "core/document.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include "support/white_space.hpp"

namespace brelo::core {

LandXmlVersion land_xml_version_from_attr(std::string_view text) {
  const std::string_view v = support::trim_ws(text);
  if (v == "1.0") return LandXmlVersion::V1_0;
  if (v == "1.1") return LandXmlVersion::V1_1;
  if (v == "1.2") return LandXmlVersion::V1_2;
  if (v == "2.0") return LandXmlVersion::V2_0;
  return LandXmlVersion::Other;
}

std::string_view label(LandXmlVersion version) {
  switch (version) {
    case LandXmlVersion::V1_0: return "1.0";
    case LandXmlVersion::V1_1: return "1.1";
    case LandXmlVersion::V1_2: return "1.2";
    case LandXmlVersion::V2_0: return "2.0";
    case LandXmlVersion::Other: return "other";
  }
  return "other";
}

void scale_linear_in_place(LandXmlDocument& doc, double factor) {
  // A document already in metres stays bit for bit as read.
  if (std::fabs(factor - 1.0) < 1e-12) return;

  for (Surface& s : doc.surfaces) scale_linear_in_place(s, factor);
  for (CgPoint& p : doc.cg_points) scale_in_place(p.point, factor);
  for (Monument& m : doc.monuments) scale_in_place(m.position, factor);
  for (Alignment& a : doc.alignments) scale_linear_in_place(a, factor);
  for (Parcel& p : doc.parcels) {
    if (p.center) scale_in_place(*p.center, factor);
    scale_in_place(p.boundary, factor);
    for (std::vector<Point3>& hole : p.holes) scale_in_place(hole, factor);
  }
  for (PipeNetwork& n : doc.pipe_networks) scale_linear_in_place(n, factor);
  for (PressurePipeNetwork& n : doc.pressure_pipe_networks) scale_linear_in_place(n, factor);
  for (Roadway& r : doc.roadways) scale_linear_in_place(r, factor);
  for (PlanFeature& f : doc.plan_features)
    for (std::vector<Point3>& line : f.polylines) scale_in_place(line, factor);
  for (Channels& c : doc.channels) {
    for (ChannelLink& link : c.links) {
      scale_in_place(link.length, factor);
      scale_in_place(link.start, factor);
      scale_in_place(link.end, factor);
    }
  }
  // A placement scales with its prototype only through its translation; rotating and
  // stretching parts are unitless.
  for (InstancedMesh& m : doc.instanced_meshes) {
    scale_in_place(m.prototype.vertices, factor);
    for (MeshInstance& instance : m.instances) {
      instance.transform[3] *= factor;
      instance.transform[7] *= factor;
      instance.transform[11] *= factor;
    }
  }
}

namespace {

struct Endpoints {
  std::vector<Point3>& out;
  void operator()(const Line& e) const {
    out.push_back(e.start);
    out.push_back(e.end);
  }
  void operator()(const Curve& e) const {
    out.push_back(e.start);
    out.push_back(e.end);
    out.push_back(e.center);
  }
  void operator()(const Spiral& e) const {
    out.push_back(e.start);
    out.push_back(e.end);
  }
};

}  // namespace

std::vector<Point3> alignment_endpoints(std::span<const Alignment> alignments) {
  std::vector<Point3> out;
  for (const Alignment& a : alignments)
    for (const CoordGeomElement& e : a.coord_geom) std::visit(Endpoints{out}, e);
  return out;
}

std::optional<Aabb> bounds(const LandXmlDocument& doc) {
  const Surface* largest = nullptr;
  for (const Surface& s : doc.surfaces) {
    if (s.points.empty()) continue;
    if (largest == nullptr || s.points.size() >= largest->points.size()) largest = &s;
  }
  if (largest != nullptr) return points_bounds(largest->points);

  if (!doc.cg_points.empty()) {
    std::optional<Aabb> box;
    for (const CgPoint& p : doc.cg_points) include_point(box, p.point);
    return box;
  }

  const std::vector<Point3> ends = alignment_endpoints(doc.alignments);
  if (!ends.empty()) return points_bounds(ends);

  return bounds_all(doc);
}

std::optional<Aabb> bounds_all(const LandXmlDocument& doc) {
  // One running box over the groups in order: with boxes that skip NaN components, folding
  // every point into one box gives the same result as boxing each group and joining them.
  std::optional<Aabb> box;
  for (const Surface& s : doc.surfaces)
    for (const Point3& p : s.points) include_point(box, p);
  for (const CgPoint& p : doc.cg_points) include_point(box, p.point);
  for (const Alignment& a : doc.alignments) {
    for (const CoordGeomElement& e : a.coord_geom) {
      std::visit(
          [&](const auto& el) {
            include_point(box, el.start);
            include_point(box, el.end);
            if constexpr (std::is_same_v<std::decay_t<decltype(el)>, Curve>)
              include_point(box, el.center);
          },
          e);
    }
  }
  for (const Monument& m : doc.monuments) include_point(box, m.position);
  // Holes lie inside the boundary and never widen the box.
  for (const Parcel& p : doc.parcels) {
    for (const Point3& v : p.boundary) include_point(box, v);
    if (p.center) include_point(box, *p.center);
  }
  // Pipe ends that were never resolved sit at the origin and are not geometry.
  for (const PipeNetwork& n : doc.pipe_networks) {
    for (const Structure& s : n.structures) include_point(box, s.center);
    for (const Pipe& p : n.pipes) {
      if (p.has_start) include_point(box, p.start);
      if (p.has_end) include_point(box, p.end);
    }
  }
  for (const PressurePipeNetwork& n : doc.pressure_pipe_networks) {
    for (const Junction& j : n.junctions) include_point(box, j.center);
    for (const Appurtenance& a : n.appurtenances) include_point(box, a.center);
    for (const PressurePipe& p : n.pipes) {
      if (p.has_start) include_point(box, p.start);
      if (p.has_end) include_point(box, p.end);
      for (const Point3& v : p.polyline) include_point(box, v);
    }
  }
  for (const PlanFeature& f : doc.plan_features)
    for (const std::vector<Point3>& line : f.polylines)
      for (const Point3& v : line) include_point(box, v);
  for (const Channels& c : doc.channels) {
    for (const ChannelLink& link : c.links) {
      include_point(box, link.start);
      include_point(box, link.end);
    }
  }
  for (const InstancedMesh& m : doc.instanced_meshes) join_into(box, world_bounds(m));
  return box;
}

}  // namespace brelo::core
