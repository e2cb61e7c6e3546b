// The compiled game text's rows as generated code asks about them: whether the row of an address still
// has its text intact in RAM, answered in place for a page that holds no row, and the interrupt check a
// row's run makes at its entry.
#pragma once

#include "psx_cpu.h"
#include "psx_game_text.h"
#include "psx_interrupt_check.h"
#include "psx_memory_map.h"

// The tables lookups use; the compiled ones unless a test installs its own.
extern const PsxGameTextTables* g_psx_game_text_tables;

// 1 when `a` has a row whose compiled function's text is still intact in RAM.
int psx_game_text_native_ok_full(u32 a);

// The safe point for interrupts a row's run makes at `a` before its function. The entry check answered
// in place stands for the named call, which is made whenever a tool watches every check.
[[gnu::always_inline]] inline void psx_game_row_entry_check(CPUState* cpu, u32 a)
{
    if (g_psx_irq_checks_watched)
        psx_check_interrupts_dispatch_entry(cpu, a);
    else if (!psx_check_interrupts_dispatch_entry_answered(cpu, a))
        psx_check_interrupts_at(cpu, a);
}

// The 4 KiB RAM pages that hold a row of the tables named, one bit a page; worked out again out of line
// whenever other tables are in use.
extern const PsxGameTextTables* g_psx_game_row_pages_tables;
extern u32 g_psx_game_row_pages[PSX_RAM_BUFFER_SIZE >> 17];
inline int psx_game_row_pages_answer(u32 a)
{
    const u32 p = a & PSX_PHYS_MASK;
    return p >= PSX_RAM_BUFFER_SIZE || ((g_psx_game_row_pages[p >> 17] >> ((p >> 12) & 31)) & 1) ? 1 : 0;
}
int psx_game_text_page_has_rows_worked_out(u32 a);
// 0 when no row lies in the 4 KiB page of `a` in any of its spellings (1 outside RAM).
inline int psx_game_text_page_has_rows(u32 a)
{
    if (g_psx_game_row_pages_tables == g_psx_game_text_tables)
        return psx_game_row_pages_answer(a);
    return psx_game_text_page_has_rows_worked_out(a);
}
// Stands for psx_game_text_native_ok_full, which would find no row, where the target's page holds none: the
// interpreter asks at every call and dispatch, mostly of text that has no compiled rows at all.
inline int psx_game_text_native_ok(u32 a)
{
    return psx_game_text_page_has_rows(a) ? psx_game_text_native_ok_full(a) : 0;
}
