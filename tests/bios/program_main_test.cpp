// The BIOS program's main routine, its exit and the routine between them: the low-memory words and the
// POST codes in their order around main's calls, the exit handlers in registration order with their
// arguments (the count re-read before every call, never past the tables), the end through rom_halt with
// the status, the designated word cleared, and the expansion-ROM hook that main gives its chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "psx_memory_map.h"
#include "support/bios_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kMain = 0xBFC00144, kExit = 0xBFC00084, kHalt = 0xBFC09108;
constexpr u32 kSpuMute = 0xBFC069F4, kHook = 0xBFC0742C, kEmpty = 0xBFC07424, kBootEntry = 0xBFC07390;
constexpr u32 kPost = 0xBF802041;

// The stores to one address, in order.
std::vector<u32> stores_to(const BiosMachine& m, u32 address)
{
    std::vector<u32> out;
    for (const StoreRecord& s : m.stores())
        if (s.address == address)
            out.push_back(s.value);
    return out;
}

size_t first_store_to(const BiosMachine& m, u32 address, u32 value)
{
    for (size_t i = 0; i < m.stores().size(); i++)
        if (m.stores()[i].address == address && m.stores()[i].value == value)
            return i;
    ADD_FAILURE() << "no store of 0x" << std::hex << value << " to 0x" << address;
    return 0;
}

TEST(ProgramMain, PreparesLowMemorySignalsProgressAndEntersTheBoot)
{
    BiosMachine m;
    m.replace(kSpuMute);  // rows, to see main's calls in their order
    m.replace(kHook);
    m.replace(kEmpty);
    m.stop_at(kBootEntry);
    m.cpu.write32(0x64, 0x1111);
    m.cpu.write32(0x68, 0x2222);
    m.cpu.write32(0x4C68, 0x3333);
    ASSERT_FALSE(m.call(kMain)) << "main does not return";

    EXPECT_EQ(m.row_order(), (std::vector<u32>{kSpuMute & 0x1FFFFFFF, kHook & 0x1FFFFFFF, kEmpty & 0x1FFFFFFF,
                                               kBootEntry & 0x1FFFFFFF}));
    EXPECT_EQ(m.calls(kSpuMute)[0].gpr[kRa], 0xBFC00178u);
    EXPECT_EQ(m.calls(kHook)[0].gpr[kRa], 0xBFC00180u);
    EXPECT_EQ(m.calls(kEmpty)[0].gpr[kRa], 0xBFC00190u);
    EXPECT_EQ(m.calls(kBootEntry)[0].gpr[kRa], 0xBFC0019Cu);

    EXPECT_LT(first_store_to(m, 0x68, 0xFF), first_store_to(m, 0x64, 0)) << "0x68 first, then 0x64";
    EXPECT_EQ(stores_to(m, kPost), (std::vector<u32>{0x0F, 0x0E})) << "POST 0x0F, then 0x0E";
    EXPECT_LT(first_store_to(m, kPost, 0x0F), m.calls(kSpuMute)[0].stores_before) << "0x0F before the sound mute";
    EXPECT_LT(first_store_to(m, kPost, 0x0E), m.calls(kEmpty)[0].stores_before) << "0x0E before the empty routine";
    EXPECT_GE(first_store_to(m, kPost, 0x0E), m.calls(kHook)[0].stores_before) << "and after the hook";
    EXPECT_EQ(m.read32(0x64), 0u);
    EXPECT_EQ(m.read32(0x68), 0xFFu);
    EXPECT_EQ(m.read32(0x4C68), 0u) << "0x4C68 is 0 when the boot entry begins";
}

// The exit handlers' table in kernel RAM: count byte, argument words, routine words.
void register_handlers(BiosMachine& m, u32 count, const std::vector<std::pair<u32, u32>>& handlers)
{
    for (u32 i = 0; i < handlers.size(); i++) {
        m.cpu.write32(0xB0D4 + 4 * i, handlers[i].first);
        m.cpu.write32(0xB054 + 4 * i, handlers[i].second);
    }
    m.cpu.write8(0xB154, static_cast<u8>(count));
}

