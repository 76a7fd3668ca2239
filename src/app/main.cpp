#include <cstdio>

int main() {
  std::puts("brelo 0.7.2");
  return 0;
}
