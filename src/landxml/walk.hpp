#pragma once
// The container loops the element readers share. Each is entered just after the container's
// start tag and consumes through the first end tag whose local name is `container`; end of
// input before it gives UnexpectedEof naming `container`. Start tags of other names are
// skipped whole, so an item is only ever found among the container's own children.
//
//   return read_records(reader, "Pipes", "Pipe", out,
//                       [&](const xml::Event& tag) { return parse_pipe(reader, tag); });
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "support/try.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// End of input inside the element named `element`.
inline std::unexpected<ParseError> unexpected_eof(std::string_view element) {
  return std::unexpected(ParseError(ParseError::UnexpectedEof{std::string(element)}));
}

// Each start tag whose local name is `item` goes to `read_item(tag)` and each self-closing one
// to `empty_item(tag)`, both returning std::expected<void, ParseError>. `read_item` usually
// consumes the item through its end tag; whatever it leaves is met by this loop as if it stood
// in the container, so an item it does not read into is one more item and its end tag passes
// unnoticed.
template <class ReadItem, class EmptyItem>
std::expected<void, ParseError> read_items(xml::Reader& reader, std::string_view container, std::string_view item,
                                           ReadItem&& read_item, EmptyItem&& empty_item) {
  while (true) {
    // Read in place, not copied: see read_text_into.
    const auto next = xml::next_event(reader);
    if (!next) return std::unexpected(next.error());
    const xml::Event& ev = *next;
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == item) {
          BRELO_TRY(read_item(ev));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == item) BRELO_TRY(empty_item(ev));
        break;
      case xml::EventKind::End:
        if (ev.local_name() == container) return {};
        break;
      case xml::EventKind::Eof:
        return unexpected_eof(container);
      default:
        break;
    }
  }
}

// read_items for lists whose self-closing items are passed over.
template <class ReadItem>
std::expected<void, ParseError> read_items(xml::Reader& reader, std::string_view container, std::string_view item,
                                           ReadItem&& read_item) {
  return read_items(reader, container, item, std::forward<ReadItem>(read_item),
                    [](const xml::Event&) -> std::expected<void, ParseError> { return {}; });
}

// Takes what one more record of `out` holds from the read's budget (take_record), then appends
// the record `make()` gives (std::expected<Record, ParseError>): nothing is made past the budget.
template <class Record, class Make>
std::expected<void, ParseError> append_record(std::vector<Record>& out, Make&& make) {
  BRELO_TRY(take_record<Record>());
  out.push_back(BRELO_TRY(make()));
  return {};
}

// A list of start-form items, each one record: `parse(tag)` reads it through its end tag and
// gives the record, which is appended to `out` (append_record). Self-closing items are passed
// over.
template <class Record, class Parse>
std::expected<void, ParseError> read_records(xml::Reader& reader, std::string_view container, std::string_view item,
                                             std::vector<Record>& out, Parse&& parse) {
  return read_items(reader, container, item, [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    return append_record(out, [&] { return parse(tag); });
  });
}

// A list of records made from their tags alone, `from_tag(tag)` giving one, in either form.
// The content of a start-form item is not skipped but walked by the list's loop, so an item
// nested in another one is one more record.
template <class Record, class FromTag>
std::expected<void, ParseError> read_tag_records(xml::Reader& reader, std::string_view container,
                                                 std::string_view item, std::vector<Record>& out, FromTag&& from_tag) {
  const auto append = [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    return append_record(out, [&] { return from_tag(tag); });
  };
  return read_items(reader, container, item, append, append);
}

}  // namespace brelo::landxml
