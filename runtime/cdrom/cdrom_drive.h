// The drive's shared state and the calls between its files (registers and interrupts, commands, read
// stream, timing, audio). Only the drive's own files and its tests include this header.
#pragma once

#include "disc/mounted_disc.h"
#include "psx_types.h"

enum : u32 {
    CDROM_SLOT_BYTES = 2340,  // a whole sector less its 12 sync bytes
    CDROM_RING_SLOTS = 8,
    CDROM_RAW_BYTES = 2352,
    CDROM_USER_BYTES = 2048,
};

// Interrupt types of the flag register.
enum : u8 {
    CDROM_INT_DATA_READY = 1,
    CDROM_INT_COMPLETE = 2,
    CDROM_INT_ACKNOWLEDGE = 3,
    CDROM_INT_DATA_END = 4,
    CDROM_INT_ERROR = 5,
};

// Status bits.
enum : u8 {
    CDROM_STAT_ERROR = 0x01,
    CDROM_STAT_MOTOR = 0x02,
    CDROM_STAT_SEEK_ERROR = 0x04,
    CDROM_STAT_ID_ERROR = 0x08,
    CDROM_STAT_SHELL_OPEN = 0x10,
    CDROM_STAT_READ = 0x20,
    CDROM_STAT_SEEK = 0x40,
    CDROM_STAT_PLAY = 0x80,
};

// Mode bits.
enum : u8 {
    CDROM_MODE_AUTO_PAUSE = 0x02,
    CDROM_MODE_REPORT = 0x04,
    CDROM_MODE_XA_FILTER = 0x08,
    CDROM_MODE_WHOLE_SECTOR = 0x20,
    CDROM_MODE_XA_ADPCM = 0x40,
    CDROM_MODE_DOUBLE_SPEED = 0x80,
};

struct CdromQueuedCmd {
    u8 cmd;
    u8 params[16];
    i32 count;
    i32 valid;
};

// The one second response that may be armed.
struct CdromPending {
    u8 cmd;
    i32 active;
    i32 phase;
    u64 due;
};

// State that more than one of the drive's files reads or writes. Cycle values are on psx_cycle_count.
struct CdromDrive {
    u8 index_reg;
    u8 request_reg;  // bit 7: the host wants sector data in the data FIFO
    u8 irq_enable;
    u8 irq_flag;  // bits 0-2 the raised type; bits 5-7 survive acknowledges
    u8 stat_reg;
    u8 mode_reg;
    u8 param_fifo[16];
    i32 param_count;
    u8 response_fifo[16];  // flat: every response starts again at index 0
    i32 response_read;
    i32 response_count;
    CdromQueuedCmd queued_cmd;
    CdromPending pending;

    u64 cdrom_irq_present_due;  // 0: at once
    i32 cdrom_intc_request_latched;
    u32 cdrom_irq_generation;
    u32 cdrom_intc_latched_generation;

    // A delivered sector whose INT1 waits for the guest's acknowledge.
    u8 pending_dataready;
    u8 pending_dataready_stat;
    i32 pending_dataready_slot;
    u64 pending_present_due;  // 0: none

    IsoHandle iso_handle;

    // Read position (binary absolute time) and Setloc target.
    i32 read_min, read_sec, read_sect;
    u8 seek_min, seek_sec, seek_sect;
    i32 s_setloc_lba;  // -1: no valid Setloc yet
    i32 setloc_pending;
    i32 setloc_seek_far;

    i32 reading;
    u8 read_cmd;
    i32 read_delay;  // cycles to the next sector; negative after a late step
    u64 read_start_cycle;

    // The last sector read, delivered or not.
    u8 last_sector_buffer[CDROM_SLOT_BYTES];
    i32 last_sector_lba;  // -1: none
    i32 last_sector_size;
    u32 last_sector_frame;
    u8 last_sector_mode;
    u8 last_sector_have_raw;
    u8 last_sector_raw_mode;
    u8 last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;

