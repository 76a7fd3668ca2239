#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo validate` and returns the exit status.
int run_validate(const ValidateArgs& args);

}  // namespace brelo::app
