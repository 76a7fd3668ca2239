/*
 * Rebuilds a Signature subtree as XML text from reader events, appending the form of each event to
 * one output string. A depth count on the local name Signature finds the end tag that closes the
 * outer element. Character data is decoded and then escaped again, so its references may come out
 * spelled differently than in the input. UTF-8 validity is checked once, over the whole result,
 * just before it is returned.
 */
#include "landxml/signature.hpp"

#include <cstddef>

#include "support/try.hpp"
#include "support/utf8.hpp"
#include "xml/text.hpp"

namespace brelo::landxml {

namespace {

// Each of the five characters with XML meaning becomes its entity, and every other byte is copied
// as is, so multi-byte UTF-8 passes through unchanged; for example, a decoded "a<b" becomes
// "a&lt;b".
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
}

}  // namespace

std::expected<std::string, ParseError> capture_signature(xml::Reader& reader, const xml::Event& start) {
  std::string out;
  std::string text;
  out += '<';
  out += start.raw;
  out += '>';
  std::size_t depth = 1;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        // Only nested Signature elements change the depth, and an empty <Signature/> leaves it
        // unchanged because it produces no End event.
        if (ev.local_name() == "Signature") ++depth;
        out += '<';
        out += ev.raw;
        out += '>';
        break;
      case xml::EventKind::Empty:
        out += '<';
        out += ev.raw;
        out += "/>";
        break;
      case xml::EventKind::End:
        out += "</";
        out += ev.name();
        out += '>';
        if (ev.local_name() == "Signature" && --depth == 0) {
          // Tags, CDATA and comments were copied as raw bytes; only now is the whole known
          // to be text or not.
          if (const auto bad = support::check_utf8(out)) {
            return std::unexpected(ParseError::InvalidNumber{"", bad->message()});
          }
          return out;
        }
        break;
      case xml::EventKind::Text:
        text.clear();
        // The text buffer is cleared and reused for each Text event rather than allocated anew.
        BRELO_TRY(xml::append_text(text, ev));
        append_escaped(out, text);
        break;
      case xml::EventKind::CData:
        out += "<![CDATA[";
        out += ev.raw;
        out += "]]>";
        break;
      case xml::EventKind::Comment:
        out += "<!--";
        out += ev.raw;
        out += "-->";
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"Signature"});
      // Declarations and processing instructions fall here and are dropped from the output.
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
