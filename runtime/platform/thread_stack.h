// The calling thread's own stack, for the stack-use profile.
#pragma once

#include <cstddef>
#include <cstdint>

// The highest address of the calling thread's stack (stacks grow down) and its size; 0 when unknown.
uintptr_t platform_thread_stack_base(size_t* size);
