// The two memory arenas that mods allocate from: mod_memory (guest 0x9F000000, in expansion region 1)
// and mod_gpu_dma_memory (guest 0x80800000, where mods build GPU packets the DMA controller can walk).
// Both are bump allocators that are never reset; their used bytes travel in save states.
#pragma once

#include "psx_types.h"

// Guest address of `size` zeroed bytes, or 0 (size 0, align above 4096 or not a power of two, full).
u32 psx_mod_memory_alloc(u32 size, u32 align);
u32 psx_mod_gpu_dma_memory_alloc(u32 size, u32 align);

// Canonical RAM or arena address of a DMA word address (bits 0-23 significant).
u32 psx_mod_gpu_dma_resolve_address(u32 dma_address);
// The same for a full guest address; the key under which GPU packets are known.
u32 psx_gpu_packet_key(u32 address);
// 1 when [address, address + length) lies inside the used part of the GPU-packet arena.
int psx_mod_gpu_dma_memory_contains(u32 address, u32 length);

// Save-state blob: version 1, 0x00800000, both used sizes, then the used bytes of each arena.
u32 psx_mod_memory_snapshot_bytes();
u32 psx_mod_memory_layout_cookie();
void psx_mod_memory_snapshot_write(u8* buffer);
int psx_mod_memory_snapshot_validate(const u8* buffer, u32 size);
int psx_mod_memory_snapshot_read(const u8* buffer, u32 size);

// Render passes: pages of the arenas touched during a pass are saved first and restored afterwards.
enum : int { MOD_ARENA_MEMORY = 0, MOD_ARENA_GPU_DMA = 1 };
// Saves every not yet saved 4 KiB page of [offset, offset + length) of the arena; 0 when the journal
// cannot grow (nothing of the range is then to be written).
int mod_arenas_journal_range(int arena, u32 offset, u32 length);
void render_pass_mod_arenas_rollback();
u64 render_pass_mod_arenas_hash();
extern u64 g_render_pass_mod_pages;