TEST(ProgramExit, RunsTheHandlersInOrderAndEndsThroughTheHalt)
{
    struct Case {
        const char* what;
        u32 count;
        std::vector<std::pair<u32, u32>> handlers;
        std::vector<u32> called;  // the arguments the handlers saw, in order
    } cases[] = {
        {"no handler", 0, {}, {}},
        {"two handlers, each with its argument", 2, {{0x80100000, 0x11}, {0x80100100, 0x22}}, {0x11, 0x22}},
        {"a count above the 32 the tables hold stops at their end", 40,
         std::vector<std::pair<u32, u32>>(32, {0x80100000, 0x33}), std::vector<u32>(32, 0x33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiosMachine m;
        m.stand_in(0x80100000);
        m.stand_in(0x80100100);
        m.stop_at(kHalt);
        register_handlers(m, c.count, c.handlers);
        m.cpu.gpr[kA0] = 0x1234;
        ASSERT_FALSE(m.call(kExit)) << "exit does not return";
        std::vector<u32> args;
        std::vector<const RowCall*> handler_calls;
        for (u32 a : {0x80100000u, 0x80100100u})
            for (const RowCall& call : m.calls(a))
                handler_calls.push_back(&call);
        std::sort(handler_calls.begin(), handler_calls.end(),
                  [](const RowCall* x, const RowCall* y) { return x->cycle < y->cycle; });
        for (const RowCall* call : handler_calls)
            args.push_back(call->gpr[kA0]);
        EXPECT_EQ(args, c.called);
        ASSERT_EQ(m.calls(kHalt).size(), 1u);
        EXPECT_EQ(m.calls(kHalt)[0].gpr[kA0], 0x1234u) << "rom_halt gets the status unchanged";
        EXPECT_EQ(m.row_order().back(), kHalt & 0x1FFFFFFF)
            << "nothing after the handlers: the finaliser table is empty";
    }
}

TEST(ProgramExit, AHandlerThatRaisesTheCountExtendsTheLoop)
{
    BiosMachine m;
    m.stand_in(0x80100100);
    m.stop_at(kHalt);
    // Handler 0 registers handler 1 (routine 0x80100100, argument 0x44) and raises the count to 2.
    guest_words_place_as_code(0x80100200, {
                                              0x3C080001,  // lui   t0, 1
                                              0x3C0A8010,  // lui   t2, 0x8010
                                              0x354A0100,  // ori   t2, t2, 0x100
                                              0xAD0AB0D8,  // sw    t2, 0xB0D8 - 0x10000(t0)
                                              0x240A0044,  // li    t2, 0x44
                                              0xAD0AB058,  // sw    t2, 0xB058 - 0x10000(t0)
                                              0x240A0002,  // li    t2, 2
                                              0xA10AB154,  // sb    t2, 0xB154 - 0x10000(t0)
                                              0x03E00008,  // jr    ra
                                              0x00000000,
                                          });
    register_handlers(m, 1, {{0x80100200, 0}});
    ASSERT_FALSE(m.call(kExit, {5}));
    ASSERT_EQ(m.calls(0x80100100).size(), 1u) << "the handler registered meanwhile runs";
    EXPECT_EQ(m.calls(0x80100100)[0].gpr[kA0], 0x44u);
    EXPECT_EQ(m.calls(kHalt)[0].gpr[kA0], 5u);
}

TEST(ProgramExit, TheRoutineBetweenMainAndTheResetCodeClearsTheDesignatedWord)
{
    BiosMachine m;
    m.cpu.write32(0x4B88, 0x80004000);
    m.cpu.write32(0x4000, 0xCAFE);
    ASSERT_TRUE(m.call(0xBFC0019C));
    EXPECT_EQ(m.cpu.gpr[2], 0x80004000u) << "it returns the address";
    EXPECT_EQ(m.read32(0x4000), 0u);
}

TEST(ExpansionHook, OnlyAnExpansionRomWithTheTextTakesOver)
{
    struct Case {
        const char* what;
        bool rom_names_itself;  // the ROM's first word is its own address
        bool expansion_present;
        const char* text;
        bool taken;
    } cases[] = {
        {"the shipped image's first word is code", false, true, "VideDOZU expansion ROM", false},
        {"the text matches up to its 0", true, true, "VideDOZU expansion ROM", true},
        {"one byte differs", true, true, "VideDOZU expansion RAM", false},
        {"the text is longer", true, true, "VideDOZU expansion ROMs", false},
        {"no expansion ROM answers", true, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiosMachine m;
        m.stop_at(0x80100000);
        if (c.rom_names_itself)
            psx_store_le32(bios_rom, 0xBFC00000);
        const u32 saved_used = mod_memory_used;
        if (c.expansion_present) {
            mod_memory_used = 0x100;
            std::memset(mod_memory, 0, 0x100);
            psx_store_le32(mod_memory + 0x80, 0x80100000);
            std::memcpy(mod_memory + 0x84, c.text, std::strlen(c.text) + 1);
        }
        const bool returned = m.call(kHook);
        mod_memory_used = saved_used;
        EXPECT_EQ(returned, !c.taken);
        EXPECT_EQ(m.calls(0x80100000).size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(m.calls(0x80100000)[0].gpr[kRa], BiosMachine::kReturn) << "the jump keeps ra";
        }
    }
}

}  // namespace KV_TEST_FILE
