// Diagnostic rings: interrupt events, the guest cycle profile and stores to memory-card data buffers.
#pragma once

#include "psx_types.h"

void card_data_writes_check(u32 offset, u32 value, u32 len);
