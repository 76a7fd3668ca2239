#include "app/pack.hpp"

#include <cstdio>

namespace brelo::app {

int run_pack(const PackArgs&) {
  std::fputs("error: the pack command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
