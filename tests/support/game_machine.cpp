/*
 * Runs the boot program on the test machine with chosen routines swapped for the test's own.
 * activate_claimed merges the module's dispatch rows with the test's into one table and installs
 * it globally. A call to a test row then reaches a pool function, which finds its address in
 * s_slot_address and passes it to enter_row. The destructor removes the table and restores two
 * globals.
 */
#include "support/game_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/code_tracking.h"
#include "execution/dirty_ram.h"
#include "execution/game_text.h"
#include "psx_memory_map.h"
#include "support/disc_fixture.h"

namespace {

constexpr u32 kExeHeader = 2048;

// A game row's function takes only the state, so each test row gets a function of its own from this
// pool, which knows the row's address by its slot.
constexpr size_t kSlots = 64;
// Shared by the whole process and rewritten from slot 0 at each activation, so it matches the
// table installed last.
u32 s_slot_address[kSlots];

struct SlotEntry {
    template <size_t N>
    static void entered(CPUState* cpu);
};

template <size_t... N>
constexpr std::array<void (*)(CPUState*), kSlots> slot_functions(std::index_sequence<N...>)
{
    return {&SlotEntry::entered<N>...};
}

}  // namespace

// Reaches the recording of BiosMachine through the machine that is running.
struct GameMachineSlots : GameMachine {
    static void enter(CPUState* cpu, u32 key) { enter_row(cpu, key); }
};

template <size_t N>
void SlotEntry::entered(CPUState* cpu)
{
    // Rows are keyed by physical address, so the segment bits come off: 0x801D9458 gives key
    // 0x1D9458.
    GameMachineSlots::enter(cpu, s_slot_address[N] & PSX_PHYS_MASK);
}

const std::vector<u8>& boot_program_exe()
{
    // The file is read once per process; a missing or short one is reported only to the first
    // caller, and later callers get the same bytes.
    static const std::vector<u8> s_exe = [] {
        std::ifstream in(KV_BOOT_PROGRAM_EXE, std::ios::binary);
        std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() <= kExeHeader)
            ADD_FAILURE() << "the boot program's EXE " << KV_BOOT_PROGRAM_EXE << " holds " << bytes.size() << " bytes";
        return bytes;
    }();
    return s_exe;
}

std::string guest_text(CPUState& cpu, u32 address)
{
    std::string s;
    for (u8 b; s.size() < 256 && (b = cpu.read8(address)) != 0; address++)
        s += static_cast<char>(b);
    return s;
}

