#include "ifc/scene/properties.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ifc/reader.hpp"
#include "ifc/scene/document.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// Rows as "set|name|value" lines.
std::string rows_text(const std::vector<core::IfcProperty>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.property_set + "|" + r.name + "|" + r.value + "\n";
  return out;
}

TEST(Properties, StringifyValue) {
  const struct {
    std::string_view value;
    std::string_view want;
  } cases[] = {
      {"IFCBOOLEAN(.T.)", "T"},
      {"IFCLOGICAL(.U.)", "U"},
      {"IFCREAL(2.0)", "2"},
      {"IFCLENGTHMEASURE(0.30000000000000004)", "0.30000000000000004"},
      {"IFCINTEGER(-3)", "-3"},
      {"-0.", "-0"},
      {"1.E20", "100000000000000000000"},
      {"2.5E-7", "0.00000025"},
      {"'It''s'", "It's"},
      {"#57", "#57"},
      {"$", ""},
      {"*", ""},
      {"(IFCLENGTHMEASURE(1.5),$,IFCLENGTHMEASURE(2.))", "1.5, 2"},
      {"((1,2),(),($),(3))", "1, 2, 3"},
      {"(($,$),$)", ""},
      {"IFCLABEL(IFCTEXT('deep'))", "deep"},
  };
  for (const auto& c : cases) {
    StepFixture f("#1=IFCX(" + std::string(c.value) + ");");
    EXPECT_EQ(stringify_value(f.file.table->find(1)->args()[0]), c.want) << c.value;
  }
}

// The rows that property #1 gives in a set named `set`.
std::string property_rows(const std::string& data, std::string_view set = "Pset") {
  StepFixture f(data);
  std::vector<core::IfcProperty> rows;
  decode_property(*f.file.table, 1, set, rows);
  return rows_text(rows);
}

