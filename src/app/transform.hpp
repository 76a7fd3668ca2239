#pragma once
#include "app/cli.hpp"
#include "app/outcome.hpp"

namespace brelo::app {

// Replaces the given placement values of one document and writes the whole workspace anew,
// over `file` itself unless `out` is given. Prints its report on standard output.
Outcome transform_bwk(const TransformArgs& args);

// Runs `brelo transform` and returns the exit status.
int run_transform(const TransformArgs& args);

}  // namespace brelo::app
