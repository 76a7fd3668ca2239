#pragma once
// What a subcommand that edits files ends with: success, or the one message the user sees after
// "error: ". A failure never carries a chain of causes; a cause's text is embedded where the
// failure is seen.
#include <expected>
#include <string>

namespace brelo::app {

using Outcome = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string message) {
  return std::unexpected(std::move(message));
}

// Prints a failure as "error: {}" on standard error and gives the exit status (0 or 1).
int exit_status(const Outcome& outcome);

}  // namespace brelo::app
