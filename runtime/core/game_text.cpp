#include "core/game_text.h"

#include "core/code_tracking.h"
#include "core/vsync_shortcut.h"
#include "devices/interrupt_check.h"
#include "psx_cpu.h"

static const PsxGameTextTables* s_tables = &k_psx_game_text;

const PsxGameTextTables* psx_game_text_tables() { return s_tables; }
void psx_game_text_set_tables(const PsxGameTextTables* tables) { s_tables = tables ? tables : &k_psx_game_text; }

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

bool ranges_intact(const PsxGameDispatchEntry* row)
{
    const PsxGameTextTables* t = s_tables;
    if (row->range_count == 0 || row->first_range >= t->range_count || t->range_count - row->first_range < row->range_count)
        return false;
    return dirty_ram_text_native_ok_ranges_from(&t->ranges[row->first_range].start, row->range_count) != 0;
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

int psx_dispatch_game_compiled(CPUState* cpu, u32 a)
{
    const PsxGameDispatchEntry* row = lookup(a);
    if (!row || !ranges_intact(row))
        return 0;
    psx_check_interrupts_dispatch_entry(cpu, a);
    cpu->next_pc = row->resume_pc;
    if (!psx_vsync_query_hle_try(cpu, a))
        row->function(cpu);
    return 1;
}
