// The translation tables and the state the translator's files share: what text_xlate_tables.cpp loads
// from the "translations" folder, what the dispatch hook captures and counts, and the guest-memory
// access rules they all follow. Only the text_xlate*.cpp files include it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "psx_types.h"

// How a replacement or in-place message is terminated.
enum : u32 {
    XLATE_TERM_NONE = 0,  // no terminator of its own (a replacement still ends with a NUL)
    XLATE_TERM_NUL = 1,   // a 0x00 byte, or for a replacement the kind the game's string had
    XLATE_TERM_FFFF = 2,  // the pair 0xFF 0xFF
};

struct TableEntry {
    std::string text;  // UTF-8
    u32 term;
};
// A label buffer of 16-bit character codes at a fixed guest address.
struct GlyphLabel {
    u32 addr, width;
    std::vector<u8> expected;
    std::string text;
    bool applied;
};
// A glyph rectangle in VRAM, replaced whenever the game uploads the expected pixels.
struct VramPatch {
    i32 x, y, w, h;
    std::vector<u16> expected, replacement;  // w*h pixels, row by row
    u64 applied;
};
// A message the game reads in place, rewritten within its own bytes.
struct MsgInplace {
    u32 addr;
    std::vector<u8> source;
    std::string text;
    u32 term;
    bool applied;
};
// A full-width blank inside a message that must become the terminator 0xFFFF.
struct NulSep {
    u32 addr;
    bool applied;
};
// A Japanese string the game handed a routine, recorded so that translators can list what lacks a text.
struct CapturedString {
    u8 sample[96];
    u8 sample_len;
    u16 len;
    u32 addr, pc, ra;  // at the last sighting
    u32 first_frame;
    u64 count;
    u32 term;         // 1 NUL, 2 0xFF 0xFF
    bool translated;  // the hash is a key of the table
};

constexpr size_t kXlateCaptureMax = 60000;
constexpr u32 kXlateScratchRing = 32;
constexpr u32 kXlateScratchSlot = 516;  // bytes a replacement may take, its terminator included

// The translator's state. `mtx` guards every collection; the loader holds it throughout, the dispatch
// hook only around a lookup, a capture or a sweep. The two switches and the counters are read on every
// dispatch without it.
struct XlateState {
    std::mutex mtx;
    std::string lang = "en";
    std::string dir;  // the "translations" folder, empty until text_xlate_init names a project
    std::unordered_map<u64, TableEntry> table;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgInplace> msg_inplace;
    std::vector<NulSep> msg_seps;
    i32 glyph_pending = 0, msg_inplace_pending = 0, msg_sep_pending = 0;
    std::atomic<i32> vram_patch_n{0};
    std::atomic<bool> apply_armed{false}, capture_on{false};
    std::unordered_map<u64, CapturedString> inv;  // the capture map
    std::atomic<u64> calls{0}, hits{0};
    std::atomic<u64> refused{0};  // translations with no room where they would have been written
    std::atomic<u32> scratch_ring[kXlateScratchRing] = {};
    std::atomic<u32> scratch_pos{0};
};
extern XlateState g_xlate;

// The hash the tables are keyed by: FNV-1a over the bytes from a seed of the project's own.
u64 xlate_string_hash(const u8* bytes, size_t n);
// Pairs of hex digits from the text's start (a lone last digit is ignored); any other character in a
// pair makes the whole result empty.
std::vector<u8> hex_to_bytes(std::string_view text);
// hex_to_bytes read as 16-bit values, low byte first; empty unless a whole number of values.
std::vector<u16> hex_to_halfwords(std::string_view text);
// Empties the tables and reads every "*.toml" of the folder, in name order so that the later of two
// files defining one string wins the same way on every machine; prints the summary line. Holds: mtx.
void load_tables_locked();

// Installs or empties the console's per-dispatch text slot to match the two switches.
void xlate_dispatch_slot_refresh();

// The fixed-address patches, each with mtx held: glyph labels, in-place messages and separators are
// written once their expected bytes are in guest RAM, and the pending counters recounted; the VRAM
// patches inside the rectangle (every one with `force`) whose pixels VRAM holds are written, and the
// number written returned.
void xlate_glyph_labels_sweep_locked();
void xlate_msg_inplace_sweep_locked();
void msg_seps_patch_locked();
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);

// Guest memory as the translator sees it: an address is in main RAM when its physical part is at most
// 0x7FFFFF, read at that part under the active RAM mask; anything else reads as 0.
bool xlate_in_main_ram(u32 address);
u8 xlate_ram_byte(u32 address);
// True when the `len` bytes from `address` (len > 0) are all in active RAM without wrapping its mirror.
bool xlate_ram_span_ok(u32 address, u32 len);
// Writes through the host's store path, so code coherence and capture bookkeeping see the change; the
// caller has checked the span.
void xlate_ram_write(u32 address, const u8* bytes, u32 len);
