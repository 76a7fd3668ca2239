#include "app/outcome.hpp"

#include "app/report_text.hpp"

namespace brelo::app {

int exit_status(const Outcome& outcome) {
  if (outcome) return 0;
  write_stderr(message_line("error: ", outcome.error()));
  return 1;
}

}  // namespace brelo::app
