#pragma once
// The program after its streams are set up: the log filter, the command line and the one
// subcommand it names.
#include <span>

namespace brelo::app {

// Runs the command line `argv` (the program path first) and gives the exit status. Running out
// of memory anywhere in it is a failure like any other: "error: out of memory" on standard
// error and status 1, never an abort; so is a report that does not reach standard output
// (finish_report).
int run(std::span<char* const> argv);

}  // namespace brelo::app