bool words_interpreted(u32 lo, u32 hi)
{
    // One bit stands for one word and one element for 32 words: 0x1E84 is bit 1 of element 0x3D.
    // The word at hi is left out.
    for (u32 p = lo & PSX_PHYS_MASK; p < (hi & PSX_PHYS_MASK); p += 4)
        if ((g_dirty_ram_exec_pc_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1)
            return true;
    return false;
}

const PsxGameDispatchEntry* game_text_row(u32 address)
{
    const PsxGameTextTables& t = k_psx_game_text;
    for (u32 i = 0; i < t.dispatch_count; i++)
        if (t.dispatch[i].address == address)
            return &t.dispatch[i];
    return nullptr;
}

void GameMachine::insert_boot_disc(const std::vector<u8>& exe)
{
    const std::string cnf = "BOOT = cdrom:\\SCES_904.18;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n";
    disc_fixture::ListedTree tree;
    tree.files = {{"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())}, {"SCES_904.18", exe}};
    const std::string path = dir.write("boot.iso", disc_fixture::build_listed_iso(tree));
    insert_boot_disc(path.c_str());
}

void GameMachine::insert_boot_disc(const char* image)
{
    cdrom_init(image);
    replace(kShellRow);
    stop_at(kFatalStop);
}

GameMachine::GameMachine(GameCode code, const PsxGameTextTables& tables)
    : m_module(tables), m_code(code), m_saved_text_lo(g_text_image_lo), m_saved_floor(g_overlay_region_floor)
{
    const std::vector<u8>& exe = boot_program_exe();
    // The body after the header goes to kLoad: file offset 2048 lands at kLoad, 2052 at kLoad + 4.
    // One to three bytes left at the end are not copied.
    for (size_t i = kExeHeader; i + 4 <= exe.size(); i += 4)
        psx_write_word(static_cast<u32>(kLoad + i - kExeHeader), psx_load_le32(exe.data() + i));
    if (tables.image_size)
        psx_game_text_register_reference(tables);  // as start-up does
    m_copy = tables;
}

GameMachine::GameMachine(const ConsoleBuild& how)
    : BiosMachine(how), m_module(k_psx_game_text), m_code(GameCode::Compiled), m_copy(k_psx_game_text),
      m_saved_text_lo(g_text_image_lo), m_saved_floor(g_overlay_region_floor)
{
}

GameMachine::~GameMachine()
{
    // The global pointer is cleared while m_copy and the vectors behind it still exist, since
    // members are destroyed after this body.
    psx_game_text_set_tables(nullptr);
    g_text_image_lo = m_saved_text_lo;
    g_overlay_region_floor = m_saved_floor;
}

bool GameMachine::claims_row(u32 key) const { return psx_game_address_in_text(0x80000000u | key) != 0; }

bool GameMachine::compiled_at(u32 address) const
{
    if (!claims_row(address & PSX_PHYS_MASK))
        return BiosMachine::compiled_at(address);
    const u32 a = 0x80000000u | (address & PSX_PHYS_MASK);
    // This searches the module's own rows, not the installed copy, so a function the test replaced
    // still counts, while a resume row alone does not.
    for (u32 i = 0; i < m_module.dispatch_count; i++)
        if (m_module.dispatch[i].address == a && m_module.dispatch[i].resume_pc == 0)
            return true;
    return false;
}

void GameMachine::activate_claimed(const std::map<u32, Row>& rows)
{
    if (rows.size() > kSlots) {
        ADD_FAILURE() << rows.size() << " game rows are more than the harness's " << kSlots;
        return;
    }
    // The module's rows but those the test replaces: a function replaced at its entry goes with all its
    // resume rows, while a row of the test's at a resume point (a stop where a call returns) takes that
    // one row's place. Then one row of the test's per address, each over its one word.
    m_ranges.assign(m_module.ranges, m_module.ranges + m_module.range_count);
    std::vector<void (*)(CPUState*)> replaced;
    for (u32 i = 0; i < m_module.dispatch_count; i++)
        if (m_module.dispatch[i].resume_pc == 0 && rows.count(m_module.dispatch[i].address & PSX_PHYS_MASK))
            replaced.push_back(m_module.dispatch[i].function);
    m_rows.clear();
    if (m_code == GameCode::Compiled)
        for (u32 i = 0; i < m_module.dispatch_count; i++) {
            const PsxGameDispatchEntry& row = m_module.dispatch[i];
            if (std::find(replaced.begin(), replaced.end(), row.function) == replaced.end() &&
                !rows.count(row.address & PSX_PHYS_MASK))
                m_rows.push_back(row);
        }
    static constexpr auto kFunctions = slot_functions(std::make_index_sequence<kSlots>());
    size_t slot = 0;
    for (const auto& [key, row] : rows) {
        const u32 a = 0x80000000u | key;
        s_slot_address[slot] = a;
        // The range index is taken before the push below, so it names the range that push adds.
        m_rows.push_back({a, 0, static_cast<u32>(m_ranges.size()), 1, kFunctions[slot]});
        m_ranges.push_back({a, 4});
        slot++;
    }
    // Sorting has to come before indexing, because the index stores positions in the sorted rows.
    std::sort(m_rows.begin(), m_rows.end(),
              [](const PsxGameDispatchEntry& x, const PsxGameDispatchEntry& y) { return x.address < y.address; });
    // Zero means no row, so positions are stored plus one: a first row 0x40 bytes past text_lo
    // puts 1 at offset 16.
    m_index.assign(m_module.index_count, 0);
    for (size_t n = 0; n < m_rows.size(); n++) {
        const u32 offset = (m_rows[n].address - m_module.text_lo) / 4;
        if (m_rows[n].address < m_module.text_lo || offset >= m_index.size()) {
            ADD_FAILURE() << "the row 0x" << std::hex << m_rows[n].address << " lies outside the game text's window";
            continue;
        }
        m_index[offset] = static_cast<u16>(n + 1);
    }
    // The copy points into the member vectors, so the pointers are taken only after the vectors
    // have stopped growing, and a rebuild must set them again.
    m_copy = m_module;
    m_copy.dispatch = m_rows.data();
    m_copy.dispatch_count = static_cast<u32>(m_rows.size());
    m_copy.index = m_index.data();
    m_copy.ranges = m_ranges.data();
    m_copy.range_count = static_cast<u32>(m_ranges.size());
    psx_game_text_set_tables(&m_copy);
}
