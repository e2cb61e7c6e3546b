// Diagnostic rings, a few stores per event, read by the debug server and the freeze watchdog: the event
// ring (interrupt, DMA, GPU and drive events with the CPU's place in guest code), the guest cycle profile
// (where guest time goes, sampled by cycle count) and two memory-card recorders. Writers run on the
// emulation thread; readers take records without locks and accept torn values.
#pragma once

#include <atomic>
#include <cstddef>

#include "psx_types.h"

// Whether the console keeps the histories that only the debug server reads: the event ring, the guest
// cycle profile's full length, the CD-ROM drive's trace and histories, the serial port's and the memory
// card's rings, the SPU's event ring, the OpenGL renderer's coherence ring, the GPU timeline and the host
// timeline. A history that is off records nothing, so its ring (a zero-filled static) is never backed by
// memory. On from the start, so that a program that records into them sees its records; start-up sets it
// for each session: on only when the session starts a debug server, whose replies show what happened
// before a client connected.
// Threads other than the emulation thread record host spans, so the switch is read atomically.
extern std::atomic<bool> g_debug_histories_on;
inline bool debug_histories_on() { return g_debug_histories_on.load(std::memory_order_relaxed); }
// Turning the histories on backs every registered ring with memory at once, so that a debug server's
// session has its full size from the start instead of growing for as long as the rings take to fill.
void debug_histories_set(bool on);
// A history's ring, registered by its owner during static initialisation (at most 16; returns false past
// that). Only rings of a few MiB that fill slowly are registered: the guest cycle profile fills within a
// minute, and the serial port's and the card's rings (over 100 MiB) only as a game uses its pads and cards.
bool debug_history_register(void* ring, size_t bytes);

// Event kinds: 1 IRQ_DELIVER, 2 IRQ_GATE, 3 ISTAT_RAISE, 4 ISTAT_CHANGE, 5 DMA_KICK, 6 DMA_DONE, 7 MODE,
// 8 DMA_SCHED, 9 ENQ, 10 DEQ. Modes: 1 STATIC (compiled code), 2 NATIVE_OVERLAY, 3 INTERP.
struct EventRingRecord {
    u64 seq, cycle;
    u32 pc, func, ovl, istat, imask, aux;
    u16 kind;
    u8 mode, detail;
};
constexpr u32 kEventRingEntries = 65536;  // 3 MiB, while the debug histories are on

void event_ring_record_aux(u16 kind, u8 detail, u32 aux);
void event_ring_record(u16 kind, u8 detail);
void event_ring_clear();
u64 event_ring_total();
const char* event_ring_kind_name(u16 kind);  // "NONE" for an unknown kind
const char* event_ring_mode_name(u8 mode);   // "UNKNOWN" for an unknown mode
// The folder the files below go to (the debug server's output folder once it has started); until it is
// set, or when it is empty, they go to the working folder.
void diag_rings_set_output_folder(const char* folder);
// Writes the kept events, oldest first, as a JSON array to the bare file `name` in the output folder
// (null: "event_ring.json"). Returns the events written; -1 for a name with a separator, "." or "..", a
// target that is not a regular file (a symbolic link included) or a failed write.
int event_ring_dump_file(const char* name);
// {"total":N,"events":[...]} with the newest n events (n <= 0: 256), stopping before the text comes
// within 600 bytes of `size`. Returns the text length.
int event_ring_dump_json(char* buffer, int size, int n);

struct GuestCycleSample {
    u64 cycle;
    u32 frame, block, fn, ra, native, disp, weight;
    u8 phase, flags;  // flags bit 0: inside exception handling
};
// The profile keeps 524,288 samples (20 MiB, about a minute at the default period) for a debug server;
// otherwise its only reader is the freeze watchdog, which looks at the last two seconds, so it keeps
// 16,384 (640 KiB, two seconds at the default period): only that part of the array is ever touched.
constexpr u32 kGuestCycleProfileEntries = 524288;
constexpr u32 kGuestCycleProfileWatchEntries = 16384;

// Reads PSX_GCP_PERIOD (C base prefixes; unset or empty: 4096; 0 stops sampling), installs the sampler
// and returns the period. The profile keeps kGuestCycleProfileEntries samples while the debug histories
// are on, else kGuestCycleProfileWatchEntries; a change of length drops the samples taken before it.
u32 guest_cycle_profile_install();
u32 guest_cycle_profile_period();
u64 guest_cycle_profile_total();
u32 guest_cycle_profile_capacity();
int guest_cycle_profile_get(u64 seq, GuestCycleSample* out);  // 1 while the sample is kept
u64 guest_cycle_profile_oldest();
// From a thread other than the emulation's (the freeze watchdog): a sample's function and whether it ran
// inside exception handling; 1 while the sample is kept and was not rewritten during the look.
int guest_cycle_profile_peek_fn(u64 seq, u32* fn, int* in_exc);
// The samples of frames [first, last] as CSV to the bare file `name` (refused as event_ring_dump_file
// refuses). Returns 1, or 0 when refused or the file cannot be written.
int guest_cycle_profile_write_csv(const char* name, u32 first_frame, u32 last_frame, u64* rows, u64* weight_sum);
void gcp_record(u64 cycle, u32 weight);

struct CardReadSummary {
    u64 seq, cycle;
    u32 func, pc;
    u16 sector;
    u8 slot, command, checksum, data_idx;
    u32 dest;
    u8 data[16];
};
constexpr u32 kCardReadSummaryEntries = 32;

// A completed card sector read; dropped once 32 are held.
void card_read_summary_record(u8 slot, u8 command, u16 sector, u8 checksum, u8 data_idx, const u8* data);
const CardReadSummary* card_read_summary_get(u32* count);
void card_read_summary_reset();
void card_read_summary_set_dest(u32 dest);

struct CardDataWrite {
    u64 seq, cycle;
    u32 address, pc, func, value;
    u16 state;
    u8 data_idx, size, slot;
};
constexpr u32 kCardDataWriteEntries = 4096;

// Arms the one-shot trace of where a byte the card just delivered lands in guest memory.
extern int g_card_data_writes_armed;  // a byte is armed: the bus hands stores to the check below
void card_data_writes_arm(u8 byte, u16 state, u8 data_idx, u8 slot);
// A guest store (size in bytes): recorded, and the trace disarmed, when its low byte is the armed one.
int card_data_writes_check(u32 address, u32 value, u32 size);
u32 card_data_writes_get(const CardDataWrite** records, u64* total, u32* head);
void card_data_writes_reset();
