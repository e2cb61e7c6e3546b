// Records that describe a BIOS back end and the image it was compiled from. BIOS-module shared objects
// hand the runtime pointers to their own instances, so field order and widths are a binary interface.
#pragma once

#include "psx_types.h"

struct CPUState;

struct PsxBiosImage {
    u32 kbless_ram_lo;      // first RAM address of the kernel copy placed in low memory
    u32 kbless_ram_hi;      // end (exclusive) of that copy
    u32 kbless_rom_off;     // ROM offset the copy is made from
    u32 shell_entry_phys;   // physical entry of the boot shell; 0 when the image has none
    u32 deliver_event_ret;  // where event handlers return inside event delivery; 0 when none
    u32 size;
    u32 crc32;
    u32 image_wordsum;     // 32-bit sum of the image's little-endian words
    const char* sha256;    // lower-case hexadecimal
    const char* image_id;  // "VIDEDOZU" or a console model
    u32 bundled;           // 1 for the image that ships with the game
    // The loops the image never leaves (a branch to itself at each address): a guest there has stopped
    // for good. None for an image whose code nobody marked.
    const u32* stop_loops;
    u32 stop_loop_count;
};

struct PsxBiosKernelBody {
    u32 entry;
    u32 body_start;
    u32 body_end;  // exclusive
};

struct PsxBiosPatchRange {
    u32 start;
    u32 end;  // exclusive
};

struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* cpu, u32 pc);
    void (*dispatch_call)(CPUState* cpu, u32 pc, u32 ret);
    const PsxBiosKernelBody* kernel_bodies;
    u32 kernel_body_count;
    const PsxBiosPatchRange* patch_ranges;
    u32 patch_range_count;
};

struct PsxBiosDispatchEntry {
    u32 address;
    u32 zero;
    void (*fn)(CPUState* cpu);
};

// The CRC-32 of the SCPH-1001 retail image; a few bus guards only act on its intact kernel.
enum : u32 { PSX_BIOS_CRC32_SCPH1001 = 0x37157331 };
