// What the freeze watchdog shows of the emulation: the emulation thread copies it where it passes
// regularly (every 16,384th interrupt check, interpreted code's included, the end of each frame and the
// pause loops) and publishes the copy whole; the watchdog's samples, heartbeat and dumps are written from
// the newest copy, never from the live state, which the emulation thread changes without locks. A freeze
// is when the copies stop: the newest is then what the emulation thread last reached, and its age says
// how long ago that was.
#pragma once

#include "execution/interrupt_diag.h"
#include "execution/report_text.h"
#include "psx_types.h"

struct FreezeState {
    u64 published_ns;  // the monotonic clock at the copy
    u64 cycles;
    u32 cur_fn, store_pc;
    PsxInterruptFreezeDiag irq;
    i32 sio_pending, sio_countdown, card_active, mc_max_state;
    u16 sio_stat, sio_ctrl;
    u64 tx_writes;
    u32 i_stat, i_mask;
    u16 t1_value, t1_target;
    u32 t1_mode;
    u64 t1_irqs;
    u64 dirty_blocks, dirty_insns, dirty_pump_max_gap, dirty_pump_count;
    u32 bail_top_site, bail_top_wild, bail_top_site_sp, bail_top_guest_sp, bail_unique;
    u64 bail_top_count;
    u32 bail_first_site_ra, bail_first_wild_pc, bail_first_frame;
    u8 bail_first_in_exc, ra_tw_latched, ra_tw_in_exc;
    u32 ra_tw_site, ra_tw_pc, ra_tw_prev_ra, ra_tw_frame, ra_tw_sp;
    u64 vblank_raise, vblank_deliver, vblank_ack, irq_deliver;
    u64 bail_first, bail_resolved, bail_flattened;
    u64 gcp_total;  // samples the guest cycle profile had taken
    s64 mdec_age;   // cycles since the MDEC last decoded in colour, -1 never
    ReportCpuCapture cpu;
};

// The live state, read on the emulation thread (or while it is known stopped).
void freeze_state_capture(FreezeState* out);
// A copy of the live state made the newest published one, while publishing is on (the watchdog turns it
// on as it starts; without a reader nothing is copied). The emulation thread alone calls it.
void freeze_state_publish();
void freeze_state_set_publishing(int on);
// The newest published copy; false while none was published (then `out` is freeze_state_none's).
bool freeze_state_latest(FreezeState* out);
// No state: every counter 0, the MDEC never decoded, no CPU (its block as without a context).
void freeze_state_none(FreezeState* out);
// Forgets every copy (tests).
void freeze_state_forget();
