/*
 * Checks resolve_crs_name against one table of names, each paired with the code it must give, or
 * nullopt when it must give none. The rows cover datum-plus-zone names and bare datum names in
 * several spellings, spacings and cases. They also cover zones outside a datum's range, zone
 * numbers with leading zeros or signs, trailing text, and text outside ASCII.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/coord.hpp"

namespace brelo::core {
namespace {

TEST(ResolveCrsName, Table) {
  struct Row {
    std::string_view name;
    std::optional<std::uint32_t> code;
  };
  // In the rows, a zone code is a base plus the zone: WGS 84 north zone 33 gives 32600 + 33 =
  // 32633, and south zone 5 gives 32700 + 5 = 32705. MGA zone 55 gives 28355 whether or not S is
  // written.
  const Row rows[] = {
      {"WGS 84 / UTM zone 33N", 32633},
      {"WGS 84 / UTM zone 33S", 32733},
      {"wgs84 utm 5s", 32705},
      // A separate s is not part of the zone.
      {"WGS 84 / UTM zone 33 S", 32633},
      {"GDA94 / MGA zone 55", 28355},
      {"GDA94 / MGA zone 55S", 28355},
      {"GDA94 / MGA zone 47", std::nullopt},
      {"GDA2020 / MGA zone 56", 7856},
      {"GDA2020 / MGA zone 60", std::nullopt},
      {"ETRS89 / UTM zone 32N", 25832},
      {"ETRF89 UTM 33", 25833},
      {"NAD83 / UTM zone 10N", 26910},
      {"NAD83 / UTM zone 24N", std::nullopt},
      {"NAD27 / UTM zone 23N", std::nullopt},
      {"NAD83 / UTM zone 10S", std::nullopt},
      {"ED50 / UTM zone 31N", 23031},
      {"ED 50 UTM 38", 23038},
      {"ED50 / UTM zone 39N", std::nullopt},
      {"WGS-84", 4326},
      {"wgs_84", 4326},
      {"WGS 84", 4326},
      {"  ETRS89 ", 4258},
      {"NAD83", 4269},
      {"nad27", 4267},
      {"GDA94", 4283},
      {"GDA2020", 7844},
      {"ED50", 4230},
      {"WGS84 (G1762)", std::nullopt},
      {"EPSG:4326", std::nullopt},
      {"UTM 33N", std::nullopt},
      {"WGS_1984_UTM_Zone_33N", std::nullopt},
      {"WGS 84 UTM 033", 32633},
      {"WGS 84 UTM +33", 32633},
      {"WGS 84 UTM zone 0", std::nullopt},
      {"WGS 84 UTM 61", std::nullopt},
      {"WGS 84 / UTM zone 33N / 99", 32633},
      {"WGS 84 / UTM zone 33N extra 5", 32605},
      {"", std::nullopt},
      {" /-_: ", std::nullopt},
      // U+0130 lower-cases to i and a combining mark, which splits the word.
      {"WGS 84 UTM 33\xC4\xB0" "5", 32605},
      // Letters outside ASCII are word characters.
      {"WGS 84 UTM 33\xC3\xA9", std::nullopt},
      {"WGS\xC2\xA0" "84", 4326},
  };
  // The row's text is streamed on failure, so the message names the row that failed.
  for (const Row& row : rows) EXPECT_EQ(resolve_crs_name(row.name), row.code) << row.name;
}

}  // namespace
}  // namespace brelo::core
