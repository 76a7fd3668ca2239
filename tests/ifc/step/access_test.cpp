#include "ifc/step/access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brelo::ifc {
namespace {

// One entity #1 with the given type and attribute list.
struct OneEntity {
  explicit OneEntity(std::string_view type_and_args)
      : text("ISO-10303-21;HEADER;ENDSEC;DATA;#1=" + std::string(type_and_args) + ";ENDSEC;"),
        file(*parse_step(text)),
        ctx{file.table.get(), SchemaVersion::Ifc4},
        args(*ctx.entity(1)) {}
  std::string text;
  StepFile file;
  Ctx ctx;
  Args args;
};

template <class T>
std::string show(const Decoded<T>& r) {
  if (!r) return r.error().message();
  return "ok";
}

TEST(StepAccess, AccessorsUnwrapTypedValuesAndNameWhatTheyFound) {
  OneEntity e("IfcThing(5,IFCREAL(1.5),$,*,.T.,'s',#7,(1,2.5),(1,$),(),(#1,#2),(#1,'x'))");
  const Args& a = e.args;
  EXPECT_EQ(*a.opt_real(0), 5.0);
  EXPECT_EQ(*a.opt_real(1), 1.5);
  EXPECT_EQ(*a.opt_real(2), std::nullopt);
  EXPECT_EQ(show(a.opt_real(3)), "IfcThing[3]: expected real, got Derived");
  EXPECT_EQ(show(a.opt_real(4)), "IfcThing[4]: expected real, got Enum(\"T\")");
  EXPECT_EQ(show(a.require_real(2)), "IfcThing[2]: required real is $/null");
  EXPECT_EQ(**a.opt_enum(4), "T");
  EXPECT_EQ(**a.opt_string(5), "s");
  EXPECT_EQ(show(a.opt_string(0)), "IfcThing[0]: expected string, got Integer(5)");
  EXPECT_EQ(show(a.opt_enum(5)), "IfcThing[5]: expected enum, got String(\"s\")");
  EXPECT_EQ(*a.require_reference(6), 7u);
  EXPECT_EQ(show(a.require_reference(2)), "IfcThing[2]: required reference is $/null");
  EXPECT_EQ(show(a.opt_reference(1)), "IfcThing[1]: expected reference, got Real(1.5)");
  EXPECT_EQ((*a.opt_list_real(7))->to_vector(), (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(show(a.opt_list_real(8)), "IfcThing[8]: expected list of reals, got Null");
  EXPECT_TRUE((*a.opt_list_real(9))->empty());
  EXPECT_EQ(*a.opt_list_real(2), std::nullopt);
  EXPECT_EQ((*a.opt_list_reference(10))->to_vector(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(show(a.opt_list_reference(11)), "IfcThing[11]: expected list of refs, got String(\"x\")");
  EXPECT_EQ(show(a.opt_list_reference(5)), "IfcThing[5]: expected list of refs, got String(\"s\")");
  EXPECT_EQ(show(a.opt_real(12)), "IfcThing: missing positional arg 12 (have 12)");
}

TEST(StepAccess, TypesEntitiesAndLenientLists) {
  OneEntity e("ifcmapconversion(1,2,3,IFCLIST((1.,2.)),(1,$),'x')");
  const Entity entity = *e.ctx.entity(1);
  EXPECT_TRUE(expect_type(entity, {"IfcMapConversion"}));
  EXPECT_EQ(expect_type(entity, {"IfcMapConversion2"}).error().message(),
            "expected one of [\"IfcMapConversion2\"], got ifcmapconversion");
  EXPECT_EQ(expect_type(entity, {"IfcA", "IfcB"}).error().message(), "expected one of [\"IfcA\", \"IfcB\"], got ifcmapconversion");
  EXPECT_EQ(e.ctx.entity(9).error().message(), "dangling reference #9");
  EXPECT_EQ(e.ctx.entity(9).error().to_parse_error().message(),
            "STEP/IFC parse error at byte 0: dangling reference #9");
  const ValueList args = entity.args();
  EXPECT_EQ(read_real_list(args[3]), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(read_real_list(args[4]), std::nullopt);
  EXPECT_EQ(read_real_list(args[5]), std::nullopt);
  EXPECT_EQ(read_real_list(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace brelo::ifc
