// The guest's console output: a 64 KiB ring of every byte written, and complete lines on stderr.
#pragma once

#include "psx_types.h"

void psx_guest_tty_putchar(int ch);
// Copies the newest min(capacity, total, 65536) bytes in the order written and returns that count
// (also when nothing is copied for a null buffer or zero capacity); stores the total when asked.
u32 psx_guest_tty_snapshot(char* buffer, u32 capacity, u64* total);
void psx_guest_tty_reset();
