// Text for the reports written while the process may be dying (the crash report, the freeze dumps and
// the heartbeat): appends into a caller's fixed buffer, without allocating and without the printf family,
// so they are safe in a signal handler. A piece that does not fit whole is left out, so the text is always
// a prefix of whole pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_types.h"

struct CPUState;

struct ReportText {
    char* buf;
    size_t cap;
    size_t len;

    void add(const char* text);
    void add_n(const char* text, size_t n);
    void add_u64(u64 value);
    void add_i64(s64 value);
    void add_hex8(u32 value);              // "0x" and exactly 8 upper-case digits, quoted
    void add_hex4(u32 value);              // "0x" and exactly 4, quoted
    void add_hex(u64 value);               // "0x" and the digits without padding, quoted
    void add_ptr(uintptr_t value);         // a pointer's 16 upper-case digits, quoted
    void add_ptr_digits(uintptr_t value);  // the same digits, unquoted
    // A quoted string: '"' and '\' escaped; bytes below `low` dropped (or made spaces with `space`);
    // at most `max` bytes of escaped text.
    void add_escaped(const char* text, size_t max, unsigned char low, bool space);
    // Removes the last bytes when they read `tail`.
    bool drop_tail(const char* tail);

    // A member of a pretty-printed object: `  "key":` and, for the typed forms, the value and ",\n".
    void key(const char* name);
    void field_u64(const char* name, u64 value);
    void field_i64(const char* name, s64 value);
    void field_hex8(const char* name, u32 value);
    void field_hex4(const char* name, u32 value);
};

// The guest memory windows of a report, read from the emulated memories directly (never through the bus):
// ra, s0, jal_target and overlay_80165000, each {"addr":hex8,"len":n,"hex":"..."}, separated by ",".
// Without a context every window is empty.
void report_ram_peeks(ReportText* out, const CPUState* cpu);
// One window: the bytes shown are cut at the end of the scratchpad or of main RAM.
void report_ram_peek(ReportText* out, const char* name, u32 address, u32 length);
// {"pc":..,"hi":..,"lo":..,"sr":..,"cause":..,"epc":..,"iec":n,"im2":n,"gpr":[...]} (zeros without a context).
void report_cpu_object(ReportText* out, const CPUState* cpu);
// The CPU block of the freeze reports: "cpu" (one line), "scratchpad" (2048 lower-case hex digits) and
// "ram_peeks" (one line), each a top-level key indented two spaces, separated by ",\n", no trailing comma.
void report_cpu_block(ReportText* out, const CPUState* cpu);

// What the CPU block shows, copied at one moment by the thread that runs the CPU, so that another thread
// can write the block later from the copy (report_cpu_block_captured) without reading the live state.
constexpr u32 kReportScratchpadBytes = 1024;
struct ReportPeekWindow {
    u32 addr, len;  // len: the bytes shown, at most 64
    u8 bytes[64];
};
struct ReportCpuCapture {
    u32 pc, hi, lo, sr, cause, epc;
    u32 gpr[32];
    ReportPeekWindow ra, s0, jal_target, overlay;
    u8 scratchpad[kReportScratchpadBytes];
};
void report_cpu_capture(ReportCpuCapture* out, const CPUState* cpu);
// The block without a context: zero registers, empty windows and a zero scratchpad.
void report_cpu_capture_none(ReportCpuCapture* out);
void report_cpu_block_captured(ReportText* out, const ReportCpuCapture& capture);
