// The address ranges the debug server's traces watch: the function-trace filter, the write-trace ranges
// (22 defaults at start-up, up to 64), the ranges counted for the boot and transition write rings, and the
// MMIO read-trace ranges (2 defaults, up to 8). Start-up installs them; the trace commands change them.
#pragma once

#include "psx_types.h"

constexpr int kWriteTraceRanges = 64;
constexpr int kMmioReadTraceRanges = 8;
constexpr int kBootRangesMax = 8;

struct DebugTraceRanges {
    bool fn_trace_active = false;
    u32 fn_trace_filter_lo = 0, fn_trace_filter_hi = 0xFFFFFFFF;
    u32 wtrace_ranges[kWriteTraceRanges][2] = {};  // physical low, high
    int wtrace_range_count = 0;
    int wtrace_boot_range_count = 0;
    int wtrace_trans_range_count = 0;
    int wtrace_env_ranges = 0;       // ranges PSX_WTRACE_BOOT_RANGES added
    char wtrace_env_error[96] = {};  // why it was refused, empty when it was not
    u32 mmio_rtrace_ranges[kMmioReadTraceRanges][2] = {};
    int mmio_rtrace_range_count = 0;
};

extern DebugTraceRanges g_debug_trace_ranges;

// The 22 default write-trace ranges, and 1 each for the boot and transition rings.
void trace_ranges_install_defaults();
// The two default MMIO read-trace ranges: the CD-ROM controller's registers, interrupt status and mask.
void trace_ranges_install_mmio_defaults();
// PSX_FN_FILTER's form: "lo<sep>hi" (numbers base 0, separator one of , - : ; with blanks or tabs around
// it). Arms the filter when both were read and hi is above lo; otherwise the filter stays as it is.
bool trace_ranges_parse_fn_filter(const char* text);
// PSX_WTRACE_BOOT_RANGES' form: up to 8 comma-separated "lo-hi" hexadecimal ranges, blanks and tabs around
// every part. Valid: their number is added to the boot and transition counts and kept as the env ranges;
// refused: the reason in `wtrace_env_error`, the counts unchanged. The number of ranges, or -1.
int trace_ranges_apply_boot_ranges(const char* text);
