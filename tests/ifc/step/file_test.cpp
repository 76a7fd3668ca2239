#include "ifc/step/file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

constexpr std::string_view kHead = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";  // 36 bytes

std::string outcome(std::string_view text) {
  const auto file = parse_step(text);
  if (!file) return file.error().message();
  std::string out = "ok:";
  for (const std::uint32_t id : file->table->ids()) {
    out += " #" + std::to_string(id) + "=" + std::string(file->table->find(id)->type_name());
  }
  return out;
}

TEST(StepFile, Structure) {
  const struct {
    std::string text;
    std::string_view want;
  } cases[] = {
      {"", "STEP/IFC parse error at byte 0: expected keyword `ISO-10303-21`, got Eof"},
      {"   ", "STEP/IFC parse error at byte 3: expected keyword `ISO-10303-21`, got Eof"},
      {"\xEF\xBB\xBFISO-10303-21;", "STEP/IFC parse error at byte 0: unexpected byte 0xef (`\xC3\xAF`)"},
      {"iso-10303-21;header;endsec;data;#1=ifcwall($);endsec;", "ok: #1=ifcwall"},
      {std::string(kHead) + "#2=B(1);#1=A($);#2=C(2);ENDSEC;", "ok: #1=A #2=C"},
      {std::string(kHead) + "#4294967295=A();#0=B();", "ok: #0=B #4294967295=A"},
      // Without ENDSEC the data section ends with the text.
      {std::string(kHead) + "#1=A();", "ok: #1=A"},
      {std::string(kHead), "ok:"},
      // Nothing after the data section is read.
      {std::string(kHead) + "#1=A();ENDSEC;DATA;#2=B();ENDSEC; \x01 garbage", "ok: #1=A"},
      {std::string(kHead) + "#1=(A()B());",
       "STEP/IFC parse error at byte 40: expected entity type after #1 =, got Punct(40)"},
      {std::string(kHead) + "#1=A;", "STEP/IFC parse error at byte 41: expected `(`, got Punct(59)"},
      {std::string(kHead) + "#1=A(1", "STEP/IFC parse error at byte 42: expected ',' or ')' in arg list, got Eof"},
      {std::string(kHead) + "#1=A()", "STEP/IFC parse error at byte 42: expected `;`, got Eof"},
      {std::string(kHead) + "#4294967296=A();",
       "STEP/IFC parse error at byte 47: bad reference `#4294967296`: number too large to fit in target type"},
      {std::string(kHead) + "END-ISO-10303-21;",
       "STEP/IFC parse error at byte 52: unexpected token in DATA: Ident(\"END-ISO-10303-21\")"},
      {"ISO-10303-21;HEADER;5;", "STEP/IFC parse error at byte 21: unexpected token in HEADER: Integer(5)"},
      {"ISO-10303-21;HEADER;FILE_X(1 2);ENDSEC;DATA;",
       "STEP/IFC parse error at byte 30: expected ',' or ')' in arg list, got Integer(2)"},
      {"ISO-10303-21;HEADER;ENDSEC;DATA(1);", "STEP/IFC parse error at byte 32: expected `;`, got Punct(40)"},
      {"ISO-10303-21;HEADER;ENDSEC;ANCHOR;", "STEP/IFC parse error at byte 33: expected keyword `DATA`, got Ident(\"ANCHOR\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text;
}

// A value of megabytes is quoted by its first characters and its length, so that the message
// stays one line; the offsets still count every byte.
TEST(StepFile, MessagesCutLongValues) {
  const std::string nines(100'000, '9');
  const std::string cut = std::string(64, '9') + "\xE2\x80\xA6";
  const std::string name(70'000, 'Z');
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {std::string(kHead) + "#1=A(" + nines + ");", "STEP/IFC parse error at byte 100041: bad integer `" + cut +
                                                        "` (100000 bytes): number too large to fit in target type"},
      {std::string(kHead) + "#1=A(-" + nines + ");",
       "STEP/IFC parse error at byte 100042: bad integer `-" + std::string(63, '9') +
           "\xE2\x80\xA6` (100001 bytes): number too small to fit in target type"},
      {std::string(kHead) + "#1=A(" + nines + ".E);",
       "STEP/IFC parse error at byte 100043: bad real `" + cut + "` (100002 bytes): invalid float literal"},
      {std::string(kHead) + "#" + nines + "=A();",
       "STEP/IFC parse error at byte 100037: bad reference `#" + std::string(63, '9') +
           "\xE2\x80\xA6` (100001 bytes): number too large to fit in target type"},
      {std::string(kHead) + name + ";", "STEP/IFC parse error at byte 70036: unexpected token in DATA: Ident(\"" +
                                            std::string(64, 'Z') + "\xE2\x80\xA6\" (70000 bytes))"},
      {"ISO-10303-21;HEADER;'" + name + "';",
       "STEP/IFC parse error at byte 70022: unexpected token in HEADER: String(\"" + std::string(64, 'Z') +
           "\xE2\x80\xA6\" (70000 bytes))"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text.substr(0, 80);
}

TEST(StepFile, SchemaTextAndVersion) {
  const struct {
    std::string_view header;
    std::string_view schema;
    SchemaVersion version;
  } cases[] = {
      {"FILE_SCHEMA(('IFC2X3'));", "IFC2X3", SchemaVersion::Ifc2x3},
      {"FILE_SCHEMA(('ifc4'));", "ifc4", SchemaVersion::Ifc4},
      {"FILE_SCHEMA(('IFC4X3_ADD2'));", "IFC4X3_ADD2", SchemaVersion::Ifc4x3},
      {"FILE_SCHEMA(('IFC4X1'));", "IFC4X1", SchemaVersion::Ifc4},
      {"FILE_SCHEMA(('IFC2X2_FINAL'));", "IFC2X2_FINAL", SchemaVersion::Unknown},
      {"FILE_SCHEMA((' IFC4'));", " IFC4", SchemaVersion::Unknown},
      {"FILE_SCHEMA(($,'IFC4'));", "IFC4", SchemaVersion::Ifc4},
      {"FILE_SCHEMA((X('IFC4X3')));", "IFC4X3", SchemaVersion::Ifc4x3},
      {"FILE_SCHEMA(());", "", SchemaVersion::Unknown},
      {"FILE_SCHEMA(('IFC2X3'));FILE_SCHEMA(('IFC4'));", "IFC4", SchemaVersion::Ifc4},
      {"FILE_DESCRIPTION((''),'2;1');", "", SchemaVersion::Unknown},
  };
  for (const auto& c : cases) {
    const std::string text = "ISO-10303-21;HEADER;" + std::string(c.header) + "ENDSEC;DATA;ENDSEC;";
    const auto file = parse_step(text);
    ASSERT_TRUE(file) << file.error().message();
    const std::string schema = schema_text(*file->table, file->header);
    EXPECT_EQ(schema, c.schema) << c.header;
    EXPECT_EQ(schema_version_from_string(schema), c.version) << c.header;
  }
}

TEST(StepFile, TablesWalkInAscendingNumberAndListTypes) {
  const std::string text = std::string(kHead) +
                           "#30=IfcWall($);#7=IFCSLAB($);#12=ifcwall($);#3000000000=IFCWALL($);#1=IFCSLAB($);";
  const auto file = parse_step(text);
  ASSERT_TRUE(file) << file.error().message();
  const EntityTable& table = *file->table;
  EXPECT_EQ(std::vector<std::uint32_t>(table.ids().begin(), table.ids().end()),
            (std::vector<std::uint32_t>{1, 7, 12, 30, 3000000000u}));
  const auto walls = table.ids_of("IfcWall");
  EXPECT_EQ(std::vector<std::uint32_t>(walls.begin(), walls.end()),
            (std::vector<std::uint32_t>{12, 30, 3000000000u}));
  EXPECT_EQ(table.type_id("IFCDOOR"), kNoType);
  EXPECT_TRUE(table.ids_of("IFCDOOR").empty());
  EXPECT_FALSE(table.find(2));
  EXPECT_EQ(table.find(3000000000u)->type_name(), "IFCWALL");
  EXPECT_EQ(table.find(12)->type_name(), "ifcwall");
  EXPECT_TRUE(table.is(*table.find(30), "IFCWALL"));
}

TEST(IfcReader, EntryChoosesTheFormFromTheFirstSignificantCharacter) {
  const std::string step = "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;ENDSEC;";
  const struct {
    std::string text;
    std::string_view want;
  } cases[] = {
      {step, "ok IFC4"},
      {"\xEF\xBB\xBF" + step, "ok IFC4"},
      {" \n" + step, "ok IFC4"},
      {"\xC2\xA0" + step, "STEP/IFC parse error at byte 0: unexpected byte 0xc2 (`\xC3\x82`)"},
      {" \t{\"data\": []}", "IFCX"},
      {"\xEF\xBB\xBF\xE3\x80\x80{}", "IFCX"},
      // A JSON array at the top, an early form of IFCX, is the IFCX reader's to refuse.
      {"\n[{\"path\": \"a\"}]", "IFCX"},
  };
  for (const auto& c : cases) {
    const auto doc = parse_ifc_str(c.text);
    std::string got;
    if (doc) got = "ok " + doc->schema;
    else if (doc.error().is<parse::ParseError::Ifcx>()) got = "IFCX";
    else got = doc.error().message();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

TEST(IfcReader, StepStringsMayBeIso8859_1WhileAllElseMustBeUtf8) {
  const auto step = [](std::string_view data) {
    return "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;" + std::string(data) +
           "#2=IFCSITE('0123456789abcdefghijkm',$,'Site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);"
           "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));ENDSEC;";
  };
  const std::string project = "#1=IFCPROJECT('0123456789abcdefghijkl',$,";
  const std::string not_utf8 = "I/O error: stream did not contain valid UTF-8";
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {step(project + "'15mm \xD8 Caf\xE9',$,$,$,$,$,$);"), "15mm \xC3\x98 Caf\xC3\xA9"},
      // UTF-8 is read as it always was.
      {step(project + "'15mm \xC3\x98',$,$,$,$,$,$);"), "15mm \xC3\x98"},
      // A texture's binary data is a value of its own.
      {step(project + "'P',$,$,$,$,$,$);#4=IFCBLOBTEXTURE(.T.,.T.,'',$,$,'PNG',\"0123ABC\");"), "P"},
      {step("/* caf\xE9 */" + project + "'P',$,$,$,$,$,$);"), not_utf8},
      {step(project + "'P',$,$,$,$,$,$);") + "END-ISO-10303-21; \xE9", not_utf8},
      {"{\"data\": [], \"x\": \"caf\xE9\"}", not_utf8},
      {"[\"caf\xE9\"]", not_utf8},
      {"[{\"path\": \"a\"}]",
       "IFCX (IFC5) parse error: not an IFCX file \xE2\x80\x94 missing or non-array `data` member"},
  };
  for (const auto& c : cases) {
    const auto doc = parse_ifc_str(c.text);
    const std::string got = doc ? doc->roots.at(0).name.value_or("-") : doc.error().message();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(IfcReader, TheTextIsLetGoBeforeTheSceneIsBuilt) {
  std::string text =
      "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
      "#1=IfcProject('0123456789abcdefghijkl',$,'Caf\\X2\\00E9\\X0\\ it''s',$,$,$,$,$,$);"
      "#2=IFCSITE('0123456789abcdefghijkm',$,'Site',IFCTEXT('plain'),$,$,$,$,.ELEMENT.,$,$,$,$,$);"
      "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));ENDSEC;";
  bool released = false;
  const auto doc = parse_ifc_str(text, [&] {
    // Whatever the caller does with its text from here on cannot reach the document.
    std::fill(text.begin(), text.end(), '#');
    released = true;
  });
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(released);
  EXPECT_EQ(doc->schema, "IFC4");
  ASSERT_EQ(doc->roots.size(), 1u);
  EXPECT_EQ(doc->roots[0].name, "Caf\xC3\xA9 it's");
  EXPECT_EQ(doc->roots[0].entity_type, "IFCPROJECT");
  ASSERT_EQ(doc->roots[0].children.size(), 1u);
  EXPECT_EQ(doc->roots[0].children[0].description, "plain");
}

}  // namespace
}  // namespace brelo::ifc
