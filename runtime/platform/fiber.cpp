#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>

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
