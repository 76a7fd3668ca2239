#include "app/transform.hpp"

#include <cstdio>

namespace brelo::app {

int run_transform(const TransformArgs&) {
  std::fputs("error: the transform command is not built yet\n", stderr);
  return 1;
}

}  // namespace brelo::app
