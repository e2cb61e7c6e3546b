#include "platform/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

struct PlatformFiber {
    ucontext_t context;
    void* stack = nullptr;
    size_t stack_size = 0;
    void (*start)(void*) = nullptr;
    void* parameter = nullptr;
};

namespace {
thread_local PlatformFiber* t_current = nullptr;
thread_local PlatformFiber t_thread_fiber;
thread_local uintptr_t t_thread_stack_top = 0;

void fiber_entry()
{
    PlatformFiber* self = t_current;
    self->start(self->parameter);
    // Returning from a fiber's start would end the thread's context: there is nothing sound to go back to.
    std::fputs("kivrel: a fiber's start function returned\n", stderr);
    std::abort();
}
}  // namespace

PlatformFiber* platform_fiber_convert_thread()
{
    if (!t_current)
        t_current = &t_thread_fiber;
    return t_current;
}

PlatformFiber* platform_fiber_current() { return t_current; }

PlatformFiber* platform_fiber_create(size_t stack_size, void (*start)(void*), void* parameter)
{
    if (!start)
        return nullptr;
    if (stack_size < 64 * 1024)
        stack_size = 64 * 1024;
    PlatformFiber* f = new (std::nothrow) PlatformFiber;
    if (!f)
        return nullptr;
    void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED || getcontext(&f->context) != 0) {
        if (stack != MAP_FAILED)
            munmap(stack, stack_size);
        delete f;
        return nullptr;
    }
    f->stack = stack;
    f->stack_size = stack_size;
    f->start = start;
    f->parameter = parameter;
    f->context.uc_stack.ss_sp = stack;
    f->context.uc_stack.ss_size = stack_size;
    f->context.uc_link = nullptr;
    makecontext(&f->context, fiber_entry, 0);
    return f;
}

void platform_fiber_switch(PlatformFiber* to)
{
    PlatformFiber* from = platform_fiber_convert_thread();
    if (!to || to == from)
        return;
    t_current = to;
    swapcontext(&from->context, &to->context);
}

void platform_fiber_destroy(PlatformFiber* fiber)
{
    if (!fiber || fiber == &t_thread_fiber || fiber == t_current)
        return;
    munmap(fiber->stack, fiber->stack_size);
    delete fiber;
}

size_t platform_stack_bytes_in_use()
{
    uintptr_t top;
    if (t_current && t_current->stack) {
        top = reinterpret_cast<uintptr_t>(t_current->stack) + t_current->stack_size;
    } else {
        if (!t_thread_stack_top) {
            pthread_attr_t attr;
            void* low = nullptr;
            size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                if (pthread_attr_getstack(&attr, &low, &size) != 0)
                    low = nullptr;
                pthread_attr_destroy(&attr);
            }
            if (!low)
                return 0;  // unknown: nothing can be measured
            t_thread_stack_top = reinterpret_cast<uintptr_t>(low) + size;
        }
        top = t_thread_stack_top;
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here < top ? top - here : 0;
}
