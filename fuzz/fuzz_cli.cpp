// The command-line parser over arbitrary argument vectors: the input is split at NUL bytes
// into the arguments after the program name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cli.hpp"

using namespace brelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args{"brelo"};
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  auto result = app::parse_command_line(args);
  if (auto* exit = std::get_if<app::CliExit>(&result)) {
    // Help and version end with 0, usage errors with 2, and each says something.
    if (exit->status != 0 && exit->status != 2) __builtin_trap();
    if (exit->out.empty() && exit->err.empty()) __builtin_trap();
  }
  return 0;
}
