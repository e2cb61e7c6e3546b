// What every fuzz object that reads TOML parses first: the TOML library and the headers it brings, compiled
// once into a precompiled header with their templates instantiated (CMakeLists.txt).
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <vector>
