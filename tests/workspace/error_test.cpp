/*
 * Checks the text that BwkError and ValidationIssue give through message(), and which inner error
 * BwkError::source() exposes. A BwkError is built implicitly from a zip IoError, a ZipError, a
 * json Error or one of its own tag structs. Wrapped errors put their prefix before the inner text,
 * so a ZipError holding an IoError reads "zip error: i/o error: ...". Names taken from an archive
 * are quoted with escapes and cut short when long.
 */
#include "workspace/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelo::workspace {
namespace {

// Each case pairs one error with its whole expected message; the braces rely on each inner error
// type and tag struct converting implicitly into BwkError.
TEST(BwkErrorTest, Texts) {
  struct Case {
    BwkError error;
    std::string text;
  };
  // A json Error with line and column 0 gets no position suffix, and an empty mimetype still
  // prints empty quotes. A quote and a backslash in a name are escaped inside its quotes. Sizes
  // print in full past 32 bits: 4294967297 is one byte over a limit of 2^32. For the expansion
  // case, 66012 stored bytes times 2000 is 132024000, so 132024001 is one byte past the ratio.
  const std::vector<Case> cases = {
      {zip::IoError::os(2), "i/o error: No such file or directory (os error 2)"},
      {zip::IoError::text("invalid checksum"), "i/o error: invalid checksum"},
      {zip::IoError(zip::IoError::OutOfMemory{}), "i/o error: out of memory"},
      {zip::ZipError(zip::IoError::os(5)), "zip error: i/o error: Input/output error (os error 5)"},
      {zip::ZipError::invalid("Duplicate filename"), "zip error: invalid Zip archive: Duplicate filename"},
      {zip::ZipError::unsupported("encrypted entries are not supported"),
       "zip error: unsupported Zip archive: encrypted entries are not supported"},
      {zip::ZipError(zip::ZipError::FileNotFound{}), "zip error: specified file not found in archive"},
      {support::json::Error{"trailing characters", 3, 7},
       "manifest json error: trailing characters at line 3 column 7"},
      {support::json::Error{"no position", 0, 0}, "manifest json error: no position"},
      {BwkError::MissingMimetype{}, "missing mimetype entry (not a valid .bwk archive)"},
      {BwkError::InvalidMimetype{"application/x.brelo-bwk", "text/plain"},
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"text/plain\""},
      {BwkError::InvalidMimetype{"application/x.brelo-bwk", ""},
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"\""},
      {BwkError::MissingManifest{}, "missing manifest.json"},
      {BwkError::UnsupportedVersion{3, 2}, "unsupported bwk_version 3 (this build supports up to 2)"},
      {BwkError::UnknownDocumentId{42}, "no document with id 42 in manifest"},
      {BwkError::DanglingSource{"sources/a\"b\\c.xml"},
       "manifest references source \"sources/a\\\"b\\\\c.xml\" but it is not in the archive"},
      {BwkError::SourceTooLarge{"sources/0000-x.xml", 4294967297, 4294967296},
       "entry \"sources/0000-x.xml\" exceeds size limit (4294967297 bytes > 4294967296 bytes)"},
      {BwkError::ExpansionTooLarge{"sources/0000-x.geojson", 132024001, 66012, 2000},
       "entry \"sources/0000-x.geojson\" expands more than 2000 times its stored size (132024001 bytes from "
       "66012 bytes)"},
  };
  // message() is compared whole, so any change of wording, quoting or order breaks a case.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// source() yields a variant holding a pointer to the wrapped error, or std::monostate for the tag
// cases that wrap nothing.
TEST(BwkErrorTest, SourceIsTheInnerErrorOnly) {
  const BwkError zip_error = zip::ZipError::invalid("x");
  auto source = zip_error.source();
  // Asserting the alternative first stops the test before std::get could throw bad_variant_access.
  ASSERT_TRUE(std::holds_alternative<const zip::ZipError*>(source));
  // The pointed-to error equals one built the same way, so source() exposes the wrapped value
  // itself, not a rewrapped one.
  EXPECT_EQ(*std::get<const zip::ZipError*>(source), zip::ZipError::invalid("x"));

  const BwkError io = zip::IoError::text("m");
  ASSERT_TRUE(std::holds_alternative<const zip::IoError*>(io.source()));
  const BwkError json = support::json::Error{"m", 1, 1};
  ASSERT_TRUE(std::holds_alternative<const support::json::Error*>(json.source()));

  EXPECT_TRUE(std::holds_alternative<std::monostate>(BwkError(BwkError::MissingManifest{}).source()));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(BwkError(BwkError::UnknownDocumentId{1}).source()));
}

// ValidationIssue has its own messages; an id of 0 is printed like any other number.
TEST(ValidationIssueTest, Texts) {
  struct Case {
    ValidationIssue issue;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ValidationIssue::DuplicateDocumentId{1}, "duplicate document id 1"},
      {ValidationIssue::MissingSource{3, "sources/x.xml"}, "document 3 references missing source \"sources/x.xml\""},
      {ValidationIssue::DanglingReferenceDocId{0}, "reference_doc_id 0 not present in documents"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.issue.message(), c.text);
}

// Names from a manifest or an archive are quoted by their first characters and their length.
TEST(BwkErrorTest, LongNamesAreCut) {
  // 8 bytes of "sources/", 100000 of n and 4 of ".xml" make the 100012 bytes the message reports.
  const std::string name = "sources/" + std::string(100'000, 'n') + ".xml";
  // Only the first 64 bytes are kept ("sources/" and 56 n), followed by a three-byte marker inside
  // the quotes and the full byte length after them.
  const std::string cut = "\"sources/" + std::string(56, 'n') + "\xE2\x80\xA6\" (100012 bytes)";
  EXPECT_EQ(BwkError(BwkError::DanglingSource{name}).message(),
            "manifest references source " + cut + " but it is not in the archive");
  EXPECT_EQ(BwkError(BwkError::SourceTooLarge{name, 2, 1}).message(),
            "entry " + cut + " exceeds size limit (2 bytes > 1 bytes)");
  EXPECT_EQ(BwkError(BwkError::InvalidMimetype{"application/x.brelo-bwk", name}).message(),
            "invalid mimetype: expected \"application/x.brelo-bwk\", got " + cut);
  EXPECT_EQ(ValidationIssue(ValidationIssue::MissingSource{3, name}).message(),
            "document 3 references missing source " + cut);
}

}  // namespace
}  // namespace brelo::workspace
