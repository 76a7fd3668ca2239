#include "core/roadway.hpp"

namespace brelo::core {

void scale_linear_in_place(Roadway& roadway, double factor) {
  for (CrossSectionTemplate& t : roadway.templates) {
    scale_in_place(t.points, factor);
    for (DesignCrossSectSurf& s : t.surfaces) scale_in_place(s.points, factor);
  }
  // Band pairs are kept as read: their numbers are not known to be lengths.
  for (RoadwayBand& b : roadway.bands) {
    scale_in_place(b.sta_start, factor);
    scale_in_place(b.sta_end, factor);
  }
  for (CantBand& b : roadway.cant_bands) {
    scale_in_place(b.sta_start, factor);
    scale_in_place(b.sta_end, factor);
    scale_in_place(b.cant_start, factor);
    scale_in_place(b.cant_end, factor);
  }
  if (roadway.chainage_reference) {
    scale_in_place(roadway.chainage_reference->sta_start, factor);
    scale_in_place(roadway.chainage_reference->sta_end, factor);
  }
}

}  // namespace brelo::core
