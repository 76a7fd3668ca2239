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
  // A reader that goes away (brelo inspect x | head) ends the program quietly, even when the
  // parent started us with SIGPIPE ignored. The commands that write files take this back (see
  // keep_running_without_reader).
  std::signal(SIGPIPE, SIG_DFL);
  return app::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
}

}  // namespace brelo

int main(int argc, char** argv) { return brelo::main(argc, argv); }
