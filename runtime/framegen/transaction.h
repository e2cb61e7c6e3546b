// The render-pass transaction: the game's own drawing code run once more from the current state, under a
// checkpoint, to draw an extra image (an in-between frame, a local view, one eye) into a separate area;
// afterwards the machine is put back exactly as it was. A pass that touches what it must not is stopped
// (a longjmp back here), undone and counted; eight such faults switch passes off for the session.
// Emulation thread only.
#pragma once

#include "gpu/renderer_passes.h"
#include "psx_mod_render.h"
#include "psx_types.h"

struct CPUState;

// The eye selector of render_transaction.
enum : int { RP_SELECT_PLAIN = -1, RP_SELECT_LOCAL_VIEW = -2 };  // 0 and 1 are the stereo eyes
// The kinds transaction_status answers for.
enum : int { RP_KIND_PLAIN = 0, RP_KIND_STEREO = 1, RP_KIND_LOCAL_VIEW = 2 };

enum RenderPassStatus : int {
    RP_STATUS_READY = 0,
    RP_STATUS_GL_UNAVAILABLE = 1,
    RP_STATUS_GL_REFUSED = 2,
    RP_STATUS_DISABLED = 3,
    RP_STATUS_BLOCKED = 4,       // netplay without permission, resimulation, rewind, lockstep
    RP_STATUS_FAST_FORWARD = 5,  // or (local views) the netplay local view is shed
    RP_STATUS_UNSAFE = 6,        // a pass in flight, frozen time, an exception, a GPU list walk
};

// The attempt in progress, cleared at the start of every attempt.
struct RenderPassAttempt {
    const char* reason;  // the stage that refused or failed; empty while the attempt succeeds
    u64 attempt;
    u64 plan;
    u64 guest_cycle;
    i32 status;
    u32 alpha_q16;
    u32 struct_size;
    u16 x, y, w, h;
    RenderPassBeginDiag gl;
};

constexpr int kRenderPassAbortDetail = 192;

struct RenderPassStats {
    u64 plans, planned, wanted, refused;
    u64 pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    u64 passes, local_views, local_attempts;
    u64 aborted, discarded, watchdog, vram_leaks, device_reads;
    u32 last_device_read, last_device_read_width;
    u64 nesting_repairs;
    char last_abort_detail[kRenderPassAbortDetail];
    u64 verify_checks, verify_mismatch;
    u64 spans, span_failures;
    u64 dropped[6];  // spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    u64 guest_cycles_last;
    i32 disabled;
    i32 watchdog_fired;  // in the pass in flight
};

// What the PC side answers for the status and the session reset; an empty slot answers 0 (or does
// nothing), so a console without the PC side admits passes unless netplay says otherwise. The front end
// and start-up fill it when the session is built.
struct RenderPassHostQueries {
    int (*self_check_resimulating)();
    int (*rewind_open)();
    int (*fast_forward)();
    int (*netplay_local_view_shed)();
    void (*netplay_local_view_clear)();
    // The front end's interpolation switches, as a mod sets them (rate 0: the display's; blend 2: hold
    // with render-pass in-betweens; source 1: the guest's flips); 1 when taken.
    int (*set_interpolation_rate)(u32 fps);
    int (*set_interpolation_blend)(u32 blend);
    int (*set_interpolation_source)(u32 source);
    // A mod option's effective value (psx_mod_option_value of the mods): 1 when a value fit `out`.
    int (*option_value)(const char* package, const char* feature, const char* option, char* out, u32 size);
};
// Replaces the table (null empties it).
void render_pass_set_host_queries(const RenderPassHostQueries* queries);
const RenderPassHostQueries& render_pass_host_queries();

// 1 when the pass was drawn and kept, 0 otherwise.
int render_transaction(CPUState* cpu, const PSXRenderPassRequest* request, PsxRenderPassCallback callback, void* user,
                       int eye);
RenderPassStatus transaction_status(int kind);
// Ends the GL side of the selector's kind.
int transaction_end(int eye, u32 alpha_q16, int commit);
void note_fault(const char* reason);
// PSX_RENDER_PASS_VERIFY, read once: the state hash and VRAM are compared before and after every pass.
int render_pass_verification_enabled();
int verify_on();
// Forces the verification switch (tests); -1 reads the variable again.
void render_pass_set_verification(int on);
// Called once when a session is built.
void render_pass_reset_session();
// Copies the statistics, with the dropped-store counters as they are now; nothing for null.
void render_pass_get_stats(RenderPassStats* out);
// psx_mod_set_render_pass_netplay (psx_mod_render.h) stores the permission.
int render_pass_netplay_enabled();

// A plan of in-between passes was granted: counts it and lets the next plain pass open a fresh
// generation (the planning of interpolator passes calls it).
void transaction_open_plan();
// A plan of `intervals` source intervals was asked for: counts what it wanted and, when it granted
// phases, opens it as transaction_open_plan does, the generation remembering the plan period.
void transaction_note_plan(u32 wanted, u32 planned, u32 intervals);
// A new plan request closes the plan still open.
void transaction_clear_open_plan();
// A stereo pair starts: no pass of it reuses a backup from before it.
void transaction_new_pair();
// The attempt record of a stage refused outside the transaction (a mod entry's own argument check).
void transaction_refuse_outside(const char* stage, int kind);
// Counts a guest span run inside a pass.
void transaction_note_span(int ok);
void transaction_note_local_attempt();

// ---- the abort paths (the checkpoint's watchdog and the device-read gate) ----
// The abort detail that nesting_describe writes.
char* transaction_abort_detail();
// The guest-cycle watchdog fired: counts it and, when armed, unwinds to the transaction.
void transaction_watchdog_fired();
// A refused device read: counts it and, when armed, unwinds to the transaction.
void transaction_device_read_refused(u32 address, u32 width);
