// The call-table dispatchers and event delivery in lockstep: a call through a vector reaches the table's
// word for t1 with t0 the vector and t2 the service, ra the caller's; event delivery marks or calls the
// matching enabled blocks and re-arming turns the marked ones back.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "execution/dirty_ram.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
constexpr u32 kService = 0x80021000;

struct CallCase {
    const char* what;
    u32 entry;  // the vector, or the fourth table's dispatcher
    u32 number;
    u32 slot_word;  // the table word the number selects
    u32 t0;
};

TEST(KernelCalls, AVectorJumpsToItsTablesWordForT1)
{
    const CallCase cases[] = {
        {"A0 0x2B", kernel::A0_VECTOR, 0x2B, kernel::A0_TABLE + 4 * 0x2B, kernel::A0_VECTOR},
        {"B0 0x2B", kernel::B0_VECTOR, 0x2B, kernel::B0_TABLE + 4 * 0x2B, kernel::B0_VECTOR},
        {"C0 0x00", kernel::C0_VECTOR, 0x00, kernel::C0_TABLE, kernel::C0_VECTOR},
        {"the fourth table", kernel::FOURTH_DISPATCH, 1, kernel::FOURTH_TABLE + 4, kernel::FOURTH_TABLE},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            m.stand_in(kService, 0x99);
            m.cpu.write32(c.slot_word, kService);
            m.cpu.gpr[kT1] = c.number;
            ASSERT_TRUE(m.call(c.entry, {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3}));
            ASSERT_EQ(m.calls(kService).size(), 1u);
            const RowCall& at = m.calls(kService)[0];
            EXPECT_EQ(at.gpr[kT0], c.t0);
            EXPECT_EQ(at.gpr[kT2], kService);
            EXPECT_EQ(at.gpr[kT1], c.number);
            EXPECT_EQ(at.gpr[kRa], BiosMachine::kReturn) << "the service returns to the caller";
            EXPECT_EQ(at.gpr[kA0], 0xA0A0u);
            EXPECT_EQ(at.gpr[kA3], 0xA3A3u);
            EXPECT_EQ(m.cpu.gpr[kV0], 0x99u);
        });
    }
}

// The kernel's own table words: the B0 and C0 services this image holds.
TEST(KernelCalls, TheTablesNameTheKernelsServices)
{
    BiosMachine m;
    m.place_kernel();
    EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * 0x07), kernel::EVENT_DELIVER);
    EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * 0x17), kernel::EXCEPTION_RETURN);
    EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * 0x20), kernel::EVENT_REARM);
    // The pad and card services, which game code starts through these numbers.
    const std::pair<u32, u32> services[] = {{0x12, kernel::PAD_SETUP},  {0x13, kernel::PAD_START},
                                            {0x14, kernel::PAD_STOP},   {0x15, kernel::PAD_TYPED_SETUP},
                                            {0x4A, kernel::CARD_SETUP}, {0x4B, kernel::CARD_START},
                                            {0x4C, kernel::CARD_STOP},  {0x5B, kernel::PAD_VBLANK_ACK_SET}};
    for (const auto& [number, routine] : services)
        EXPECT_EQ(m.read32(kernel::B0_TABLE + 4 * number), routine) << "B0 0x" << std::hex << number;
    EXPECT_EQ(m.read32(kernel::C0_TABLE + 4 * 0x01), kernel::SYSCALL_INSTALL);
    EXPECT_EQ(m.read32(kernel::C0_TABLE + 4 * 0x02), kernel::CHAIN_PUSH);
    EXPECT_EQ(m.read32(kernel::C0_TABLE + 4 * 0x03), kernel::CHAIN_UNLINK);
    EXPECT_EQ(m.read32(kernel::C0_TABLE + 4 * 0x0C), kernel::DISPATCHER_INSTALL);
    EXPECT_EQ(m.read32(kernel::C0_TABLE + 4 * 0x0D), kernel::AUTO_ACK_SET);
    EXPECT_EQ(m.read32(kernel::DEFAULT_RETURN_BUFFER + kernel::BUFFER_RA), kernel::EXCEPTION_RETURN);
    EXPECT_EQ(m.read32(kernel::EXCEPTION_STACK), kernel::EXCEPTION_STACK_TOP);
}

