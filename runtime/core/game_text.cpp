#include "core/game_text.h"

#include <cstring>

#include "core/code_tracking.h"
#include "core/vsync_shortcut.h"
#include "devices/interrupt_check.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

static const PsxGameTextTables* s_tables = &k_psx_game_text;
// The 4 KiB RAM pages that hold a row of s_rows_tables, one bit a page; worked out on first use.
static const PsxGameTextTables* s_rows_tables = nullptr;
static u32 s_row_pages[PSX_RAM_BUFFER_SIZE >> 17];

const PsxGameTextTables* psx_game_text_tables() { return s_tables; }
void psx_game_text_set_tables(const PsxGameTextTables* tables) { s_tables = tables ? tables : &k_psx_game_text; }

int psx_game_text_page_has_rows(u32 a)
{
    if (s_rows_tables != s_tables) {
        std::memset(s_row_pages, 0, sizeof s_row_pages);
        for (u32 i = 0; i < s_tables->dispatch_count; i++) {
            const u32 p = s_tables->dispatch[i].address & PSX_PHYS_MASK;
            if (p < PSX_RAM_BUFFER_SIZE)
                s_row_pages[p >> 17] |= 1u << ((p >> 12) & 31);
        }
        s_rows_tables = s_tables;
    }
    const u32 p = a & PSX_PHYS_MASK;
    return p >= PSX_RAM_BUFFER_SIZE || ((s_row_pages[p >> 17] >> ((p >> 12) & 31)) & 1) ? 1 : 0;
}

namespace {

// Only the exact KSEG0 spelling of an address matches its row.
const PsxGameDispatchEntry* lookup(u32 a)
{
    const PsxGameTextTables* t = s_tables;
    if (a & 3)
        return nullptr;
    u32 b = (a & 0x1FFFFFFF) - (t->text_lo & 0x1FFFFFFF);
    if (b > t->text_span || b / 4 >= t->index_count)
        return nullptr;
    u16 entry = t->index[b / 4];
    if (entry == 0 || entry > t->dispatch_count)
        return nullptr;
    const PsxGameDispatchEntry* row = &t->dispatch[entry - 1];
    return row->address == a ? row : nullptr;
}

// The rows last found intact, with the text epoch and code generation they were found at: a row is
// checked at every dispatch into it, and nothing its answer depends on changes without moving one of the
// two. Only intact answers are kept; a refusal is worked out (and counted) every time.
struct IntactRow {
    const PsxGameDispatchEntry* row;
    u32 epoch, gen;
};
IntactRow s_intact[256];

bool ranges_intact(const PsxGameDispatchEntry* row)
{
    const PsxGameTextTables* t = s_tables;
    if (row->range_count == 0 || row->first_range >= t->range_count || t->range_count - row->first_range < row->range_count)
        return false;
    IntactRow& seen = s_intact[(row->first_range ^ (row->address >> 2)) & 255];
    if (seen.row == row && seen.epoch == g_text_check_epoch && seen.gen == g_dirty_ram_code_gen)
        return true;
    if (!dirty_ram_text_native_ok_ranges_from(&t->ranges[row->first_range].start, row->range_count))
        return false;
    seen = {row, g_text_check_epoch, g_dirty_ram_code_gen};
    return true;
}

}  // namespace

int psx_game_address_in_text(u32 a) { return ((a & 0x1FFFF800) - 0x1C8000) <= 0x18000 ? 1 : 0; }

int psx_game_text_native_ok(u32 a)
{
    const PsxGameDispatchEntry* row = lookup(a);
    return row && ranges_intact(row) ? 1 : 0;
}

int psx_game_text_native_ok_full(u32 a) { return psx_game_text_native_ok(a); }

int psx_game_is_function_entry(u32 a) { return lookup(a) ? 1 : 0; }

int psx_game_row_hint_current(const PsxGameRowHint* hint)
{
    return hint && hint->row && hint->tables == s_tables && hint->gen == g_dirty_ram_code_gen &&
                   hint->epoch == g_text_check_epoch
               ? 1
               : 0;
}

int psx_dispatch_game_compiled_hinted(CPUState* cpu, u32 a, PsxGameRowHint* hint)
{
    const PsxGameDispatchEntry* row;
    if (psx_game_row_hint_current(hint)) {
        row = hint->row;
    } else {
        row = lookup(a);
        if (!row || !ranges_intact(row))
            return 0;
        if (hint)
            *hint = {row, s_tables, g_dirty_ram_code_gen, g_text_check_epoch};
    }
    psx_check_interrupts_dispatch_entry(cpu, a);
    cpu->next_pc = row->resume_pc;
    if (!psx_vsync_query_hle_try(cpu, a))
        row->function(cpu);
    return 1;
}

int psx_dispatch_game_compiled(CPUState* cpu, u32 a) { return psx_dispatch_game_compiled_hinted(cpu, a, nullptr); }
