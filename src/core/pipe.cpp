/*
 * Scales the length-valued fields of gravity and pressure pipe networks in place by one factor.
 * Each coordinate, optional value and polyline goes to scale_in_place, and each pipe's
 * cross-section goes through std::visit to ScaleShape.
 */
#include "core/pipe.hpp"

namespace brelo::core {

namespace {

// Visitor for PipeShape: each alternative multiplies every one of its dimensions by f, so a
// Rectangular 2 by 1 with f 0.5 becomes 1 by 0.5.
struct ScaleShape {
  double f;
  void operator()(Circular& s) const { s.diameter *= f; }
  void operator()(Rectangular& s) const {
    s.width *= f;
    s.height *= f;
  }
  void operator()(Egg& s) const {
    s.width *= f;
    s.height *= f;
  }
  void operator()(Elliptical& s) const {
    s.width *= f;
    s.height *= f;
  }
};

}  // namespace

void scale_linear_in_place(PipeNetwork& network, double factor) {
  for (Structure& s : network.structures) {
    scale_in_place(s.center, factor);
    scale_in_place(s.elev_ref_pt, factor);
    scale_in_place(s.elev_sump, factor);
    scale_in_place(s.diameter, factor);
  }
  // Unresolved ends sit at the origin, which scaling leaves where it is.
  for (Pipe& p : network.pipes) {
    scale_in_place(p.start, factor);
    scale_in_place(p.end, factor);
    scale_in_place(p.start_invert, factor);
    scale_in_place(p.end_invert, factor);
    scale_in_place(p.length, factor);
    // Only a present shape is visited; a pipe without one stays shapeless.
    if (p.shape) std::visit(ScaleShape{factor}, *p.shape);
  }
  for (StructFlow& s : network.struct_flows) {
    scale_in_place(s.h_gl, factor);
    scale_in_place(s.e_gl, factor);
    scale_in_place(s.minor_loss, factor);
  }
  for (PipeFlow& p : network.pipe_flows) {
    scale_in_place(p.depth_flow, factor);
    scale_in_place(p.friction_loss, factor);
    // Each HEC observation's station and elevation are both lengths, so both scale.
    for (HecObservation& o : p.hec_observations) {
      scale_in_place(o.station, factor);
      scale_in_place(o.elevation, factor);
    }
  }
}

// Pressure pipes scale their polyline vertices as well as their two ends.
void scale_linear_in_place(PressurePipeNetwork& network, double factor) {
  for (Junction& j : network.junctions) scale_in_place(j.center, factor);
  for (PressurePipe& p : network.pipes) {
    scale_in_place(p.start, factor);
    scale_in_place(p.end, factor);
    scale_in_place(p.polyline, factor);
    scale_in_place(p.diameter, factor);
    scale_in_place(p.length, factor);
  }
  for (Appurtenance& a : network.appurtenances) scale_in_place(a.center, factor);
}

}  // namespace brelo::core
