#include "app/log_filter.hpp"

#include "support/utf8.hpp"

namespace brelo::app {

namespace {

std::optional<LogLevel> level_named(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "off") return LogLevel::Off;
  if (lower == "error") return LogLevel::Error;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "trace") return LogLevel::Trace;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (const char c : target)
    if (c == '=' || c == '[' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
      return false;
  return true;
}

}  // namespace

LogLevel LogFilter::max_level() const {
  LogLevel max = LogLevel::Off;
  for (const auto& d : directives)
    if (d.level > max) max = d.level;
  return max;
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
      const auto level = level_named(item.substr(eq + 1));
      if (!level || !valid_target(item.substr(0, eq))) return std::nullopt;
      filter.directives.push_back({std::string(item.substr(0, eq)), *level});
    } else if (const auto level = level_named(item)) {
      filter.directives.push_back({"", *level});
    } else if (valid_target(item)) {
      filter.directives.push_back({std::string(item), LogLevel::Trace});
    } else {
      return std::nullopt;
    }
  }
  return filter;
}

LogFilter log_filter_from_env(const char* value) {
  const LogFilter fallback{{{"", LogLevel::Warn}}};
  if (value == nullptr) return fallback;
  const std::string_view text(value);
  if (support::check_utf8(text)) return fallback;
  if (auto filter = parse_log_filter(text)) return *filter;
  return fallback;
}

}  // namespace brelo::app
