// Reference for reading CgPoints: expat, with std::from_chars for the coordinates, storing the
// id, name, code and desc attributes and the three coordinates of every CgPoint in flat arrays
// (one character arena with offsets, one array of doubles). A measuring stick for `brelo
// inspect`, never part of brelo.
//   expat_cgpoints FILE
#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expat_file.hpp"

namespace {

struct Points {
  std::string arena;                 // attribute texts back to back
  std::vector<std::uint32_t> spans;  // 4 offsets per point: the end of id, name, code, desc
  std::vector<double> coords;        // 3 per point
  std::string text;                  // the point text being gathered
  bool in_point = false;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& p = *static_cast<Points*>(data);
  if (std::strcmp(name, "CgPoint") != 0) return;
  static const char* const kWanted[4] = {"id", "name", "code", "desc"};
  for (const char* wanted : kWanted) {
    for (const XML_Char** a = attrs; *a; a += 2) {
      if (std::strcmp(a[0], wanted) == 0) {
        p.arena += a[1];
        break;
      }
    }
    p.spans.push_back(static_cast<std::uint32_t>(p.arena.size()));
  }
  p.text.clear();
  p.in_point = true;
}

void on_text(void* data, const XML_Char* s, int len) {
  auto& p = *static_cast<Points*>(data);
  if (p.in_point) p.text.append(s, static_cast<std::size_t>(len));
}

void on_end(void* data, const XML_Char* name) {
  auto& p = *static_cast<Points*>(data);
  if (std::strcmp(name, "CgPoint") != 0) return;
  p.in_point = false;
  const char* c = p.text.data();
  const char* end = c + p.text.size();
  for (int k = 0; k < 3; ++k) {
    while (c < end && (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')) ++c;
    double v = 0;
    c = std::from_chars(c, end, v).ptr;
    p.coords.push_back(v);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  XML_Parser parser = XML_ParserCreate(nullptr);
  Points points;
  XML_SetUserData(parser, &points);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  if (!parse_expat_file(parser, argv[1])) return 1;
  std::printf("%zu points\n", points.coords.size() / 3);
  XML_ParserFree(parser);
  return 0;
}
