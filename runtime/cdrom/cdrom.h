// The CD-ROM drive: registers 0x1F801800-0x1F801803, its commands and interrupts, the read stream with
// its sector ring and data FIFO, DMA channel 3, drive timing and load acceleration, and the CD audio it
// hands to the SPU. There is one drive; everything runs on the emulation thread.
#pragma once

#include "psx_types.h"

// Registers and time. `cdrom_advance` runs the drive forward by the cycles elapsed since its last call
// (after the cycle counter has moved); `cdrom_cycles_to_irq` is its next deadline for an interrupt mask.
u32 cdrom_read(u32 address);
void cdrom_write(u32 address, u32 value);
void cdrom_advance(u32 cycles);
u32 cdrom_cycles_to_irq(u32 mask);

// Resets the drive; with a path, mounts that image (no disc when it cannot be opened).
void cdrom_init(const char* path);
// Installs the drive's registers (0x1F801800-0x1F801803) in the I/O register table; cdrom_init calls it.
void cdrom_install_registers();
// Posts the drive's deadline slot from its state (none while idle), and the cycles from the devices'
// clock to the event it posts.
void cdrom_post_deadline();
u32 cdrom_cycles_to_next_event();
int cdrom_has_disc();  // an image is mounted and the lid is closed
// Opens the lid and closes it again later without changing the image.
void debug_force_cd_reinsert();

// DMA channel 3: whether a word can be taken (loads the next buffered sector first), one word of the
// data FIFO, and the words of the current sector.
int cdrom_dma_ready();
u32 cdrom_dma_read();
u32 cdrom_dma_sector_word_count();

// Reads that a mod plug-in serves itself. Both answer 0 and change nothing unless the drive is in a
// plain double-speed data read with nothing else outstanding.
int cdrom_resident_complete_read(i32 first_lba, u32 count, const u8* expected_last_2048, int (*commit)(void* arg),
                                 void* arg);
int cdrom_resident_feed_sector(i32 lba, const u8* data_2048);

// Queries.
i32 cdrom_get_setloc_lba();
i32 cdrom_get_delivered_lba();
int cdrom_xa_stream_active();
int cdrom_data_read_active();
int cdrom_fmv_stream_pending();
u64 cdrom_get_dataready_fires();

// Speed: 1 normal, N > 1 divides sector delays by N, 0 instant (sectors per video frame).
extern i32 g_disc_speed_divisor;
extern i32 g_game_divisor;
extern i32 g_instant_max_per_frame;
u32 sector_delay_cycles();
void cdrom_set_speed(i32 divisor);
void cdrom_set_game_speed(i32 divisor);
i32 cdrom_notify_game_started();  // the game's own code runs from now on: its divisor applies
void cdrom_set_instant_rate(i32 rate);
i32 cdrom_get_instant_rate();

// Warm CD routes: Setloc sequences the game configuration marks as safe to read at `rate` sectors a frame.
i32 cdrom_register_warm_route(i32 arm_lba, const u32* lbas, i32 count, i32 rate);
void cdrom_warm_route_set_enabled(int on);

// Post-load boost: for 180 VBlanks after a state load every pending drive delay is capped.
void cdrom_accelerate_after_savestate();
void cdrom_apply_savestate_delay_caps(int print);
void cdrom_savestate_boost_vblank();
int cdrom_savestate_cd_wait_active();
int cdrom_savestate_boost_vblanks_remaining();
void cdrom_resync_deadlines_after_restore();

// Read bursts: runs of delivered sectors no more than 30 frames apart.
struct CdromBurst {
    u32 first_frame;
    u32 last_frame;
    u64 first_tick;  // host milliseconds
    u64 last_tick;
    i32 sectors;
    i32 rate;     // the warm route's rate, else the instant rate
    i32 divisor;  // 0 under a warm route
};
u32 cdrom_get_bursts(CdromBurst* out, i32 max);  // newest first
u32 cdrom_get_burst_total();
int cdrom_load_in_progress();

// Per-sector timing records.
enum : u8 {
    CD_TIMING_READ = 0x01,
    CD_TIMING_DMA_REFILL = 0x02,
    CD_TIMING_IRQ_HELD = 0x04,
    CD_TIMING_HELD_LOST = 0x08,
    CD_TIMING_IRQ_RAISED = 0x10,
    CD_TIMING_IRQ_EXPOSED = 0x20,
};
struct CdTimingRecord {
    u64 sequence;
    u64 scheduled_cycle;
    u64 actual_cycle;
    u64 irq_raised_cycle;
    u64 exposed_cycle;
    u32 frame;
    i32 lba;
    u8 flags;
};
u64 cd_timing_begin_sector(i32 lba);
void cd_timing_arm_irq(u64 sequence);
void cdrom_timing_reset();
u64 cdrom_timing_total();
int cdrom_timing_record(u64 sequence, CdTimingRecord* out);

// Where the drive's audio goes: 44,100 Hz stereo frames (L, R interleaved). The SPU's CD input unless
// another sink is installed (null puts the SPU back).
struct CdromAudioOut {
    void (*push)(const s16* frames, u32 count);
    void (*reset)();
};
void cdrom_set_audio_out(const CdromAudioOut* out);
