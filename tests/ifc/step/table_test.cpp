#include "ifc/step/table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ifc/step/file.hpp"

namespace brelo::ifc {
namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Thousands of instances of hundreds of types, numbered densely or sparsely, some numbers given
// twice, against standard maps: the tables of instance numbers, of type names and of keyword
// spellings each grow through several sizes and must still find every entry, and only those.
TEST(EntityTable, AgreesWithStandardMapsThroughManyInstancesAndTypes) {
  for (const bool sparse : {false, true}) {
    std::mt19937 rng(sparse ? 73 : 37);
    std::vector<std::string> types;
    for (int t = 0; t < 700; ++t) {
      std::string name = "IfcType" + std::to_string(t);
      // A few spellings of one type: they are one type, each instance keeping its own.
      if (t % 5 == 1) name = upper(name);
      types.push_back(name);
    }
    std::map<std::uint32_t, std::string> last;  // number -> spelling of its last instance
    std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    for (int k = 0; k < 8000; ++k) {
      std::uint32_t id = 0;
      if (k % 10 == 9 && !last.empty()) {
        id = std::next(last.begin(), static_cast<long>(rng() % last.size()))->first;  // given again
      } else {
        id = sparse ? 1 + rng() % 4000000000u : static_cast<std::uint32_t>(k + 1);
      }
      std::string spelling = types[rng() % types.size()];
      if (rng() % 7 == 0) spelling[0] = 'i';
      text += "#" + std::to_string(id) + "=" + spelling + "($);\n";
      last[id] = spelling;
    }
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    const auto file = parse_step(text);
    ASSERT_TRUE(file) << file.error().message();
    const EntityTable& table = *file->table;

    std::vector<std::uint32_t> numbers;
    std::map<std::string, std::vector<std::uint32_t>> by_type;
    for (const auto& [id, spelling] : last) {
      numbers.push_back(id);
      by_type[upper(spelling)].push_back(id);
    }
    EXPECT_EQ(std::vector<std::uint32_t>(table.ids().begin(), table.ids().end()), numbers);
    for (const auto& [id, spelling] : last) {
      const auto found = table.find(id);
      ASSERT_TRUE(found) << id;
      ASSERT_EQ(found->type_name(), spelling) << id;
    }
    for (const auto& name : types) {
      const auto ids = table.ids_of(name);
      const auto want = by_type.find(upper(name));
      EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.end()),
                want == by_type.end() ? std::vector<std::uint32_t>{} : want->second)
          << name;
    }
    EXPECT_EQ(table.type_id("IfcTypeAbsent"), kNoType);
    std::set<std::uint32_t> absent;
    while (absent.size() < 2000) {
      const std::uint32_t id = sparse ? 1 + rng() % 4000000000u : 8001 + rng() % 100000;
      if (!last.contains(id)) absent.insert(id);
    }
    for (const std::uint32_t id : absent) ASSERT_FALSE(table.find(id)) << id;
  }
}

}  // namespace
}  // namespace brelo::ifc