TEST(Properties, DecodeProperty) {
  const struct {
    std::string data;
    std::string_view set;
    std::string_view want;
  } cases[] = {
      {"#1=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI60'),$);", "Pset_WallCommon",
       "Pset_WallCommon|FireRating|EI60\n"},
      {"#1=IFCPROPERTYSINGLEVALUE('FireRating',$,$,$);", "Pset", ""},
      {"#1=IFCPROPERTYSINGLEVALUE($,$,IFCLABEL('EI60'),$);", "Pset", ""},
      {"#1=IFCPROPERTYSINGLEVALUE('Short',$);", "Pset", ""},
      {"#1=IFCPROPERTYENUMERATEDVALUE('Kind',$,(IFCLABEL('A'),IFCLABEL('B')),$);", "Pset", "Pset|Kind|A, B\n"},
      {"#1=IFCPROPERTYLISTVALUE('L',$,(IFCLENGTHMEASURE(1.5),$,IFCLENGTHMEASURE(2.)),$);", "Pset", "Pset|L|1.5, 2\n"},
      {"#1=IFCPROPERTYREFERENCEVALUE('Ref',$,$,#57);", "Pset", "Pset|Ref|#57\n"},
      {"#1=IFCQUANTITYAREA('NetSideArea',$,$,12.5);", "BaseQuantities", "BaseQuantities|NetSideArea|12.5\n"},
      {"#1=IFCQUANTITYAREA('NetSideArea',$,$);", "BaseQuantities", ""},
      {"#1=IFCPROPERTYBOUNDEDVALUE('B',$,10,2,$,$);", "Pset", "Pset|B|2..10\n"},
      {"#1=IFCPROPERTYBOUNDEDVALUE('B',$,$,2,$,$);", "Pset", "Pset|B|≥ 2\n"},
      {"#1=IFCPROPERTYBOUNDEDVALUE('B',$,10,$,$,$);", "Pset", "Pset|B|≤ 10\n"},
      {"#1=IFCPROPERTYBOUNDEDVALUE('B',$,10);", "Pset", "Pset|B|≤ 10\n"},
      {"#1=IFCPROPERTYBOUNDEDVALUE('B',$,$,$,$,$);", "Pset", ""},
      {"#1=IFCPROPERTYTABLEVALUE('T',$,(1,2),(5,7),$,$,$,$);", "Pset", "Pset|T|[1, 2] → [5, 7]\n"},
      {"#1=IFCPROPERTYTABLEVALUE('T',$,(1,2),$,$,$,$,$);", "Pset", ""},
      {"#1=IFCSIMPLEPROPERTYTEMPLATE('X',$,$,$,$,$,$,$,$,$,$,$);", "Pset", ""},
      {"#2=IFCPROPERTYSINGLEVALUE('Thickness',$,IFCLENGTHMEASURE(0.2),$);\n"
       "#3=IFCPROPERTYSINGLEVALUE('Material',$,IFCLABEL('Brick'),$);\n"
       "#1=IFCCOMPLEXPROPERTY('Layer',$,'U',(#2,#3));",
       "Pset_Layers", "Pset_Layers/Layer|Thickness|0.2\nPset_Layers/Layer|Material|Brick\n"},
      {"#2=IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('v'),$);\n#3=IFCCOMPLEXPROPERTY('Inner',$,'U',(#2));\n"
       "#1=IFCCOMPLEXPROPERTY('Outer',$,'U',(#3,#2));",
       "Pset", "Pset/Outer/Inner|X|v\nPset/Outer|X|v\n"},
      // The path skips an empty set name or an empty complex name.
      {"#2=IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('v'),$);\n#1=IFCCOMPLEXPROPERTY('Outer',$,'U',(#2));", "",
       "Outer|X|v\n"},
      {"#2=IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('v'),$);\n#1=IFCCOMPLEXPROPERTY($,$,'U',(#2));", "Pset",
       "Pset|X|v\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(property_rows(c.data, c.set), c.want) << c.data;
}

// A complex property that contains itself, a nesting deeper than the cap and members
// shared level after level must end with rows in proportion to the file.
TEST(Properties, HostileComplexProperties) {
  EXPECT_EQ(property_rows("#2=IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('v'),$);\n"
                          "#1=IFCCOMPLEXPROPERTY('C',$,'U',(#2,#1));"),
            "Pset/C|X|v\n");
  // Twenty levels, each with one row: the first sixteen levels give theirs.
  std::string deep;
  for (int i = 1; i <= 20; ++i) {
    deep += "#" + std::to_string(100 + i) + "=IFCPROPERTYSINGLEVALUE('L" + std::to_string(i) + "',$,IFCLABEL('v'),$);\n";
    deep += "#" + std::to_string(i) + "=IFCCOMPLEXPROPERTY('C',$,'U',(#" + std::to_string(100 + i) + ",#" +
            std::to_string(i + 1) + "));\n";
  }
  StepFixture f(deep);
  std::vector<core::IfcProperty> rows;
  decode_property(*f.file.table, 1, "P", rows);
  ASSERT_EQ(rows.size(), kMaxComplexDepth);
  EXPECT_EQ(rows.back().name, "L16");
  // Fifteen levels of ten references each to the next level, 10^15 paths: each complex
  // property is expanded once.
  std::string shared = "#100=IFCPROPERTYSINGLEVALUE('X',$,IFCLABEL('v'),$);\n";
  for (int i = 1; i <= 15; ++i) {
    const std::string next = i < 15 ? "#" + std::to_string(i + 1) : "#100";
    std::string list;
    for (int k = 0; k < 10; ++k) list += (k ? "," : "") + next;
    shared += "#" + std::to_string(i) + "=IFCCOMPLEXPROPERTY('C',$,'U',(" + list + "));\n";
  }
  StepFixture g(shared);
  rows.clear();
  decode_property(*g.file.table, 1, "P", rows);
  EXPECT_EQ(rows.size(), 10u);
}

// A project aggregating walls #2 to #4, a set #12 of two properties and a quantity set #14 of
// one, for the relations of each case.
constexpr std::string_view kWalls =
    "#1=IFCPROJECT('0123456789abcdefghijkl',$,'P',$,$,$,$,$,$);\n"
    "#2=IFCWALL($,$,'W2',$,$,$,$,$,$);\n#3=IFCWALL($,$,'W3',$,$,$,$,$,$);\n"
    "#4=IFCWALL($,$,'W4',$,$,$,$,$,$);\n#5=IFCRELAGGREGATES('g',$,$,$,#1,(#2,#3,#4));\n"
    "#10=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI60'),$);\n"
    "#11=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);\n"
    "#12=IFCPROPERTYSET('g',$,'Pset_WallCommon',$,(#10,#11));\n"
    "#13=IFCQUANTITYLENGTH('Width',$,$,0.3,$);\n#14=IFCELEMENTQUANTITY('g',$,'Qto',$,$,(#13));\n";

// The rows of each wall.
std::string wall_rows(const std::string& data) {
  StepFixture f(std::string(kWalls) + data);
  const auto doc = build_document(f.file).value();
  std::string out;
  for (const auto& wall : doc.roots.at(0).children) out += wall.name.value_or("?") + ":\n" + rows_text(wall.properties);
  return out;
}

TEST(Properties, PropertyAndClassificationPhases) {
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      // One set for two walls; a wall with two sets gets each set's rows together.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2,#3),#12);\n#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#14);\n",
       "W2:\nPset_WallCommon|FireRating|EI60\nPset_WallCommon|IsExternal|T\nQto|Width|0.3\n"
       "W3:\nPset_WallCommon|FireRating|EI60\nPset_WallCommon|IsExternal|T\nW4:\n"},
      // One set for two walls that have no other rows.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2,#3),#12);\n",
       "W2:\nPset_WallCommon|FireRating|EI60\nPset_WallCommon|IsExternal|T\n"
       "W3:\nPset_WallCommon|FireRating|EI60\nPset_WallCommon|IsExternal|T\nW4:\n"},
      // Overrides replace the first row of the name, or add a row without set; they leave the
      // shared set alone for the other walls.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#12);\n"
       "#30=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI90'),$);\n"
       "#31=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('Red'),$);\n#32=IFCPROPERTYSINGLEVALUE('Empty',$,$,$);\n"
       "#21=IFCRELOVERRIDESPROPERTIES('g',$,$,$,(#3),#12,(#30,#31,#32,#11,#99));\n",
       "W2:\nPset_WallCommon|FireRating|EI60\nPset_WallCommon|IsExternal|T\n"
       "W3:\nPset_WallCommon|FireRating|EI90\nPset_WallCommon|IsExternal|T\n|Colour|Red\nW4:\n"},
      // A set naming FireRating twice: overrides change only the first of the name, the last
      // overriding value winning; a name added without set is changed by a later value of it.
      {"#15=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI30'),$);\n#16=IFCPROPERTYSET('g',$,'Twice',$,(#10,#15));\n"
       "#30=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI90'),$);\n"
       "#31=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('Red'),$);\n#32=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('Blue'),$);\n"
       "#33=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI120'),$);\n"
       "#21=IFCRELOVERRIDESPROPERTIES('g',$,$,$,(#3),#16,(#30,#31,#32,#33));\n",
       "W2:\nW3:\nTwice|FireRating|EI120\nTwice|FireRating|EI30\n|Colour|Blue\nW4:\n"},
      // Classifications follow the properties whatever the relations' order.
      {"#30=IFCCLASSIFICATION('NBS',$,$,'Uniclass',$,$,$);\n"
       "#31=IFCCLASSIFICATIONREFERENCE($,'Ss_25_10','Curtain walls',#30,$,$);\n"
       "#32=IFCCLASSIFICATIONREFERENCE($,'Ss_25_10',$,$,$,$);\n#33=IFCCLASSIFICATIONREFERENCE($,$,'Walls',$,$,$);\n"
       "#34=IFCCLASSIFICATIONREFERENCE($,$,$,$,$,$);\n#35=IFCCLASSIFICATION($,$,$,'',$,$,$);\n"
       "#20=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#2,#3),#31);\n"
       "#21=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#3),#32);\n"
       "#22=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#4),#33);\n"
       "#23=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#4),#30);\n"
       "#24=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#4),#34);\n"
       "#25=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#4),#35);\n"
       "#40=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#14);\n",
       "W2:\nQto|Width|0.3\nClassification|Uniclass|Ss_25_10 — Curtain walls\n"
       "W3:\nClassification|Uniclass|Ss_25_10 — Curtain walls\nClassification|Classification|Ss_25_10\n"
       "W4:\nClassification|Classification|Walls\nClassification|System|Uniclass\n"},
      // Relations that cannot be read, or name no set, give nothing.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,$,#12);\n#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#99);\n"
       "#22=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#10);\n#23=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#2),#99);\n",
       "W2:\nW3:\nW4:\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wall_rows(c.data), c.want) << c.data;
}

