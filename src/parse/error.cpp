#include "parse/error.hpp"

#include <string>

#include "support/quote.hpp"

namespace brelo::parse {

namespace {

struct Text {
  std::string operator()(const ParseError::Io& e) const { return "I/O error: " + e.error; }
  std::string operator()(const ParseError::Xml& e) const {
    return "XML error at byte " + std::to_string(e.position) + ": " + e.error;
  }
  std::string operator()(const ParseError::Attr& e) const { return "attribute error: " + e.error; }
  std::string operator()(const ParseError::Utf8& e) const { return "UTF-8 error: " + e.error; }
  std::string operator()(const ParseError::Encoding& e) const { return "encoding error: " + e.error; }
  std::string operator()(const ParseError::InvalidNumber& e) const {
    return "invalid number: " + support::cited(e.value) + " (" + e.reason + ")";
  }
  std::string operator()(const ParseError::UnexpectedRoot& e) const {
    return "expected <LandXML> root element, found <" + support::cited(e.found, support::Marks::Bare) + ">";
  }
  std::string operator()(const ParseError::UnexpectedEof& e) const {
    return "unexpected end of document while parsing " + support::cited(e.element, support::Marks::Bare);
  }
  std::string operator()(const ParseError::UnresolvedPointRef& e) const {
    return "point reference " + support::cited(e.reference) + " in <Faces> could not be resolved";
  }
  std::string operator()(const ParseError::ExpectedValues& e) const {
    return "expected " + std::to_string(e.expected) + " values in <P>, found " + std::to_string(e.found);
  }
  std::string operator()(const ParseError::MalformedFace& e) const { return "malformed face: " + e.detail; }
  std::string operator()(const ParseError::Step& e) const {
    return "STEP/IFC parse error at byte " + std::to_string(e.position) + ": " + e.message;
  }
  std::string operator()(const ParseError::Ifcx& e) const { return "IFCX (IFC5) parse error: " + e.message; }
};

}  // namespace

ParseError::ParseError(xml::Error e) : kind(Io{}) {
  switch (e.kind) {
    case xml::ErrorKind::Syntax:
    case xml::ErrorKind::IllFormed:
    case xml::ErrorKind::Io: kind = Xml{e.position, std::move(e.message)}; break;
    case xml::ErrorKind::Escape: kind = Xml{0, std::move(e.message)}; break;
    case xml::ErrorKind::Attr: kind = Attr{std::move(e.message)}; break;
    case xml::ErrorKind::Encoding: kind = Encoding{std::move(e.message)}; break;
    case xml::ErrorKind::Utf8: kind = Utf8{std::move(e.message)}; break;
  }
}

std::string ParseError::message() const { return std::visit(Text{}, kind); }

}  // namespace brelo::parse
