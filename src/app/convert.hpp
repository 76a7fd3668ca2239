#pragma once
#include "app/cli.hpp"
#include "app/outcome.hpp"

namespace brelo::app {

// Bundles the inputs, unparsed, into a fresh workspace at `out`: the first input is the
// reference document, every later one is marked as matching it. Prints its report on standard
// output.
Outcome convert_to_bwk(const ConvertArgs& args);

// Runs `brelo convert` and returns the exit status.
int run_convert(const ConvertArgs& args);

}  // namespace brelo::app