// `n` copies of `text`.
std::string repeated(std::string_view text, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += text;
  return out;
}

// A set, a complex property and a list value that many relations, sets and listings name are
// read once: each further use reads only its own entries, and wall #2 gets the rows it would
// get from as many copies. #1 (a project) is no property.
TEST(Properties, SharedDefinitionsAreReadOnce) {
  const std::string points = repeated(",#1", 200);
  // Set #41 of FireRating and the points, and `n` relations of type `relation` from wall #2 to
  // it, `tail` following the set.
  const auto relations_of_one_set = [&](int n, std::string_view relation, std::string_view tail) {
    std::string d = "#41=IFCPROPERTYSET('g',$,'Big',$,(#10" + points + "));\n"
                    "#30=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('Red'),$);\n";
    for (int r = 0; r < n; ++r) {
      d += "#" + std::to_string(1000 + r) + "=" + std::string(relation) + "('g',$,$,$,(#2),#41" + std::string(tail) +
           ");\n";
    }
    return d;
  };
  const struct {
    std::string_view name;
    std::function<std::string(int)> data;  // for n uses
    std::string_view rows;                 // of each use
    std::uint64_t entries;                 // read for each use
  } cases[] = {
      {"overriding relations of one set",
       [&](int n) { return relations_of_one_set(n, "IFCRELOVERRIDESPROPERTIES", ",(#30)"); },
       "Big|FireRating|EI60\n|Colour|Red\n", 0},
      {"defining relations of one set", [&](int n) { return relations_of_one_set(n, "IFCRELDEFINESBYPROPERTIES", ""); },
       "Big|FireRating|EI60\n", 0},
      {"a list value listed by one set",
       [&](int n) {
         return "#42=IFCPROPERTYLISTVALUE('L',$,(" + repeated("$,", 199) + "IFCLABEL('x')),$);\n" +
                "#43=IFCPROPERTYSET('g',$,'S',$,(#42" + repeated(",#42", n - 1) + "));\n"
                "#44=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#43);\n";
       },
       "S|L|x\n", 1},
      {"a complex property in many sets",
       [&](int n) {
         std::string d = "#45=IFCCOMPLEXPROPERTY('C',$,'U',(#10" + points + "));\n";
         for (int k = 0; k < n; ++k) {
           const std::string set = "#" + std::to_string(5000 + k);
           d += set + "=IFCPROPERTYSET('g',$,'S',$,(#45));\n#" + std::to_string(1000 + k) +
                "=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2)," + set + ");\n";
         }
         return d;
       },
       "S/C|FireRating|EI60\n", 2},
  };
  for (const auto& c : cases) {
    std::uint64_t read[2] = {0, 0};
    for (const int n : {100, 300}) {
      StepFixture f(std::string(kWalls) + c.data(n));
      auto props = build_element_properties(*f.file.table);
      ASSERT_TRUE(props) << c.name;
      EXPECT_EQ(rows_text(props->take_rows(2)), repeated(c.rows, n)) << c.name << " " << n;
      read[n == 300] = props->entries_read();
    }
    EXPECT_EQ(read[1] - read[0], 200 * c.entries) << c.name;
  }
}

