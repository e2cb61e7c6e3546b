// The store fast path of main RAM. A guest store into a RAM page that no watch, guard or hook looks at
// (no executed or overlay-watched page, not the kernel's low 64 KiB, not the game text's reference
// range but where its guard has nothing left to note) while no recorder, render pass, trace or isolated
// cache is active goes straight into the buffer, as the bus would have put it there after finding that
// none of its hooks acts. Every other store takes the CPU's callback, and with it every hook.
#pragma once

#include "psx_code_tracking.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

// What the test reads; each owner keeps its own (the bus, the code tracking, the recorders).
extern u32 g_psx_store_special_or_mode;
extern const u32* sr_ptr;
extern u64 g_guest_store_count;
extern u32 g_dirty_ram_exec_page_bitmap[64];
extern u32 g_overlay_watch_bitmap[64];
extern u32 g_text_ref_lo, g_text_ref_hi;
extern u32 g_text_guard_blocks[PSX_RAM_BUFFER_SIZE >> 11];
void psx_write_word(u32 address, u32 value);
void psx_write_half(u32 address, u16 value);
void psx_write_byte(u32 address, u8 value);

// No recorder, render pass, transfer, trace, overlay flush, lockstep run, store tracker or isolated cache
// makes every store take the bus.
[[gnu::always_inline]] static inline bool psx_ram_stores_plain()
{
    // The recorders, render pass, transfers, traces, overlay flush, lockstep mode and store tracker as one
    // word (the bus keeps it). The status word is the CPU's, which moves too often to fold in; its pointer
    // is never null (memory_set_sr_ptr), so both are read and tested at once, which the compiler then
    // joins with the address's own tests.
    return (g_psx_store_special_or_mode | (*sr_ptr & 0x10000u)) == 0;
}

// The RAM bytes an aligned store at `address` writes, where no watch, guard or hook of the bus looks at
// it, else null; psx_ram_stores_plain holds. `Blocks`: the text reference is tested by its guarded
// blocks (g_text_guard_blocks), so a store beside the code there passes too; without it, by its range,
// and the answer holds for the whole page, as a run of stores that tests a page once needs. A store of
// `align` + 1 bytes (a power of two) that is not aligned fails too, in the same test as the window.
template <bool Blocks>
[[gnu::always_inline]] static inline u8* psx_ram_plain_at(u32 address, u32 align = 0)
{
    if (address >= PSX_KSEG2_BASE || !psx_ram_address_aligned(address, align))
        return nullptr;
    const u32 off = psx_ram_offset(address), page = off >> 12;
    // Executed pages, the kernel's pages, the page of the word the debugger rings, watched pages and the
    // text that compiled code is checked against: the store watch's byte stands for those five tests. The
    // barrier has the map's address worked out at each test: the compiler would hold it for a whole long
    // function, in a register it takes from the guest's locals or in a spill it reloads.
    const u8* watched = g_psx_store_watch_pages.watched;
    asm("" : "+r"(watched));
    if (watched[page]) [[unlikely]] {
        // The rare side works its page out again from the offset alone: the barrier keeps the compiler
        // from holding the common test's index, shift and bitmap word for it, which in a long function
        // cost a spill and a reload each on the common path.
        u32 o = off;
        asm("" : "+r"(o));
        const u32 pg = o >> 12;
        // A page the text reference only partly covers: data beside the text stores straight into RAM.
        if (o < 0x10000 || pg == 0x79 ||
            (((g_dirty_ram_exec_page_bitmap[pg >> 5] | g_overlay_watch_bitmap[pg >> 5]) >> (pg & 31)) & 1) ||
            (Blocks ? (g_text_guard_blocks[o >> 11] >> ((o >> 6) & 31)) & 1
                    : o - g_text_ref_lo < g_text_ref_hi - g_text_ref_lo))
            return nullptr;
    }
    return ram + off;
}

