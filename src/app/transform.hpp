#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo transform` and returns the exit status.
int run_transform(const TransformArgs& args);

}  // namespace brelo::app
