#include "app/validate.hpp"

#include <cstdio>

namespace brelo::app {

int run_validate(const ValidateArgs&) {
  std::fputs("error: the validate command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