    // CD audio.
    u8 cd_pending_vol[4];  // left-to-left, left-to-right, right-to-left, right-to-right
    u8 cd_decode_vol[4];
    u8 cd_muted;
    u8 filter_file;
    u8 filter_channel;
    i32 xa_hist_l[2];  // newest, then the one before
    i32 xa_hist_r[2];
    u8 xa_stream_file, xa_stream_channel, xa_stream_coding;
    i32 xa_stream_active;
    i32 xa_data_end_pending;
    i32 cdda_playing;
    i32 cdda_track;
    i32 cdda_lba;
    i32 cdda_delay;
    u64 cdda_start_cycle;
    u64 cdda_sectors_played;
    i32 cdda_data_end_pending;
};

extern CdromDrive g_cdrom;

// Registers and interrupts (cdrom.cpp).
void set_irq(u8 type);
void present_cdrom_irq();
void cdrom_respond(const u8* bytes, int count);
void cdrom_respond_stat();  // [stat]
bool cdrom_lid_is_open();
bool cdrom_lid_take_shell_latch();  // lid closed and the latch set: clears it and answers true
void cdrom_lid_close_at_once();     // closed, with no lid interrupt pending (after a state load)
// After a state load (the lid closed at once first): a status taken while the lid was open opens it for a
// whole lid cycle again, with no new interrupt; a status that shows the shell open sets the shell latch.
void cdrom_lid_restore_from_status(u8 stat);
bool cdrom_disc_present();
// Cycles from now until `due`: 0 when it has passed, at most 0x7FFFFFFF.
u32 cdrom_cycles_until(u64 due);
// The part of a drive step of `elapsed` cycles that lies after `start` (a stream or play that began
// during the step has only run since then).
u32 cdrom_elapsed_since(u64 start, u32 elapsed);

// Commands (cdrom_commands.cpp).
int exec_command(u8 command);
void process_pending();
void arm_second_response(u8 command, u64 delay);
void cdrom_stop_reading();
void cdrom_stop_play();
void cdrom_reset_xa();
void cdrom_empty_cd_audio();
i32 cdrom_read_position_lba();
void cdrom_set_read_position(i32 lba);
void cdrom_advance_read_position();
void cdrom_put_position(u8* out3, i32 lba);  // BCD absolute time of an LBA

// Read stream (cdrom_read_stream.cpp).
struct CdromSlot {
    u8 data[CDROM_SLOT_BYTES];
    i32 size;    // 0 empty, else 2048, 2060 or 2340
    i32 loaded;  // the size already copied into the data FIFO
};
struct CdromDataFifo {
    u8 data[CDROM_SLOT_BYTES];
    i32 count;
    i32 pos;
};
// The ring, its indices and the data FIFO, for the save-state section.
struct CdromStreamView {
    CdromSlot* ring;  // CDROM_RING_SLOTS slots
    i32* ring_read;
    i32* ring_write;
    CdromDataFifo* fifo;
};
CdromStreamView cdrom_stream_view();
int start_read_stream(u8 command);
int read_sector_at_with_raw(i32 minute, i32 second, i32 sector, const u8* raw);
int deliver_read_sector_with_raw(const u8* raw);
void load_data_fifo(int force);
void clear_sector_buffer();
void cdrom_data_fifo_empty();
bool cdrom_data_available();
u8 cdrom_data_fifo_read_byte();
void cdrom_note_ring_starvation();       // a read found the FIFO empty while the ring holds sectors
void cdrom_point_read_slot_at_newest();  // the data FIFO follows the newest slot (loaded when requested)
void cdrom_drop_held_dataready();
void cdrom_raise_held_dataready();
// The read's part of a drive step: true where it came to the read's next sector, false where it only
// counted down or the read was held (or none runs), which changes nothing but the countdown and the holds.
bool cdrom_read_stream_step(u32 elapsed);
void cdrom_read_stream_init();
bool cdrom_consumer_behind();
// Ring counters: INT1s held, held INT1s replaced, reads that found the FIFO empty with sectors waiting,
// slots overwritten before they were loaded.
u64 cdrom_int1_pended();
u64 cdrom_int1_lost();
u64 cdrom_ring_starved();
u64 cdrom_ring_dropped();

