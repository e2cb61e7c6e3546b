/*
 * Lets code attach widescreen hints to a GPU packet by its guest address and finds them again when
 * the command executes. Tagging hashes the packet key to a short run of slots and stamps the entry
 * with the current frame; most kinds also store a guard of word count and fingerprint. A lookup
 * derives the key from gp0_cmd_source_addr, probes the same run and rejects old entries and, where
 * guarded, changed commands. Screen, sprite and role tags are keyed by packet address, HUD and
 * background tags by the command one word later. The mask tables join the clear and checkpoint
 * calls at the end.
 */
#include "widescreen/ws_tags.h"

#include <cstring>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_screen_masks.h"

WsTag ws_tags[WS_TAG_ENTRIES];
WsAnchorTag ws_hud_anchor_tags[WS_TAG_ENTRIES];
WsAnchorTag ws_background_tags[WS_TAG_ENTRIES];
WsRoleTag ws_primitive_roles[WS_TAG_ENTRIES];
// Set by the first accepted background tag and reset by ws_tag_tables_clear or a restore, not by
// the passing of frames.
i32 ws_background_tags_used = 0;
u32 ws_background_tag_frame = 0;
WsTagStats ws_hud_tag_stats = {}, ws_background_tag_stats = {};

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;
// The prime of the 64-bit FNV hash.
constexpr u64 kFnvPrime = 0x100000001B3ull;
constexpr u64 kFnvStart = 0x14650FB0739D0383ull;

i32 s_gte_sxy_tracking = 0;
// One stamp for each cell of a 1024 by 512 grid of screen coordinates; 0 means that no vertex has
// been noted there.
u16 s_gte_sxy[524288];

inline bool wider_than_43() { return 3 * ws_cfg_num > 4 * ws_cfg_den; }
inline bool squashing() { return ws_xnum != ws_xden; }
inline int sign_of(int v) { return (v > 0) - (v < 0); }

// Rejects unaligned headers and the last word of the address space, where packet + 4 would wrap to
// 0.
bool packet_address_usable(u32 packet) { return (packet & 3) == 0 && packet < 0xFFFFFFFCu; }

// The guard of the command that follows a packet's header; false when there is no readable command.
bool packet_guard(u32 packet, WsGuard* guard, u32* first_word = nullptr)
{
    // On failure neither guard nor first_word is written, so callers keep the values they
    // initialised.
    u32 words[16], count = 0;
    if (!ws_hud_command_words(packet + 4, words, &count))
        return false;
    ws_prepass_packet_guard(guard, words, count);
    if (first_word)
        *first_word = words[0];
    return true;
}

WsTag* tag_screen_packet(u32 packet, int mode, int width, int count)
{
    // Mode 0 means no tag; callers that add more fields must check for the null result.
    if (mode == 0 || !packet_address_usable(packet))
        return nullptr;
    const u32 key = psx_gpu_packet_key(packet), frame = ws_tag_frame();
    WsTag* e = ws_tag_insert_slot(ws_tags, WS_TAG_ENTRIES, key, frame, 8);
    // Wiping the slot removes stretch fields and the guard left by an earlier occupant, so the key
    // and frame are set afterwards.
    std::memset(e, 0, sizeof *e);
    e->key = key;
    e->frame = frame;
    // The mode doubles as the anchor, which ws_screen_tag_tiles uses as the x that tiles are
    // squeezed about.
    e->anchor = mode;
    e->width = width;
    e->count = count;
    e->kind = 1;
    // If the command cannot be read, the guard keeps its zeroed count and will not match a command
    // that has words.
    packet_guard(packet, &e->guard);
    return e;
}

void tag_hud_prim(u32 packet, int side, int projected)
{
    WsTagStats& s = ws_hud_tag_stats;
    s.tag_calls++;
    WsGuard guard{};
    // HUD tags serve both modes: native wide beyond 4:3, and squashing, where the horizontal scale
    // is not 1.
    const bool mode_ok = (ws_mode == 2 && wider_than_43()) || squashing();
    if (!mode_ok || !packet_address_usable(packet) || !packet_guard(packet, &guard)) {
        s.rejected++;
        return;
    }
    const u32 frame = ws_tag_frame();
    // The side is reduced to -1, 0 or 1, so -7 is stored as -1.
    ws_hud_anchor_insert_stored(ws_hud_anchor_tags, psx_gpu_packet_key(packet + 4), sign_of(side), projected, guard,
                                frame);
    s.last_tag_frame = frame;
}

