// What a plug-in calls to take part in presentation and sound: widescreen tagging of its packets, the
// sound processor's sample banks and private voices, uploads into sound RAM and VRAM the way the game's
// console library makes them, and 16-bit texture banks that its triangles draw from. The calls that
// change the console answer 0 and do nothing while psx_mod_host_output_scope() answers 1.
#pragma once

#include "psx_types.h"

// Called for a bank that is not defined yet, with the whole key the renderer asked for; it may define
// the bank (psx_mod_define_texture_bank), after which the lookup looks again.
typedef void (*PsxModTextureBankResolver)(u64 key, int* width, int* height);

extern "C" {
// Widescreen: each forwards to the GPU's widescreen machinery and answers what it answers.
int psx_mod_widescreen_x_margin();
int psx_mod_widescreen_view_x_margin();
void psx_mod_set_widescreen_view_anchor(int enable, int anchor);
// `side`: negative left, 0 centre, positive right.
void psx_mod_tag_hud_primitive(u32 packet, int side);
void psx_mod_anchor_hud_primitive(u32 packet, int anchor);
void psx_mod_anchor_hud_primitive_projected(u32 packet, int anchor);
void psx_mod_tag_world_primitive(u32 packet, int flag);
void psx_mod_tag_screen_mask_quad(u32 packet);
void psx_mod_tag_radial_screen_mask_quad(u32 packet, float factor);
void psx_mod_tag_feedback_rect(u32 packet);
// The new setting, 0 or 1.
int psx_mod_set_gte_sxy_tracking(int enable);
// 1 when the GTE produced screen position (x, y) within the last 8 frames.
int psx_mod_gte_sxy_recent(int x, int y);
void psx_mod_set_adaptive_backdrop_preload(int enable);

// Sound: sample banks 1..31 kept outside sound RAM and 24 private voices mixed beside the guest's.
int psx_mod_spu_sample_bank(u32 bank, const void* data, u32 length);
int psx_mod_spu_bind_voice_bank(u32 voice, u32 bank);
// `registers`: eight halfwords laid out like a guest voice's; mode bit 0 noise, bit 1 reverb send.
int psx_mod_spu_private_voice_play(u32 voice, u32 bank, const u16* registers, u32 mode);
// Releases the private voices of the 24-bit mask; answers 1.
int psx_mod_spu_private_voice_stop(u32 mask);
int psx_mod_spu_private_voice_volume(u32 voice, u16 left, u16 right);
// Bit i set while private voice i plays.
u32 psx_mod_spu_private_voice_active();
// `count` bytes of guest RAM at `guest` into sound RAM at `spu_address` through the transfer port, as
// a manual write; `finish` leaves the transfer mode off afterwards. 1 when uploaded; 0 for an address
// not 8-byte (sound RAM) or 4-byte (guest) aligned, a count not a multiple of 4 or above 512 KiB, or a
// range outside active RAM.
int psx_mod_spu_upload(u32 spu_address, u32 guest, u32 count, int finish);

// `width` x `height` 16-bit pixels at `guest` into VRAM at (x, y) through the GPU's ports. 1 when
// loaded; 0 for a rectangle outside VRAM, an empty one, or pixels outside active RAM.
int psx_mod_psyq_load_image(u32 x, u32 y, u32 width, u32 height, u32 guest);

// Texture banks: `width` (1..1024) x `height` (1..512) pixels copied under the low 16 bits of `bank`
// (0 is no bank). 1 when defined, or when the bank already holds the same image; 0 for another image,
// bad sizes, or when all banks together would hold more than 256 MiB. Banks are never replaced.
int psx_mod_define_texture_bank(u32 bank, u32 width, u32 height, const u16* pixels);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
void psx_mod_set_texture_bank_batching(int enable);
// `length` (at least 40) bytes of the GPU packet arena whose shaded textured triangles may name a bank:
// the bank is the top byte of the third colour word times 256 plus the top byte of the second. In an
// arena of more than 79 bytes, a packet with 76 bytes of the arena from its start may follow its nine
// words with a precision trailer: the tag 0x48545031, three perspective values in (0, 1] and six screen
// positions within 2,048 pixels of the drawing offset, as floats. The guest address, or 0 (at most 16
// such arenas).
u32 psx_mod_alloc_texture_packet_memory(u32 length, u32 alignment);
}
