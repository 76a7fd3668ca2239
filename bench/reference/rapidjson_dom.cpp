// Reference for reading GeoJSON: the whole file read into memory and parsed into a rapidjson
// document tree at full precision, then the features counted. A measuring stick for `brelo
// inspect`, never part of brelo.
//   rapidjson_dom FILE
#include <fcntl.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 1;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got <= 0) return 1;
    filled += static_cast<std::size_t>(got);
  }
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
  if (doc.HasParseError()) return 1;
  std::printf("%u features\n", doc["features"].Size());
  return 0;
}