// The same for a whole page: the page of `address` takes every aligned store straight into RAM.
[[gnu::always_inline]] static inline u8* psx_ram_plain_page_at(u32 address, u32 align = 0)
{
    return psx_ram_plain_at<false>(address, align);
}

// The RAM bytes an aligned store at `address` writes when no hook of the bus would act on it, else null:
// with `Blocks`, for this one store alone, which a quiet block of the text reference takes too; without
// it, for the whole page (psx_ram_plain_store_at).
template <bool Blocks = true>
[[gnu::always_inline]] static inline u8* psx_ram_plain_word_at(u32 address, u32 align = 0)
{
    return psx_ram_stores_plain() ? psx_ram_plain_at<Blocks>(address, align) : nullptr;
}
[[gnu::always_inline]] static inline u8* psx_ram_plain_store_at(u32 address, u32 align = 0)
{
    return psx_ram_plain_word_at<false>(address, align);
}

// The fast path of the bus's own stores alone: true when the store went straight into RAM, where no hook
// of the bus would have acted. A word of 0x2000 always takes the bus: a guard there keeps a delivered card
// event from being re-armed. `Blocks` as for psx_ram_plain_at: false tests the text reference by its
// range alone, for the interpreter's loop, which keeps the smaller test where the code it runs stores.
// `Guarded` false leaves the value's test out, for a store whose PC is known not to be the guard's.
template <bool Blocks = true, bool Guarded = true>
[[gnu::always_inline]] static inline bool psx_ram_store_word_plain(u32 address, u32 value)
{
    if (!Guarded || value != 0x2000u)
        if (u8* p = psx_ram_plain_word_at<Blocks>(address)) {
            g_guest_store_count++;
            psx_store_le32(p, value);
            return true;
        }
    return false;
}

template <bool Blocks = true>
[[gnu::always_inline]] static inline bool psx_ram_store_half_plain(u32 address, u16 value)
{
    if (u8* p = psx_ram_plain_word_at<Blocks>(address)) {
        g_guest_store_count++;
        psx_store_le16(p, value);
        return true;
    }
    return false;
}

template <bool Blocks = true>
[[gnu::always_inline]] static inline bool psx_ram_store_byte_plain(u32 address, u8 value)
{
    if (u8* p = psx_ram_plain_word_at<Blocks>(address)) {
        g_guest_store_count++;
        *p = value;
        return true;
    }
    return false;
}

// The same for cpu->write32 and the others, when they are the bus's own.
template <bool Blocks = true, bool Guarded = true>
[[gnu::always_inline]] static inline bool psx_store_word_plain(CPUState* cpu, u32 address, u32 value)
{
    return cpu->write32 == psx_write_word && psx_ram_store_word_plain<Blocks, Guarded>(address, value);
}

template <bool Blocks = true>
[[gnu::always_inline]] static inline bool psx_store_half_plain(CPUState* cpu, u32 address, u16 value)
{
    return cpu->write16 == psx_write_half && psx_ram_store_half_plain<Blocks>(address, value);
}

template <bool Blocks = true>
[[gnu::always_inline]] static inline bool psx_store_byte_plain(CPUState* cpu, u32 address, u8 value)
{
    return cpu->write8 == psx_write_byte && psx_ram_store_byte_plain<Blocks>(address, value);
}

// cpu->write32 and the others, with the bus's hooks left out where none of them would act.
[[gnu::always_inline]] static inline void psx_store_word(CPUState* cpu, u32 address, u32 value)
{
    if (!psx_store_word_plain(cpu, address, value))
        cpu->write32(address, value);
}

[[gnu::always_inline]] static inline void psx_store_half(CPUState* cpu, u32 address, u16 value)
{
    if (!psx_store_half_plain(cpu, address, value))
        cpu->write16(address, value);
}

[[gnu::always_inline]] static inline void psx_store_byte(CPUState* cpu, u32 address, u8 value)
{
    if (!psx_store_byte_plain(cpu, address, value))
        cpu->write8(address, value);
}
