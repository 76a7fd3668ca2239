// Memory of a read stays proportional to its input: a crafted feature whose records would each
// copy a huge property list or text is read under a heap budget. The global allocation
// functions are replaced for this test executable so that a read can be held to its budget: an
// allocation past it throws instead of taking the machine's memory.
#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "geojson/geojson.hpp"

namespace {

std::size_t g_live = 0;
std::size_t g_budget = 0;  // 0: unlimited

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_live += malloc_usable_size(p);
  if (g_budget != 0 && g_live > g_budget) {
    g_live -= malloc_usable_size(p);
    std::free(p);
    throw std::bad_alloc();
  }
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
#pragma GCC diagnostic pop

namespace brelo::geojson {
namespace {

// 20,000 positions and 20,000 properties, about 300 KB of text: one copy of the properties per
// point would be 4 x 10^8 properties.
TEST(GeoJsonMemory, PointsOfAMultiPointShareTheirFeaturesProperties) {
  constexpr int kCount = 20'000;
  std::string text = R"({"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[)";
  for (int i = 0; i < kCount; ++i) text += i ? ",[0,0]" : "[0,0]";
  text += R"(]},"properties":{)";
  for (int i = 0; i < kCount; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  text += "}}";

  g_budget = g_live + (64u << 20);
  std::expected<core::LandXmlDocument, parse::ParseError> doc;
  EXPECT_NO_THROW(doc = parse_geojson_str(text));
  g_budget = 0;
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  ASSERT_EQ(doc->cg_points.size(), static_cast<std::size_t>(kCount));
  const auto& first = doc->cg_points.front().features.at(0).properties;
  const auto& last = doc->cg_points.back().features.at(0).properties;
  ASSERT_EQ(last.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(first[0], (core::Property{"k0", "1"}));
  EXPECT_EQ(&first[0], &last[0]);  // one list, not a copy per point
}


// A feature's long texts and thousands of polygons or lines, about 250 KB of text: one copy of
// the name and description per record would be 400 MB. Every record points at one text.
TEST(GeoJsonMemory, RecordsOfOneFeatureShareItsTexts) {
  constexpr int kCount = 2'000;
  const std::string name(100'000, 'n');
  const std::string desc(100'000, 'd');
  const std::string code(100'000, 'c');
  std::string polygons = R"({"type":"MultiPolygon","coordinates":[)";
  std::string lines = R"({"type":"GeometryCollection","geometries":[)";
  for (int i = 0; i < kCount; ++i) {
    polygons += i ? ",[[[0,0],[1,0],[0,1]]]" : "[[[0,0],[1,0],[0,1]]]";
    lines += i ? "," : "";
    lines += R"({"type":"LineString","coordinates":[[0,0],[1,0]]})";
  }
  polygons += "]}";
  lines += "]}";
  const auto feature = [&](const std::string& geometry) {
    return R"({"type":"Feature","properties":{"name":")" + name + R"(","description":")" + desc +
           R"(","code":")" + code + R"("},"geometry":)" + geometry + "}";
  };

  // Where each record's texts are held.
  struct Held {
    const char* name;
    const char* desc;
    const char* code;
  };
  for (const std::string& geometry : {polygons, lines}) {
    const std::string text = feature(geometry);
    g_budget = g_live + (64u << 20);
    std::expected<core::LandXmlDocument, parse::ParseError> doc;
    EXPECT_NO_THROW(doc = parse_geojson_str(text));
    g_budget = 0;
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    std::vector<Held> held;
    for (const core::Parcel& p : doc->parcels) {
      ASSERT_EQ(*p.name, name);
      ASSERT_EQ(*p.desc, desc);
      held.push_back({p.name.view().data(), p.desc.view().data(), nullptr});
    }
    for (const core::PlanFeature& f : doc->plan_features) {
      ASSERT_EQ(*f.name, name);
      ASSERT_EQ(*f.desc, desc);
      ASSERT_EQ(*f.feature_code, code);
      held.push_back({f.name.view().data(), f.desc.view().data(), f.feature_code.view().data()});
    }
    ASSERT_EQ(held.size(), static_cast<std::size_t>(kCount));
    for (const Held& h : held) {
      EXPECT_EQ(h.name, held[0].name);
      EXPECT_EQ(h.desc, held[0].desc);
      EXPECT_EQ(h.code, held[0].code);
    }
  }
}

}  // namespace
}  // namespace brelo::geojson
