#include "app/inspect.hpp"

#include <cstdio>

namespace brelo::app {

int run_inspect(const InspectArgs&) {
  std::fputs("error: the inspect command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
