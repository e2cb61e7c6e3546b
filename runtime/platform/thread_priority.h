// Scheduling priority of the calling thread.
#pragma once

// Raises the calling thread a step above the normal priority, as a thread that waits for the display's
// vertical sync wants. Best effort: 1 when raised, 0 when the system refused (an unprivileged process may
// not raise itself), and the thread then runs at the normal priority.
int platform_thread_raise_priority();
// Lowers the calling thread below the normal priority (its nice value up by 5), for background work that
// must not take time from the emulation. 1 when lowered, 0 when the system refused.
int platform_thread_lower_priority();
