#pragma once
// Random text for the names of files and folders that the tool creates beside a user's own
// and later moves or removes: a name nobody chose, so that a user's file is never taken for
// one of ours. The name is still created exclusively; the randomness only makes a clash rare.
#include <string>

namespace brelo::support {

// Twelve lower-case hexadecimal digits (48 bits) from the system's random source, or, where
// that cannot be read, from the clock, the process id and a counter.
std::string random_name_part();

// Makes random_name_part return what `source` returns, so that a test can put a file where
// the next name will be; nullptr restores the random source.
void set_random_name_source_for_testing(std::string (*source)());

}  // namespace brelo::support
