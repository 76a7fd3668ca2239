// Writes the generated end-to-end IFC model to a file, for timing whole `brelo inspect` runs:
//   ifc_model_writer OUT.ifc [BYTES]
//   ifc_model_writer OUT.ifc advanced   (the model of 10,000 advanced faces)
//   ifc_model_writer OUT.ifc chairs     (the restaurant's 600 chairs of short arcs)
//   ifc_model_writer OUT.ifc sheet N    (one B-spline sheet under N faces within the same edges)
//   ifc_model_writer OUT.ifc spheres N  (N spheres of radius 1 m, two hemispheres each; 2,450 unless N)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ifc_model.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ifc_model_writer OUT.ifc [BYTES]\n");
    return 2;
  }
  using namespace brelo::bench;
  const std::string kind = argc > 2 ? argv[2] : "";
  const IfcModelCounts counts = kind == "advanced" ? advanced_face_counts()
                                : argc > 2         ? counts_for_bytes(std::strtoull(argv[2], nullptr, 10))
                                                   : end_to_end_counts();
  const std::string text = kind == "chairs"  ? make_chair_model(600)
                           : kind == "sheet" ? make_sheet_model(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64)
                           : kind == "spheres"
                               ? make_sphere_model(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2450)
                                             : make_ifc_model(counts, 320u << 20);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], text.size());
  return 0;
}
