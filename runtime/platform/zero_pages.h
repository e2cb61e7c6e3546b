// Zeroing large buffers without touching the memory they never used, and backing one in advance.
#pragma once

#include <cstddef>

// Sets `size` bytes at `p` to zero, as memset would. The whole pages inside are given back to the system
// instead of written, so a page that was never written stays unmapped until it is used: a console's start
// no longer makes the system back every byte of its largest tables. Only for private memory that is no
// file's (zero-initialised statics, the heap), where a page given back reads as zeros.
void platform_zero_pages(void* p, size_t size);

// Backs the whole pages inside `size` bytes at `p` with memory now, as writing each would, without
// writing them: a ring that another thread may be recording into keeps its contents. False when the
// system cannot (its pages are then backed as they are first written, as before).
bool platform_populate_pages(void* p, size_t size);
