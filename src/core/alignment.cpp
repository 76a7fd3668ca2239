/*
 * Multiplies every linear quantity of an alignment by one factor, in place. A visitor scales each
 * horizontal element according to its kind, and scale_linear_in_place walks each other list the
 * alignment holds, leaving names, descriptions, curve directions and speed values as they were.
 */
#include "core/alignment.hpp"

namespace brelo::core {

namespace {

// Visitor over the three CoordGeomElement kinds. Each overload scales the points and lengths its
// kind carries, so a curve's centre and radius and a spiral's end radii move with its ends, while
// a curve's ccw flag is kept.
struct ScaleElement {
  double f;
  void operator()(Line& e) const {
    scale_in_place(e.start, f);
    scale_in_place(e.end, f);
    e.length *= f;
  }
  void operator()(Curve& e) const {
    scale_in_place(e.start, f);
    scale_in_place(e.end, f);
    scale_in_place(e.center, f);
    e.radius *= f;
    e.length *= f;
  }
  void operator()(Spiral& e) const {
    scale_in_place(e.start, f);
    scale_in_place(e.end, f);
    e.length *= f;
    scale_in_place(e.radius_start, f);
    scale_in_place(e.radius_end, f);
  }
};

}  // namespace

void scale_linear_in_place(Alignment& a, double factor) {
  scale_in_place(a.length, factor);
  a.sta_start *= factor;
  for (CoordGeomElement& e : a.coord_geom) std::visit(ScaleElement{factor}, e);
  if (a.profile) {
    for (Pvi& pvi : a.profile->pvis) {
      pvi.station *= factor;
      pvi.elevation *= factor;
      scale_in_place(pvi.length, factor);
    }
  }
  for (StationEquation& eq : a.sta_equations) {
    eq.sta_back *= factor;
    eq.sta_ahead *= factor;
    scale_in_place(eq.sta_internal, factor);
  }
  for (ProfileSurface& s : a.prof_surfs) scale_in_place(s.points, factor);
  for (CrossSection& cs : a.cross_sections) {
    cs.sta *= factor;
    for (CrossSectionSurface& s : cs.surfaces) scale_in_place(s.points, factor);
  }
  for (NamedStation& s : a.stations) {
    s.station *= factor;
    scale_in_place(s.internal, factor);
  }
  for (CantSpec& c : a.cants) {
    scale_in_place(c.sta_start, factor);
    scale_in_place(c.sta_end, factor);
    scale_in_place(c.cant_start, factor);
    scale_in_place(c.cant_end, factor);
  }
  // Only the station where a speed applies is scaled; its value is a speed, not a length.
  for (Speed& s : a.speeds) scale_in_place(s.station, factor);
  for (Obstruction& o : a.obstructions) scale_in_place(o.station, factor);
  if (a.chain) scale_in_place(a.chain->points, factor);
}

}  // namespace brelo::core
