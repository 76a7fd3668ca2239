// Reference for reading speed: expat counting the start tags of an XML file read in 64 KiB
// slices. A measuring stick for `brelo inspect`, never part of brelo.
//   expat_tags FILE
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

static void on_start(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<unsigned long*>(data); }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  XML_Parser parser = XML_ParserCreate(nullptr);
  unsigned long tags = 0;
  XML_SetUserData(parser, &tags);
  XML_SetStartElementHandler(parser, on_start);
  while (true) {
    void* buffer = XML_GetBuffer(parser, 1 << 16);
    const ssize_t got = ::read(fd, buffer, 1 << 16);
    if (got < 0) return 1;
    if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
      std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      return 1;
    }
    if (got == 0) break;
  }
  std::printf("%lu tags\n", tags);
  XML_ParserFree(parser);
  return 0;
}
