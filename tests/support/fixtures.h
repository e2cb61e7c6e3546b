// Small data files of the tests, under tests/fixtures/.
#pragma once

#include <map>
#include <string>

#include "psx_types.h"

// The full path of `relative` inside tests/fixtures/.
std::string test_fixture_path(const std::string& relative);

// The "<number> <word>" lines of the fixture tests/fixtures/<relative>, by number (a table of frame
// hashes, say); empty when the file is missing.
std::map<u32, std::string> test_fixture_numbered_words(const std::string& relative);
