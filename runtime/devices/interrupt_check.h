// Interrupt check and exception delivery.
#pragma once

#include "psx_types.h"

extern u8 in_exception;  // 1 while an exception entered by the interrupt check is running

static inline u8 psx_get_in_exception() { return in_exception; }
