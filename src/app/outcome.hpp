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

// Succeeds while everything the command reported so far has reached standard output, and
// otherwise fails with "writing standard output: {os error}". A command that changes files
// asks right before the change: with its report cut off (a reader that went away, a full disk)
// it makes no change.
Outcome check_report_delivered();

// Asked once the change is made and its last line printed: the same, but a report cut off after
// the change fails with "writing standard output: {os error}; {made()}", where `made()` says
// what stands ("out was extracted whole", "t.bwk was written"), so that the user knows the
// change was made though the status is 1. The text is built only then: a report that got
// through needs no memory to say so, and the status stays 0 however little is left.
template <class Made>
Outcome check_report_delivered_after(Made&& made) {
  auto delivered = check_report_delivered();
  if (!delivered) delivered.error().append("; ").append(made());
  return delivered;
}

// The exit status of a command that ended with `status`, once its report is flushed: a report
// that did not reach standard output whole turns a success into "error: writing standard
// output: {os error}" and status 1 (`brelo inspect x > r.txt && publish r.txt` never publishes
// half a report). A command that changes files asks check_report_delivered_after itself, so
// that its line says the change stands. A command that failed has said why already and keeps
// its status.
int finish_report(int status);

}  // namespace brelo::app