// Every assignment of a block counts its rows, whether the object is named again, exists or
// becomes a node: the count bounds the rows the tree may copy before it copies any.
TEST(Properties, RowsAssignedAcrossRelations) {
  const struct {
    std::string data;
    std::uint64_t want;
  } cases[] = {
      {"", 0},
      // One set for two walls, a quantity set for one of them.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2,#3),#12);\n#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#14);\n",
       5},
      // The same set from two relations, an object named twice and one that does not exist.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2,#2),#12);\n#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#4,#99),#12);\n",
       8},
      // An overriding relation's block holds the set's rows and the values it adds.
      {"#30=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI90'),$);\n"
       "#31=IFCPROPERTYSINGLEVALUE('Colour',$,IFCLABEL('Red'),$);\n"
       "#21=IFCRELOVERRIDESPROPERTIES('g',$,$,$,(#3,#4),#12,(#30,#31));\n",
       6},
      // A classification is a block of one row.
      {"#30=IFCCLASSIFICATIONREFERENCE($,'Ss_25_10','Curtain walls',$,$,$);\n"
       "#20=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(#2,#3,#4),#30);\n"
       "#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#12);\n",
       5},
      // No objects, no set, a set without rows: nothing.
      {"#20=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(),#12);\n#21=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#10);\n"
       "#15=IFCPROPERTYSET('g',$,'Empty',$,());\n#22=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#2),#15);\n",
       0},
  };
  for (const auto& c : cases) {
    StepFixture f(std::string(kWalls) + c.data);
    const auto props = build_element_properties(*f.file.table);
    ASSERT_TRUE(props) << props.error().message();
    EXPECT_EQ(props->assigned_rows(), c.want) << c.data;
  }
}

