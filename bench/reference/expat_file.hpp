#pragma once
// The reading loop the expat reference programs share: the file fed to the parser in 64 KiB
// slices. False, with the parser's error on standard error, when it fails.
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

inline bool parse_expat_file(XML_Parser parser, const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  while (true) {
    void* buffer = XML_GetBuffer(parser, 1 << 16);
    const ssize_t got = ::read(fd, buffer, 1 << 16);
    if (got < 0) return false;
    if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
      std::fprintf(stderr, "%s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      return false;
    }
    if (got == 0) break;
  }
  ::close(fd);
  return true;
}
