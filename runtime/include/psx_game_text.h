// Tables the code generator emits beside the recompiled game text.
#pragma once

#include "psx_types.h"

struct CPUState;

struct PsxGameDispatchEntry {
    u32 address;      // KSEG0 guest address of a function entry or of a resume point
    u32 resume_pc;    // 0 for a function entry; the resume token (= address) for a resume point
    u32 first_range;  // first row of the function in the code-range table
    u32 range_count;
    void (*function)(CPUState* cpu);
};

struct PsxGameCodeRange {
    u32 start;   // guest address
    u32 length;  // bytes of text the function was compiled from
};

// One compiled text window: the tables and the window they cover.
struct PsxGameTextTables {
    u32 text_lo;    // guest address of the first indexed word (KSEG0)
    u32 text_span;  // largest byte offset from text_lo that may have a row
    const PsxGameDispatchEntry* dispatch;
    u32 dispatch_count;
    const u16* index;  // one entry per word from text_lo: 0 = no row, else the 1-based row
    u32 index_count;
    const PsxGameCodeRange* ranges;
    u32 range_count;
    // The words the functions were compiled from, which start-up makes the text reference. Tables that
    // name none (image_size 0) leave the reference to the program booted.
    const u8* image = nullptr;      // the EXE text the functions were compiled from, starting at image_lo
    u32 image_lo = 0;               // KSEG0 guest address of its first byte (the EXE's load address)
    u32 image_size = 0;             // bytes (0: no text compiled in)
    u32 image_crc32 = 0;            // CRC-32 of the whole EXE file (header included)
    const char* image_sha256 = "";  // SHA-256 of the whole EXE file, 64 lowercase hex digits ("" when none)
};

// The tables of the game text compiled into this program.
extern const PsxGameTextTables k_psx_game_text;
