#include "app/convert.hpp"

#include <cstdio>

namespace brelo::app {

int run_convert(const ConvertArgs&) {
  std::fputs("error: the convert command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
