#pragma once
#include "app/cli.hpp"
#include "app/outcome.hpp"

namespace brelo::app {

// Bundles a directory laid out as `extract` writes it (a manifest.json and the sources it
// names) into a workspace at `out`, the manifest taken as written. Prints its report on
// standard output.
Outcome pack_bwk(const PackArgs& args);

// Runs `brelo pack` and returns the exit status.
int run_pack(const PackArgs& args);

}  // namespace brelo::app
