#include "execution/game_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/code_tracking.h"
#include "core/service_overlays.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_check.h"
#include "execution/vsync_shortcut.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {
// No text compiled in: no rows, no window, no reference. The console runs this until the program
// installs the game text it links.
const PsxGameTextTables k_no_game_text = {0, 0, nullptr, 0, nullptr, 0, nullptr, 0};
const PsxGameTextTables* s_compiled_tables = &k_no_game_text;
}  // namespace

const PsxGameTextTables* g_psx_game_text_tables = &k_no_game_text;
const PsxGameTextTables* g_psx_game_row_pages_tables = nullptr;
u32 g_psx_game_row_pages[PSX_RAM_BUFFER_SIZE >> 17];

namespace {

// The tables the text guard's block cover was made from; null until one is made for the tables in use.
const PsxGameTextTables* s_cover_tables = nullptr;

// The rows last found intact, with the text epoch, code generation and the stamp of their ranges' pages
// they were found at: a row is checked at every dispatch into it, and nothing its answer depends on
// changes without moving the generation or the stamp. The epoch moves with every differing store into any
// row's text, so a row whose own pages saw none since takes the new epoch without a compare. Only intact
// answers are kept; a refusal is worked out (and counted) every time. One slot for each row of the tables
// the cover was made for, so that no two rows run in turn take each other's answer away.
struct IntactRow {
    const PsxGameDispatchEntry* row;
    u32 epoch, gen, stamp;
};
std::vector<IntactRow> s_intact;

void cover_ranges(const PsxGameTextTables* t)
{
    text_guard_cover_clear();
    for (u32 i = 0; i < t->range_count; i++)
        text_guard_cover_range(t->ranges[i].start, t->ranges[i].length);
    s_intact.assign(t->dispatch_count, IntactRow{});
    s_cover_tables = t;
}

}  // namespace

namespace {

// Moves whenever tables are installed, so that no answer about pages outlives the tables it was found for.
u32 s_tables_installs = 0;

}  // namespace

void psx_game_text_install_compiled(const PsxGameTextTables* tables)
{
    bool compiled_in_use = g_psx_game_text_tables == s_compiled_tables;
    s_compiled_tables = tables ? tables : &k_no_game_text;
    if (compiled_in_use)
        psx_game_text_set_tables(nullptr);
}

void psx_game_text_set_tables(const PsxGameTextTables* tables)
{
    g_psx_game_text_tables = tables ? tables : s_compiled_tables;
    s_tables_installs++;
    psx_direct_epoch_bump();
    // Tables installed again at the same address may hold other ranges and rows.
    s_cover_tables = nullptr;
    g_psx_game_row_pages_tables = nullptr;
    text_guard_cover_all();
}

namespace {

inline void mark_row_page(u32 p)
{
    if (p < PSX_RAM_BUFFER_SIZE)
        g_psx_game_row_pages[p >> 17] |= 1u << ((p >> 12) & 31);
}

}  // namespace

int psx_game_text_page_has_rows_worked_out(u32 a)
{
    if (g_psx_game_row_pages_tables != g_psx_game_text_tables) {
        const PsxGameTextTables* t = g_psx_game_text_tables;
        std::memset(g_psx_game_row_pages, 0, sizeof g_psx_game_row_pages);
        for (u32 i = 0; i < t->dispatch_count; i++)
            mark_row_page(t->dispatch[i].address & PSX_PHYS_MASK);
        g_psx_game_row_pages_tables = t;
    }
    return psx_game_row_pages_answer(a);
}

