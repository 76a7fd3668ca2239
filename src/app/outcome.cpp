#include "app/outcome.hpp"

#include "app/report_text.hpp"

namespace brelo::app {

int exit_status(const Outcome& outcome) {
  if (outcome) return 0;
  write_stderr("error: " + outcome.error() + '\n');
  return 1;
}

}  // namespace brelo::app
