#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo extract` and returns the exit status.
int run_extract(const ExtractArgs& args);

}  // namespace brelo::app