namespace {

// Only the exact KSEG0 spelling of an address matches its row.
const PsxGameDispatchEntry* lookup(u32 a)
{
    const PsxGameTextTables* t = g_psx_game_text_tables;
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

// The slot of a row of the tables the cover was made for (every row asked about is one of the tables in
// use, which the callers have made the cover for); a spare, never kept, for any other.
IntactRow& intact_slot(const PsxGameDispatchEntry* row)
{
    static IntactRow s_spare;
    const auto at = reinterpret_cast<std::uintptr_t>(row),
               first = reinterpret_cast<std::uintptr_t>(s_cover_tables->dispatch);
    const std::uintptr_t i = (at - first) / sizeof *row;
    if (at < first || i >= s_intact.size()) {
        s_spare = {};
        return s_spare;
    }
    return s_intact[i];
}

const u32* row_ranges(const PsxGameDispatchEntry* row)
{
    return &g_psx_game_text_tables->ranges[row->first_range].start;
}

// The row was last found intact with nothing its answer depends on moved since.
bool intact_kept(const PsxGameDispatchEntry* row)
{
    if (s_cover_tables != g_psx_game_text_tables)
        return false;
    IntactRow& seen = intact_slot(row);
    if (seen.row != row || seen.gen != g_dirty_ram_code_gen)
        return false;
    if (seen.epoch == g_text_check_epoch)
        return true;
    const PsxGameTextTables* t = g_psx_game_text_tables;
    if (row->first_range >= t->range_count || t->range_count - row->first_range < row->range_count ||
        text_guard_ranges_stamp(row_ranges(row), row->range_count) != seen.stamp)
        return false;
    seen.epoch = g_text_check_epoch;
    return true;
}

bool ranges_intact(const PsxGameDispatchEntry* row)
{
    const PsxGameTextTables* t = g_psx_game_text_tables;
    if (row->range_count == 0 || row->first_range >= t->range_count ||
        t->range_count - row->first_range < row->range_count)
        return false;
    // Answers stand only while the guard watches the blocks of these tables' ranges.
    if (s_cover_tables != t)
        cover_ranges(t);
    if (intact_kept(row))
        return true;
    const u32 stamp = text_guard_ranges_stamp(row_ranges(row), row->range_count);
    if (!dirty_ram_text_native_ok_ranges_from(row_ranges(row), row->range_count))
        return false;
    intact_slot(row) = {row, g_text_check_epoch, g_dirty_ram_code_gen, stamp};
    return true;
}

}  // namespace

namespace {

// The rows last refused, with what the refusal was worked out from: it stands while the code generation
// does (a store that could end the difference moves it) and the tables and region bounds stay.
struct RefusedRow {
    const PsxGameDispatchEntry* row;
    const PsxGameTextTables* tables;
    u32 installs, gen, text_lo, floor, size;
};
RefusedRow s_refused[256];

// A row whose compiled function may not run, for as long as the refusal may be kept.
bool row_refused_kept(const PsxGameDispatchEntry* row)
{
    const PsxGameTextTables* t = g_psx_game_text_tables;
    if (row->range_count == 0 || row->first_range >= t->range_count ||
        t->range_count - row->first_range < row->range_count)
        return true;
    // A row kept intact is refused by nothing.
    if (intact_kept(row))
        return false;
    RefusedRow& seen = s_refused[(row->first_range ^ (row->address >> 2)) & 255];
    if (seen.row == row && seen.tables == t && seen.installs == s_tables_installs && seen.gen == g_dirty_ram_code_gen &&
        seen.text_lo == g_text_image_lo && seen.floor == g_overlay_region_floor && seen.size == g_psx_ram_size)
        return true;
    if (!dirty_ram_text_ranges_refused_kept(row_ranges(row), row->range_count))
        return false;
    seen = {row, t, s_tables_installs, g_dirty_ram_code_gen, g_text_image_lo, g_overlay_region_floor, g_psx_ram_size};
    return true;
}

// Whether some row of the 4 KiB page `page` (physical) may run, with what the answer was worked out from.
// A refusal stands while the code generation stays; a row that may run stops when its text changes, which
// a differing store signals by the text epoch. `runs` is the row that was found to run: while it still may,
// so does some row of the page, whatever else the epoch's move changed.
struct PageRowsAnswer {
    const PsxGameTextTables* tables;
    const PsxGameDispatchEntry* runs;
    u32 installs, gen, epoch, text_lo, floor, size;
    u8 may_run;
};
PageRowsAnswer s_page_rows[PSX_RAM_BUFFER_SIZE >> 12];

bool page_rows_may_run_worked_out(u32 page)
{
    const PsxGameTextTables* t = g_psx_game_text_tables;
    const u32 tlo = t->text_lo & PSX_PHYS_MASK;
    const PsxGameDispatchEntry* runs = nullptr;
    // Only a row the index names at its own address can be looked up, so only such rows can run.
    for (u32 p = page; p < page + 0x1000 && !runs; p += 4) {
        if (p < tlo || p - tlo > t->text_span || (p - tlo) / 4 >= t->index_count)
            continue;
        const u16 entry = t->index[(p - tlo) / 4];
        if (entry == 0 || entry > t->dispatch_count)
            continue;
        const PsxGameDispatchEntry* row = &t->dispatch[entry - 1];
        if ((row->address & PSX_PHYS_MASK) == p && !row_refused_kept(row))
            runs = row;
    }
    const bool may_run = runs != nullptr;
    s_page_rows[page >> 12] = {t,
                               runs,
                               s_tables_installs,
                               g_dirty_ram_code_gen,
                               g_text_check_epoch,
                               g_text_image_lo,
                               g_overlay_region_floor,
                               g_psx_ram_size,
                               static_cast<u8>(may_run)};
    return may_run;
}

}  // namespace

int psx_game_text_page_may_run(u32 a)
{
    if (!psx_game_text_page_has_rows(a))
        return 0;
    const u32 page = a & PSX_PHYS_MASK & ~0xFFFu;
    if (page >= PSX_RAM_BUFFER_SIZE)
        return 1;
    PageRowsAnswer& m = s_page_rows[page >> 12];
    if (m.tables == g_psx_game_text_tables && m.installs == s_tables_installs && m.gen == g_dirty_ram_code_gen &&
        m.text_lo == g_text_image_lo && m.floor == g_overlay_region_floor && m.size == g_psx_ram_size) {
        if (m.may_run == 0 || m.epoch == g_text_check_epoch)
            return m.may_run;
        // The text moved somewhere since: the row that ran answers for the page while it still may run,
        // which spares the walk over the page's words up to it.
        if (!row_refused_kept(m.runs)) {
            m.epoch = g_text_check_epoch;
            return 1;
        }
    }
    return page_rows_may_run_worked_out(page) ? 1 : 0;
}

int psx_game_text_native_ok_full(u32 a)
{
    const PsxGameDispatchEntry* row = lookup(a);
    if (!row)
        return 0;
    // A page whose rows are all known to differ needs no compare of this row's ranges.
    return intact_kept(row) || (psx_game_text_page_may_run(a) && ranges_intact(row)) ? 1 : 0;
}

int psx_game_is_function_entry(u32 a) { return lookup(a) ? 1 : 0; }

void psx_game_text_register_reference(const PsxGameTextTables& t)
{
    // A copy: blessing a patch writes it into the reference, and the tables' words are read-only. It
    // stays for as long as the process runs, as the code tracking keeps pointing at it.
    static std::vector<u8> s_reference;
    s_reference.assign(t.image, t.image + t.image_size);
    const u32 lo = t.image_lo & PSX_PHYS_MASK, end = lo + t.image_size;
    dirty_ram_register_text_image(lo, s_reference.data(), t.image_size);
    // The compiled text is the game's text window, however a game's configuration placed it.
    g_text_image_lo = lo;
    if (g_overlay_region_floor < end)
        g_overlay_region_floor = end;
    psx_direct_epoch_bump();
    psx_route_epoch_bump();
}

void psx_game_run_row(CPUState* cpu, u32 a, const PsxGameDispatchEntry* row)
{
    // The function runs for the loop whose step dispatched `a`, and for no one else: any other caller
    // (the interpreter, a span run) takes the function's exits itself, so its calls must leave.
    const PsxDirectRunner saved = g_psx_direct_now.runner;
    g_psx_direct_now.runner = g_psx_direct_next_pc == a ? g_psx_direct_next : PsxDirectRunner{};
    g_psx_direct_next_pc = 1;
    psx_game_row_entry_check(cpu, a);
    cpu->next_pc = row->resume_pc;
    if (!psx_vsync_query_hle_try(cpu, a))
        row->function(cpu);
    g_psx_direct_now.runner = saved;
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
        if (hint) {
            *hint = {row, g_psx_game_text_tables, g_dirty_ram_code_gen, g_text_check_epoch};
            psx_direct_epoch_bump();
        }
    }
    psx_game_run_row(cpu, a, row);
    return 1;
}

int psx_dispatch_game_compiled(CPUState* cpu, u32 a) { return psx_dispatch_game_compiled_hinted(cpu, a, nullptr); }

const CodegenHostConfig kCodegenConfig = {
    "Kelvane",
    "KELVARION_PROJECT_ROOT",
    "KELVARION_BUILD_DIR",
    "KELVARION_FORCE_SETUP",
    "kivrel/kivrel_cli.py",
    "game.toml",
    "game.toml",
    "generated/SCES_904.18_dispatch.c",
    "build-release",
    "psx-runtime",
    "Kelvarion",
    "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then cmake --build. The product lives "
    "under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local kivrel SDK to generate BIOS + game C, then quits and rebuilds via a helper. "
    "Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local kivrel SDK to generate BIOS + game C. Rebuild into build-release/, then "
    "relaunch this setup exe (it forwards to the product build).",
};

int psx_game_codegen_setup_apply(TrenloLauncherCGameInfo* choice)
{
    return core_service_codegen_host_apply(choice, &kCodegenConfig);
}

void psx_game_codegen_relaunch_or_exit(const char* text) { core_service_codegen_host_relaunch_or_exit(text); }

void psx_game_codegen_forward_if_built(int argc, char** argv)
{
    core_service_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