// The role slot for a packet; its other half is cleared when the slot was another key's or another frame's.
WsRoleTag* role_slot(u32 packet, bool clear_world)
{
    const u32 key = psx_gpu_packet_key(packet), frame = ws_tag_frame();
    WsRoleTag* e = ws_tag_insert_slot(ws_primitive_roles, WS_TAG_ENTRIES, key, frame, 4);
    // Both roles of a packet share one entry. If the slot was another packet's or from an earlier
    // frame, the half that the caller is not about to write is cleared; otherwise a HUD tag could
    // inherit an old world flag. Two roles set in the same frame both survive.
    if (e->key != key || e->frame != frame) {
        if (clear_world)
            e->world = 0;
        else
            e->hud_side = 0;
    }
    e->key = key;
    e->frame = frame;
    return e;
}

const WsRoleTag* command_role()
{
    if (gp0_cmd_source_addr == kUnknown)
        return nullptr;
    const u32 key = psx_gpu_packet_key(gp0_cmd_source_addr - 4), frame = ws_tag_frame();
    const u32 start = (key >> 2) % WS_TAG_ENTRIES;
    // Four probes, matching the length passed to ws_tag_insert_slot in role_slot.
    for (int i = 0; i < 4; ++i) {
        const WsRoleTag& e = ws_primitive_roles[(start + i) % WS_TAG_ENTRIES];
        if (e.key == key && ws_tag_fresh(frame, e.frame))
            return &e;
    }
    return nullptr;
}

inline u32 gte_sxy_index(int x, int y)
{
    // Keeps the low 10 bits of x and 9 of y, then flips the top bit of each so that signed
    // coordinates run in order. (0, 0) lands in column 512 of row 256, and x = -1 in column 511.
    // Points 1024 apart in x or 512 apart in y share a cell.
    return ((static_cast<u32>(y) << 10 & 0x7FFFF) | (static_cast<u32>(x) & 0x3FF)) ^ 0x40200;
}

}  // namespace

// ---- fingerprints and reading commands ----

