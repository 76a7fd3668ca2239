#pragma once
#include "app/cli.hpp"

namespace brelo::app {

// Runs `brelo pack` and returns the exit status.
int run_pack(const PackArgs& args);

}  // namespace brelo::app
