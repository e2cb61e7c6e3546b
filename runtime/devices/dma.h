// DMA controller: seven channels between RAM and the devices (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
// 4 SPU, 5 PIO, 6 ordering-table clear), the global registers DPCR and DICR, and the completion
// interrupt. Some transfers move every word inside the register write that starts them; the MDEC and
// CD-ROM channels and the GPU linked-list walk are spread over guest time by dma_advance.
#pragma once

#include "core/bus.h"
#include "psx_types.h"

// ---- registers and state ----

struct DmaChannel {
    u32 madr, bcr, chcr;  // exactly as written
};

enum : u32 {
    DMA_CHCR_FROM_RAM = 1u << 0,   // direction: 1 RAM to device
    DMA_CHCR_STEP_BACK = 1u << 1,  // the RAM address decreases
    DMA_CHCR_START = 1u << 24,     // start / busy
    DMA_CHCR_TRIGGER = 1u << 28,
    DMA_DICR_FORCE = 1u << 15,
    DMA_DICR_MASTER = 1u << 23,
};

extern DmaChannel channels[7];
extern u32 dpcr;  // bit 4 * ch + 3 enables channel ch; reset 0x07654321 (none enabled)
extern u32 dicr;  // as stored: bits 0-6, 15, 16-22 (enables), 23 (master), 24-30 (flags)

// The markers of the transfer in progress that the controller publishes are the bus's (core/bus.h).

// ---- register access (0x1F801080-0x1F8010FF) ----

u32 dma_read(u32 address);
void dma_write(u32 address, u32 value);
// A narrow write: `value` and `lane_mask` are already shifted into the word's lane.
void dma_write_masked(u32 address, u32 value, u32 lane_mask);

// ---- start-up and time ----

void dma_init();
// Installs the DMA registers (0x1F801080-0x1F8010FF) in the I/O register table; dma_init calls it.
void dma_install_registers();
// Posts the controller's deadline slot from its state (none while idle).
void dma_post_deadline();
void dma_advance(u32 cycles);
u32 dma_cycles_to_internal_event();             // 0xFFFFFFFF = none
u32 dma_cycles_to_irq(u32 i_mask);              // completions; none when I_MASK bit 3 is clear
u32 dma_cycles_to_deliverable_irq(u32 i_mask);  // only completions DICR would deliver

// Completion of a channel: busy and trigger cleared, the DICR flag and interrupt when enabled.
void dma_complete_transfer(int ch);
// The guest PC of the store that last started the channel.
u32 dma_initiator_pc(int ch);

// ---- queries ----

u32 dma_get_dicr();  // read form: bit 31 is the interrupt signal
u32 dma_get_dpcr();
int dma_gpu_linked_list_active();
int dma_cdrom_transfer_active();

// A host write of CD-ROM data for mods: words into RAM as channel 3 would put them. False for a
// misaligned address or length, or no words with a non-zero length; otherwise whether the range fits
// the active RAM (nothing is written when it does not).
bool dma_host_cdrom_write(u32 address, const u32* words, u32 length, i32 lba);

// Which disc sector went to which RAM range; index counts from the first entry ever written. An index
// that is not held sets lba to -1 and leaves the others.
u32 cd_dma_log_get_total();
void cd_dma_log_get_entry(u32 index, i32* lba, u32* address, u32* length);

// ---- save state (section 12) ----

enum : u32 { DMA_SNAPSHOT_BYTES = 253 };
u32 dma_snapshot_bytes();
void dma_snapshot_write(u8* buffer);
bool dma_snapshot_read(const u8* buffer, u32 length);

// ---- diagnostics ----

struct DmaDebugChannel {
    u32 madr, bcr, chcr;
    u32 active, remaining_words, cycles_accum;
};
struct DmaDebugState {
    u32 dpcr, dicr;
    DmaDebugChannel ch[7];
};

struct DmaTraceRecord {
    u64 seq;
    u32 frame;
    u32 kind;  // 'S' start, 'C' completion, 'W' DICR write
    u32 ch;    // 0xFFFFFFFF for a DICR write
    u32 words;
    u32 reg_addr, value, mask;
    u32 madr, bcr, chcr;
    u32 dpcr;
    u32 dicr_before, dicr_after;
    u32 i_stat_before, i_stat_after;
    u32 func, pc;
};
enum : u32 { DMA_TRACE_SIZE = 16384, CDROM_DMA_HISTORY_SIZE = 8192, CD_DMA_LOG_SIZE = 65536 };

struct CdDmaHistoryRecord {
    u64 seq;
    u32 frame_start, frame_end;
    u32 start_addr, final_addr;
    u32 requested_words, moved_words;
    u32 bcr, chcr, dpcr;
    u32 dicr_start, dicr_end;
    u32 i_stat_start, i_stat_end;
    u32 func, pc;
    i32 lba, sector_size, sector_read_pos_start, sector_read_pos_end;
    u8 mode, sector_available_start, sector_available_end, completed, first_count, last_count;
    u32 first_words[16];
    u32 last_words[16];  // oldest first
};

void dma_debug_get_state(DmaDebugState* out);
// The rings and how many records were ever written (slot = sequence modulo the ring size).
u64 dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace();
u64 dma_debug_get_cdrom_history(const CdDmaHistoryRecord** ring);
void dma_debug_clear_cdrom_history();
