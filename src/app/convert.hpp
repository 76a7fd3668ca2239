#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo convert` and returns the exit status.
int run_convert(const ConvertArgs& args);

}  // namespace brelo::app