u64 ws_fingerprint(const u32* words, u32 count)
{
    // FNV-1a over the words' bytes, lowest byte first, so the result does not depend on the host's
    // byte order. The count is mixed in last.
    u64 h = kFnvStart;
    for (u32 i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * kFnvPrime;
    return (h ^ count) * kFnvPrime;
}

// Hashes what gp0_cmd_buf holds at the moment of the call, so lookups must run while the tagged
// command is still in the buffer.
u64 ws_command_fingerprint(u32 count) { return ws_fingerprint(gp0_cmd_buf, count > 16 ? 16 : count); }

void ws_prepass_packet_guard(WsGuard* out, const u32* words, u32 count)
{
    out->count = count;
    out->fingerprint = ws_fingerprint(words, count);
}

int ws_packet_address_readable(u32 address, u32 bytes)
{
    if ((address & 3) != 0 || bytes == 0)
        return 0;
    // Mod DMA memory is tested first, with the full address; anything else has to fit in main RAM.
    if (psx_mod_gpu_dma_memory_contains(address, bytes))
        return 1;
    const u32 p = address & 0x1FFFFFFF, ram_size = g_psx_ram_mask + 1;
    // Comparing bytes with the space left avoids an overflow in p + bytes. With a RAM size of
    // 0x200000, p = 0x1FFFFC leaves room for 4 bytes, so a request for 8 fails.
    return p <= ram_size - 4 && bytes <= ram_size - p ? 1 : 0;
}

u32 ws_packet_word(u32 address)
{
    // Aligns the address down to a word, and returns 0 for one that is in neither memory.
    if (psx_mod_gpu_dma_memory_contains(address & ~3u, 4))
        return psx_load_le32(mod_gpu_dma_memory + ((address & 0xFFFFFC) - PSX_GPU_DMA_ARENA_PHYS));
    const u32 p = address & 0x1FFFFFFC;
    if (p > g_psx_ram_mask)
        return 0;
    return psx_load_le32(ram + p);
}

int ws_hud_command_words(u32 address, u32* words, u32* count)
{
    if (!ws_packet_address_readable(address, 4))
        return 0;
    const u32 first = ws_packet_word(address);
    // The signed comparison rejects first words with the top bit set as well as those below
    // 0x20000000, which leaves opcodes 0x20 to 0x7F: polygons, lines and rectangles.
    if (static_cast<s32>(first) <= 0x1FFFFFFF)
        return 0;
    const int n = gp0_command_word_count(first >> 24);
    // The first check covered a single word; the whole command must be readable before anything is
    // copied. The caller's array needs room for the longest command, and callers here pass 16
    // words.
    if (n <= 0 || !ws_packet_address_readable(address, static_cast<u32>(n) * 4))
        return 0;
    for (int i = 0; i < n; ++i)
        words[i] = ws_packet_word(address + 4 * static_cast<u32>(i));
    *count = static_cast<u32>(n);
    return 1;
}

u32 ws_tag_frame() { return ws_frame(); }

// ---- tagging ----

void psx_ws_sprite_tag(CPUState* cpu)
{
    // The CPU's read callback is needed to fetch the anchor from guest memory.
    if (ws_mode == 0 || ws_anchor_addr == 0 || !cpu || !cpu->read32)
        return;
    // Register 4 is a0 in the MIPS calling convention, the first argument of the guest routine,
    // and supplies the packet address.
    const u32 key = psx_gpu_packet_key(cpu->gpr[4]), frame = ws_tag_frame();
    // The anchor is a signed 16-bit value, so 0xFFF0 is read as -16.
    const i32 anchor = static_cast<s16>(cpu->read32(ws_anchor_addr) & 0xFFFF);
    WsTag* e = ws_tag_insert_slot(ws_tags, WS_TAG_ENTRIES, key, frame, 8);
    e->key = key;
    e->frame = frame;
    e->anchor = anchor;
    e->width = 0;
    e->count = 0;
    // Kind 0 marks a tag without a guard; ws_command_tag accepts it on key and age alone.
    e->kind = 0;
    ws_last_tag_stamp = static_cast<i32>(frame);
}

void gpu_ws_tag_screen_prim(u32 packet, int mode) { tag_screen_packet(packet, mode, 0, 0); }

void gpu_ws_tag_tiled_strip(u32 packet, int mode, int width, int count)
{
    // Requiring width >= count makes the tile period width / count at least 1: 320 over 5 tiles
    // gives 64.
    if (count < 1 || count > 256 || width < count || width > 4096)
        return;
    tag_screen_packet(packet, mode, width, count);
}

void gpu_ws_tag_stretched_prim(u32 packet, int left, int right, int mode, int value)
{
    if (left >= right)
        return;
    // The base tag is written first because it wipes the slot; the stretch fields would be lost in
    // the other order.
    if (WsTag* e = tag_screen_packet(packet, mode, 0, 0)) {
        e->stretch_left = left;
        e->stretch_right = right;
        e->stretch_mode = mode;
        e->stretch_value = value;
    }
}

void gpu_ws_tag_hud_prim(u32 packet, int side) { tag_hud_prim(packet, side, 0); }
void gpu_ws_tag_hud_prim_projected(u32 packet, int side) { tag_hud_prim(packet, side, 1); }

void gpu_ws_tag_background_prim(u32 packet)
{
    WsTagStats& s = ws_background_tag_stats;
    s.tag_calls++;
    WsGuard guard{};
    u32 first = 0;
    if (ws_mode != 2 || !wider_than_43() || !packet_address_usable(packet) || !packet_guard(packet, &guard, &first)) {
        s.rejected++;
        return;
    }
    const u32 op = first >> 24;
    // Bit 25 is the semi-transparency flag, so 0x2C is accepted and 0x2E is not. Besides opaque
    // polygons, the opaque variable-size textured rectangles 0x64 and 0x65 qualify.
    const bool opaque_polygon = op >= 0x20 && op <= 0x3F && !(first & (1u << 25));
    if (!opaque_polygon && op != 0x64 && op != 0x65) {
        s.rejected++;
        return;
    }
    const u32 frame = ws_tag_frame();
    ws_hud_anchor_insert_stored(ws_background_tags, psx_gpu_packet_key(packet + 4), 0, 0, guard, frame);
    // These two values let gpu_ws_background_stretch_active answer without searching the table.
    ws_background_tags_used = 1;
    ws_background_tag_frame = frame;
    s.last_tag_frame = frame;
}

void gpu_ws_tag_hud_primitive(u32 packet, int side)
{
    // The packet address is not checked and no guard is stored, so a role is tied to the packet's
    // key and frame alone.
    role_slot(packet, true)->hud_side = static_cast<s8>(sign_of(side));
}

void gpu_ws_tag_world_primitive(u32 packet, int flag) { role_slot(packet, false)->world = flag ? 1 : 0; }

void ws_hud_anchor_insert_stored(WsAnchorTag* table, u32 key, int side, int projected, const WsGuard& guard, u32 frame)
{
    // All fields are replaced, so tagging a packet again in the same slot overrides its earlier
    // side and guard.
    WsAnchorTag* e = ws_tag_insert_slot(table, WS_TAG_ENTRIES, key, frame, 8);
    e->key = key;
    e->frame = frame;
    e->side = static_cast<s8>(side);
    e->used = 1;
    e->projected = projected ? 1 : 0;
    e->guard = guard;
}

// ---- lookups ----

int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, u32 key, u32 word_count, u32 frame, i32* side,
                                   i32* projected)
{
    const u32 start = (key >> 2) % WS_TAG_ENTRIES;
    for (int i = 0; i < 8; ++i) {
        const WsAnchorTag& e = table[(start + i) % WS_TAG_ENTRIES];
        if (!e.used || e.key != key)
            continue;
        // Returns -1 for a tag three or more frames old or ahead of the current frame, -2 for a
        // command that has changed, 1 for a hit and 0 for an unknown key. side and projected are
        // written on a hit alone.
        if (frame < e.frame || frame - e.frame >= 3)
            return -1;
        if (e.guard.count != word_count || ws_command_fingerprint(word_count) != e.guard.fingerprint)
            return -2;
        if (side)
            *side = e.side;
        if (projected)
            *projected = e.projected;
        return 1;
    }
    return 0;
}

