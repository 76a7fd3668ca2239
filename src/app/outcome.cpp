#include "app/outcome.hpp"

#include "app/report_text.hpp"
#include "support/os_error.hpp"

namespace brelo::app {

int exit_status(const Outcome& outcome) {
  if (outcome) return 0;
  write_stderr(message_line("error: ", outcome.error()));
  return 1;
}

Outcome check_report_delivered() {
  if (const int code = stdout_error(); code != 0) {
    return failure("writing standard output: " + support::os_error_text(code));
  }
  return {};
}

int finish_report(int status) {
  auto delivered = check_report_delivered();
  if (status != 0 || delivered) return status;
  return exit_status(delivered);
}

}  // namespace brelo::app
