#include "core/ifc_document.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace brelo::core {

namespace {

// Every field of a node except its children, in one place for copying and comparing.
auto own_fields(IfcNode& n) {
  return std::tie(n.entity_id, n.entity_type, n.name, n.description, n.global_id, n.geometries,
                  n.properties);
}
auto own_fields(const IfcNode& n) {
  return std::tie(n.entity_id, n.entity_type, n.name, n.description, n.global_id, n.geometries,
                  n.properties);
}

}  // namespace

IfcNodeList::IfcNodeList(const IfcNodeList& other) : std::vector<IfcNode>() {
  struct Job {
    const IfcNodeList* from;
    IfcNodeList* to;
  };
  std::vector<Job> jobs{{&other, this}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    // Reserved up front, so the addresses of the new children stay valid for their jobs.
    job.to->reserve(job.from->size());
    for (const IfcNode& from : *job.from) {
      IfcNode& to = job.to->emplace_back();
      own_fields(to) = own_fields(from);
      if (!from.children.empty()) jobs.push_back({&from.children, &to.children});
    }
  }
}

IfcNodeList& IfcNodeList::operator=(const IfcNodeList& other) {
  if (this != &other) {
    IfcNodeList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IfcNodeList::~IfcNodeList() {
  // Every child list below this one is moved into one flat work list before anything is
  // destroyed, so each node dies with an empty child list and no destructor nests inside
  // another. Only lists are moved, never nodes, and only those that hold nodes with children.
  std::vector<IfcNodeList> pending;
  auto detach = [&pending](IfcNodeList& list) {
    for (IfcNode& node : list)
      if (!node.children.empty()) pending.push_back(std::move(node.children));
  };
  detach(*this);
  while (!pending.empty()) {
    IfcNodeList list = std::move(pending.back());
    pending.pop_back();
    detach(list);
  }
}

bool IfcNodeList::operator==(const IfcNodeList& other) const {
  std::vector<std::pair<const IfcNodeList*, const IfcNodeList*>> jobs{{this, &other}};
  while (!jobs.empty()) {
    const auto [a, b] = jobs.back();
    jobs.pop_back();
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      const IfcNode& x = (*a)[i];
      const IfcNode& y = (*b)[i];
      if (own_fields(x) != own_fields(y)) return false;
      if (!x.children.empty() || !y.children.empty()) jobs.emplace_back(&x.children, &y.children);
    }
  }
  return true;
}


std::uint64_t triangle_count(const IfcNode& node, std::span<const MeshPrototype> prototypes) {
  std::uint64_t count = 0;
  walk_nodes(node, [&](const IfcNode& n) {
    for (const IfcGeometry& g : n.geometries) {
      if (const Mesh* mesh = std::get_if<Mesh>(&g)) {
        count += mesh->triangles.size();
      } else if (const Instance* inst = std::get_if<Instance>(&g)) {
        if (inst->prototype < prototypes.size()) count += prototypes[inst->prototype].triangles.size();
      }
    }
  });
  return count;
}

std::uint64_t triangle_count(const IfcDocument& document) {
  std::uint64_t count = 0;
  for (const IfcNode& root : document.roots) count += triangle_count(root, document.prototypes);
  return count;
}

void apply_affine_in_place(IfcNode& node, const Matrix4& m, bool flip) {
  walk_nodes(node, [&](IfcNode& n) {
    for (IfcGeometry& g : n.geometries) {
      if (Mesh* mesh = std::get_if<Mesh>(&g)) {
        for (Point3& p : mesh->vertices) p = transform_point(m, p);
        if (flip)
          for (Triangle& t : mesh->triangles) std::swap(t.indices[1], t.indices[2]);
      } else if (Instance* inst = std::get_if<Instance>(&g)) {
        inst->transform = mat_mul(m, inst->transform);
      } else if (Polyline* line = std::get_if<Polyline>(&g)) {
        for (Point3& p : line->points) p = transform_point(m, p);
      }
    }
  });
}

void scale_linear_in_place(IfcNode& node, double factor) {
  walk_nodes(node, [&](IfcNode& n) {
    for (IfcGeometry& g : n.geometries) {
      if (Mesh* mesh = std::get_if<Mesh>(&g)) {
        scale_in_place(mesh->vertices, factor);
      } else if (Instance* inst = std::get_if<Instance>(&g)) {
        inst->transform[3] *= factor;
        inst->transform[7] *= factor;
        inst->transform[11] *= factor;
      } else if (Polyline* line = std::get_if<Polyline>(&g)) {
        scale_in_place(line->points, factor);
      }
    }
  });
}

const std::optional<Aabb>& PrototypeBoxes::local(std::size_t index) {
  if (boxes_.empty()) boxes_.resize(prototypes_.size());
  auto& slot = boxes_[index];
  if (!slot) {
    slot = points_bounds(prototypes_[index].vertices);
    ++computed_;
  }
  return *slot;
}

std::optional<Aabb> bounds(const IfcNode& node, PrototypeBoxes& boxes) {
  std::optional<Aabb> box;
  walk_nodes(node, [&](const IfcNode& n) {
    for (const IfcGeometry& g : n.geometries) {
      if (const Mesh* mesh = std::get_if<Mesh>(&g)) {
        join_into(box, points_bounds(mesh->vertices));
      } else if (const Instance* inst = std::get_if<Instance>(&g)) {
        if (inst->prototype >= boxes.size()) continue;
        if (const std::optional<Aabb>& local = boxes.local(inst->prototype))
          join_into(box, transformed_box(*local, inst->transform));
      } else if (const Polyline* line = std::get_if<Polyline>(&g)) {
        join_into(box, points_bounds(line->points));
      }
    }
  });
  return box;
}

std::optional<Aabb> bounds(const IfcNode& node, std::span<const MeshPrototype> prototypes) {
  PrototypeBoxes boxes(prototypes);
  return bounds(node, boxes);
}

std::optional<Aabb> bounds(const IfcDocument& document, PrototypeBoxes& boxes) {
  std::optional<Aabb> box;
  for (const IfcNode& root : document.roots) join_into(box, bounds(root, boxes));
  return box;
}

std::optional<Aabb> bounds(const IfcDocument& document) {
  PrototypeBoxes boxes(document.prototypes);
  return bounds(document, boxes);
}

namespace {

// Half the largest number: a coordinate no larger keeps every extent between two coordinates,
// and every box built on them, a number too.
constexpr double kMaxCoordinate = std::numeric_limits<double>::max() / 2;

// False for NaN as well.
bool in_range(double v) { return std::fabs(v) <= kMaxCoordinate; }
bool in_range(const Point3& p) { return in_range(p.x) && in_range(p.y) && in_range(p.z); }

bool all_in_range(std::span<const Point3> points) {
  return std::all_of(points.begin(), points.end(), [](const Point3& p) { return in_range(p); });
}

// Whether every point of `box` placed by `m` stays in range. Each placed coordinate is a sum of
// products no larger in size than the largest product over the box's corners, so a sum of
// those sizes in range bounds every point of the prototype, not only the corners.
bool placed_box_in_range(const Aabb& box, const Matrix4& m) {
  if (!std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); })) return false;
  const double lo[3] = {box.min.x, box.min.y, box.min.z};
  const double hi[3] = {box.max.x, box.max.y, box.max.z};
  for (int row = 0; row < 3; ++row) {
    double reach = std::fabs(m[4 * row + 3]);
    for (int col = 0; col < 3; ++col) {
      const double a = m[4 * row + col];
      reach += std::max(std::fabs(a * lo[col]), std::fabs(a * hi[col]));
    }
    if (!in_range(reach)) return false;
  }
  return true;
}