// Timing (cdrom_timing.cpp).
u32 cdrom_scaled_delay(u32 cycles);
u32 cdrom_first_sector_delay();
bool cdrom_read_held(u32 elapsed);  // the consumer hold; true: no countdown this step
bool cdrom_warm_route_holds();
void cdrom_sector_step_done();
void cdrom_schedule_read(u32 delay);  // the next sector after `delay` cycles
void cdrom_next_read_delay();         // after a sector step: the next sector's delay
void cdrom_read_timing_clear();
void warm_route_on_setloc(i32 lba);
void cdrom_warm_route_reset_matcher();
bool cdrom_warm_route_active();
u64 cdrom_warm_route_matches();
u64 cdrom_warm_route_mismatches();
u64 cdrom_accel_consumer_waits();
u64 cdrom_accel_consumer_wait_cycles();
void cdrom_timing_note_delivered();  // a sector went to the ring: read bursts, warm-route sectors
void cdrom_timing_note_stream_start();
void cdrom_timing_init();
void cdrom_probe_add(int probe, u64 delay);
// Marks on the timing record of the sector being stepped (opened by cd_timing_begin_sector).
void cd_timing_sector_raised();
void cd_timing_sector_held();
void cd_timing_sector_dma_refill();
void cd_timing_held_raised();   // the held INT1 of an earlier sector is raised now
void cd_timing_mark_exposed();  // the last raised INT1 reached the interrupt controller
enum { CDROM_PROBE_READ_START, CDROM_PROBE_PAUSE, CDROM_PROBE_SEEK, CDROM_PROBE_MOTOR, CDROM_PROBE_STOP };

// Diagnostics (cdrom_debug.cpp). Trace kinds and records are described in cdrom_debug.h.
struct CdromTraceRecord;
struct CdromSectorRecord;
CdromTraceRecord* trace_cdrom(u8 kind, i32 a, i32 b, u8 c);
// After the command ran (CDROM_HISTORY_EXECUTED) or was queued (CDROM_HISTORY_QUEUED).
void record_command_history(u8 kind, u8 command, const u8* params, int count);
// `header` packs the XA subheader: file << 24 | channel << 16 | submode << 8 | coding. The caller may add
// the raw and XA fields to the record returned.
CdromSectorRecord* record_sector_history(i32 lba, i32 size, u8 mode, u8 delivered, const u8* bytes, u32 header);
// The command log of a rollback investigation ("ISSUE", "QUEUE", "DONE"); 1 when a line was printed.
int cd_bisect_cmd_log(const char* tag, u8 command, const u8* params, int count);
void cd_bisect_read_start(u32 first_delay);
bool cdrom_dma_trace_on();  // PSX_CD_DMA_TRACE: every DMA word gets a trace record

// Audio (cdrom_audio.cpp).
void cdrom_audio_push(const s16* frames, u32 count);
void cdrom_audio_reset();
void cdrom_audio_init();
// Decodes and plays one real-time XA audio sector (a whole raw sector); false when its coding is not
// supported.
bool cdrom_xa_play_sector(const u8* raw, i32 lba);
void cdda_start(i32 track, i32 start_lba);
void cdda_advance(u32 elapsed);
void deliver_cdda_data_end();
// One XA sector's 18 sound groups as 16-bit samples (interleaved L, R when stereo); answers the frames.
u32 xa_decode_sector(const u8* groups_2304, bool stereo, i32 hist_l[2], i32 hist_r[2], s16* out);
u32 xa_resample(const s16* in, u32 frames, u32 rate, s16* out, u32 max_out);
void cdrom_apply_volume(s16* frames, u32 count);
