#include "support/os_error.hpp"

#include <cstring>

namespace brelo::support {

std::string os_error_text(int errno_value) {
  // The GNU strerror_r returns a pointer that may or may not be `buffer`; it never fails.
  char buffer[256];
  const char* text = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

}  // namespace brelo::support
