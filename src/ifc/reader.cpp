#include "ifc/reader.hpp"

#include <new>
#include <utility>

#include "ifc/ifcx/reader.hpp"
#include "ifc/scene/document.hpp"
#include "ifc/step/file.hpp"
#include "support/heap_meter.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace brelo::ifc {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

parse::ParseError not_utf8() { return parse::ParseError::Io{"stream did not contain valid UTF-8"}; }

std::expected<core::IfcDocument, parse::ParseError> read(std::string_view text,
                                                           const std::function<void()>& release_text,
                                                           core::ExpansionBudget& budget) {
  // Only to find the first significant character; nothing is removed from the text. Tools
  // on Windows often save a byte-order mark first: it is skipped for both forms.
  std::size_t start = 0;
  std::string_view rest = support::trim_ws_start(text);
  if (rest.starts_with(kByteOrderMark)) {
    start = static_cast<std::size_t>(rest.data() - text.data()) + kByteOrderMark.size();
    rest = support::trim_ws_start(text.substr(start));
  }
  // A JSON array at the top is an early form of IFCX: its reader says what it lacks.
  if (rest.starts_with('{') || rest.starts_with('[')) {
    if (support::check_utf8(text)) return std::unexpected(not_utf8());
    return parse_ifcx(text.substr(start), budget);
  }
  // STEP files are 8-bit text: exporters write names in ISO 8859-1, which the lexer reads
  // inside string literals. Anywhere else the text must still be UTF-8.
  if (support::check_utf8(text) && !non_utf8_only_in_strings(text)) return std::unexpected(not_utf8());
  auto file = parse_step(text, start);
  if (!file) return std::unexpected(std::move(file).error());
  if (release_text) release_text();
  return build_document(std::move(*file), budget);
}

}  // namespace

std::expected<core::IfcDocument, parse::ParseError> parse_ifc_str(std::string_view text,
                                                                    const std::function<void()>& release_text,
                                                                    core::ExpansionLimits limits) {
  core::ExpansionBudget budget(core::resolved_limits(limits, text.size()));
  return parse_ifc_str(text, release_text, budget);
}

std::expected<core::IfcDocument, parse::ParseError> parse_ifc_str(std::string_view text,
                                                                    const std::function<void()>& release_text,
                                                                    core::ExpansionBudget& budget) {
  try {
    return read(text, release_text, budget);
  } catch (const std::bad_alloc&) {
    // Past the heap limit the input is refused whole, by the command.
    if (support::heap_limit_passed()) throw;
    return std::unexpected(parse::ParseError::Io{"out of memory"});
  }
}

}  // namespace brelo::ifc