int ws_explicit_hud_anchor_ex(i32* side, i32* projected)
{
    const u32 source = gp0_cmd_source_addr;
    const int n = gp0_words_needed;
    if (source == kUnknown || n < 1 || n > 12 || !ws_packet_address_readable(source, 4))
        return 0;
    const u32 frame = ws_tag_frame();
    i32 s = 0, p = 0;
    WsTagStats& st = ws_hud_tag_stats;
    // Each outcome except an unknown key is counted, so the statistics can tell a late tag from a
    // command rewritten after tagging.
    switch (ws_hud_anchor_lookup_result_ex(ws_hud_anchor_tags, psx_gpu_packet_key(source), static_cast<u32>(n), frame,
                                           &s, &p)) {
    case 1:
        st.hits++;
        st.last_hit_frame = frame;
        if (side)
            *side = s;
        if (projected)
            *projected = p;
        return 1;
    case -1:
        st.stale++;
        return 0;
    case -2:
        st.guard_mismatches++;
        return 0;
    default:
        return 0;
    }
}

int ws_tagged_world_primitive()
{
    const WsRoleTag* e = command_role();
    return e ? e->world : 0;
}

int ws_role_hud_side()
{
    const WsRoleTag* e = command_role();
    return e ? e->hud_side : 0;
}

const WsTag* ws_command_tag()
{
    if (ws_mode == 0 || gp0_cmd_source_addr == kUnknown)
        return nullptr;
    const u32 frame = ws_tag_frame();
    // The first pass tries the header's key and the second the command's own address, so an
    // unguarded sprite tag is found under either.
    const u32 keys[2] = {psx_gpu_packet_key(gp0_cmd_source_addr - 4), psx_gpu_packet_key(gp0_cmd_source_addr)};
    for (int pass = 0; pass < 2; ++pass) {
        const u32 start = (keys[pass] >> 2) % WS_TAG_ENTRIES;
        for (int i = 0; i < 8; ++i) {
            const WsTag& e = ws_tags[(start + i) % WS_TAG_ENTRIES];
            if (e.key != keys[pass] || !ws_tag_fresh(frame, e.frame))
                continue;
            if (e.kind == 0)
                return &e;
            // Guarded screen tags count in squash mode and under the header key, the one
            // tag_screen_packet stores.
            if (pass != 0 || ws_mode != 1)
                continue;
            const u32 n = gp0_words_needed > 0 ? static_cast<u32>(gp0_words_needed) : 0;
            // With no words to hash, a matching count of 0 is enough.
            if (e.guard.count == n && (n == 0 || e.guard.fingerprint == ws_command_fingerprint(n)))
                return &e;
        }
    }
    return nullptr;
}

int psx_ws_prim_is_tagged() { return ws_command_tag() ? 1 : 0; }

int gpu_ws_background_stretch_active()
{
    // The difference is unsigned, so a frame counter behind the tag wraps to a large number and
    // reads as inactive. A tag from frame 10 keeps this on through frame 12.
    return ws_background_tags_used && ws_mode == 2 && !gpu_ws_present_native_43() &&
                   ws_tag_frame() - ws_background_tag_frame <= 2
               ? 1
               : 0;
}

