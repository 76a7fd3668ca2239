#include "app/extract.hpp"

#include <cstdio>

namespace brelo::app {

int run_extract(const ExtractArgs&) {
  std::fputs("error: the extract command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
