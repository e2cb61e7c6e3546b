// The harness of the game-text tests: a console with the shipped BIOS and its compiled code, as BiosMachine
// gives it, the boot program's EXE text in RAM at 0x801C8000 as the BIOS loads it (its words are the text
// reference, as start-up makes them), and the game text's compiled functions, or the interpreter on the
// same words.
//
//   GameMachine m;                        compiled game text (GameCode::Interpreted: none of it compiled)
//   m.stand_in(0x801D2344);               the rows of BiosMachine, at game addresses too: a game address's
//   m.serve(0x801CE9E4, fn);              row goes into a test copy of the game tables (installed with
//   m.stop_at(0x801CCE3C);                psx_game_text_set_tables), which holds the compiled rows the
//   m.replace(0x801CCC74);                test did not replace
//   m.run_from(0x801CCBB8);               and every run of BiosMachine, bounded by the cycle budget
//   GameMachine m(ConsoleBuild{fn});      the console as fn builds it (the program's start-up), for a
//                                         boot from the reset vector
//
// A row at a function's entry takes the whole function's place (its resume rows too); a row at one of
// its resume points (a stop where a call returns) takes that row's place alone. A stand-in for an address
// that has compiled game code fails the test, as for the BIOS: when a routine lands, the tests that stood
// in for it run against it.
#pragma once

#include <string>
#include <vector>

#include "psx_game_text.h"
#include "support/bios_machine.h"

enum class GameCode { Compiled, Interpreted };

// The boot program's EXE as the build wrote it (header and text).
const std::vector<u8>& boot_program_exe();
// Whether the interpreter has run any word of [lo, hi) since the console was booted.
bool words_interpreted(u32 lo, u32 hi);
// The zero-ended text at a guest address (256 bytes at most).
std::string guest_text(CPUState& cpu, u32 address);
// The row of the shipped tables at `address` (entry or resume), or null.
const PsxGameDispatchEntry* game_text_row(u32 address);

class GameMachine : public BiosMachine {
public:
    static constexpr u32 kLoad = 0x801C8000;
    static constexpr u32 kShellRow = 0xBFC0A500, kFatalStop = 0xBFC08390;

    explicit GameMachine(GameCode code = GameCode::Compiled, const PsxGameTextTables& tables = k_psx_game_text);
    // The console as `how` builds it (the program's start-up, which loads the shipped BIOS, mounts the
    // disc and makes the compiled text the reference), with the shipped tables and RAM as it left it.
    explicit GameMachine(const ConsoleBuild& how);
    ~GameMachine() override;

    // For a boot from the reset vector: a disc of SYSTEM.CNF and `exe`, as the test disc holds them, in the
    // drive, the boot shell's row returning at once and a stop at the BIOS's fatal stop.
    void insert_boot_disc(const std::vector<u8>& exe);
    // The same with a disc image the build wrote (a CUE sheet's path), the test disc itself.
    void insert_boot_disc(const char* image);

    // The test copy of the tables in use once a run has started.
    const PsxGameTextTables& tables() const { return m_copy; }

protected:
    bool claims_row(u32 key) const override;
    void activate_claimed(const std::map<u32, Row>& rows) override;
    bool compiled_at(u32 address) const override;

private:
    const PsxGameTextTables& m_module;
    GameCode m_code;
    std::vector<PsxGameDispatchEntry> m_rows;
    std::vector<u16> m_index;
    std::vector<PsxGameCodeRange> m_ranges;
    PsxGameTextTables m_copy = {};
    u32 m_saved_text_lo, m_saved_floor;
};
