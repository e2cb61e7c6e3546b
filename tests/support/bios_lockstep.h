// Lockstep runs of the BIOS tests: one scenario run on two fresh consoles, once as the module's compiled
// code and once in the interpreter on the same image words (the interpreter fetching from the ROM too),
// and the two runs compared.
//
//   expect_lockstep([](BiosMachine& m) {
//       m.stand_in(0xBFC057F0);
//       m.stop_at(0xBFC0912C);
//       m.run_from(0xBFC00000);
//   });
//
// Compared: at every interrupt check outside exception handlers (a check repeated at the same address
// and cycle counts once; one at the entry of a RAM kernel body or of a boot-shell routine is left out,
// since compiled code checks where one runs on into the next and the interpreter does not) the
// address, the cycle, the general registers, HI and LO; every store with the number of checks before
// it, so RAM agrees at every check; the rows entered; and at the end the
// registers, HI, LO, the cycle count and RAM. A scenario that ends with run_for is abandoned at a point
// of the device service that differs by a few cycles between the two: there the checks and stores are
// compared up to the last check and the end is not. The compiled run must interpret nothing. Kernel code
// is entered by its RAM form (0x500-0x4B9F), the form compiled kernel code runs in; the interpreter runs
// code in the form it was entered by. The test program must be linked with kv_record_interrupt_checks
// (tests/CMakeLists.txt).
#pragma once

#include <functional>
#include <set>

#include "support/bios_machine.h"
#include "support/game_machine.h"

//
// Compiled code also checks where a ROM routine runs on into the next one without a jump, and the
// interpreter does not: a scenario that runs through such an entry names it in `run_on_entries`, and
// checks there are left out of the comparison in both runs, as at the kernel bodies' entries.
void expect_lockstep(const std::function<void(BiosMachine&)>& scenario, const BiosModule& module = shipped_bios(),
                     const std::set<u32>& run_on_entries = {});

// The same for a scenario of the game text: compiled game code against the interpreter on the same EXE
// words; the BIOS's code is compiled in both. Compared: the rows entered with the registers at each, every
// store, and the end; the compiled run interprets no word of the game text (a program it starts may run
// interpreted in both). Tables of the test's own (rows that enter a function at cases the shipped rows
// leave to another) stand for the shipped ones in both runs.
void expect_game_lockstep(const std::function<void(GameMachine&)>& scenario,
                          const PsxGameTextTables& tables = k_psx_game_text);
