// The mesh boolean over two small meshes drawn from the bytes: coordinates on a coarse grid
// (quarter units), so that coplanar faces, shared edges and coincident vertices, where
// partitioning is hardest, come up often; indices may fall outside the vertex list, which the
// operation must leave out. Every result must index only its own vertices, all finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ifc/csg/bsp.hpp"

using namespace brelo;

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Operand {
  std::vector<core::Point3> vertices;
  std::vector<core::Triangle> triangles;
};

Operand read_operand(Bytes& in) {
  Operand m;
  const std::size_t nv = in.next() % 33;
  const std::size_t nt = in.next() % 65;
  for (std::size_t i = 0; i < nv; ++i) {
    const auto c = [&] { return static_cast<std::int8_t>(in.next()) / 4.0; };
    const double x = c(), y = c(), z = c();
    m.vertices.push_back({x, y, z});
  }
  // Two past the end, so that some triangles name vertices the list does not have.
  const std::uint32_t range = static_cast<std::uint32_t>(nv + 2);
  for (std::size_t i = 0; i < nt; ++i) {
    core::Triangle t;
    for (auto& index : t.indices) index = in.next() % range;
    m.triangles.push_back(t);
  }
  return m;
}

void check(const ifc::BooleanResult& r) {
  if (!r) return;
  for (const core::Triangle& t : r->triangles) {
    for (const std::uint32_t i : t.indices) {
      if (i >= r->vertices.size()) __builtin_trap();
    }
  }
  for (const core::Point3& p : r->vertices) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.next();
  const Operand a = read_operand(in);
  const Operand b = read_operand(in);
  const ifc::MeshRef first{a.vertices, a.triangles};
  const ifc::MeshRef second{b.vertices, b.triangles};
  if (mode & 0x80) check(ifc::subtract_in_node_space(first, second));
  else check(ifc::boolean_op(static_cast<std::uint8_t>(mode % 3), first, second));
  return 0;
}
