/*
 * Holds the one shared set of trace ranges and the code that fills it from built-in tables or from
 * text. The installers overwrite the counts while trace_ranges_apply_boot_ranges adds to them, so
 * the defaults have to be installed first. Both parsers read the whole text before they change a
 * range count or the filter, so refused input leaves those as they were.
 */
#include "debug/trace_ranges.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

DebugTraceRanges g_debug_trace_ranges;

namespace {

// Each pair is a physical low address and the first address past the range.
const u32 kDefaultWriteRanges[22][2] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

const char* skip_blank_tab(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A hexadecimal number behind optional blanks: false when there are no digits.
bool read_hex(const char*& p, u32* out)
{
    p = skip_blank_tab(p);
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    // strtoul takes a sign itself, so "-10" would pass as a huge number; a signed number is
    // refused here. A failure leaves `out` untouched.
    if (end == p || *p == '-' || *p == '+')
        return false;
    *out = static_cast<u32>(v);
    p = skip_blank_tab(end);
    return true;
}

}  // namespace

void trace_ranges_install_defaults()
{
    DebugTraceRanges& r = g_debug_trace_ranges;
    // Only the first 22 rows are written. Rows behind them keep their contents, and the count
    // keeps them out of use.
    std::memcpy(r.wtrace_ranges, kDefaultWriteRanges, sizeof kDefaultWriteRanges);
    r.wtrace_range_count = 22;
    r.wtrace_boot_range_count = 1;
    r.wtrace_trans_range_count = 1;
}

void trace_ranges_install_mmio_defaults()
{
    DebugTraceRanges& r = g_debug_trace_ranges;
    r.mmio_rtrace_ranges[0][0] = 0x1F801800;
    r.mmio_rtrace_ranges[0][1] = 0x1F801804;
    r.mmio_rtrace_ranges[1][0] = 0x1F801070;
    r.mmio_rtrace_ranges[1][1] = 0x1F801078;
    r.mmio_rtrace_range_count = 2;
}

bool trace_ranges_parse_fn_filter(const char* text)
{
    if (!text)
        return false;
    char* end = nullptr;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8.
    const u32 lo = static_cast<u32>(std::strtoul(text, &end, 0));
    if (end == text)
        return false;
    const char* p = skip_blank_tab(end);
    // The end of the text needs its own test, because strchr also finds the terminating null and
    // would accept it as a separator.
    if (!*p || !std::strchr(",-:;", *p))
        return false;
    p = skip_blank_tab(p + 1);
    const u32 hi = static_cast<u32>(std::strtoul(p, &end, 0));
    if (end == p || hi <= lo)
        return false;
    g_debug_trace_ranges.fn_trace_filter_lo = lo;
    g_debug_trace_ranges.fn_trace_filter_hi = hi;
    g_debug_trace_ranges.fn_trace_active = true;
    return true;
}

int trace_ranges_apply_boot_ranges(const char* text)
{
    DebugTraceRanges& r = g_debug_trace_ranges;
    r.wtrace_env_ranges = 0;
    r.wtrace_env_error[0] = '\0';
    if (!text || !text[0])
        return 0;
    int n = 0;
    const char* p = skip_blank_tab(text);
    while (*p) {
        // The test runs only when more text follows, so eight ranges pass and a ninth is refused.
        if (n == kBootRangesMax) {
            std::snprintf(r.wtrace_env_error, sizeof r.wtrace_env_error, "more than %d ranges", kBootRangesMax);
            return -1;
        }
        u32 lo = 0, hi = 0;
        // The steps run left to right and stop at the first that fails, each moving `p` on past
        // what it read.
        if (!read_hex(p, &lo) || *p++ != '-' || !read_hex(p, &hi)) {
            std::snprintf(r.wtrace_env_error, sizeof r.wtrace_env_error, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        // Bounds are compared without their segment bits: 80001000-80002000 is tested as
        // 1000-2000.
        if ((hi & 0x1FFFFFFF) <= (lo & 0x1FFFFFFF)) {
            std::snprintf(r.wtrace_env_error, sizeof r.wtrace_env_error, "range %d: hi must exceed lo (physical)",
                          n + 1);
            return -1;
        }
        ++n;
        p = skip_blank_tab(p);
        // A comma at the very end is accepted: "10-20," counts as one range. Text without a comma
        // is reported under the next number, so "10-20 30-40" names range 2.
        if (*p == ',') {
            p = skip_blank_tab(p + 1);
        } else if (*p) {
            std::snprintf(r.wtrace_env_error, sizeof r.wtrace_env_error, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
    }
    r.wtrace_boot_range_count += n;
    r.wtrace_trans_range_count += n;
    r.wtrace_env_ranges = n;
    return n;
}
