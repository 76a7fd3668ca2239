#pragma once
// Unicode character classes from generated tables (scripts/gen-unicode-tables, from Debian's
// unicode-data package).
namespace brelo::support {

// Characters that are shown escaped in quoted values: not printable, or combining marks.
bool is_printable(char32_t cp);
bool is_combining_mark(char32_t cp);
// Alphabetic (derived property) or numeric (general category N*).
bool is_alphanumeric(char32_t cp);

}  // namespace brelo::support
