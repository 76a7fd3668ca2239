/*
 * Turns each BwkError and ValidationIssue alternative into its message by visiting the variant
 * with one lambda per kind. For a BwkError that wraps an I/O, zip or JSON error, it also exposes
 * the wrapped error as its source. File names go through support::cited before they are shown; an
 * UnreadableName's refusal is returned as it stands.
 */
#include "workspace/error.hpp"

#include <string>

#include "support/overload.hpp"
#include "support/quote.hpp"

namespace brelo::workspace {

using support::Overload;

// The Overload has no catch-all here, so a kind added to the variant without a lambda fails to
// compile.
std::string BwkError::message() const {
  return std::visit(
      Overload{
          [](const Io& e) { return "i/o error: " + e.error.message(); },
          [](const Zip& e) { return "zip error: " + e.error.message(); },
          [](const Json& e) { return "manifest json error: " + e.error.text(); },
          [](const MissingMimetype&) {
            // Built as std::string so every lambda returns the same type, as std::visit requires.
            return std::string("missing mimetype entry (not a valid .bwk archive)");
          },
          [](const InvalidMimetype& e) {
            return "invalid mimetype: expected " + support::cited(e.expected) + ", got " +
                   support::cited(e.found);
          },
          [](const MissingManifest&) { return std::string("missing manifest.json"); },
          [](const UnsupportedVersion& e) {
            // For example, found 3 and supported 2 give "unsupported bwk_version 3 (this build
            // supports up to 2)".
            return "unsupported bwk_version " + std::to_string(e.found) +
                   " (this build supports up to " + std::to_string(e.supported) + ")";
          },
          [](const UnknownDocumentId& e) {
            return "no document with id " + std::to_string(e.id) + " in manifest";
          },
          [](const DanglingSource& e) {
            return "manifest references source " + support::cited(e.filename) +
                   " but it is not in the archive";
          },
          [](const EntryFault& e) { return support::cited(e.filename, support::Marks::Bare) + ": " + e.fault; },
          [](const SourceTooLarge& e) {
            return "entry " + support::cited(e.filename) + " exceeds size limit (" +
                   std::to_string(e.size) + " bytes > " + std::to_string(e.limit) + " bytes)";
          },
          [](const ExpansionTooLarge& e) {
            // For example, ratio 100, size 500000 and stored 1000 read "expands more than 100
            // times its stored size (500000 bytes from 1000 bytes)".
            return "entry " + support::cited(e.filename) + " expands more than " +
                   std::to_string(e.ratio) + " times its stored size (" + std::to_string(e.size) +
                   " bytes from " + std::to_string(e.stored) + " bytes)";
          },
          [](const WorkspaceTooLarge& e) {
            return "workspace expands to more than " + std::to_string(e.limit) + " bytes";
          },
          [](const UnreadableName& e) { return e.refusal; },
      },
      kind);
}

BwkError::Source BwkError::source() const {
  // The three typed lambdas point into this error's own kind, so a Source is valid only while this
  // BwkError lives. The generic lambda takes every other kind and reports no source.
  return std::visit(Overload{
                        [](const Io& e) -> Source { return &e.error; },
                        [](const Zip& e) -> Source { return &e.error; },
                        [](const Json& e) -> Source { return &e.error; },
                        [](const auto&) -> Source { return std::monostate{}; },
                    },
                    kind);
}

// Same scheme for validation issues: ids are printed as decimal numbers and file names are cited.
std::string ValidationIssue::message() const {
  return std::visit(
      Overload{
          [](const DuplicateDocumentId& e) { return "duplicate document id " + std::to_string(e.id); },
          [](const MissingSource& e) {
            return "document " + std::to_string(e.id) + " references missing source " +
                   support::cited(e.filename);
          },
          [](const DanglingReferenceDocId& e) {
            return "reference_doc_id " + std::to_string(e.id) + " not present in documents";
          },
      },
      kind);
}

}  // namespace brelo::workspace
