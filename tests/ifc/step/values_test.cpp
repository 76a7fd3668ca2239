/*
 * Checks the STEP argument parser against literal argument lists. Each case builds a ValueStore, a
 * Lexer over the text that shares the store's text table, and an ArgParser that writes values into
 * the store and returns a ValueRange. The range is read back through store.list and printed with
 * debug(). So a case compares either the printed values plus the lexer offset after the closing
 * parenthesis, or the error's offset and message. Further tests cover how rows of three are
 * packed, the nesting limit, keyword and punctuation checks, and the typed accessors of Value.
 */
#include "ifc/step/values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brelo::ifc {
namespace {

// The list after its opening parenthesis, printed as a list value, or the first error.
std::string args_of(std::string_view text) {
  // Each call gets its own store, so values and texts from one case never carry into the next.
  ValueStore store;
  Lexer lexer(text, store.texts(), 1);
  ArgParser parser(lexer, store);
  ValueRange range;
  // Error offsets are the byte just past the offending token: in "(1 2)" the 2 spans 3..4, so the
  // message reads "at 4".
  if (!parser.parse_args(range)) {
    const auto& e = parser.error().as<parse::ParseError::Step>();
    return "error at " + std::to_string(e.position) + ": " + e.message;
  }
  std::string out = "[";
  // store.list turns the range back into the top-level values; nested lists and typed values print
  // inside their parent's debug() text.
  for (const Value v : store.list(range)) {
    // The separator goes before every value but the first, because out holds only "[" until one is
    // added.
    if (out.size() > 1) out += ", ";
    out += v.debug();
  }
  // lexer.pos() is the offset after the last consumed byte, e.g. 2 for "()", which shows the
  // parser stops right after the closing parenthesis.
  return out + "] then at " + std::to_string(lexer.pos());
}

// A trailing comma before ')' is accepted: "(1,)" gives one Integer and stops at 4. Typed names
// keep their case. A typed value with no arguments or several wraps a List, and with one argument
// it wraps that value itself. Doubled quotes inside a string become one quote, and a high byte in
// a string comes back as a two-byte sequence.
TEST(StepValues, ArgumentLists) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"()", "[] then at 2"},
      {"(1,)", "[Integer(1)] then at 4"},
      {"($,*,.T.,#12,'a',2.)",
       "[Null, Derived, Enum(\"T\"), Reference(12), String(\"a\"), Real(2.0)] then at 20"},
      {"((1.,2.),(3.,4.))", "[List([Real(1.0), Real(2.0)]), List([Real(3.0), Real(4.0)])] then at 17"},
      {"(IFCLABEL('x'))", "[Typed { name: \"IFCLABEL\", inner: String(\"x\") }] then at 15"},
      {"(ifclabel('x'))", "[Typed { name: \"ifclabel\", inner: String(\"x\") }] then at 15"},
      {"(IFCLABEL())", "[Typed { name: \"IFCLABEL\", inner: List([]) }] then at 12"},
      {"(IFCPAIR(1,2))", "[Typed { name: \"IFCPAIR\", inner: List([Integer(1), Integer(2)]) }] then at 14"},
      {"(A(B((1))),'it''s')",
       "[Typed { name: \"A\", inner: Typed { name: \"B\", inner: List([Integer(1)]) } }, String(\"it's\")] then at 19"},
      {"(\"0123ABC\",IFCBINARY(\"3F\"),'Caf\xE9')",
       "[Binary(\"0123ABC\"), Typed { name: \"IFCBINARY\", inner: Binary(\"3F\") }, String(\"Caf\xC3\xA9\")] "
       "then at 34"},
      {"(1,\"0AG\")", "error at 3: unexpected byte 0x22 (`\"`)"},
      {"(,1)", "error at 2: unexpected token at value position: Punct(44)"},
      {"(1 2)", "error at 4: expected ',' or ')' in arg list, got Integer(2)"},
      {"(1", "error at 2: expected ',' or ')' in arg list, got Eof"},
      {"(1,", "error at 3: unexpected token at value position: Eof"},
      {"(1;", "error at 3: expected ',' or ')' in arg list, got Punct(59)"},
      {"(=", "error at 2: unexpected token at value position: Punct(61)"},
      {"(IFCLABEL 'x')", "error at 13: expected `(`, got String(\"x\")"},
      {"(1,'\\Q')", "error at 6: unrecognised escape `\\Q`"},
  };
  // The input text is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(args_of(c.text), c.want) << c.text;
}

