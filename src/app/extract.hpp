#pragma once
#include "app/cli.hpp"
#include "app/outcome.hpp"

namespace brelo::app {

// Unpacks a workspace into the directory `out`: the manifest as "manifest.json" and each
// document's source at its stored name. All or nothing: the files are written to a hidden
// folder inside `out` and moved to their places only once every one is there, so on any
// failure `out` holds what it held before (a directory made for it is removed again). Prints
// its report on standard output once the files are in place.
Outcome extract_bwk(const ExtractArgs& args);

// Runs `brelo extract` and returns the exit status.
int run_extract(const ExtractArgs& args);

}  // namespace brelo::app
