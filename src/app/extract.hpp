#pragma once
#include <cstddef>
#include <expected>

#include "app/cli.hpp"
#include "app/outcome.hpp"
#include "app/placing.hpp"
#include "workspace/claims.hpp"

namespace brelo::app {

// Unpacks a workspace into the directory `out`: the manifest as "manifest.json" and each
// document's source at its stored name. All or nothing: the files are written to a hidden
// folder inside `out` and moved to their places only once every one is there, so on any
// failure `out` holds what it held before (a directory made for it is removed again), also when
// its first report line did not reach standard output. Prints the rest of its report once the
// files are in place and the hidden folder is gone.
Outcome extract_bwk(const ExtractArgs& args);

// What check_places looked at: each place once, and the folders it opened (one a folder, and
// again for a folder it held more than a few dozen folders deep and comes back to).
struct PlacesLooked {
  std::size_t places = 0;
  std::size_t folders_opened = 0;
};

// Checks the places `claims` holds in the directory `out`, open, before anything is written:
// refuses with ENOTDIR a file or a link where a folder goes, with EISDIR a folder and with ELOOP
// a link where a file goes, and a FIFO, a device or a socket there by its kind. No link below
// `out` is followed.
std::expected<PlacesLooked, PlaceFault> check_places(int out, const workspace::Claims& claims);

// Runs `brelo extract` and returns the exit status.
int run_extract(const ExtractArgs& args);

}  // namespace brelo::app
