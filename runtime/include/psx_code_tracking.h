// The counters of code tracking that a kept answer is stamped with: the dirty-code generation and the
// text epoch. While neither moves, an answer found about compiled code still stands.
#pragma once

#include "psx_types.h"

extern u32 g_dirty_ram_code_gen;  // bumped whenever dirty state changes

// Bumped whenever a compiled row's range may stop matching the text reference: a store into one of its
// blocks that differs from the reference, a new or changed reference, a resync, a new cover. With
// g_dirty_ram_code_gen unchanged, a row's range found intact is still intact.
extern u32 g_text_check_epoch;
