/*
 * Formats numbers, strings and guest state as JSON pieces in a caller's buffer. Each append ends
 * in ReportText::add_n, which alone checks the room and keeps the terminator. The CPU reports work
 * in two steps: the capture functions copy registers, memory windows and scratchpad into a
 * ReportCpuCapture, and the _json functions write from that copy without looking at the guest
 * again. report_ram_peek is the exception, formatting straight from emulated memory.
 */
#include "execution/report_text.h"

#include <cstring>

#include "psx_cpu.h"
#include "psx_memory_map.h"

// report_cpu_capture copies as many bytes as its destination holds, so a larger report size would
// read past the scratchpad.
static_assert(kReportScratchpadBytes == PSX_SCRATCHPAD_SIZE, "the CPU block shows the whole scratchpad");

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// Goes out as one piece, so a number is never cut in the middle. The longest form, 16 digits with
// prefix and quotes, takes 20 of the 24 bytes; value bits above `digits` are dropped.
void hex_fixed(ReportText* t, u64 value, int digits, bool quoted, bool prefix = true)
{
    char s[24];
    int n = 0;
    if (quoted)
        s[n++] = '"';
    if (prefix) {
        s[n++] = '0';
        s[n++] = 'x';
    }
    for (int i = digits - 1; i >= 0; i--)
        s[n++] = kHexUpper[(value >> (4 * i)) & 15];
    if (quoted)
        s[n++] = '"';
    t->add_n(s, static_cast<size_t>(n));
}

// Finds host bytes for a guest address and cuts the length at the end of its memory: 64 bytes
// asked at 0x1F8003F0 give 16. Addresses below 8 MB fold onto main RAM through the RAM mask. False
// means that nothing is readable there, and the outputs are then untouched.
bool peek_source(u32 address, u32 length, const u8** bytes, u32* shown)
{
    const u32 p = address & PSX_PHYS_MASK;
    if (p >= 0x1F800000 && p < 0x1F800400) {
        *bytes = scratchpad + (p - 0x1F800000);
        *shown = length < 0x1F800400 - p ? length : 0x1F800400 - p;
        return true;
    }
    if (p < 0x800000) {
        const u32 off = p & g_psx_ram_mask;
        if (off >= g_psx_ram_size)
            return false;
        *bytes = ram + off;
        *shown = length < g_psx_ram_size - off ? length : g_psx_ram_size - off;
        return true;
    }
    return false;
}

}  // namespace

void ReportText::add_n(const char* text, size_t n)
{
    // The extra byte is for the terminator: with cap 10 and len 5, four bytes fit and five are
    // left out.
    if (len + n + 1 > cap)
        return;
    std::memcpy(buf + len, text, n);
    len += n;
    buf[len] = 0;
}

void ReportText::add(const char* text) { add_n(text, std::strlen(text)); }

