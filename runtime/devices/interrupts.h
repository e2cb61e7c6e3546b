// Interrupt controller: devices raise requests into I_STAT, I_MASK selects which reach the CPU through
// Cause bit 10 (IP2). VBlank is scheduled here from a cycle count, and so are the SPU sample boundaries
// at which the front end pumps audio in the middle of a frame.
#pragma once

#include "core/device_steps.h"
#include "core/device_trace.h"
#include "psx_memory_map.h"
#include "psx_types.h"

extern u32 g_psx_vblank_cycles;  // cycles per frame (video timing)
extern u64 g_vblank_raise_count;
extern i32 dispatch_count;  // interrupt-check dispatch counter, zeroed at every VBlank

enum : u32 {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

// I_STAT and I_MASK are the controller's registers in the I/O register table (installed as the program
// loads). A guest acknowledge of the VBlank request counts here.
extern u64 g_vblank_ack_count;
// new I_MASK := ((old & ~lane_mask) | (value & lane_mask)) & 0x7FF, traced.
void interrupt_write_mask_masked(u32 value, u32 lane_mask, u8 width);

struct ImaskTraceRecord {
    u32 old_mask;
    u32 new_mask;
    u32 func_addr;
    u32 store_pc;
    u8 width_bits;
    u8 bit7_enabled;
    u8 bit7_cleared;
    u8 in_exception;
};
enum : u32 { IMASK_TRACE_SIZE = 4096 };
const ImaskTraceRecord* memory_get_imask_trace(u32* next_index, u32* count);
u64 memory_get_imask_bit7_set_count();
u64 memory_get_imask_bit7_clear_count();

// The registered Cause word (null none). In place, as a request is raised and acknowledged at every
// interrupt: Cause bit 10 := (I_STAT & I_MASK & 0x7FF) != 0.
extern u32* g_psx_irq_cause;
inline void psx_irq_refresh_cause_ip2()
{
    if (!g_psx_irq_cause)
        return;
    if (i_stat & i_mask & 0x7FF)
        *g_psx_irq_cause |= 1u << 10;
    else
        *g_psx_irq_cause &= ~(1u << 10);
}
void psx_irq_set_cause_ptr(u32* cause);
// The only way devices set I_STAT bits.
inline void psx_irq_raise(u32 source, u32 detail)
{
    i_stat |= 1u << (source & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(source, detail);
}
void psx_set_midframe_audio_pump(void (*pump)());

void interrupts_service_scheduled_events();
// The first part of the service above: notes the cycle at which the serial port last made progress.
void interrupts_note_sio_progress();
bool interrupts_sio_progress_unseen();
void interrupts_advance_cycles(u32 cycles);
u32 interrupts_cycles_to_vblank();
u32 interrupts_get_cycles_since_vblank();
void interrupts_set_cycles_since_vblank(u32 cycles);
// The serial-port progress markers, taken anew at init and after a state load whose image does not
// carry them.
void interrupts_reset_sio_progress();
// The same markers as a save state keeps them: the cycles since the serial port last made progress, and
// whether it has made progress since that was noted (the next service notes it). A memory-card transfer
// holds VBlank back until it stops progressing, so a loaded transfer must hold it back as long.
void interrupts_sio_progress_get(u32* cycles_since, u32* unseen);
void interrupts_sio_progress_set(u32 cycles_since, u32 unseen);

u32 psx_spu_sample_event_cycles_to_next();
void psx_spu_sample_event_service();
// Posts the sample boundaries' deadline anew: the SPU calls it when its control register changes.
void psx_spu_sample_event_repost();
// g_spu_sample_events_armed (core/device_steps.h): nonzero while the SPU sample boundaries can be events.

u64 interrupts_cosim_hash(u64 seed);
void interrupts_cosim_dump(u32* cycles_since_vblank, u32* in_exception);

// Save-state section: I_STAT, I_MASK, cycles since VBlank (12 bytes, little-endian).
enum : u32 { INTERRUPTS_SNAPSHOT_BYTES = 12 };
void interrupts_snapshot_write(u8* out);
int interrupts_snapshot_read(const u8* in, u32 size);
