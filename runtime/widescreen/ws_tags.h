// Widescreen primitive tags: mods, the game's sprite hook and generated code mark GPU packets by guest
// address before the game sends them; the GP0 dispatch asks about the executing command. Tags live in
// fixed hash tables for the tagging frame and the two after it, and most carry a guard (the word count
// and fingerprint of the tagged command) that the lookup checks against the words being executed,
// because a packet address is reused every frame for other contents. Also the memory of recently
// projected GTE screen coordinates.
#pragma once

#include "psx_cpu.h"
#include "psx_types.h"

// ---- fingerprints and guards ----

// 64-bit FNV-1a over every word's four bytes (low byte first), finished with the word count; zero words
// give 0x44BD2BD473CCF799. The UI prepass, the tags and the screen masks all key on it.
u64 ws_fingerprint(const u32* words, u32 count);
// The fingerprint of the first `count` words of the executing command (gp0_cmd_buf).
u64 ws_command_fingerprint(u32 count);

struct WsGuard {
    u32 count;
    u64 fingerprint;
};
void ws_prepass_packet_guard(WsGuard* out, const u32* words, u32 count);

// The drawing command (0x20-0x7F) at `address` in RAM or the mod GPU-packet window: its words (up to
// 12) and count; 1 on success.
int ws_hud_command_words(u32 address, u32* words, u32* count);
// 1 when `address` is word-aligned and a whole word there lies in RAM or the mod GPU-packet window.
int ws_packet_address_readable(u32 address, u32 bytes);
// A guest word at a packet key or address (RAM or the mod window; 0 elsewhere).
u32 ws_packet_word(u32 address);

// The current frame for tag ages: the low half of the presented-frame counter.
u32 ws_tag_frame();
inline bool ws_tag_fresh(u32 now, u32 then) { return now - then <= 2; }

// ---- tables ----

enum : int { WS_TAG_ENTRIES = 4096 };

// A sprite or screen tag.
struct WsTag {
    u32 key;  // 0 = empty
    u32 frame;
    i32 anchor;  // or mode
    i32 width;
    i32 count;
    i32 kind;  // 0 sprite, 1 screen
    WsGuard guard;
    i32 stretch_left, stretch_right, stretch_mode, stretch_value;
};

// A HUD anchor, background, reveal-clear or screen-mask tag.
struct WsAnchorTag {
    u32 key;
    u32 frame;
    s8 side;  // -1, 0, +1
    u8 used;
    u8 projected;
    WsGuard guard;
};

struct WsRoleTag {
    u32 key;  // 0 = empty
    u32 frame;
    s8 hud_side;
    u8 world;
};

extern WsTag ws_tags[WS_TAG_ENTRIES];
extern WsAnchorTag ws_hud_anchor_tags[WS_TAG_ENTRIES];
extern WsAnchorTag ws_background_tags[WS_TAG_ENTRIES];
extern WsRoleTag ws_primitive_roles[WS_TAG_ENTRIES];

extern i32 ws_background_tags_used;
extern u32 ws_background_tag_frame;

inline bool ws_tag_slot_used(const WsTag& e) { return e.key != 0; }
inline bool ws_tag_slot_used(const WsAnchorTag& e) { return e.used != 0; }
inline bool ws_tag_slot_used(const WsRoleTag& e) { return e.key != 0; }

// The slot a tag for `key` goes into: the first of `probes` slots from (key >> 2) mod `entries` that is unused or
// holds the key; when all hold other keys, the last probe from the second on whose entry is at least 3
// frames old, else the first probe.
template <class Entry>
Entry* ws_tag_insert_slot(Entry* table, u32 entries, u32 key, u32 frame, int probes)
{
    const u32 start = (key >> 2) % entries;
    for (int i = 0; i < probes; ++i) {
        Entry& e = table[(start + i) % entries];
        if (!ws_tag_slot_used(e) || e.key == key)
            return &e;
    }
    for (int i = probes - 1; i >= 1; --i) {
        Entry& e = table[(start + i) % entries];
        if (frame - e.frame >= 3)
            return &e;
    }
    return &table[start];
}

// ---- tagging ----

// The entry of a listed sprite routine: a0 is the packet, the anchor the low half of the word at the
// configured anchor address.
void psx_ws_sprite_tag(CPUState* cpu);
void gpu_ws_tag_screen_prim(u32 packet, int mode);
void gpu_ws_tag_tiled_strip(u32 packet, int mode, int width, int count);
void gpu_ws_tag_stretched_prim(u32 packet, int left, int right, int mode, int value);
void gpu_ws_tag_hud_prim(u32 packet, int side);
void gpu_ws_tag_hud_prim_projected(u32 packet, int side);
void gpu_ws_tag_background_prim(u32 packet);
void gpu_ws_tag_hud_primitive(u32 packet, int side);
void gpu_ws_tag_world_primitive(u32 packet, int flag);

void ws_hud_anchor_insert_stored(WsAnchorTag* table, u32 key, int side, int projected, const WsGuard& guard, u32 frame);

// ---- lookups of the executing command ----

// 1 found (side and projected written), 0 none, -1 stale, -2 another command at the address.
int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, u32 key, u32 word_count, u32 frame, i32* side,
                                   i32* projected);
// The HUD anchor tag of the executing command; 1 when found valid.
int ws_explicit_hud_anchor_ex(i32* side, i32* projected);
// The executing packet carries a fresh world flag.
int ws_tagged_world_primitive();
// The HUD side of the executing packet's fresh role entry, 0 when none.
int ws_role_hud_side();
// The executing packet's usable sprite or screen tag, or null; psx_ws_prim_is_tagged is its test.
const WsTag* ws_command_tag();
int psx_ws_prim_is_tagged();

int gpu_ws_background_stretch_active();
int gpu_ws_background_requires_full_composite();

struct WsTagStats {
    u64 tag_calls, rejected, hits, stale, guard_mismatches;
    u32 last_tag_frame, last_hit_frame;
};
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);

// ---- GTE screen-coordinate memory ----

void gpu_ws_set_gte_sxy_tracking(int on);
// The GTE projected a vertex to screen position (x, y).
void gpu_ws_note_gte_sxy(int x, int y);
int gpu_ws_gte_sxy_recent(int x, int y);

// ---- lifecycle ----

// Empties every tag table (these and the margin-effect tables); the GPU reset and a GPU snapshot load
// call it.
void ws_tag_tables_clear();
// A render-pass checkpoint: the bytes every table takes, and their copy out and back.
u32 ws_tag_checkpoint_bytes();
void ws_tag_checkpoint_save(u8* out);
void ws_tag_checkpoint_restore(const u8* in);
