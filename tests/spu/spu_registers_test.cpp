/*
 * Drives the SPU through its guest registers and DMA channel 4, then checks sound RAM, the
 * interrupt bit, register reads and the event log. The data port and DMA share one transfer
 * address that moves on with each transfer, so the tests set it again before reading back what
 * they wrote. The IRQ flag latches on the first hit and blocks further ones until ctrl bit 6 is
 * written as 0, which fixes the order of steps in the IRQ tests. Key-ons, key-offs and raised IRQs
 * are followed through the event log.
 */
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuRegisters = SpuFixture;

constexpr u32 kIrqBit = 1u << 9;

TEST_F(SpuRegisters, PortUploadAndDmaRoundTripThroughSoundRam)
{
    // Halfwords written through the data port come back as little-endian words from DMA channel 4.
    write(kTransferAddr, 0x2000 / 8);
    for (u16 i = 0; i < 64; i++)
        write(kTransferData, static_cast<u16>(0x1100 + i));
    // The 64 halfwords have moved the shared transfer address on to 0x2080, so it must be set back
    // before the data can be read.
    write(kTransferAddr, 0x2000 / 8);
    for (u32 i = 0; i < 32; i++) {
        u32 lo = 0x1100 + 2 * i, hi = lo + 1;
        ASSERT_EQ(spu_dma_read(), lo | (hi << 16)) << "word " << i;
    }

    // Words written by DMA read back by DMA and by a peek at the same bytes.
    write(kTransferAddr, 0x7F000 / 8);
    u32 addr = 0;
    for (u32 i = 0; i < 256; i++)
        addr = spu_dma_write(0xA5000000u ^ (i * 0x01010101u));
    EXPECT_EQ(addr, 0x7F000u + 1024) << "each word moves the transfer address on by 4";
    write(kTransferAddr, 0x7F000 / 8);
    for (u32 i = 0; i < 256; i++)
        ASSERT_EQ(spu_dma_read(), 0xA5000000u ^ (i * 0x01010101u)) << "word " << i;
    u8 bytes[4];
    ASSERT_EQ(spu_ram_peek(0x7F004, bytes, 4), 4u);
    // The second word is 0xA5000000 ^ 0x01010101 = 0xA4010101, stored as 01 01 01 A4. The top byte
    // is widened to u32 before its shift, since 0xA4 << 24 does not fit an int.
    u32 w1 = 0xA5000000u ^ 0x01010101u;
    EXPECT_EQ(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<u32>(bytes[3]) << 24), w1);
    EXPECT_EQ(spu_dma_ready(), 1);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
}

TEST_F(SpuRegisters, TransfersAtTheEndOfSoundRamDropAndWrap)
{
    // The port's halfword at 0x7FFFE fits; its address then wraps to 0.
    write(kTransferAddr, 0x7FFF8 / 8);
    // The address register counts 8-byte units, so its highest value, 0xFFFF, names byte 0x7FFF8.
    // Four halfwords from there fill the last unit.
    for (u16 v : {0x1111, 0x2222, 0x3333, 0x4444})
        write(kTransferData, v);
    write(kTransferData, 0x5555);
    EXPECT_EQ(ram16(0x7FFFE), 0x4444);
    EXPECT_EQ(ram16(0), 0x5555);

    // A DMA word at 0x7FFFE would cross the end: it is dropped, and the address wraps to 0x00002.
    write(kTransferAddr, 0x7FFF8 / 8);
    // One port halfword shifts the address to 0x7FFFA, so the first DMA word ends at 0x7FFFD and
    // the second begins at 0x7FFFE, where only 2 of its 4 bytes would fit.
    write(kTransferData, 0xAAAA);
    EXPECT_EQ(spu_dma_write(0xCCCCBBBB), 0x7FFFEu);
    EXPECT_EQ(spu_dma_write(0xDEADBEEF), 0x00002u);
    EXPECT_EQ(ram16(0x7FFFA), 0xBBBB);
    EXPECT_EQ(ram16(0x7FFFC), 0xCCCC);
    EXPECT_EQ(ram16(0x7FFFE), 0x4444) << "the dropped word left the last halfword alone";
    EXPECT_EQ(ram16(0), 0x5555) << "and did not wrap into the bottom of sound RAM";

    // A DMA read there gives 0 and wraps the same way.
    write(kTransferAddr, 0x7FFF8 / 8);
    write(kTransferData, 0xAAAA);
    EXPECT_EQ(spu_dma_read(), 0xCCCCBBBBu);
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu_dma_write(0x77776666), 0x00006u) << "the next word goes to 0x00002";
    EXPECT_EQ(ram16(2), 0x6666);

    u8 buf[8];
    EXPECT_EQ(spu_ram_peek(0x7FFFC, buf, 8), 4u) << "a peek stops at the end of sound RAM";
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
}