// A number far past the table reads its word through the bus (here from the scratchpad); the word names
// code without a compiled row, which the dispatcher hands to the interpreter, compiled kernel or not.
TEST(KernelCalls, ANumberFarPastTheTableFollowsWhateverWordItReads)
{
    for (BiosCode code : {BiosCode::Compiled, BiosCode::Interpreted}) {
        BiosMachine m(shipped_bios(), code);
        L::place(m);
        constexpr u32 kTarget = 0x80060000;
        guest_words_place_as_code(kTarget, {0x03E00008, 0x24020077});  // jr ra; addiu v0, zero, 0x77
        m.cpu.write32(0x1F800100, kTarget);
        m.cpu.gpr[kT1] = (0x1F800100 - kernel::A0_TABLE) / 4;
        const u64 interpreted = g_dirty_ram_insns_run;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x77u);
        EXPECT_EQ(m.cpu.gpr[kT2], kTarget);
        EXPECT_GE(g_dirty_ram_insns_run - interpreted, 2u) << "the target ran interpreted";
    }
}

constexpr u32 kClass = 0xF0000001, kSpecifier = 0x1000;
constexpr u32 kHandler = 0x80022000, kLateHandler = 0x80022010;

// Blocks: 0 and 1 marking, 2 calling, 3 calling with no handler, 4 delivered already, 5 and 6 another pair.
void write_blocks(BiosMachine& m)
{
    L::write_event(m, 0, kClass, 0x2000, kSpecifier, 0x2000);
    L::write_event(m, 1, kClass, 0x2000, kSpecifier, 0x2000);
    L::write_event(m, 2, kClass, 0x2000, kSpecifier, 0x1000, kHandler);
    L::write_event(m, 3, kClass, 0x2000, kSpecifier, 0x1000, 0);
    L::write_event(m, 4, kClass, 0x4000, kSpecifier, 0x1000, kLateHandler);
    L::write_event(m, 5, kClass, 0x2000, kSpecifier + 1, 0x2000);
    L::write_event(m, 6, kClass + 1, 0x2000, kSpecifier, 0x2000);
}

std::vector<u32> statuses(BiosMachine& m)
{
    std::vector<u32> out;
    for (u32 n = 0; n < 7; n++)
        out.push_back(m.read32(L::event(n) + kernel::EVENT_STATUS));
    return out;
}

TEST(KernelCalls, DeliveryMarksOrCallsEveryMatchingEnabledBlock)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 7);
        write_blocks(m);
        m.stand_in(kHandler);
        m.stand_in(kLateHandler);
        m.cpu.gpr[kS0] = 0x5050;
        m.cpu.gpr[kS1] = 0x5151;
        m.cpu.gpr[kS2] = 0x5252;
        ASSERT_TRUE(m.call(kernel::EVENT_DELIVER, {kClass, kSpecifier}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(statuses(m), (std::vector<u32>{0x4000, 0x4000, 0x2000, 0x2000, 0x4000, 0x2000, 0x2000}));
        ASSERT_EQ(m.calls(kHandler).size(), 1u);
        EXPECT_EQ(m.calls(kHandler)[0].gpr[kA0], kClass);
        EXPECT_EQ(m.calls(kHandler)[0].gpr[kA1], kSpecifier);
        EXPECT_EQ(m.calls(kHandler)[0].gpr[kRa], 0x26D4u);
        EXPECT_TRUE(m.calls(kLateHandler).empty()) << "a delivered block is not called again";
        EXPECT_EQ(m.cpu.gpr[kA0], kClass);
        EXPECT_EQ(m.cpu.gpr[kA1], kSpecifier);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
        EXPECT_EQ(m.cpu.gpr[kS2], 0x5252u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);

        m.cpu.gpr[kS0] = 0x6060;
        m.cpu.gpr[kT1] = 0x20;  // re-arming is B0 0x20
        ASSERT_TRUE(m.call(kernel::B0_VECTOR, {kClass, kSpecifier}));
        EXPECT_EQ(statuses(m), (std::vector<u32>{0x2000, 0x2000, 0x2000, 0x2000, 0x4000, 0x2000, 0x2000}))
            << "a calling block stays as it is";
        EXPECT_EQ(m.cpu.gpr[kV0], L::event(7));
        EXPECT_EQ(m.cpu.gpr[kS0], 0x6060u);
    });
}

TEST(KernelCalls, DeliveryOverNoBlocksReturnsAtOnce)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m, 0);
        write_blocks(m);
        ASSERT_TRUE(m.call(kernel::EVENT_DELIVER, {kClass, kSpecifier}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.read32(L::event(0) + kernel::EVENT_STATUS), 0x2000u);
        ASSERT_TRUE(m.call(kernel::EVENT_REARM, {kClass, kSpecifier}));
        EXPECT_EQ(m.cpu.gpr[kV0], L::kEvents);
    });
}

}  // namespace KV_TEST_FILE
