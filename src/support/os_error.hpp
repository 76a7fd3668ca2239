#pragma once
#include <string>

namespace brelo::support {

// "{strerror} (os error {n})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

}  // namespace brelo::support
