// What the CD-ROM drive records about itself for the debug server: a trace of every register access and
// internal event, a command history, a sector history, a debug record of its state, a copy of the last
// sector and JSON texts of its timing statistics. Nothing in the drive depends on them. The rings are
// written on the emulation thread only and handed out without locks; each record carries its sequence.
// They record only while the debug histories are on (debug_histories_on, core/diag_rings.h): 4 MiB of
// trace, 704 KiB of commands and 1.25 MiB of sectors at most, and nothing for a session without a debug
// server.
#pragma once

#include "psx_types.h"

enum : u32 {
    CDROM_TRACE_RECORDS = 65536,
    CDROM_COMMAND_HISTORY_RECORDS = 8192,
    CDROM_SECTOR_HISTORY_RECORDS = 8192,
    CDROM_SECTOR_HISTORY_BYTES = 128,
};

// One trace record, kind an ASCII letter: 'N' init, 'R'/'W' register read/write (a address, b value),
// 'C' command run, 'Q' command queued, 'X' second response cancelled or XA sector filtered out, 'I'
// interrupt raised, 'f' raised while masked, 'F' passed to the interrupt controller, 'P' held INT1
// replaced, 'O' sector step over unread data or lid opened, 'S' sector read, 's' sector not delivered,
// 'A' XA decoded, 'a' XA coding refused, 'd' CD-DA sector, 'w' lid closed, 'M' disc swapped, 'H' resident
// read, 'D' DMA word (with PSX_CD_DMA_TRACE).
struct CdromTraceRecord {
    u64 seq;
    i32 a;
    i32 b;
    u32 func;      // guest function running
    u32 store_pc;  // guest PC of the last store
    u32 frame;
    u32 i_stat;
    u8 kind;
    u8 c;
    u8 index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    u8 data_unread;  // the data FIFO holds unread bytes
    u8 request_reg, mode_reg;
    u8 second_cmd, second_active;
    u8 reading, read_cmd;
    i32 fifo_pos, fifo_count;
    i32 second_due;  // cycles until the second response; 0 when none or past
    i32 read_delay;
};

enum : u8 { CDROM_HISTORY_EXECUTED = 67, CDROM_HISTORY_QUEUED = 81 };

struct CdromCommandRecord {
    u64 seq;
    u64 cycle;
    u32 frame;
    u32 func;
    u32 store_pc;
    u32 i_stat;
    u8 kind;  // CDROM_HISTORY_EXECUTED or CDROM_HISTORY_QUEUED
    u8 command;
    u8 param_count;
    u8 params[16];
    // After the command ran or was queued:
    u8 stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    u8 setloc_min, setloc_sec, setloc_sect;
    u8 read_min, read_sec, read_sect;
    u8 read_cmd, reading;
    u8 second_cmd, second_active;
    u8 queued_cmd, queued_valid;
    u8 response_count;
    u8 response[16];
};

struct CdromSectorRecord {
    u64 seq;
    i32 lba;
    i32 size;
    u32 frame;
    u8 mode_reg;
    u8 have_raw;
    u8 raw_mode;  // header mode byte
    u8 xa_file, xa_channel, xa_submode, xa_coding;
    u8 delivered;
    u8 xa_decoded;
    u8 xa_audio;  // a real-time audio sector examined for XA or met with the filter on
    u16 captured;
    u8 bytes[CDROM_SECTOR_HISTORY_BYTES];  // the start of the sector as stored
};

struct CdromDebugRecord {
    u64 trace_seq;
    u8 index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    u8 setloc_min, setloc_sec, setloc_sect;
    u8 second_cmd, queued_cmd, queued_valid, queued_count;
    i32 disc_present, param_count, response_read, response_count;
    i32 fifo_pos, data_available, fifo_count;
    i32 reading, read_min, read_sec, read_sect;
    u8 read_cmd, filter_file, filter_channel, cd_muted;
    i32 read_delay, cycles_to_present, second_active, cycles_to_second, second_phase, speed_divisor, i_stat;
    i32 last_sector_lba, last_sector_size, last_sector_frame;
    u8 last_sector_mode, last_sector_have_raw;
    u64 read_hold_cycles, read_hold_events;  // always 0
    u64 int1_pended, int1_lost, ring_starved, ring_dropped, consumer_waits, consumer_wait_cycles;
    u8 pending_dataready;
};

struct CdromLastSectorInfo {
    i32 data_available;
    i32 fifo_pos;
    i32 fifo_count;
    i32 lba;
    i32 size;
    u32 frame;
    u8 mode;
    u8 have_raw;
};

// Each ring and the number of records ever written to it (record n sits at n mod the ring's size).
u64 cdrom_debug_get_trace(const CdromTraceRecord** ring);
u64 cdrom_debug_get_command_history(const CdromCommandRecord** ring);
u64 cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_trace();
void cdrom_debug_clear_command_history();
void cdrom_debug_clear_sector_history();

// Clears the record, then fills it; nothing for a null record.
void cdrom_debug_snapshot(CdromDebugRecord* out);
// Describes the last sector (when `info` is given) and copies min(length, size - offset) of its bytes
// from `offset`; 0 for a null destination, no sector, or an offset at or past its end.
u32 cdrom_debug_copy_last_sector(u32 offset, u32 length, u8* dst, CdromLastSectorInfo* info);

// JSON member lists (no braces) written with snprintf; its result, or 0 for a null buffer or size < 1.
int cdrom_timing_stats_json(char* buffer, int size);
int cdrom_warm_route_stats_json(char* buffer, int size);

// A CD-ROM interrupt code replaced before the guest acknowledged it: how often, and the codes and frames
// of the first and the last time. The drive does not note replacements, so the cells stay 0; they keep
// the debugger's reply form.
extern u32 g_cd_overwrite_count;
extern u8 g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
extern u32 g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;