// One set of `properties` properties related to `objects` proxies, split over `relations`
// relations, each proxy classified when `classified`.
std::string shared_set(int properties, int objects, int relations, bool classified) {
  std::string data;
  std::string members;
  for (int k = 0; k < properties; ++k) {
    const std::string id = "#" + std::to_string(1'000'000 + k);
    data += id + "=IFCPROPERTYSINGLEVALUE('P" + std::to_string(k) + "',$,IFCLABEL('v" + std::to_string(k) + "'),$);\n";
    members += (k ? "," : "") + id;
  }
  data += "#1=IFCPROPERTYSET('g',$,'Shared',$,(" + members + "));\n";
  std::vector<std::string> related(static_cast<std::size_t>(relations));
  std::string all;
  for (int k = 0; k < objects; ++k) {
    const std::string id = "#" + std::to_string(2'000'000 + k);
    data += id + "=IFCBUILDINGELEMENTPROXY($,$,$,$,$,$,$,$,$);\n";
    std::string& list = related[static_cast<std::size_t>(k % relations)];
    list += (list.empty() ? "" : ",") + id;
    all += (k ? "," : "") + id;
  }
  for (int r = 0; r < relations; ++r) {
    data += "#" + std::to_string(3'000'000 + r) + "=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(" +
            related[static_cast<std::size_t>(r)] + "),#1);\n";
  }
  if (classified) {
    data += "#2=IFCCLASSIFICATIONREFERENCE($,'Ss',$,$,$,$);\n#3=IFCRELASSOCIATESCLASSIFICATION('g',$,$,$,(" + all +
            "),#2);\n";
  }
  return data;
}

// One set of n properties related to n objects gives n² rows from a file of 2n entities: such a
// file is refused before a row is copied, with the document's budget in the error. 3,300² rows
// of 100 bytes pass the least budget of 1 GiB; 144,000,000 rows are counted, never built; a
// small budget passed in refuses a small file the same way.
TEST(Properties, ASetSharedPastTheBudgetIsRefused) {
  const struct {
    int n;
    std::uint64_t limit;
    std::string_view want;
  } cases[] = {
      {3'300, 0, "STEP/IFC parse error at byte 0: document expands to more than 1073741824 bytes"},
      {12'000, 0, "STEP/IFC parse error at byte 0: document expands to more than 1073741824 bytes"},
      {30, 50'000, "STEP/IFC parse error at byte 0: document expands to more than 50000 bytes"},
  };
  for (const auto& c : cases) {
    const StepFixture f(shared_set(c.n, c.n, 1, false));
    const auto doc = parse_ifc_str(f.text, {}, core::ExpansionLimits{c.limit, 0});
    ASSERT_FALSE(doc) << c.n;
    EXPECT_EQ(doc.error().message(), c.want);
  }
}

// Each row takes 100 bytes from the budget: up to it the rows are kept and exactly their bytes
// are taken; one row past it, across relations and classifications, the file is refused.
TEST(Properties, RowBudgetBoundary) {
  const struct {
    int properties, objects, relations;
    bool classified;
    std::uint64_t limit;
    std::string_view want;  // the error, or "" when the rows are kept
  } cases[] = {
      {20, 50, 1, false, 100'000, ""},
      {20, 50, 1, false, 99'999, "document expands to more than 99999 bytes"},
      {20, 50, 3, false, 99'999, "document expands to more than 99999 bytes"},
      // 980 property rows and 49 classification rows.
      {20, 49, 2, true, 102'900, ""},
      {20, 49, 2, true, 102'899, "document expands to more than 102899 bytes"},
      {20, 49, 2, false, 98'000, ""},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.properties) + " × " + std::to_string(c.objects) + " in " +
                              std::to_string(c.relations) + (c.classified ? ", classified, " : ", ") + "limit " +
                              std::to_string(c.limit);
    const StepFixture f(shared_set(c.properties, c.objects, c.relations, c.classified));
    core::ExpansionBudget budget(core::ExpansionLimits{c.limit, 1});
    auto props = build_element_properties(*f.file.table, &budget);
    if (!c.want.empty()) {
      ASSERT_FALSE(props) << label;
      EXPECT_EQ(props.error(), parse::ParseError(parse::ParseError::Step{0, std::string(c.want)})) << label;
      continue;
    }
    ASSERT_TRUE(props) << label << ": " << props.error().message();
    const std::uint64_t rows = static_cast<std::uint64_t>(c.properties + (c.classified ? 1 : 0)) *
                               static_cast<std::uint64_t>(c.objects);
    EXPECT_EQ(props->assigned_rows(), rows) << label;
    EXPECT_EQ(budget.bytes_used(), rows * core::kPropertyRowBytes) << label;
    const auto got = props->take_rows(2'000'000 + static_cast<std::uint32_t>(c.objects) - 1);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.properties + (c.classified ? 1 : 0))) << label;
    EXPECT_EQ(rows_text({got.front(), got[static_cast<std::size_t>(c.properties) - 1]}),
              "Shared|P0|v0\nShared|P19|v19\n")
        << label;
  }
}

}  // namespace
}  // namespace brelo::ifc
