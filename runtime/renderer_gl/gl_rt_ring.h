// The render ring: a kit that moves rendering work from the emulation thread (the producer) to one
// render thread. The producer writes command records into a byte ring; the render thread replays them in
// order through the execute callback. Frame-end markers bound how many frames the producer may run
// ahead, and a caller on the producer's side can park the render thread and take the GL context for a
// direct call (acquire) and give it back (release). The kit knows nothing of GL or of what the commands
// mean: it calls the three callbacks it was started with.
//
// Calling order on the producer: rt_start; records (rt_cmd_begin, fill the payload, rt_cmd_commit) and
// frame ends (rt_frame_end), with rt_acquire / rt_release around direct GL calls; finally rt_stop. A record
// must be committed before the next one is begun. Only the thread that called rt_start calls these.
#pragma once

#include "gpu/renderer_pacing.h"
#include "psx_types.h"

// The 16-byte head of every record in the ring. A record's size is its payload rounded up so that the
// whole record is a multiple of 16 bytes: (payload + 31) & ~15.
struct RtCommandHeader {
    u32 size;     // header and payload, rounded
    u16 op;       // the command number; 0 on padding and frame-end markers
    u16 flags;    // the command's own; on an op-0 record bit 15 marks a frame end
    u32 payload;  // payload bytes as requested
    u32 seq;      // numbers every command and marker (wraps); padding takes none and carries 0
};
static_assert(sizeof(RtCommandHeader) == 16, "a record head is 16 bytes");

constexpr u16 kRtFrameEndFlag = 0x8000;

struct RtConfig {
    u64 ring_bytes;    // a power of two, at least 1 MiB
    i32 frames_ahead;  // complete frames the producer may queue; values below 2 give 1
    void (*exec)(void* user, const RtCommandHeader* header, const void* payload);  // on the render thread
    void (*ctx)(void* user, int current);  // 1: make the GL context current on this thread; 0: release it
    void* user;
    u64 (*tick)(void* user, u64 now_ns);  // optional; returns the next wanted time in ns, 0 for none
};

// One acquire as the log keeps it.
struct RtAcquireEvent {
    u64 frame;         // frames produced when the caller held the context
    u64 wait_ns;       // from the start of the acquire until then
    const char* name;  // the caller's reason ("?" when none); callers pass literals
};
constexpr int kRtAcquireLog = 64;

// 1 started: the context moves to the render thread. 0 refused (nothing started, the context stays).
int rt_start(const RtConfig* cfg);
// Replays what is queued (unless held), ends the thread and leaves the context on the caller.
void rt_stop();

// The payload area of a new record (at least `payload` bytes), or null when refused: op 0, not running,
// a record already open, or a record larger than half the ring (counted as oversize).
void* rt_cmd_begin(u16 op, u16 flags, u32 payload);
void rt_cmd_commit();
// Ends a frame: writes its marker (while held the frame counts as consumed at once) and waits while more
// than the limit of complete frames are unreplayed.
void rt_frame_end();
// Waits until the render thread has replayed everything recorded so far.
void rt_drain();
// Drains, parks the render thread and makes the context current on the caller; `name` says why (kept
// by pointer in the log, so a literal).
void rt_acquire(const char* name);
void rt_release();

s64 rt_frames_ahead();  // complete frames queued behind the one being replayed, at least 0
void rt_get_stats(RtStats* out);
// The newest acquires first; returns how many were copied.
int rt_acquire_events(RtAcquireEvent* out, int max);
void rt_tick_at(u64 due_ns);  // the render thread's tick asks to run again at due_ns (earliest wins)
int rt_running();
int rt_on_render_thread();
int rt_held();
u64 rt_render_idle_ns();
u64 rt_backpressure_events();
// The producer's waits for frames and for space so far (ns); any thread.
u64 rt_producer_wait_ns();
u64 rt_now_ns();
// Tests: the render thread's clock, which its tick and its waits for the tick read (null: the monotonic
// clock again).
void rt_set_clock(u64 (*now_ns)());

// The producer's waits have no time-out. While a wait lasts longer than this, one line names what the
// producer waits for (tests shorten it).
void rt_set_stall_report_ms(u32 ms);
