// Small data files of the tests, under tests/fixtures/.
#pragma once

#include <string>

// The full path of `relative` inside tests/fixtures/.
std::string test_fixture_path(const std::string& relative);
