// Reference for reading GeoJSON: the whole file read into memory and parsed into a simdjson
// DOM (its fastest kernel for the processor, chosen at run time), then the features counted.
// A measuring stick for `brelo inspect`, never part of brelo.
//   simdjson_dom FILE
#include <simdjson.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  simdjson::padded_string text;
  if (simdjson::padded_string::load(argv[1]).get(text) != simdjson::SUCCESS) return 1;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(text).get(doc) != simdjson::SUCCESS) return 1;
  simdjson::dom::array features;
  if (doc["features"].get_array().get(features) != simdjson::SUCCESS) return 1;
  std::printf("%zu features\n", features.size());
  return 0;
}
