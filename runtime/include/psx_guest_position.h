// The PC of the guest store in progress, which generated code writes before each of its stores, for the
// services above the core that ask where a store came from.
#pragma once

#include "psx_types.h"

extern u32 g_debug_last_store_pc;  // guest PC of the store in progress