TEST_F(SpuRegisters, IrqAddressRaisesOnceUntilAcknowledged)
{
    write(kIrqAddr, 0x3000 / 8);
    write(kTransferAddr, 0x2FF8 / 8);
    write(kCtrl, kCtrlEnable | kCtrlIrq);
    write(kTransferData, 1);
    write(kTransferData, 2);
    write(kTransferData, 3);
    write(kTransferData, 4);
    // The fourth halfword leaves the transfer address at 0x3000, but stepping onto the IRQ unit is
    // not a hit; the write into it is.
    EXPECT_EQ(i_stat & kIrqBit, 0u) << "the unit before the IRQ address does not hit";
    write(kTransferData, 5);
    EXPECT_EQ(i_stat & kIrqBit, kIrqBit) << "a port write into the IRQ unit raises interrupt 9";
    EXPECT_EQ(read(kStatus) & 0x40, 0x40) << "the status register shows the flag";

    // Clearing i_stat leaves the SPU's own flag set, and that flag blocks both the address write
    // and the DMA write that follow.
    i_stat = 0;
    write(kTransferAddr, 0x3000 / 8);
    spu_dma_write(0);
    EXPECT_EQ(i_stat & kIrqBit, 0u) << "a second hit before the acknowledge raises nothing";

    write(kCtrl, kCtrlEnable);
    EXPECT_EQ(read(kStatus) & 0x40, 0) << "writing bit 6 as 0 acknowledges";
    // The DMA word left the transfer address at 0x3004, which is still in unit 0x600, the IRQ
    // unit.
    write(kCtrl, kCtrlEnable | kCtrlIrq);
    EXPECT_EQ(i_stat & kIrqBit, kIrqBit) << "enabling with the transfer address on the IRQ unit hits at once";

    SpuEvent ev[4];
    u32 n = spu_event_get(ev, 4);
    // The blocked hit is not logged, so the two events are the two raises. Here v is 0xFF because
    // a transfer, not a voice, made the hit.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[0].kind, SPU_EVENT_IRQ);
    EXPECT_EQ(ev[0].v, 0xFF);
    EXPECT_EQ(ev[0].addr, 0x3000u);
    EXPECT_STREQ(spu_event_kind_text(ev[1].kind), "IRQ");
}

TEST_F(SpuRegisters, RegisterWritesThatCheckTheIrqAddress)
{
    struct Case {
        const char* rule;
        void (*act)(CPUState&);
        bool raises;
    } cases[] = {
        {"transfer address written equal to the IRQ address", [](CPUState& bus) { bus.write16(kTransferAddr, 0x0400); },
         true},
        {"transfer address written beside the IRQ address", [](CPUState& bus) { bus.write16(kTransferAddr, 0x0401); },
         false},
        {"IRQ address written equal to the transfer address's unit",
         [](CPUState& bus) {
             bus.write16(kTransferAddr, 0x0123);
             bus.write16(kIrqAddr, 0x0123);
         },
         true},
        {"DMA word at 0x7FFFE reaches unit 0 through the 16-bit unit wrap",
         [](CPUState& bus) {
             bus.write16(kIrqAddr, 0);
             bus.write16(kTransferAddr, 0x7FFF8 / 8);
             bus.write16(kTransferData, 0);
             spu_dma_write(0);  // 0x7FFFA..0x7FFFD, unit 0xFFFF
             spu_dma_write(0);  // 0x7FFFE..0x80001: units 0xFFFF and 0x10000, which is 0 as 16 bits
         },
         true},
        {"DMA word inside unit 0xFFFF does not reach unit 0",
         [](CPUState& bus) {
             // Without a port halfword first, the words start at 0x7FFF8 and 0x7FFFC and neither
             // crosses the end. The address wraps to 0 afterwards, which is no hit by itself.
             bus.write16(kIrqAddr, 0);
             bus.write16(kTransferAddr, 0x7FFF8 / 8);
             spu_dma_write(0);
             spu_dma_write(0);
         },
         false},
        {"IRQs disabled: nothing is checked",
         [](CPUState& bus) {
             bus.write16(kCtrl, kCtrlEnable);
             bus.write16(kTransferAddr, 0x0400);
             bus.write16(kTransferData, 0);
         },
         false},
    };
    for (const Case& c : cases) {
        // The setup runs again for each case, since a flag left set by the case before would keep
        // this one from raising.
        SetUp();
        write(kIrqAddr, 0x0400);
        write(kTransferAddr, 0x0200);
        write(kCtrl, kCtrlEnable | kCtrlIrq);
        i_stat = 0;
        c.act(cpu);
        EXPECT_EQ((i_stat & kIrqBit) != 0, c.raises) << c.rule;
    }
}

