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

TEST(StepAccess, TypeNamesFromTheFileAreCutInMessages) {
  const std::string type(100'000, 'Q');
  OneEntity e(type + "('x')");
  const Entity entity = *e.ctx.entity(1);
  const std::string shown = std::string(64, 'Q') + "\xE2\x80\xA6 (100000 bytes)";
  EXPECT_EQ(expect_type(entity, {"IfcWall"}).error().message(), "expected one of [\"IfcWall\"], got " + shown);
  EXPECT_EQ(show(e.args.opt_real(0)), shown + "[0]: expected real, got String(\"x\")");
  EXPECT_EQ(show(e.args.opt_real(1)), shown + ": missing positional arg 1 (have 1)");
}

// A list of a thousand values is named by its first elements and its count.
TEST(StepAccess, LongListsAreCutInMessages) {
  std::string list = "(1";
  for (int k = 2; k <= 1000; ++k) list += "," + std::to_string(k);
  OneEntity e("IfcThing(" + list + "))");
  EXPECT_EQ(show(e.args.opt_real(0)),
            "IfcThing[0]: expected real, got List([Integer(1), Integer(2), Integer(3), Integer(4), Integer(5), "
            "Integer(6), Integer(7), Integer(8), Integer(9), Integer(10), Integer(11), Integer(12), Integer(13), "
            "Integer(14), Integer(15), Integer(16), Integer(17), Integer(18), Integer(19), Integer(20), "
            "\xE2\x80\xA6 (1000 elements)])");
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

// "(1.,2.,…)" of `n` numbers counting from 1, or "(#1,#1,…)" of `n` references.
std::string long_list(std::size_t n, bool references) {
  std::string out = "(";
  for (std::size_t k = 1; k <= n; ++k) {
    if (k > 1) out += ',';
    out += references ? "#1" : std::to_string(k) + ".";
  }
  return out + ")";
}

// Every entity looked up and every element of a list handed out or checked is one step of the
// read's work; reading the first elements of a long list costs those alone.
TEST(StepAccess, ReadsAreStepsOfTheReadsWork) {
  OneEntity e("IfcThing(" + long_list(1000, false) + "," + long_list(1000, true) + ",$)");
  core::ExpansionBudget budget;
  const MeteredReads metered(*e.file.table, budget);
  auto steps = [&, last = std::uint64_t{0}]() mutable {
    const std::uint64_t taken = budget.work_used() - last;
    last = budget.work_used();
    return taken;
  };
  const Args args(*e.ctx.entity(1));
  EXPECT_EQ(steps(), 1u);
  // The attribute, then each number as it is checked and as it is read.
  const NumberList all = **args.opt_list_real(0);
  EXPECT_EQ(steps(), 1u + 1000u);
  EXPECT_EQ(all.to_vector().back(), 1000.0);
  EXPECT_EQ(steps(), 1000u);
  const NumberList three = **args.opt_list_real(0, 3);
  EXPECT_EQ(three.to_vector(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(steps(), 1u + 3u + 3u);
  EXPECT_EQ((**args.opt_list_real(0, 2000)).size(), 1000u);
  EXPECT_EQ(steps(), 1u + 1000u);
  const RefList first = *lenient_references(args, 1, 1);
  EXPECT_EQ(first.to_vector(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(steps(), 1u + 1u + 1u);
  const RefList as_read = *lenient_references_as_read(args, 1);
  EXPECT_EQ(as_read.size(), 1000u);
  EXPECT_EQ(as_read.reference(999), 1u);
  EXPECT_EQ(steps(), 1u + 1u);
  EXPECT_EQ(*args.opt_list_real(2), std::nullopt);
  EXPECT_EQ(steps(), 1u);
}

TEST(StepAccess, ReadsOutsideABuildAreNotCounted) {
  OneEntity e("IfcThing((1.,2.,3.))");
  core::ExpansionBudget budget;
  {
    const MeteredReads metered(*e.file.table, budget);
  }
  EXPECT_EQ(e.file.table->values().meter(), nullptr);
  EXPECT_EQ((**Args(*e.ctx.entity(1)).opt_list_real(0)).to_vector(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(budget.work_used(), 0u);
}

// Past the work, look-ups still find their entity but its attributes read as none, and every
// list opened reads as empty, so loops over what the file holds end; a list already being
// walked keeps its length.
TEST(StepAccess, PastTheWorkListsReadAsEmpty) {
  OneEntity e("IfcThing((1.,2.,3.,4.),(#1,#1),'x')");
  core::ExpansionBudget budget(core::ExpansionLimits{1, 4});
  const MeteredReads metered(*e.file.table, budget);
  const Args args(*e.ctx.entity(1));
  const auto numbers = args.at(0);
  EXPECT_EQ(budget.work_used(), 2u);
  const ValueList open = numbers->elements();
  EXPECT_TRUE(open[0].is(ValueKind::Real));
  EXPECT_TRUE(open[1].is(ValueKind::Real));
  EXPECT_FALSE(budget.passed());
  EXPECT_TRUE(open[2].is(ValueKind::Real));
  EXPECT_TRUE(budget.passed());
  EXPECT_EQ(budget.message(), "document takes more than 4 steps to build");
  EXPECT_EQ(budget.work_used(), 4u);
  EXPECT_EQ(open.size(), 4u);
  EXPECT_EQ(open[3].real(), 4.0);
  EXPECT_TRUE(numbers->elements().empty());
  EXPECT_TRUE((**args.opt_list_reference(1)).empty());
  const auto again = e.ctx.entity(1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->type_name(), "IfcThing");
  EXPECT_EQ(Args(*again).size(), 0u);
  EXPECT_EQ(show(Args(*again).opt_string(2)), "IfcThing: missing positional arg 2 (have 0)");
  EXPECT_EQ(budget.work_used(), 4u);
}

}  // namespace
}  // namespace brelo::ifc
