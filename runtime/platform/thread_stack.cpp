/*
 * Asks pthreads for the calling thread's stack bounds once per thread and answers later calls from
 * thread-local copies.
 */
#include "platform/thread_stack.h"

#include <pthread.h>

uintptr_t platform_thread_stack_base(size_t* size)
{
    thread_local uintptr_t base = 0;
    thread_local size_t bytes = 0;
    thread_local bool known = false;
    if (!known) {
        // Set before the query, so a failed lookup is not tried again and the answer stays 0.
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t n = 0;
            if (pthread_attr_getstack(&attr, &low, &n) == 0 && low) {
                // pthreads gives the lowest address, so the size is added to reach the top.
                base = reinterpret_cast<uintptr_t>(low) + n;
                bytes = n;
            }
            pthread_attr_destroy(&attr);
        }
    }
    if (size)
        *size = bytes;
    return base;
}
