// Looking guest addresses up in the compiled game text, and running its functions.
#pragma once

#include "core/code_tracking.h"
#include "execution/interrupt_check.h"
#include "psx_game_text.h"
#include "psx_game_text_rows.h"
#include "psx_memory_map.h"

struct CPUState;
struct CodegenHostConfig;
struct TrenloLauncherCGameInfo;

inline const PsxGameTextTables* psx_game_text_tables() { return g_psx_game_text_tables; }
// The game text the program links (k_psx_game_text), installed by the program as it starts: the console
// names no compiled text itself. While the installed tables are in use they are replaced at once.
void psx_game_text_install_compiled(const PsxGameTextTables* tables);
// Makes `tables` the ones in use; null goes back to the installed game text (or none).
void psx_game_text_set_tables(const PsxGameTextTables* tables);

// 1 when the 2 KiB page of `a` lies in the text window (physical [0x1C8000, 0x1E0800)).
inline int psx_game_address_in_text(u32 a) { return ((a & 0x1FFFF800) - 0x1C8000) <= 0x18000 ? 1 : 0; }
// 0 when no row of the 4 KiB page of `a` may run its compiled function: the page holds none in any
// spelling, or the text of every row it holds is known to differ from the words it was compiled from.
// Code there runs interpreted as code on a page without rows does.
int psx_game_text_page_may_run(u32 a);
// Runs the compiled function for `a` (a safe point for interrupts first); 0 when it cannot.
int psx_dispatch_game_compiled(CPUState* cpu, u32 a);

// A row found intact, with the tables, code generation and text epoch it was found at: while none of
// the three moves, the row's answer stands and need not be looked up or checked again.
struct PsxGameRowHint {
    const PsxGameDispatchEntry* row;
    const PsxGameTextTables* tables;
    u32 gen, epoch;
};
// 1 when `hint` holds a row that still stands (0 for a null or empty hint).
inline int psx_game_row_hint_current(const PsxGameRowHint* hint)
{
    return hint && hint->row && hint->tables == g_psx_game_text_tables && hint->gen == g_dirty_ram_code_gen &&
                   hint->epoch == g_text_check_epoch
               ? 1
               : 0;
}
// psx_dispatch_game_compiled, taking the row from `hint` while it stands and otherwise filling the hint
// with the row it finds (a null hint is allowed).
int psx_dispatch_game_compiled_hinted(CPUState* cpu, u32 a, PsxGameRowHint* hint);
// Runs the compiled function of `row`, found intact for `a`, as the two calls above do once they have it.
void psx_game_run_row(CPUState* cpu, u32 a, const PsxGameDispatchEntry* row);
// 1 when `a` has a row (a function entry or a resume point).
int psx_game_is_function_entry(u32 a);

// Makes the words `t` was compiled from (its image, which must be non-empty) the text reference, as a
// copy, and the text window their bounds: compiled code then runs only where RAM holds those words.
void psx_game_text_register_reference(const PsxGameTextTables& t);

// The game's code-generation glue: the game's descriptor and the three calls start-up makes of the
// code-generation host with it, through the overlay loader's group of the service table.
extern const CodegenHostConfig kCodegenConfig;
// Fills the launcher's record `choice` with the host's set-up entries; the host's result (0: nothing done).
int psx_game_codegen_setup_apply(TrenloLauncherCGameInfo* choice);
// Starts the program again for the disc path `text` (or none) after a build; never returns.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* text);
// Answers "--setup-selfcheck" and ends the process; returns for any other command line.
void psx_game_codegen_forward_if_built(int argc, char** argv);
