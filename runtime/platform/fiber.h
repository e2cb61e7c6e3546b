// Fibers: cooperative execution contexts with their own stacks, switched on one OS thread.
#pragma once

#include <cstddef>

struct PlatformFiber;

// Makes the calling thread's own context a fiber (idempotent) and returns it.
PlatformFiber* platform_fiber_convert_thread();
// The running fiber of this thread; null before the thread was converted.
PlatformFiber* platform_fiber_current();
// A new fiber that runs start(parameter) on a stack of `stack_size` bytes when first switched to.
// Returns null when the stack cannot be allocated. `start` must not return: a fiber ends by switching away.
PlatformFiber* platform_fiber_create(size_t stack_size, void (*start)(void* parameter), void* parameter);
void platform_fiber_switch(PlatformFiber* to);
// Frees a fiber that is not running. Null is ignored.
void platform_fiber_destroy(PlatformFiber* fiber);

// Bytes in use of the stack the caller runs on (the running fiber's own, or the thread's): the stack's
// high end minus the current stack position.
size_t platform_stack_bytes_in_use();
