#pragma once
// The log filter read from BRELO_LOG at start-up. Nothing in brelo emits log events today;
// the filter is still read the same way every time so that a library which starts logging
// later is filtered as documented, and so that log output can never reach standard output
// unasked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::app {

inline constexpr const char* kLogFilterVariable = "BRELO_LOG";

enum class LogLevel { Off, Error, Warn, Info, Debug, Trace };

// `level`, `target` (everything from that target) or `target=level`.
struct LogDirective {
  std::string target;  // empty: every source
  LogLevel level = LogLevel::Trace;
};

struct LogFilter {
  std::vector<LogDirective> directives;  // none: nothing passes

  // The most verbose level any directive lets through.
  LogLevel max_level() const;
};

// Comma-separated directives; none when any one of them does not parse.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The filter for the variable's value (null when unset): "warn" when unset, not UTF-8 or
// not parseable; no directives at all when set but empty.
LogFilter log_filter_from_env(const char* value);

}  // namespace brelo::app
