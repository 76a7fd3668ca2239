// Reference for reading speed: expat counting the start tags of an XML file read in 64 KiB
// slices. A measuring stick for `brelo inspect`, never part of brelo.
//   expat_tags FILE
#include <expat.h>

#include <cstdio>

#include "expat_file.hpp"

static void on_start(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<unsigned long*>(data); }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  XML_Parser parser = XML_ParserCreate(nullptr);
  unsigned long tags = 0;
  XML_SetUserData(parser, &tags);
  XML_SetStartElementHandler(parser, on_start);
  if (!parse_expat_file(parser, argv[1])) return 1;
  std::printf("%lu tags\n", tags);
  XML_ParserFree(parser);
  return 0;
}