TEST_F(SpuRegisters, ReadsFollowTheRegisterTable)
{
    write(kCtrl, 0x8000 | 0x3F);
    EXPECT_EQ(read(kStatus), 0x3F | 0x80) << "status bits 0-5 mirror ctrl, bit 7 mirrors ctrl bit 5";
    write(kCtrl, 0x8000 | 0x3F | 0x4000);
    EXPECT_EQ(read(kCtrl), 0x8000 | 0x3F | 0x4000) << "ctrl reads back as stored";

    // Fixed volumes read back as written; their current volume is twice the register.
    write(voice_reg(5, kVolL), 0x1234);
    write(voice_reg(5, kVolR), 0x3FFF);
    EXPECT_EQ(read(voice_reg(5, kVolL)), 0x1234);
    EXPECT_EQ(read(0x1F801E00 + 4 * 5), 0x2468);
    EXPECT_EQ(read(0x1F801E00 + 4 * 5 + 2), 0x7FFE);
    write(kMainL, 0x2000);
    EXPECT_EQ(read(kCurMainL), 0x4000);

    // A sweep volume reads as its current level.
    write(kMainR, 0x8000 | 0x0000);  // linear increase at rate 0
    // Two frames reach 28672; a third step would pass the 16-bit maximum of 32767, and the plain
    // product would no longer hold.
    run_frames(2);
    EXPECT_EQ(read(kMainR), 2 * 7 * 2048) << "rate 0 adds 7 << 11 every frame";
    EXPECT_EQ(read(kCurMainR), 2 * 7 * 2048);

    // Plain registers read back; reads outside the window are 0 and writes there are ignored.
    write(0x1F801D90, 0xBEEF);
    EXPECT_EQ(read(0x1F801D90), 0xBEEF) << "pmon is stored and read back";
    write(kEndxLo, 0xFFFF);
    EXPECT_EQ(read(kEndxLo), 0) << "endx reads the latch, not the stored value";
    // The current volumes take 24 voices x 4 bytes from 0x1F801E00, so this is the first address
    // past them.
    EXPECT_EQ(read(0x1F801E60), 0);
    EXPECT_EQ(read(0x1F801FFE), 0);
    write(0x1F801E10, 0x5555);
    EXPECT_EQ(read(0x1F801E10), 0) << "voice 4's current volume, still 0";
}

TEST_F(SpuRegisters, KeyOnStartsAtTheEvenUnitAndIsRecorded)
{
    write(kCtrl, kCtrlEnable);
    write(voice_reg(2, kStart), 0x1008 / 8);  // unit 0x201: odd
    write(voice_reg(2, kPitch), 0x1000);
    write(voice_reg(2, kAdsrLo), 0x00FF);
    write(voice_reg(2, kLoop), 0x3000 / 8);
    key_on(2);
    SpuEvent ev;
    // Asking for one event gives the newest, so each fetch here sees the latest key write. Start
    // 0x201 loses bit 0 and becomes 0x200, which is byte 0x1000.
    ASSERT_EQ(spu_event_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, SPU_EVENT_KEYON);
    EXPECT_EQ(ev.v, 2);
    EXPECT_EQ(ev.addr, 0x1000u) << "bit 0 of start is ignored";
    EXPECT_EQ(ev.pitch, 0x1000);
    EXPECT_EQ(ev.adsr_lo, 0x00FF);

    key_off(2);
    ASSERT_EQ(spu_event_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, SPU_EVENT_KEYOFF);
    u64 total = spu_event_total();
    // Voice 7 was never keyed on. The total is compared because the newest event is already a
    // key-off, so its kind alone would prove nothing.
    key_off(7);
    EXPECT_EQ(spu_event_total(), total) << "a key-off of an idle voice records nothing";
    write(kKonHi, 0x80);  // voice 23
    ASSERT_EQ(spu_event_get(&ev, 1), 1u);
    EXPECT_EQ(ev.v, 23);
    EXPECT_EQ(read(kKonHi), 0x80) << "the key-on latch reads back";

    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(&ev, 1), 0u);
}

}  // namespace
}  // namespace spu_test
