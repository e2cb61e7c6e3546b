// The aspect-cone visibility test: at configured SLT/SLTI sites where a game compares the cosine between
// the camera's forward direction and an object with a threshold sized for 4:3, a rejected object is
// tested again against a cone whose horizontal half-width is widened by the margin (the vertical extent
// stays). A per-object memory with hysteresis keeps objects from flickering at the edge, and optional
// queue guards keep the widening from filling the game's fixed-size object queues.
#pragma once

#include "psx_cpu.h"

enum : int { WS_CONE_SITE_CAP = 256 };

// Parallel site lists (a null list gives 0 for its field, a null queue-guard list gives 1), then the
// shared configuration. Registers are masked to 5 bits; null forward offsets give 0, 2, 4. Clears the
// object memory and every counter.
void gpu_ws_set_aspect_cone(const u32* addresses, const u32* expected, const s32* cosine_thresholds,
                            const u32* object_regs, const u32* x_regs, const u32* z_regs, const u32* y_regs,
                            const u32* queue_guards, int count, u32 forward_addr, const u32* forward_offsets,
                            u32 object_type_offset, u32 hysteresis_pixels, u32 queue_reserve,
                            const u32* queue_count_addrs, const u32* queue_capacities, const u32* queue_type_masks);
int ws_aspect_cone_configured();
// The count of aspect cone sites and the address (29 bits) of site `i` (0 past the count).
int ws_aspect_cone_site_count();
u32 ws_aspect_cone_site_address(int i);

// The interpreter's entry: 0 when no site has this address (and this word, when the word is not 0);
// otherwise the SLT result for the object in the site's registers goes to *out and the answer is 1.
int psx_ws_aspect_cone_site(const CPUState* cpu, u32 address, u32 expected, u32 guest_result, u32* out);
// 0 keeps the object, 1 rejects it.
u32 psx_ws_aspect_cone_result(u32 address, u32 guest_result, u32 object, s32 x, s32 z, s32 y);
// The cone test in 1/1024 cosine units, widened by `margin` 320-pixel units; 1 inside.
int psx_ws_aspect_cone_contains(s32 x, s32 z, s32 y, s32 fx, s32 fz, s32 fy, s32 cosine_threshold, int margin);

// One site's counters: out[0] = address | 0x80000000, out[1] untouched, then eight u64 counters.
int gpu_ws_get_aspect_cone_site_debug(u32 address, u32* out);
// The eight global counters and the three queue high-water marks.
void ws_aspect_cone_counters(u64 out[8], u32 queue_high[3]);
