#pragma once
#include "app/cli.hpp"
#include "app/outcome.hpp"

namespace brelo::app {

// Unpacks a workspace into the directory `out`: the manifest as "manifest.json" and each
// document's source at its stored name. Prints its report on standard output.
Outcome extract_bwk(const ExtractArgs& args);

// Runs `brelo extract` and returns the exit status.
int run_extract(const ExtractArgs& args);

}  // namespace brelo::app
