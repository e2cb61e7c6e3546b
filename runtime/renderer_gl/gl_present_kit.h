// The present kit: takes the swap, and the wait for vertical sync that comes with it, off the thread that
// renders. The renderer draws each frame into one of 2 to 4 slots; a submit queues the slot and hands back
// a free one (waiting while none is free), and the present thread presents the queued slots in order
// through the present callback. It knows slots, a queue of four, one lock and three callbacks, and
// nothing of GL: the payload and the result of a slot are the caller's (the GL side passes fences).
#pragma once

#include "psx_types.h"

// Slot states.
enum : i32 { PT_FREE = 0, PT_DRAWING = 1, PT_QUEUED = 2, PT_PRESENTING = 3 };

struct PtConfig {
    i32 slots;                                          // 2, 3 or 4
    int (*ctx)(void* user, int bind);                   // on the present thread: 1 bind (non-zero ok), 0 release
    u64 (*present)(void* user, int slot, u64 payload);  // presents a slot; the result stays with it
    void (*dispose)(void* user, u64 result);            // optional: drops a result nobody took
    void* user;
};

struct PtStats {
    u64 submits, presents;
    u64 waits, wait_ns;              // submits that found no free slot, and the time they waited
    u64 swap_ns_total, swap_ns_max;  // time in the present callback
    i32 slots;
    i32 queued_high;  // the highest queue fill seen after a submit
};

// 1 started (the thread bound its context), 0 refused or failed: no thread is left.
int pt_start(const PtConfig* cfg);
// Queues the slot being drawn with `payload` and makes a free slot current, which it returns (-1 when not
// running). The new slot's last result goes to *out_result (disposed when that is null); the time waited
// for it to *out_wait_ns. Both outputs are zeroed first.
int pt_submit(u64 payload, u64* out_result, u64* out_wait_ns);
void pt_drain();  // waits until nothing is queued or being presented
void pt_stop();   // presents everything queued, then ends the thread
int pt_running();
int pt_current();  // the slot being drawn, -1 when not running
void pt_get_stats(PtStats* out);
