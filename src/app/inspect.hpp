#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo inspect` and returns the exit status.
int run_inspect(const InspectArgs& args);

}  // namespace brelo::app