void ReportText::add_u64(u64 value)
{
    char s[24];
    int n = 0;
    // Digits fill the array from its end backwards; testing after the first pass makes 0 come out
    // as "0".
    do {
        s[sizeof s - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    add_n(s + sizeof s - n, static_cast<size_t>(n));
}

void ReportText::add_i64(s64 value)
{
    if (value < 0) {
        char s[24];
        // Sign and digits are joined in a local buffer first, so that they are added together or
        // not at all.
        ReportText digits{s, sizeof s, 0};
        digits.add("-");
        // Adding 1 before negating keeps the lowest s64 from overflowing: -9223372036854775808
        // becomes 9223372036854775807, and the last 1 is added unsigned.
        digits.add_u64(static_cast<u64>(-(value + 1)) + 1);
        add_n(s, digits.len);
        return;
    }
    add_u64(static_cast<u64>(value));
}

void ReportText::add_hex8(u32 value) { hex_fixed(this, value, 8, true); }
void ReportText::add_hex4(u32 value) { hex_fixed(this, value & 0xFFFF, 4, true); }
void ReportText::add_ptr(uintptr_t value) { hex_fixed(this, value, 16, true, false); }
void ReportText::add_ptr_digits(uintptr_t value) { hex_fixed(this, value, 16, false, false); }

void ReportText::add_hex(u64 value)
{
    int digits = 1;
    // 0x1A3 gives 3 digits and 0 gives 1. The limit of 16 is tested first because a shift by 64
    // bits would be undefined.
    while (digits < 16 && (value >> (4 * digits)) != 0)
        digits++;
    hex_fixed(this, value, digits, true);
}

void ReportText::add_escaped(const char* text, size_t max, unsigned char low, bool space)
{
    char s[1024];
    size_t n = 0;
    s[n++] = '"';
    // Leaves room for the two quotes, so no more than 1022 bytes of text are written whatever the
    // caller allows.
    if (max > sizeof s - 2)
        max = sizeof s - 2;
    // n already counts the opening quote, hence max + 1. A null text is written as an empty
    // string.
    for (const char* p = text ? text : ""; *p && n < max + 1; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            // An escape pair is never split: with max 3, the text ab"c stops after ab. Dropped low
            // bytes use up none of the limit.
            if (n + 2 > max + 1)
                break;
            s[n++] = '\\';
            s[n++] = static_cast<char>(c);
        } else if (c < low) {
            if (space)
                s[n++] = ' ';
        } else {
            s[n++] = static_cast<char>(c);
        }
    }
    s[n++] = '"';
    add_n(s, n);
}

bool ReportText::drop_tail(const char* tail)
{
    const size_t n = std::strlen(tail);
    if (len < n || std::memcmp(buf + len - n, tail, n) != 0)
        return false;
    len -= n;
    buf[len] = 0;
    return true;
}

// The name is written as it is, without escaping, so it must hold no quotes or backslashes.
void ReportText::key(const char* name)
{
    add("  \"");
    add(name);
    add("\":");
}

void ReportText::field_u64(const char* name, u64 value)
{
    key(name);
    add_u64(value);
    add(",\n");
}

void ReportText::field_i64(const char* name, s64 value)
{
    key(name);
    add_i64(value);
    add(",\n");
}

void ReportText::field_hex8(const char* name, u32 value)
{
    key(name);
    add_hex8(value);
    add(",\n");
}

void ReportText::field_hex4(const char* name, u32 value)
{
    key(name);
    add_hex4(value);
    add(",\n");
}

namespace {

void peek_window_json(ReportText* out, const char* name, u32 address, const u8* bytes, u32 shown)
{
    out->add("\"");
    out->add(name);
    out->add("\":{\"addr\":");
    out->add_hex8(address);
    out->add(",\"len\":");
    out->add_u64(shown);
    out->add(",\"hex\":\"");
    char pair[2];
    for (u32 i = 0; i < shown; i++) {
        pair[0] = kHexLower[bytes[i] >> 4];
        pair[1] = kHexLower[bytes[i] & 15];
        out->add_n(pair, 2);
    }
    out->add("\"}");
}

// `length` must not exceed 64, the size of the window's byte array. The address is stored as asked
// even when nothing could be read, and len 0 then marks the window empty.
void capture_window(ReportPeekWindow* w, u32 address, u32 length)
{
    const u8* bytes = nullptr;
    u32 shown = 0;
    if (length == 0 || !peek_source(address, length, &bytes, &shown))
        shown = 0;
    w->addr = address;
    w->len = shown;
    if (shown)
        std::memcpy(w->bytes, bytes, shown);
}

void capture_windows(ReportCpuCapture* c, const CPUState* cpu)
{
    const u32 ra = cpu ? cpu->gpr[31] & ~3u : 0, s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    // The window begins 32 bytes before ra, so that code on both sides of the return address
    // shows; near address 0 it begins at ra itself instead of wrapping round.
    capture_window(&c->ra, ra < 32 ? ra : ra - 32, cpu ? 64 : 0);
    capture_window(&c->s0, s0 < 16 ? s0 : s0 - 16, cpu ? 48 : 0);
    u32 jal = 0, jal_len = 0;
    // A call leaves ra 8 bytes past itself, beyond its delay slot, so the word at ra - 8 is the
    // likely call. Return addresses up to 7 are left out, as the subtraction would wrap.
    if (cpu && cpu->gpr[31] > 7) {
        const u32 site = ra - 8;
        const u8* bytes = nullptr;
        u32 shown = 0;
        if (peek_source(site, 4, &bytes, &shown) && shown == 4) {
            const u32 word = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                             static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
            // Top bytes 0x08 to 0x0F are the opcodes j and jal. At site 0x80012340 the word
            // 0x0C004000 gives target 0x80010000. After a call through a register the window stays
            // empty at address 0.
            if ((word >> 24) >= 0x08 && (word >> 24) <= 0x0F) {
                jal = (site & 0xF0000000) | ((word & 0x03FFFFFF) << 2);
                jal_len = 64;
            }
        }
    }
    capture_window(&c->jal_target, jal, jal_len);
    capture_window(&c->overlay, 0x80165000, cpu ? 64 : 0);
}

void capture_registers(ReportCpuCapture* c, const CPUState* cpu)
{
    static const CPUState kZero = {};
    const CPUState& r = cpu ? *cpu : kZero;
    c->pc = r.next_pc;
    c->hi = r.hi;
    c->lo = r.lo;
    c->sr = r.cop0[PSX_COP0_SR];
    c->cause = r.cop0[PSX_COP0_CAUSE];
    c->epc = r.cop0[PSX_COP0_EPC];
    std::memcpy(c->gpr, r.gpr, sizeof c->gpr);
}

void windows_json(ReportText* out, const ReportCpuCapture& c)
{
    const ReportPeekWindow* windows[] = {&c.ra, &c.s0, &c.jal_target, &c.overlay};
    // Paired by index with the array above; keep both in the same order.
    const char* names[] = {"ra", "s0", "jal_target", "overlay_80165000"};
    for (int i = 0; i < 4; i++) {
        if (i)
            out->add(",");
        peek_window_json(out, names[i], windows[i]->addr, windows[i]->bytes, windows[i]->len);
    }
}

void registers_json(ReportText* out, const ReportCpuCapture& c)
{
    out->add("{\"pc\":");
    out->add_hex8(c.pc);
    out->add(",\"hi\":");
    out->add_hex8(c.hi);
    out->add(",\"lo\":");
    out->add_hex8(c.lo);
    out->add(",\"sr\":");
    out->add_hex8(c.sr);
    out->add(",\"cause\":");
    out->add_hex8(c.cause);
    out->add(",\"epc\":");
    out->add_hex8(c.epc);
    out->add(",\"iec\":");
    // Bits 0 and 10 of SR, shown apart from the full value: SR 0x401 gives 1 for both.
    out->add_u64(c.sr & 1);
    out->add(",\"im2\":");
    out->add_u64((c.sr >> 10) & 1);
    out->add(",\"gpr\":[");
    for (int r = 0; r < 32; r++) {
        if (r)
            out->add(",");
        out->add_hex8(c.gpr[r]);
    }
    out->add("]}");
}

}  // namespace

// Without the copy into a window, the length here is not bound to 64 bytes, only to the memory's
// end.
void report_ram_peek(ReportText* out, const char* name, u32 address, u32 length)
{
    const u8* bytes = nullptr;
    u32 shown = 0;
    if (length == 0 || !peek_source(address, length, &bytes, &shown))
        shown = 0;
    peek_window_json(out, name, address, bytes, shown);
}

void report_ram_peeks(ReportText* out, const CPUState* cpu)
{
    ReportCpuCapture c;
    capture_windows(&c, cpu);
    windows_json(out, c);
}

void report_cpu_object(ReportText* out, const CPUState* cpu)
{
    // Only the register half is filled here; the windows and scratchpad stay uninitialised and
    // must not be read.
    ReportCpuCapture c;
    capture_registers(&c, cpu);
    registers_json(out, c);
}

void report_cpu_capture(ReportCpuCapture* out, const CPUState* cpu)
{
    capture_registers(out, cpu);
    capture_windows(out, cpu);
    std::memcpy(out->scratchpad, scratchpad, sizeof out->scratchpad);
}

void report_cpu_capture_none(ReportCpuCapture* out)
{
    capture_registers(out, nullptr);
    // A null context asks for length 0 everywhere, so no guest memory is read; the overlay window
    // still shows its fixed address.
    capture_windows(out, nullptr);
    std::memset(out->scratchpad, 0, sizeof out->scratchpad);
}

void report_cpu_block(ReportText* out, const CPUState* cpu)
{
    ReportCpuCapture c;
    report_cpu_capture(&c, cpu);
    report_cpu_block_captured(out, c);
}

void report_cpu_block_captured(ReportText* out, const ReportCpuCapture& c)
{
    // With fewer than 64 bytes left, not even the first key is written.
    if (out->cap - out->len < 64)
        return;
    out->add("  \"cpu\":");
    registers_json(out, c);
    out->add(",\n  \"scratchpad\":\"");
    char pair[2];
    for (u32 i = 0; i < kReportScratchpadBytes; i++) {
        pair[0] = kHexLower[c.scratchpad[i] >> 4];
        pair[1] = kHexLower[c.scratchpad[i] & 15];
        out->add_n(pair, 2);
    }
    out->add("\",\n  \"ram_peeks\":{");
    windows_json(out, c);
    out->add("}");
}
