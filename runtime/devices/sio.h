// Serial port: the pads and memory cards on port 0 (0x1F801040-0x1F80104F). The guest writes one byte
// at a time to TX data; the byte takes 1,088 cycles to shift, the addressed device answers in RX data
// and, when it expects more, acknowledges 170 cycles later, which raises interrupt 7 (when CTRL bit 12
// allows it).
#pragma once

#include "psx_types.h"

// Set while a byte shifts or an acknowledge is outstanding: only then does the port need service.
extern int g_sio_timing_active;

void sio_init();
// Installs the serial ports' registers (0x1F801040-0x1F80105F) in the I/O register table; sio_init calls it.
void sio_install_registers();
// Posts the port's deadline slot from its state (none while quiet).
void sio_post_deadline();

// Register access from the I/O routing.
u32 sio_read(u32 address);
void sio_write(u32 address, u32 value);
// Paces the port by `cycles`, then runs the legacy acknowledge countdown (counted in accesses).
void sio_tick(u32 cycles);
// Device-service step.
void sio_advance(u32 elapsed);
// Cycles to the next shift end or acknowledge when `imask` lets interrupt 7 through; 0xFFFFFFFF = none.
u32 sio_cycles_to_irq(u32 imask);

// Queries.
u16 sio_peek_stat();
u16 sio_peek_ctrl();
u8 sio_peek_rx_data();
int sio_peek_ack_visible_reads();
// Bytes processed so far; other parts watch it as a progress marker.
// The count of bytes the port has processed; the VBlank schedule reads it at every device step.
extern u32 g_sio_trace_seq;
inline u32 sio_get_seq() { return g_sio_trace_seq; }
void sio_get_freeze_diag(int* legacy_pending, int* legacy_countdown, u16* stat, u16* ctrl, int* card_active);

// Diagnostic rings of 28 MiB and 40 MiB, written while the debug histories are on (debug_histories_on,
// core/diag_rings.h); their sequence numbers count in every session.
enum : u32 { SIO_TRACE_RING = 1u << 20, SIO_IRQ_RING = 1u << 20 };
struct SioTraceRecord {
    u32 seq;
    u8 tx, rx;
    u8 mc_pre, mc_post;
    u8 dev_pre, dev_post;
    u16 ctrl;
    u32 func;
    u8 abort;
    u8 irq_cd;
    u8 in_exc;
    u8 ctr;
    u32 sr;
    u8 slot0, slot1;
};
struct SioIrqRecord {
    u32 seq;
    u32 byte_seq;
    u32 i_stat_before, i_stat_after;
    u32 mc_state;
    u32 active_device;
    u32 ctrl;
    u32 func;
    u32 counter_7514;
    u8 src;  // 1 card, 2 pad
    u8 slot;
    u8 delay;
};
struct SioPaceState {
    u64 v[16];
};
struct SioBurstStats {
    u64 v[8];
};
struct SioArmAudit {
    u64 tx_total, armed, no_ack, no_ackirqen;
    u16 ctrl_before, stat_before, ctrl_after, stat_after;
};
u32 sio_get_trace(const SioTraceRecord** ring, u32* index);
u32 sio_get_irq_ring(const SioIrqRecord** ring, u32* index);
void sio_get_pace_state(SioPaceState* out);
void sio_get_burst_stats(SioBurstStats* out);
u64 sio_get_advance_called();
u64 sio_get_advance_with_work();
u64 sio_get_tx_writes();
u64 sio_get_tx_gated();
u16 sio_get_last_ctrl_on_tx();
// kind: 0 card, 1 pad, 2 none.
const SioArmAudit* sio_get_card_arm_audit(int kind);
int sio_get_card_arm_countdown_after();

// Save-state section: 549 bytes written; 537, 545 and 547 bytes of older versions are read too.
enum : u32 { SIO_SNAPSHOT_BYTES = 549 };
u32 sio_snapshot_bytes();
void sio_snapshot_write(u8* out);
bool sio_snapshot_validate(const u8* data, u32 length);
// Refuses a malformed section and leaves the running state as it was.
bool sio_snapshot_read(const u8* data, u32 length);
void sio_snapshot_section_ends(u32 ends[5]);
