#pragma once
// Closed shells made to face one way. A shell's faces each face as the file's flags say (a
// curved face by its surface and sense, a flat one by its loop or its plane), and writers set
// those flags wrong now and then: a face turned against its neighbours leaves a closed solid
// open where it meets them, and its volume comes out short. Where the faces close, the shell
// as a whole decides.
#include <cstddef>
#include <span>

#include "ifc/context/local_mesh.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// The triangles of one face: [first, end) of a mesh's triangle list.
struct FaceRun {
  std::size_t first = 0;
  std::size_t end = 0;
};

// Turns the faces of one shell so that they face one way, then the shell outward. The faces
// are `faces`, their triangles in `mesh`, their corners matched by exact position (faces
// share the points of their edges); a triangle two of whose corners meet (at a pole) is
// passed over. Only a shell that closes is turned: each edge run by exactly two triangles,
// and those of one face running it opposite ways. Where two faces run an edge the same way,
// the faces split into two sides that each agree within, and the side of fewer faces is
// turned (on a tie, the side without the first face listed); then the whole shell, when it
// encloses a negative volume. A shell with an edge run once, or three times or more, or whose
// faces cannot all be made to agree (a face whose own triangles disagree, a one-sided shell),
// is left as it is.
// Takes a step of the file's work for each face, nine for each triangle and two for each edge
// two faces share; a file refused on the way leaves the shell as it is.
void face_shell_one_way(const Ctx& ctx, LocalMesh& mesh, std::span<const FaceRun> faces);

}  // namespace brelo::ifc
