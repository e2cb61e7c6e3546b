/*
 * Holds the one settings record and hands out a mutable reference.
 */
#include "frontend/input/input_settings.h"

namespace {
InputSettings s_settings;
}  // namespace

InputSettings& input_settings() { return s_settings; }
