#include <csignal>
#include <cstddef>
#include <cstdio>
#include <span>

#include "app/run.hpp"
// Every allocation of the program goes through the heap meter.
#include "support/heap_operators.hpp"

namespace brelo {

int main(int argc, char** argv) {
  // Report lines reach a reader as soon as each is finished, and error lines are never held
  // back, so both streams keep their order on one terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // A reader that goes away (brelo extract … | head -1) makes the writes fail instead of ending
  // the process: every command gets to finish or undo its change and to say that its report was
  // cut off (app::finish_report), never to stop halfway with status 141.
  std::signal(SIGPIPE, SIG_IGN);
  return app::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
}

}  // namespace brelo

int main(int argc, char** argv) { return brelo::main(argc, argv); }
