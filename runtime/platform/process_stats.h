// What the process and the calling thread are, for the debug server's host timeline and the benchmark
// window: the thread's id and the process's page faults, bytes read and processor time so far.
#pragma once

#include <cstdint>

// The kernel's id of the calling thread.
uint32_t platform_thread_id();
// Page faults of the process so far, minor and major together; 0 when unavailable.
uint64_t platform_page_faults();
// Bytes the process has read so far (through any read call, cached or not); false, leaving `bytes`
// alone, when the system does not say.
bool platform_bytes_read(uint64_t* bytes);
// Processor time of the whole process so far in nanoseconds, user and system, every thread counted,
// those that have ended too (the scheduler's own count, not the kernel's clock ticks); 0 when unavailable.
uint64_t platform_process_cpu_ns();