int gpu_ws_background_requires_full_composite()
{
    // Unlike the stretch test, this ignores the age of the background tag: once one was accepted,
    // the answer holds until the tables are cleared, as long as the mode and aspect still qualify.
    return ws_mode == 2 && wider_than_43() && (ws_nw_phase_backdrop || ws_nw_flat_backdrop || ws_background_tags_used)
               ? 1
               : 0;
}

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background)
{
    if (hud)
        *hud = ws_hud_tag_stats;
    if (background)
        *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world)
{
    // Roles have no counters, so callers receive zeroed statistics.
    if (hud)
        *hud = WsTagStats{};
    if (world)
        *world = WsTagStats{};
}

// ---- GTE screen coordinates ----

void gpu_ws_set_gte_sxy_tracking(int on) { s_gte_sxy_tracking = on ? 1 : 0; }

void gpu_ws_note_gte_sxy(int x, int y)
{
    if (!s_gte_sxy_tracking || !squashing() || gpu_ws_present_native_43())
        return;
    // Bit 15 marks the cell as written, so a stamp from frame 0 differs from an empty cell; the
    // low 15 bits hold the frame.
    s_gte_sxy[gte_sxy_index(x, y)] = static_cast<u16>(ws_tag_frame() | 0x8000);
}

int gpu_ws_gte_sxy_recent(int x, int y)
{
    if (!s_gte_sxy_tracking)
        return 0;
    const u16 e = s_gte_sxy[gte_sxy_index(x, y)];
    // The difference is taken modulo 0x8000, which drops the marker bit and survives wrapping: a
    // stamp from frame 0x7FFE read in frame 0x8005 gives 7, which is below 9 and so recent.
    return e != 0 && ((ws_tag_frame() - e) & 0x7FFF) < 9 ? 1 : 0;
}

// ---- lifecycle ----

void ws_tag_tables_clear()
{
    platform_zero_pages(ws_tags, sizeof ws_tags);
    platform_zero_pages(ws_hud_anchor_tags, sizeof ws_hud_anchor_tags);
    platform_zero_pages(ws_background_tags, sizeof ws_background_tags);
    platform_zero_pages(ws_primitive_roles, sizeof ws_primitive_roles);
    ws_background_tags_used = 0;
    ws_background_tag_frame = 0;
    // The mask tables have no separate caller here, so clearing the tags takes them along.
    ws_mask_tables_clear();
}

u32 ws_tag_checkpoint_bytes()
{
    // The two u32 sizes stand for ws_background_tags_used and its frame. The sum must match what
    // the save and restore calls copy, since neither checks a length.
    return sizeof ws_tags + sizeof ws_hud_anchor_tags + sizeof ws_background_tags + sizeof ws_primitive_roles +
           2 * sizeof(u32) + ws_mask_checkpoint_bytes();
}

void ws_tag_checkpoint_save(u8* out)
{
    // Captures out by reference, so the mask tables are written right after the last item here.
    // The order is the checkpoint format and has to match ws_tag_checkpoint_restore.
    auto put = [&out](const void* p, size_t n) {
        std::memcpy(out, p, n);
        out += n;
    };
    put(ws_tags, sizeof ws_tags);
    put(ws_hud_anchor_tags, sizeof ws_hud_anchor_tags);
    put(ws_background_tags, sizeof ws_background_tags);
    put(ws_primitive_roles, sizeof ws_primitive_roles);
    put(&ws_background_tags_used, sizeof(u32));
    put(&ws_background_tag_frame, sizeof(u32));
    ws_mask_checkpoint_save(out);
}

void ws_tag_checkpoint_restore(const u8* in)
{
    auto get = [&in](void* p, size_t n) {
        std::memcpy(p, in, n);
        in += n;
    };
    get(ws_tags, sizeof ws_tags);
    get(ws_hud_anchor_tags, sizeof ws_hud_anchor_tags);
    get(ws_background_tags, sizeof ws_background_tags);
    get(ws_primitive_roles, sizeof ws_primitive_roles);
    get(&ws_background_tags_used, sizeof(u32));
    get(&ws_background_tag_frame, sizeof(u32));
    // By now in has moved past the tag tables and both scalars, which is where the saved mask
    // tables begin.
    ws_mask_checkpoint_restore(in);
}