constexpr std::size_t kMaxLeftOutLines = 50;

}  // namespace

std::vector<std::string> leave_out_non_finite(IfcDocument& document, const std::map<std::string, std::size_t>& already) {
  // A prototype's box, or none when it has no vertex or a vertex out of range.
  std::vector<std::optional<Aabb>> boxes(document.prototypes.size());
  std::vector<bool> usable(document.prototypes.size(), true);
  for (std::size_t i = 0; i < document.prototypes.size(); ++i) {
    MeshPrototype& p = document.prototypes[i];
    if (all_in_range(p.vertices)) {
      boxes[i] = points_bounds(p.vertices);
    } else {
      usable[i] = false;
      p = MeshPrototype{};
    }
  }
  const auto keeps = [&](const IfcGeometry& g) {
    if (const Mesh* mesh = std::get_if<Mesh>(&g)) return all_in_range(mesh->vertices);
    if (const Polyline* line = std::get_if<Polyline>(&g)) return all_in_range(line->points);
    const Instance& inst = std::get<Instance>(g);
    // An index out of range is an empty instance: nothing of it can overflow.
    if (inst.prototype >= usable.size()) return true;
    if (!usable[inst.prototype]) return false;
    return !boxes[inst.prototype] || placed_box_in_range(*boxes[inst.prototype], inst.transform);
  };

  std::map<std::string, std::size_t> counts = already;
  for (IfcNode& root : document.roots) {
    walk_nodes(root, [&](IfcNode& n) {
      const auto kept_end = std::stable_partition(n.geometries.begin(), n.geometries.end(), keeps);
      const auto dropped = static_cast<std::size_t>(n.geometries.end() - kept_end);
      if (dropped == 0) return;
      n.geometries.erase(kept_end, n.geometries.end());
      counts[n.entity_type] += dropped;
    });
  }

  std::vector<std::pair<std::string, std::size_t>> pairs(counts.begin(), counts.end());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (pairs.size() > kMaxLeftOutLines) pairs.resize(kMaxLeftOutLines);
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (const auto& [type, count] : pairs) {
    lines.push_back(type + " (" + std::to_string(count) + "\u00d7) left out: " + std::string(kCoordinatesOutOfRange));
  }
  return lines;
}

}  // namespace brelo::core
