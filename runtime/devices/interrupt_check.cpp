/*
 * Holds the shared exception flag, which starts out clear.
 */
#include "devices/interrupt_check.h"

u8 in_exception = 0;