// Besides the printed values, each case checks store.size(), which counts what was kept as a
// value. "(((1,2,3)))" gives 2, the argument plus its lone row, since a single row is not packed.
// The same argument with two integer rows gives 1.
TEST(StepValues, ListsOfRowsOfThreeReadAsAnyOtherList) {
  // Lists of rows of three numbers of one kind (point coordinates, corner indices) keep no
  // value per row; every other shape keeps one. Either way the values read the same.
  const struct {
    std::string_view text;
    std::string_view want;
    std::size_t plain_values;  // one per argument and per row kept as a value
  } cases[] = {
      {"(((1,2,3),(4,5,6)))",
       "[List([List([Integer(1), Integer(2), Integer(3)]), List([Integer(4), Integer(5), Integer(6)])])]", 1},
      // After a pair the rows are moved to start at a multiple of three.
      {"((9.,8.),((1.,2.,3.),(4.,5.,6.),(7.,8.,9.)),(1,2,3,4))",
       "[List([Real(9.0), Real(8.0)]), List([List([Real(1.0), Real(2.0), Real(3.0)]), "
       "List([Real(4.0), Real(5.0), Real(6.0)]), List([Real(7.0), Real(8.0), Real(9.0)])]), "
       "List([Integer(1), Integer(2), Integer(3), Integer(4)])]",
       3},
      {"((1,(2,3,4),(5,6,7)),(7,8))", "[List([Integer(1), List([Integer(2), Integer(3), Integer(4)]), "
                                      "List([Integer(5), Integer(6), Integer(7)])]), List([Integer(7), Integer(8)])]",
       5},
      // Kinds mixed, a row of two, a single row, a row holding a reference, a typed list:
      // rows kept as values.
      {"(((1,2,3),(4.,5.,6.)))",
       "[List([List([Integer(1), Integer(2), Integer(3)]), List([Real(4.0), Real(5.0), Real(6.0)])])]", 3},
      {"(((1,2,3),(4,5)))", "[List([List([Integer(1), Integer(2), Integer(3)]), List([Integer(4), Integer(5)])])]", 3},
      {"(((1,2,3)))", "[List([List([Integer(1), Integer(2), Integer(3)])])]", 2},
      {"(((1,2,3),(#4,5,6)))",
       "[List([List([Integer(1), Integer(2), Integer(3)]), List([Reference(4), Integer(5), Integer(6)])])]", 6},
      {"(X((1,2,3),(4,5,6)))",
       "[Typed { name: \"X\", inner: List([List([Integer(1), Integer(2), Integer(3)]), "
       "List([Integer(4), Integer(5), Integer(6)])]) }]",
       4},
      // Integers past 32 bits are plain values, and so is their row.
      {"(((1,2,3),(4,5,6000000000)))",
       "[List([List([Integer(1), Integer(2), Integer(3)]), List([Integer(4), Integer(5), Integer(6000000000)])])]",
       6},
      // Rows of rows: the inner lists are packed, the outer keeps its two.
      {"((((1,2,3),(4,5,6)),((7,8,9),(1,2,3))))",
       "[List([List([List([Integer(1), Integer(2), Integer(3)]), List([Integer(4), Integer(5), Integer(6)])]), "
       "List([List([Integer(7), Integer(8), Integer(9)]), List([Integer(1), Integer(2), Integer(3)])])])]",
       3},
  };
  for (const auto& c : cases) {
    ValueStore store;
    Lexer lexer(c.text, store.texts(), 1);
    ArgParser parser(lexer, store);
    ValueRange range;
    // ASSERT ends the test at the first case that fails to parse, since the checks after it would
    // read an empty range.
    ASSERT_TRUE(parser.parse_args(range)) << c.text;
    std::string got = "[";
    for (const Value v : store.list(range)) {
      if (got.size() > 1) got += ", ";
      got += v.debug();
    }
    EXPECT_EQ(got + "]", c.want) << c.text;
    EXPECT_EQ(store.size(), c.plain_values) << c.text;
  }
  // Element access by position through a packed row.
  ValueStore store;
  // Packed rows must still answer kind(), elements() and indexing like any other list; number()
  // reads a Real as well as an Integer.
  Lexer lexer("(7,((1.5,2.5,3.5),(4.5,5.5,6.5)))", store.texts(), 1);
  ArgParser parser(lexer, store);
  ValueRange range;
  ASSERT_TRUE(parser.parse_args(range));
  // Argument 1 is the outer list whose two rows of reals are packed.
  const ValueList rows = store.list(range)[1].elements();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind(), ValueKind::List);
  EXPECT_EQ(rows[1].elements().size(), 3u);
  EXPECT_EQ(rows[1].elements()[2].real(), 6.5);
  EXPECT_EQ(rows[0].elements()[0].number(), 1.5);
}

