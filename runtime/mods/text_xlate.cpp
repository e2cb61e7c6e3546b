#include "mods/text_xlate.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/service_mods.h"
#include "mods/sjis_transcode.h"
#include "mods/text_xlate_tables.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kMainRamLimit = 0x7FFFFF;
constexpr u32 kScanLimit = 512;        // a string holds at most 511 bytes before its terminator
constexpr u32 kScratchBelowSp = 2304;  // below what the called routine's own frame takes
constexpr u32 kLowestSp = 0x80001000;  // a stack pointer below this is not the game's stack
constexpr u32 kMaxReplacement = 512;

bool printable(u8 b) { return b >= 0x20 && b <= 0x7E; }
bool half_width_katakana(u8 b) { return b >= 0xA1 && b <= 0xDF; }
bool lead_byte(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail_byte(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

struct ScannedString {
    u8 bytes[kScanLimit];
    u32 len = 0;
    u32 term = 0;  // 1 NUL (or the end of RAM), 2 the pair 0xFF 0xFF
    u32 chars = 0, double_byte = 0;
};

// Collects the string at g; false when no terminator turns up within kScanLimit bytes.
bool scan_string(u32 g, ScannedString& s)
{
    for (u32 i = 0; i < kScanLimit;) {
        const u32 a = g + i;
        if (((a & PSX_PHYS_MASK) & 0xFFFFFF) > kMainRamLimit) {
            s.term = XLATE_TERM_NUL;
            return true;
        }
        const u8 b = xlate_ram_byte(a);
        if (b == 0) {
            s.term = XLATE_TERM_NUL;
            return true;
        }
        if (b == 0xFF && xlate_in_main_ram(a + 1) && xlate_ram_byte(a + 1) == 0xFF) {
            s.term = XLATE_TERM_FFFF;
            return true;
        }
        const u8 next = xlate_ram_byte(a + 1);
        if (lead_byte(b) && trail_byte(next)) {
            if (i + 2 >= kScanLimit)
                return false;
            s.bytes[s.len++] = b;
            s.bytes[s.len++] = next;
            ++s.chars;
            ++s.double_byte;
            i += 2;
            continue;
        }
        s.bytes[s.len++] = b;
        if (printable(b) || half_width_katakana(b))
            ++s.chars;
        ++i;
    }
    return false;
}

// Whether the string looks like Japanese text worth listing: mostly kanji and kana, at least two kana.
bool looks_japanese(u32 g, const ScannedString& s)
{
    const u8 before = xlate_ram_byte(g - 1);
    const bool starts = !xlate_in_main_ram(g - 1) || before == 0 ||
                        (before == 0xFF && xlate_in_main_ram(g - 2) && xlate_ram_byte(g - 2) == 0xFF);
    if (!starts || s.len < 4)
        return false;
    u32 d = 0, k = 0, h = 0;
    for (u32 i = 0; i + 1 < s.len;) {
        const u8 lead = s.bytes[i], trail = s.bytes[i + 1];
        if (!lead_byte(lead) || !trail_byte(trail)) {
            ++i;
            continue;
        }
        ++d;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
            ++k;
        if (lead == 0x83 || (lead == 0x82 && trail >= 0x4F))
            ++h;
        i += 2;
    }
    return h >= 2 && d >= 1 && 5 * k >= 4 * d && 4 * k >= s.len;
}

void capture_string(u64 hash, u32 g, const ScannedString& s, u32 pc, u32 ra)
{
    XlateState& x = g_xlate;
    std::lock_guard<std::mutex> lock(x.mtx);
    auto it = x.inv.find(hash);
    if (it != x.inv.end()) {
        CapturedString& c = it->second;
        ++c.count;
        c.addr = g;
        c.pc = pc;
        c.ra = ra;
        return;
    }
    if (x.inv.size() >= kXlateCaptureMax)
        return;
    if (x.inv.empty())
        x.inv.max_load_factor(1.0f);
    CapturedString c = {};
    c.sample_len = static_cast<u8>(s.len < sizeof c.sample ? s.len : sizeof c.sample);
    std::memcpy(c.sample, s.bytes, c.sample_len);
    c.len = static_cast<u16>(s.len);
    c.addr = g;
    c.pc = pc;
    c.ra = ra;
    c.first_frame = static_cast<u32>(s_frame_count);
    c.count = 1;
    c.term = s.term;
    c.translated = x.table.count(hash) != 0;
    x.inv.emplace(hash, c);
}

// The NUL guard: a NUL-ended "string" holding control bytes is more likely binary data that happens to
// hash like a table entry than text.
bool holds_control_bytes(const ScannedString& s)
{
    for (u32 i = 0; i + 1 < s.len;) {
        if (lead_byte(s.bytes[i]) && trail_byte(s.bytes[i + 1])) {
            i += 2;
            continue;
        }
        const u8 b = s.bytes[i];
        if (b < 0x20 && b != 0x0A && b != 0x10)
            return true;
        ++i;
    }
    return false;
}

// The final text: the transcoded translation with the game's control codes in place of line breaks. A text
// ended by NUL keeps its line feeds as they are: a print routine ends its line there, and a line feed
// dropped would join the translated line to the next one, or keep it from ever being printed.
std::vector<u8> replacement_text(const std::string& translation, u32 mode)
{
    static const bool low_first = psx_env_begins_with("PSX_XLATE_LE", '1');
    const std::vector<u8> coded = sj_transcode(translation, low_first);
    std::vector<u8> out;
    out.reserve(coded.size() + 8);
    for (u8 b : coded) {
        if (b == 10) {
            if (mode == XLATE_TERM_FFFF) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            } else {
                out.push_back(10);
            }
        } else if (b == 13) {
            out.push_back(0x10);
            out.push_back(0xFC);
        } else if (b == 12) {
            out.push_back(0x30);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// Writes the translation of the string at register `reg` into its own slot below sp and points the
// register there. `slot` counts the replacements this dispatch has written, so two arguments translated
// in one call never share a copy.
void replace_string(CPUState* cpu, int reg, u64 hash, const ScannedString& s, u32& slot)
{
    XlateState& x = g_xlate;
    std::string translation;
    u32 mode;
    {
        std::lock_guard<std::mutex> lock(x.mtx);
        auto it = x.table.find(hash);
        if (it == x.table.end())
            return;
        translation = it->second.text;
        mode = it->second.term;
    }
    static const bool allow_nul = psx_env_begins_with("PSX_XLATE_ALLOW_NUL", '1');
    if (s.term == XLATE_TERM_NUL && !allow_nul && holds_control_bytes(s))
        return;
    if (mode == XLATE_TERM_NUL)
        mode = s.term;
    const std::vector<u8> text = replacement_text(translation, mode);
    const u32 sp = cpu->gpr[29];
    if (text.empty() || sp < kLowestSp)
        return;
    const u32 e = (sp & ~7u) - kScratchBelowSp - slot * kXlateScratchSlot;
    const u32 term_len = mode == XLATE_TERM_FFFF ? 2 : 1;
    const u32 len = static_cast<u32>(text.size());
    if ((e & 0x1F800000) != 0)
        return;
    if (len > kMaxReplacement || ((e + len + 2) & 0x1800000) != 0 || !xlate_ram_span_ok(e, len + term_len)) {
        x.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    xlate_ram_write(e, text.data(), len);
    static const u8 kFfff[2] = {0xFF, 0xFF}, kNul[1] = {0};
    xlate_ram_write(e + len, mode == XLATE_TERM_FFFF ? kFfff : kNul, term_len);
    x.scratch_ring[x.scratch_pos.fetch_add(1, std::memory_order_relaxed) % kXlateScratchRing].store(
        e, std::memory_order_relaxed);
    cpu->gpr[reg] = e;
    ++slot;
    x.hits.fetch_add(1, std::memory_order_relaxed);
}

bool in_scratch_ring(u32 g)
{
    for (const std::atomic<u32>& entry : g_xlate.scratch_ring) {
        const u32 r = entry.load(std::memory_order_relaxed);
        if (r != 0 && g - r < kXlateScratchSlot)
            return true;
    }
    return false;
}

void run_sweeps()
{
    XlateState& x = g_xlate;
    {
        std::lock_guard<std::mutex> lock(x.mtx);
        if (x.glyph_pending > 0)
            xlate_glyph_labels_sweep_locked();
    }
    {
        std::lock_guard<std::mutex> lock(x.mtx);
        if (x.msg_inplace_pending > 0)
            xlate_msg_inplace_sweep_locked();
    }
    std::lock_guard<std::mutex> lock(x.mtx);
    if (x.msg_sep_pending > 0)
        msg_seps_patch_locked();
}

}  // namespace

bool xlate_in_main_ram(u32 address) { return (address & PSX_PHYS_MASK) <= kMainRamLimit; }

u8 xlate_ram_byte(u32 address)
{
    return xlate_in_main_ram(address) ? ram[(address & PSX_PHYS_MASK) & g_psx_ram_mask] : 0;
}

bool xlate_ram_span_ok(u32 address, u32 len)
{
    if (len == 0 || !xlate_in_main_ram(address))
        return false;
    const u64 offset = (address & PSX_PHYS_MASK) & g_psx_ram_mask;
    return offset + len <= g_psx_ram_size && (address & PSX_PHYS_MASK) + static_cast<u64>(len) <= kMainRamLimit + 1;
}

void xlate_ram_write(u32 address, const u8* bytes, u32 len)
{
    // One RAM address whatever segment the table named, as the reads fold it.
    const u32 base = 0x80000000u | (address & PSX_PHYS_MASK);
    for (u32 i = 0; i < len; ++i)
        psx_host_write_byte(base + i, bytes[i]);
}

void (*text_xlate_dispatch_slot())(CPUState*, u32)
{
    return g_xlate.apply_armed || g_xlate.capture_on ? text_xlate_on_dispatch : nullptr;
}

void xlate_dispatch_slot_refresh()
{
    void (*const slot)(CPUState*, u32) = text_xlate_dispatch_slot();
    if (g_core_service_mods.text_dispatched == slot)
        return;
    CoreModHooks hooks = g_core_service_mods;
    hooks.text_dispatched = slot;
    core_service_install_mods(&hooks);
}

void text_xlate_on_dispatch(CPUState* cpu, u32 target)
{
    XlateState& x = g_xlate;
    const bool apply = x.apply_armed.load(std::memory_order_relaxed);
    const bool capture = x.capture_on.load(std::memory_order_relaxed);
    if (!apply && !capture)
        return;
    const u64 call = x.calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && call % 512 == 0)
        run_sweeps();
    u32 slot = 0;
    for (int reg = 4; reg <= 7; ++reg) {
        const u32 g = cpu->gpr[reg];
        if ((g & 0x1F800000) != 0)
            continue;
        const u8 first = xlate_ram_byte(g);
        if (!printable(first) && !half_width_katakana(first) && !lead_byte(first))
            continue;
        if (in_scratch_ring(g))
            continue;
        ScannedString s;
        if (!scan_string(g, s))
            continue;
        if (s.double_byte < 2 && s.chars < 3)
            continue;
        const u64 hash = xlate_string_hash(s.bytes, s.len);
        if (capture && looks_japanese(g, s))
            capture_string(hash, g, s, target, cpu->gpr[31]);
        if (apply)
            replace_string(cpu, reg, hash, s, slot);
    }
}
