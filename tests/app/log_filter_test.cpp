#include "app/log_filter.hpp"

#include <gtest/gtest.h>

using namespace brelo::app;

TEST(LogFilter, FromVariable) {
  const struct {
    const char* value;  // null: unset
    std::size_t directives;
    LogLevel max;
  } cases[] = {
      {nullptr, 1, LogLevel::Warn},
      {"", 0, LogLevel::Off},               // set but empty: nothing passes
      {"info", 1, LogLevel::Info},
      {"ERROR", 1, LogLevel::Error},
      {"warn,brelo=debug", 2, LogLevel::Debug},
      {"zip", 1, LogLevel::Trace},
      {"off", 1, LogLevel::Off},
      {"loud", 1, LogLevel::Trace},         // a bare word is a target
      {"brelo=loud", 1, LogLevel::Warn},    // does not parse: the fallback
      {"info,=debug", 1, LogLevel::Warn},
      {"info,a b", 1, LogLevel::Warn},
      {"\xFF", 1, LogLevel::Warn},          // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const LogFilter filter = log_filter_from_env(c.value);
    EXPECT_EQ(filter.directives.size(), c.directives);
    EXPECT_EQ(filter.max_level(), c.max);
  }
}