// 256 nested parentheses, the outermost included, still parse; the 257th fails at offset 257, just
// past itself.
TEST(StepValues, NestingIsBoundedInsteadOfExhaustingTheStack) {
  const std::string ok = std::string(256, '(') + std::string(256, ')');
  EXPECT_EQ(args_of(ok).substr(0, 8), "[List([L");
  const std::string deep = std::string(257, '(') + std::string(257, ')');
  EXPECT_EQ(args_of(deep), "error at 257: argument lists nested deeper than 256 levels");
  // A typed value's parenthesis counts as a level: 1 + 254 parentheses reach 255, "T(" makes 256
  // and "U(" makes 257, whose '(' ends at offset 259.
  const std::string typed = "(" + std::string(254, '(') + "T(U(1))" + std::string(255, ')');
  EXPECT_EQ(args_of(typed), "error at 259: argument lists nested deeper than 256 levels");
  // A million levels end at once with the same error.
  const std::string hostile = std::string(1'000'000, '(');
  EXPECT_EQ(args_of(hostile), "error at 257: argument lists nested deeper than 256 levels");
}

// Keyword matching ignores case but needs the whole identifier: "header" matches HEADER, "HEADERS"
// does not, and a quoted string spelling the keyword is not an identifier at all.
TEST(StepValues, KeywordsAndPunctuation) {
  const struct {
    std::string_view text;
    std::string_view keyword;
    std::string_view want;
  } cases[] = {
      {"header", "HEADER", ""},
      {"HEADERS", "HEADER", "error at 7: expected keyword `HEADER`, got Ident(\"HEADERS\")"},
      {"'HEADER'", "HEADER", "error at 8: expected keyword `HEADER`, got String(\"HEADER\")"},
  };
  for (const auto& c : cases) {
    ValueStore store;
    Lexer lexer(c.text, store.texts());
    ArgParser parser(lexer, store);
    std::string got;
    // A matching case leaves got empty, which is what an empty want expects.
    if (!parser.expect_keyword(c.keyword)) {
      const auto& e = parser.error().as<parse::ParseError::Step>();
      got = "error at " + std::to_string(e.position) + ": " + e.message;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
  ValueStore store;
  Lexer lexer(";", store.texts());
  ArgParser parser(lexer, store);
  ASSERT_FALSE(parser.expect_punct('('));
  // message() on the whole error adds the STEP/IFC prefix and the byte offset; here ';' ends at 1.
  EXPECT_EQ(parser.error().message(), "STEP/IFC parse error at byte 1: expected `(`, got Punct(59)");
}

// integer() and number() both read -3. text() returns a typed name, a string's contents or an
// enum's name without its dots. inner() peels one typed layer and unwrapped() peels all of them,
// reaching 7 through IFCREAL and IFCX.
TEST(StepValues, Payloads) {
  const std::string_view text = "(-3,2.5,IFCREAL(IFCX(7)),'q',.E.,#9,$)";
  ValueStore store;
  Lexer lexer(text, store.texts(), 1);
  ArgParser parser(lexer, store);
  ValueRange range;
  ASSERT_TRUE(parser.parse_args(range));
  const ValueList args = store.list(range);
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0].integer(), -3);
  EXPECT_EQ(args[0].number(), -3.0);
  EXPECT_EQ(args[1].real(), 2.5);
  EXPECT_EQ(args[2].kind(), ValueKind::Typed);
  EXPECT_EQ(args[2].text(), "IFCREAL");
  EXPECT_EQ(args[2].inner().text(), "IFCX");
  EXPECT_EQ(args[2].unwrapped().integer(), 7);
  EXPECT_EQ(args[3].text(), "q");
  EXPECT_EQ(args[4].text(), "E");
  EXPECT_EQ(args[5].reference(), 9u);
  EXPECT_EQ(args[6].kind(), ValueKind::Null);
  // number() of a Null converts to false.
  EXPECT_FALSE(args[6].number());
}

}  // namespace
}  // namespace brelo::ifc
