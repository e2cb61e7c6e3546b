/*
 * Sends each guest byte into a ring that overwrites its oldest data and, carriage returns left
 * out, into a line buffer printed to stderr. One running total gives both the ring's write
 * position and its fill level.
 */
#include "core/guest_tty.h"

#include <cstdio>

namespace {
constexpr u32 kRingSize = 65536;
constexpr u32 kLineMax = 256;
}  // namespace

static char s_guest_tty_ring[kRingSize];
static u64 s_guest_tty_total = 0;
static char s_guest_tty_line[kLineMax + 1];
static u32 s_guest_tty_line_len = 0;

void psx_guest_tty_putchar(int ch)
{
    char c = static_cast<char>(ch);
    s_guest_tty_ring[s_guest_tty_total & (kRingSize - 1)] = c;
    s_guest_tty_total++;
    // A full line is flushed before the new character is stored, so character 257 starts the next
    // line.
    if (c == '\n' || s_guest_tty_line_len >= kLineMax) {
        s_guest_tty_line[s_guest_tty_line_len] = '\0';
        std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
        s_guest_tty_line_len = 0;
        if (c != '\n' && c != '\r')
            s_guest_tty_line[s_guest_tty_line_len++] = c;
        return;
    }
    if (c != '\r')
        s_guest_tty_line[s_guest_tty_line_len++] = c;
}

u32 psx_guest_tty_snapshot(char* buffer, u32 capacity, u64* total)
{
    if (total)
        *total = s_guest_tty_total;
    u64 n = capacity;
    if (s_guest_tty_total < n)
        n = s_guest_tty_total;
    if (n > kRingSize)
        n = kRingSize;
    if (!buffer || capacity == 0)
        return static_cast<u32>(n);
    // With a total of 70000 and n of 65536, copying starts at byte 4464, the oldest still held.
    u64 start = s_guest_tty_total - n;
    for (u64 i = 0; i < n; i++)
        buffer[i] = s_guest_tty_ring[(start + i) & (kRingSize - 1)];
    return static_cast<u32>(n);
}

void psx_guest_tty_reset()
{
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}
