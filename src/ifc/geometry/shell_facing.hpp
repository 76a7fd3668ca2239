#pragma once
// Closed shells made whole and made to face one way. Points of a shell drawn a rounding apart
// where its faces meet leave it with cracks, and a shell that does not close cannot be told
// inside from outside. And a shell's faces each face as the file's flags say (a curved face by
// its surface and sense, a flat one by its loop or its plane), and writers set those flags
// wrong now and then: a face turned against its neighbours leaves a closed solid open where it
// meets them, and its volume comes out short. Where the faces close, each connected lump of
// the shell decides.
#include <cstddef>
#include <span>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

// The triangles of one face: [first, end) of a mesh's triangle list.
struct FaceRun {
  std::size_t first = 0;
  std::size_t end = 0;
};

// Makes one shell whole, then turns its faces so that they face one way, and each lump of it
// outward. The faces are `faces`, their triangles in `mesh`.
//
// The points of the faces' bounds (the ends of the sides a face's triangles do not run exactly
// twice; every vertex of a face whose vertices are not its own) closer than kShellCornerShare
// of the shell's box's diagonal are one point: each such vertex is moved onto the first
// bound's point met within that distance of it, so that the faces meet without a crack. The
// reader draws a shell's corners at one point already (see ShellCorners); this closes what
// is left, such as an edge curve drawn as many copies of one point. A face's inner vertices
// stay where they are, and are one point with those at exactly their place. The faces are
// paired at those points; a triangle two of whose corners meet (at a pole) is passed over.
// Returned, in order, are the triangles whose corners lay apart and meet once moved (slivers
// across a crack), for the caller to drop once it is done with the faces' runs.
//
// Only a shell that closes is turned: each edge run by an even number of triangles, and those of
// one face running an edge of two opposite ways. The faces fall into lumps, each the faces that
// meet at edges of two triangles. Where two faces of a lump run such an edge the same way, the
// lump's faces split into two sides that each agree within, and the side of fewer faces is turned
// (on a tie, the side without the lump's first face listed). An edge of four triangles or more (two
// edges of the file between the same two corners, as where a fillet has shrunk to a line) pairs no
// faces: which of them meet there is not known. Each lump must then run it as often one way as the
// other, as a lump that closes on its own does; a lump that runs it more often one way is joined
// with the one other lump that runs it as much more often the other way, into one lump whose faces
// agree there. Then each lump that encloses a negative volume is turned outward whole, unless
// another lump encloses it: a lump within another (the wall of a void, or a part inside a part)
// keeps its facing as written against the outermost lump round it, and is turned with that lump or
// not at all. A lump encloses another when it winds round a point just within the other, off its
// surface (a void's ends may lie in a plate's faces). A shell with an edge run once, or an odd
// number of times, or whose faces cannot all be made to agree (a face whose own triangles disagree,
// a one-sided shell, a lump that runs an edge of four or more more often one way than the other,
// with no one other lump to even it out), is not turned; its bounds are still closed.
//
// Takes a step of the file's work for each face, nine for each triangle and four for each
// vertex looked up, two for each edge two faces share and one for each side of an edge of four
// or more (as much again, and two for each join, where lumps are joined), and, for a lump
// tested against another that may enclose it, one for every eight such tests and two for each
// triangle of the other lump; at most sixteen for each triangle of the shell go to those
// tests, and lumps left untested past them face outward on their own. A file refused before
// the vertices are looked up leaves the shell as it is.
std::vector<std::size_t> face_shell_one_way(const Ctx& ctx, LocalMesh& mesh, std::span<const FaceRun> faces);

}  // namespace brelo::ifc
