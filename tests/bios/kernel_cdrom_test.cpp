// The kernel's CD-ROM driver against the project's controller and DMA. The BIOS's CD-ROM set-up is
// not written yet, so each test does what it does: builds the two handler records and chains them on
// slot 0 through C0 0x02. B0 0x20 (the event reset) and B0 7 (event delivery) are recording rows, so
// the driver's resets and events are seen in order.
//
// Whole runs go through the real exception path; the tables call the verifier or a cause handler
// directly, in lockstep with the interpreter, with the controller answering for real where its bytes
// matter.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "kernel_layout.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using L = KernelLayout;

// Event class the driver passes in a0 to both the event reset and the event delivery. The tests
// check the class centrally in specifiers(), so their expected lists name just the specifiers.
constexpr u32 kClass = 0xF0000003;
constexpr u32 kResets = 0x80020200;  // B0 0x20
constexpr u32 kEvents = 0x80020300;  // B0 7
constexpr u32 kWaitIdle = 0x80020400;
constexpr u32 kBuffer = 0x80100000;
constexpr u32 kArgs = 0x80020600;  // a starter's bytes
// Stack pointer inside a cause handler: the verifier pushes 32 bytes and the handlers pop them, so
// a handler entered directly must find s0, s1 and the return address at +20, +24 and +28 of this
// address.
constexpr u32 kFrame = BiosMachine::kStack - 32;
constexpr u32 kIStat = 0x1F801070, kIMask = 0x1F801074, kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;

// The code of the command in progress, 0xFFFF when idle. 0xF6 and 0xFB are reads the driver moves
// by DMA, 0xE6 and 0xEB reads it merely reports, and the low digit tells command 0x06 from 0x1B.
// 0xCCC, 0xDDD and 0xFFF stand for the start-up's initialise command, the recovery's and the pause
// after a last sector.
u32 state(BiosMachine& m) { return m.read32(kernel::kernel_cd_state); }
// The parked state: a read that a seek interrupted, kept here while the seek's own codes occupy
// the state word. 0xFFFF means nothing is parked.
u32 saved(BiosMachine& m) { return m.read32(kernel::kernel_cd_saved_state); }
void set_states(BiosMachine& m, u32 s, u32 p)
{
    m.cpu.write32(kernel::kernel_cd_state, s);
    m.cpu.write32(kernel::kernel_cd_saved_state, p);
}

// The specifiers of the driver's events (and of its event resets) from record `from` on.
std::vector<u32> specifiers(BiosMachine& m, u32 row, size_t from = 0)
{
    // `from` is a record number, normally the size of calls(row) taken before the step under test,
    // so that earlier traffic such as the start-up's resets stays out of the list.
    std::vector<u32> out;
    const std::vector<RowCall>& calls = m.calls(row);
    for (size_t i = from; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].gpr[kA0], kClass);
        out.push_back(calls[i].gpr[kA1]);
    }
    return out;
}

// The bytes stored to a controller register (0x1F801800 + offset) from store `from` on.
std::vector<u32> register_bytes(BiosMachine& m, u32 offset, size_t from = 0)
{
    std::vector<u32> out;
    // Writes made by the test through m.cpu are recorded along with the driver's, so a test that
    // has prepared the controller must pass a `from` taken after that. The register index is not
    // tracked: offset 2 returns parameter bytes and interrupt-enable bytes alike.
    for (size_t i = from; i < m.stores().size(); i++)
        if ((m.stores()[i].address & 0x1FFFFFFF) == 0x1F801800 + offset && m.stores()[i].size == 1)
            out.push_back(m.stores()[i].value & 0xFF);
    return out;
}

// The values stored to a driver word from store `from` on.
std::vector<u32> word_stores(BiosMachine& m, u32 address, size_t from = 0)
{
    std::vector<u32> out;
    // The mask drops the segment bits, so 0x1F8010B8 also matches a store made through 0xBF8010B8.
    // The access size is not looked at here, unlike in register_bytes.
    for (size_t i = from; i < m.stores().size(); i++)
        if ((m.stores()[i].address & 0x1FFFFFFF) == address)
            out.push_back(m.stores()[i].value);
    return out;
}

// The kernel laid out, the exception vector, the recording rows in B0 0x20 and 7 and the driver's two
// records chained as the BIOS's CD-ROM set-up chains them; the disc at `disc` in the drive (none when
// empty). Further rows must be asked for before.
void place_driver(BiosMachine& m, const std::string& disc)
{
    // Both recording rows are claimed before the kernel is laid out, and their addresses go into
    // the B0 table afterwards, once there is a table to overwrite.
    m.stand_in(kResets);
    m.stand_in(kEvents);
    L::place(m);
    m.cpu.write32(0x80, 0x3C1A0000);  // lui k0, 0
    // This is addiu k0, k0, entry. Its immediate is sign-extended, so with the 0 loaded by lui the
    // entry has to lie below 0x8000.
    m.cpu.write32(0x84, 0x275A0000 | kernel::EXCEPTION_ENTRY);
    m.cpu.write32(0x88, 0x03400008);  // jr k0
    m.cpu.write32(0x8C, 0);
    // Bit 10 unmasks the hardware interrupt line and bit 22 is clear, which sends exceptions to
    // the code just written at 0x80. Bit 0, the current interrupt enable, stays clear so that
    // nothing fires during the set-up.
    m.cpu.cop0[PSX_COP0_SR] = 0x40000400;  // RAM vectors, the interrupt line unmasked, interrupts off
    m.cpu.write32(kernel::B0_TABLE + 4 * 0x20, kResets);
    m.cpu.write32(kernel::B0_TABLE + 4 * 7, kEvents);
    // Waits until the driver is idle: lw v0, state; ori v1, 0xFFFF; bne v0, v1, back; nop; jr ra; nop.
    guest_words_place_as_code(kWaitIdle,
                              {0x8C020000 | kernel::kernel_cd_state, 0x3403FFFF, 0x1443FFFD, 0, 0x03E00008, 0});
    // An empty name becomes the path of a file that was never created, which leaves the drive
    // without a disc.
    cdrom_init(disc.empty() ? m.dir.file("no disc").c_str() : disc.c_str());
    const u32 records[][3] = {{kernel::kernel_cd_handler_record, kernel::CD_HANDLER, kernel::CD_VERIFIER},
                              {kernel::kernel_cd_dma_handler_record, kernel::CD_DMA_HANDLER, kernel::CD_DMA_VERIFIER}};
    // Record layout as written here: the link at +0, the handler at +4 and the verifier at +8. The
    // link starts at 0 because chaining the record is what fills it in.
    for (const auto& r : records) {
        m.cpu.write32(r[0], 0);
        m.cpu.write32(r[0] + 4, r[1]);
        m.cpu.write32(r[0] + 8, r[2]);
        // The function number goes in t1 and the arguments in a0 and a1: function 2 of the C0
        // vector with chain slot 0 and the record's address. It is set again on each turn because
        // the call before may have changed t1.
        m.cpu.gpr[kT1] = 2;
        // A failed ASSERT in a void helper leaves the helper, not the test. After a failure here
        // the test runs on with an incomplete chain, so this first message is the one to read.
        ASSERT_TRUE(m.call(kernel::C0_VECTOR, {0, r[0]}));
    }
}

// Guest time passes until the controller raises its interrupt (false when none came).
bool wait_cd_interrupt(BiosMachine& m, u64 limit = 40000000)
{
    // The limit counts guest cycles, not turns: 40000000 in slices of 2000 makes at most 20000
    // looks at I_STAT, a little over one second of console time.
    for (u64 waited = 0; waited < limit; waited += 2000) {
        // Bit 2 of I_STAT is the CD-ROM's request. Looking before advancing means a request that
        // already stands costs no guest time.
        if (m.read32(kIStat) & 4)
            return true;
        psx_advance_cycles(2000);
        // Advancing the clock alone may leave the devices behind, so they are brought up to date
        // before I_STAT is read again.
        psx_devices_mmio_sync();
    }
    return false;
}

// The controller's next interrupt taken by the verifier, as the chain walk takes it.
void take_cd_interrupt(BiosMachine& m)
{
    ASSERT_TRUE(wait_cd_interrupt(m)) << "the controller answered";
    // The verifier declines an interrupt whose source is masked, so bit 2 is added to I_MASK while
    // the other sources keep their setting.
    m.cpu.write32(kIMask, m.read32(kIMask) | 0x4);
    m.cpu.gpr[kSp] = 0;
    ASSERT_TRUE(m.call(kernel::CD_VERIFIER));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "claimed";
    // I_STAT bits are cleared by writing 0 and kept by writing 1, so this drops bit 2 alone. If it
    // still stood, the next wait_cd_interrupt would return at once on the old request.
    m.cpu.write32(kIStat, ~0x4u);
}

// A command written to the controller by the test, as another driver would, and its first answer
// waited for (still unacknowledged: the handler under test reads its bytes).
void controller_answers(BiosMachine& m, u8 command, std::vector<u8> params = {})
{
    // Index 1 turns offset 2 into the interrupt-enable register. The index must be back at 0
    // before the parameters and the command, which would otherwise reach other registers.
    m.cpu.write8(0x1F801800, 1);
    m.cpu.write8(0x1F801802, 0x1F);  // every cause enabled
    m.cpu.write8(0x1F801800, 0);
    for (u8 p : params)
        m.cpu.write8(0x1F801802, p);
    // The command goes last because the controller takes the parameters queued at that moment.
    // With {0x00, 0x0A, 0x00} and command 0x02, for instance, it sees all three bytes and rejects
    // the second, which is not BCD.
    m.cpu.write8(0x1F801801, command);
    ASSERT_TRUE(wait_cd_interrupt(m));
}

// A cause handler run in the frame the verifier pushes: it returns through the epilogue.
void run_cause_handler(BiosMachine& m, u32 entry)
{
    // Marker values in the saved-register slots: the handler's epilogue has to load them into s0
    // and s1, which shows that it pops the frame by the right offsets.
    m.cpu.write32(kFrame + 20, 0x5050);
    m.cpu.write32(kFrame + 24, 0x5151);
    m.cpu.write32(kFrame + 28, BiosMachine::kReturn);
    // The call starts with sp already lowered by 32, as if the verifier had run. A handler that
    // returned without its epilogue would leave sp here instead of at kStack.
    m.cpu.gpr[kSp] = kFrame;
    ASSERT_TRUE(m.call(entry));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "the frame popped";
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
}

void put_bytes(BiosMachine& m, u32 at, std::vector<u8> bytes)
{
    for (u32 i = 0; i < bytes.size(); i++)
        m.cpu.write8(at + i, bytes[i]);
}

// ---- start-up --------------------------------------------------------------------------------------

TEST(KernelCdrom, StartUpInitialisesTheControllerThroughTheExceptionPath)
{
    // No lockstep here: the start-up waits for a real answer, which comes in through the vector at
    // 0x80, the chain and the verifier. The start-up then sees the result in its init-result word.
    BiosMachine m;
    place_driver(m, disc_fixture::write_iso(m.dir));
    m.cpu.write32(kDicr, 0x00450000);  // channels 0 and 6 enabled earlier
    // A channel has four bits in DPCR. Channel 2's 0xB lies in bits 8 to 11, and the expected
    // 0x9099 has 0 there, so the start-up overwrites the register where another driver might have
    // merged its own bits. Channels 0, 1 and 3 come out as 9, enabled with priority 1.
    m.cpu.write32(kDpcr, 0x00000B00);  // channel 2 on
    // A stale value that is none of the real results (0 waiting, 1 done, 2 failed), so the 1
    // checked below must come from this run.
    m.cpu.write32(kernel::kernel_cd_init_result, 7);
    ASSERT_TRUE(m.call(kernel::CD_STARTUP, {}, 60000000));
    EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    EXPECT_EQ(m.read32(kDpcr), 0x9099u) << "written whole";
    EXPECT_EQ(m.read32(kDicr) & 0x00FFFFFF, 0x00450000u) << "the low 24 bits kept";
    EXPECT_EQ(state(m), 0xFFFFu);
    EXPECT_EQ(saved(m), 0xFFFFu);
    EXPECT_EQ(m.read32(kernel::kernel_cd_init_result), 1u);
    EXPECT_EQ(m.read32(kernel::kernel_cd_fast_ack), 1u);
    EXPECT_EQ(m.read32(kernel::kernel_cd_dma_fast_ack), 1u);
    EXPECT_EQ(m.read32(kIMask) & 0xC, 0xCu) << "both sources enabled again";
    EXPECT_EQ(register_bytes(m, 1).back(), 0x0Au) << "the initialise command";
    EXPECT_TRUE(specifiers(m, kEvents).empty()) << "the start-up reports through its word, not an event";
}

// The routine acknowledges the controller with 0x1F and then leaves 3 both in v1 and in word 0 of
// RAM. Callers that keep data at address 0 lose it, which the filled-in 0xDEADBEEF makes visible.
TEST(KernelCdrom, TheFlagResetLeavesWordZeroThree)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, "");
        m.cpu.write32(0, 0xDEADBEEF);
        ASSERT_TRUE(m.call(kernel::CD_FLAGS_RESET));
        EXPECT_EQ(m.read32(0), 3u);
        EXPECT_EQ(register_bytes(m, 3), std::vector<u32>{0x1F}) << "all five flags acknowledged";
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kV1], 3u);
    });
}

TEST(KernelCdrom, StartUpWithoutAnAnswerGivesUpAfterAllItsPolls)
{
    expect_lockstep([](BiosMachine& m) {
        // With the enabling routine replaced, the zero written to the enable register below
        // survives the start-up. The initialise command is still sent, but its answer raises no
        // interrupt and the result word stays 0.
        m.replace(kernel::CD_IRQ_ENABLE);  // the controller's interrupts stay off: no answer is seen
        place_driver(m, "");
        m.cpu.write8(0x1F801800, 1);
        m.cpu.write8(0x1F801802, 0);
        ASSERT_TRUE(m.call(kernel::CD_STARTUP, {}, 60000000));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // v1 holds the polls left. It counts down, so 0 means the whole budget was spent, while an
        // early end on an error leaves it above 0.
        EXPECT_EQ(m.cpu.gpr[kV1], 0u) << "every one of the 30000 polls made";
        EXPECT_EQ(state(m), 0xCCCu) << "left for the caller to start again";
        EXPECT_EQ(m.read32(kernel::kernel_cd_init_result), 0u);
    });
}

// A failing set-position command held behind an unacknowledged answer: the start-up's flag reset lets
// it run, so the controller's error reaches the driver while its initialise command waits.
TEST(KernelCdrom, StartUpWithAnErrorAnswerReturnsZeroOnceItIsSeen)
{
    BiosMachine m;
    place_driver(m, disc_fixture::write_iso(m.dir));
    // The status command's answer is left unacknowledged on purpose: the controller holds the next
    // command back until the flag is cleared, and so the bad set-position command fails during the
    // start-up rather than now.
    controller_answers(m, 0x01);
    m.cpu.write8(0x1F801800, 0);
    for (u8 p : {0x00, 0x0A, 0x00})
        m.cpu.write8(0x1F801802, p);  // not BCD
    m.cpu.write8(0x1F801801, 0x02);
    // The first answer's request is dropped from I_STAT, so it is not taken as an interrupt of its
    // own when the start-up runs.
    m.cpu.write32(kIStat, ~0x4u);
    ASSERT_TRUE(m.call(kernel::CD_STARTUP, {}, 60000000));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_GT(m.cpu.gpr[kV1], 0u) << "it stopped as soon as it saw 2";
    EXPECT_EQ(m.read32(kernel::kernel_cd_init_result), 2u);
    EXPECT_EQ(state(m), 0xCCCu) << "left for the caller to start again";
    EXPECT_TRUE(specifiers(m, kEvents).empty()) << "no event";
}

// ---- whole commands on the exception path --------------------------------------------------------

struct Drive {
    BiosMachine m;
    explicit Drive(const std::string& disc_name = "iso")
    {
        // "iso" and "bin" ask for a generated fixture in the machine's own directory; any other
        // name is taken as the path of a disc image, and an empty one leaves the drive empty.
        const std::string disc = disc_name == "iso"   ? disc_fixture::write_iso(m.dir)
                                 : disc_name == "bin" ? disc_fixture::write_bin(m.dir)
                                                      : disc_name;
        place_driver(m, disc);
        ok = m.call(kernel::CD_STARTUP, {}, 60000000) && m.cpu.gpr[kV0] == 1;
    }
    // Waiting is done by a guest loop rather than by advancing the clock from the test, because
    // the driver moves on through exceptions, which are taken while guest code executes.
    bool idle() { return m.call(kWaitIdle, {}, 200000000); }
    // True means the starter accepted the seek and the driver became idle again, not that the seek
    // worked: the test with a target beyond the disc also gets true. The three bytes are BCD, so
    // 0x00, 0x02, 0x20 is 2 seconds and 20 frames, and less the 150 frames of lead-in that is
    // sector 20.
    bool seek(u8 minute, u8 second, u8 sector)
    {
        put_bytes(m, kArgs, {minute, second, sector});
        return m.call(kernel::CD_SEEK_START, {kArgs}) && m.cpu.gpr[kV0] == 1 && idle();
    }
    bool ok = false;
};

struct ReadCase {
    u32 mode, bytes;
};

TEST(KernelCdrom, AReadMovesEverySectorByDmaAndPausesTheDrive)
{
    // Mode 0x80 delivers the 2048 data bytes of a sector and mode 0x20 the 2340 bytes that follow
    // the sync pattern. Both sizes are run because the word count of the DMA and the step of the
    // buffer depend on them.
    const ReadCase cases[] = {{0x80, 2048}, {0x20, 2340}};
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Drive d("bin");
        ASSERT_TRUE(d.ok);
        BiosMachine& m = d.m;
        ASSERT_TRUE(d.seek(0x00, 0x02, 0x20));  // LBA 20
        // The fill reaches 64 bytes beyond the four sectors. Inside the buffer it exposes bytes
        // never delivered; beyond it, a transfer that runs too long.
        for (u32 i = 0; i < 4 * c.bytes + 64; i++)
            m.cpu.write8(kBuffer + i, 0xA5);
        // The marks are taken after the fill and the seek, whose stores and events would otherwise
        // lead the lists compared below.
        const size_t stores = m.stores().size();
        const size_t events = m.calls(kEvents).size();
        const size_t resets = m.calls(kResets).size();
        ASSERT_TRUE(m.call(kernel::CD_READ_START, {4, kBuffer, c.mode}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(state(m), 0xFEu) << "the mode command first";
        ASSERT_TRUE(d.idle());
        EXPECT_EQ(specifiers(m, kResets, resets), (std::vector<u32>{0x40, 0x10, 0x20, 0x80, 0x8000, 0x100, 0x200}));
        // The read as a chain of states: 0xFE while the mode command is out, 0xF6 once the read
        // command has been sent, 0xFFF when the last sector's transfer has sent the pause, and
        // 0xFFFF when the pause is complete.
        EXPECT_EQ(word_stores(m, kernel::kernel_cd_state, stores), (std::vector<u32>{0xFE, 0xF6, 0xFFF, 0xFFFF}));
        // The starter stores the full count, then the DMA interrupt takes one off for each
        // finished sector. The count reaching 0 goes with event 0x10, which comes before the 0x20
        // of the pause.
        EXPECT_EQ(word_stores(m, kernel::kernel_cd_dma_pending, stores), (std::vector<u32>{4, 3, 2, 1, 0}))
            << "four DMA completions";
        EXPECT_EQ(specifiers(m, kEvents, events), (std::vector<u32>{0x10, 0x20})) << "data done, then the pause";
        const std::vector<u32> commands = register_bytes(m, 1, stores);
        EXPECT_EQ(commands, (std::vector<u32>{0x0E, 0x06, 0x09}));
        for (u32 s = 0; s < 4; s++) {
            const std::vector<u8> raw = disc_fixture::raw_sector(20 + s);
            // A raw sector begins with 12 sync bytes, a 4-byte header and an 8-byte subheader.
            // Data-only reads start after all of them, at 24; whole-sector reads start right after
            // the sync, at 12.
            const u32 skip = c.bytes == 2048 ? 24 : 12;
            // Differences are summed so that a misplaced sector gives one message rather than two
            // thousand.
            u32 diffs = 0;
            for (u32 i = 0; i < c.bytes; i++)
                diffs += m.read8(kBuffer + s * c.bytes + i) != raw[skip + i];
            EXPECT_EQ(diffs, 0u) << "sector " << s;
        }
        for (u32 i = 4 * c.bytes; i < 4 * c.bytes + 64; i++)
            ASSERT_EQ(m.read8(kBuffer + i), 0xA5u) << "past the buffer, byte " << i;

        // Sixteen bytes above kArgs, clear of the three position bytes that seek() puts there.
        const u32 status_byte = kArgs + 0x10;
        // 0xEE has bits 0x20 and 0x02 both set, while the answer expected below has just 0x02, so
        // a byte that was never written fails the check.
        m.cpu.write8(status_byte, 0xEE);
        ASSERT_TRUE(m.call(kernel::CD_STATUS_START, {status_byte}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        ASSERT_TRUE(d.idle());
        EXPECT_EQ(m.read8(status_byte) & 0x22, 0x02u) << "the drive status: motor on, not reading";
    }
}

TEST(KernelCdrom, AFailedSeekIsRecoveredWithTheInitialiseCommand)
{
    Drive d;
    ASSERT_TRUE(d.ok);
    BiosMachine& m = d.m;
    const size_t stores = m.stores().size();
    const size_t events = m.calls(kEvents).size();
    // The target is 15 seconds and 25 frames: 15 * 75 + 25 - 150 = 1000. The set-position command
    // succeeds because the time is valid BCD; it is the seek command after it that fails.
    ASSERT_TRUE(d.seek(0x00, 0x15, 0x25));  // LBA 1000: past the end of the 200-sector image
    EXPECT_EQ(m.read8(kernel::kernel_cd_error_status) & 0x05, 0x05u) << "the status with its error and seek-error bits";
    EXPECT_EQ(m.read8(kernel::kernel_cd_error_code), 0x10u) << "the reason kept";
    // The states follow the commands sent: 0xF2 with 0x02, 0x15 with the seek, and 0xDDD with the
    // recovery's 0x0A. The event waits until that last command is complete, so a program that
    // hears 0x8000 finds the driver idle and able to take a new command.
    EXPECT_EQ(word_stores(m, kernel::kernel_cd_state, stores), (std::vector<u32>{0xF2, 0x15, 0xDDD, 0xFFFF}));
    EXPECT_EQ(register_bytes(m, 1, stores), (std::vector<u32>{0x02, 0x15, 0x0A}));
    EXPECT_EQ(specifiers(m, kEvents, events), std::vector<u32>{0x8000}) << "reported once, after the reset";
    EXPECT_EQ(saved(m), 0xFFFFu);
    EXPECT_EQ(m.read32(kernel::kernel_cd_recovering), 0u);

    // A position of 2 seconds is sector 0, so the read must return the first 2048 bytes of the
    // image's data.
    ASSERT_TRUE(d.seek(0x00, 0x02, 0x00));
    ASSERT_TRUE(m.call(kernel::CD_READ_START, {1, kBuffer, 0x80}));
    ASSERT_TRUE(d.idle());
    const std::vector<u8> data = disc_fixture::iso_user_data();
    u32 diffs = 0;
    for (u32 i = 0; i < 2048; i++)
        diffs += m.read8(kBuffer + i) != data[i];
    EXPECT_EQ(diffs, 0u) << "a read after the recovery works";
    EXPECT_EQ(m.calls(kEvents).back().gpr[kA1], 0x20u);
}

// ---- the starters ------------------------------------------------------------------------------

struct StarterCase {
    const char* what;
    u32 entry;
    std::vector<u32> args;
    u32 state, saved, acked;
    u32 v0;
    std::vector<u32> resets;  // specifiers reset
    std::vector<u32> params;  // bytes to the parameter register
    std::vector<u32> commands;
    u32 state_after, saved_after;
};

TEST(KernelCdrom, StartersRefuseOrSendTheirCommand)
{
    const std::vector<u32> full = {0x40, 0x10, 0x20, 0x80, 0x8000, 0x100, 0x200};
    // The seek leaves specifiers 0x40 and 0x10 alone. It may be started inside a running reporting
    // read, whose sectors are announced with 0x40.
    const std::vector<u32> shorter = {0x20, 0x80, 0x8000, 0x100, 0x200};
    // Starters need an idle driver, with one exception: a seek is also accepted in a reporting
    // read (0xE6 or 0xEB) whose command has been acknowledged, and then the read's state moves to
    // the parked word. A sector count of 0xFFFFFFFF is refused like 0, being -1 when taken as
    // signed.
    const StarterCase cases[] = {
        {"status while a read runs", kernel::CD_STATUS_START, {kArgs}, 0xF6, 0xFFFF, 0, 0, {}, {}, {}, 0xF6, 0xFFFF},
        {"status", kernel::CD_STATUS_START, {kArgs}, 0xFFFF, 0xFFFF, 0, 1, full, {}, {0x01}, 0x01, 0xFFFF},
        {"read of no sectors",
         kernel::CD_READ_START,
         {0, kBuffer, 0x80},
         0xFFFF,
         0xFFFF,
         0,
         0,
         {},
         {},
         {},
         0xFFFF,
         0xFFFF},
        {"read of -1 sectors",
         kernel::CD_READ_START,
         {0xFFFFFFFF, kBuffer, 0x80},
         0xFFFF,
         0xFFFF,
         0,
         0,
         {},
         {},
         {},
         0xFFFF,
         0xFFFF},
        {"read while busy", kernel::CD_READ_START, {1, kBuffer, 0x80}, 0x01, 0xFFFF, 0, 0, {}, {}, {}, 0x01, 0xFFFF},
        {"read", kernel::CD_READ_START, {2, kBuffer, 0xA0}, 0xFFFF, 0xFFFF, 0, 1, full, {0xA0}, {0x0E}, 0xFE, 0xFFFF},
        {"mode", kernel::CD_MODE_START, {0x180}, 0xFFFF, 0xFFFF, 0, 1, full, {0x80}, {0x0E}, 0x0E, 0xFFFF},
        {"mode while busy", kernel::CD_MODE_START, {0x80}, 0xFE, 0xFFFF, 0, 0, {}, {}, {}, 0xFE, 0xFFFF},
        {"seek",
         kernel::CD_SEEK_START,
         {kArgs},
         0xFFFF,
         0xFFFF,
         0,
         1,
         shorter,
         {0x00, 0x02, 0x16},
         {0x02},
         0xF2,
         0xFFFF},
        {"seek while a moved read runs", kernel::CD_SEEK_START, {kArgs}, 0xF6, 0xFFFF, 1, 0, {}, {}, {}, 0xF6, 0xFFFF},
        {"seek in a reporting read not acknowledged",
         kernel::CD_SEEK_START,
         {kArgs},
         0xE6,
         0xFFFF,
         0,
         0,
         {},
         {},
         {},
         0xE6,
         0xFFFF},
        {"seek in an acknowledged reporting read",
         kernel::CD_SEEK_START,
         {kArgs},
         0xE6,
         0xFFFF,
         1,
         1,
         shorter,
         {0x00, 0x02, 0x16},
         {0x02},
         0xF2,
         0xE6},
        {"seek in an acknowledged read 0x1B that reports",
         kernel::CD_SEEK_START,
         {kArgs},
         0xEB,
         0xFFFF,
         1,
         1,
         shorter,
         {0x00, 0x02, 0x16},
         {0x02},
         0xF2,
         0xEB},
    };
    for (const StarterCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m, "");
            put_bytes(m, kArgs, {0x00, 0x02, 0x16});
            set_states(m, c.state, c.saved);
            m.cpu.write32(kernel::kernel_cd_read_acked, c.acked);
            // Markers in the callee-saved registers: the starters have to bring s0 and s1 back
            // whether they refuse or send.
            m.cpu.gpr[kS0] = 0x5000;
            m.cpu.gpr[kS1] = 0x5001;
            const size_t stores = m.stores().size();
            bool returned = false;
            // Rows carry either one argument or three. A row with any other count would index past
            // the end of its vector in the second branch.
            if (c.args.size() == 1)
                returned = m.call(c.entry, {c.args[0]});
            else
                returned = m.call(c.entry, {c.args[0], c.args[1], c.args[2]});
            ASSERT_TRUE(returned);
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(specifiers(m, kResets), c.resets);
            // The reset has to arrive with function number 0x20 in t1, the calling convention of
            // the B0 vector.
            for (const RowCall& r : m.calls(kResets))
                EXPECT_EQ(r.gpr[kT1], 0x20u);
            EXPECT_EQ(register_bytes(m, 2, stores), c.params);
            EXPECT_EQ(register_bytes(m, 1, stores), c.commands);
            EXPECT_EQ(state(m), c.state_after);
            EXPECT_EQ(saved(m), c.saved_after);
            // For a refusal that made no resets, the stores made during the call are searched for
            // any in the driver's block, from the read mode up to the state word. Both ends are
            // included, so the check relies on those two words bounding the block.
            if (c.v0 == 0 && c.resets.empty()) {
                for (const StoreRecord& s : std::vector<StoreRecord>(m.stores().begin() + stores, m.stores().end()))
                    EXPECT_FALSE(s.address >= kernel::kernel_cd_read_mode && s.address <= kernel::kernel_cd_state)
                        << "a refusal before the reset changes nothing: 0x" << std::hex << s.address;
            }
            if (c.entry == kernel::CD_STATUS_START && c.v0) {
                EXPECT_EQ(m.read32(kernel::kernel_cd_status_dest), kArgs);
            }
            if (c.entry == kernel::CD_MODE_START && c.v0) {
                // The controller gets 0x80, the low byte, but the driver keeps 0x180: bit 0x100 is
                // for itself and later picks read command 0x1B over 0x06.
                EXPECT_EQ(m.read32(kernel::kernel_cd_read_mode), 0x180u) << "the whole mode kept";
            }
        });
    }
}

TEST(KernelCdrom, TheReadStarterSizesItsSectorsByTheMode)
{
    // Sizes are in words: 0x200 * 4 = 2048, 0x249 * 4 = 2340 and 0x246 * 4 = 2328. The combined
    // modes pin the precedence: 0x20 decides over 0x80 (0xA0 gives 0x249), and 0x10 decides over
    // 0x20 (0x30 gives 0x246).
    const u32 modes[][2] = {{0x80, 0x200}, {0x20, 0x249}, {0xA0, 0x249}, {0x30, 0x246}, {0x10, 0x246}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c[0]);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m, "");
            set_states(m, 0xFFFF, 0xFFFF);
            // Left at 1 as if by an earlier read. The starter must clear it, since a seek inside a
            // reporting read is accepted on the strength of this word and has to wait for the new
            // read's own acknowledge.
            m.cpu.write32(kernel::kernel_cd_read_acked, 1);
            ASSERT_TRUE(m.call(kernel::CD_READ_START, {3, kBuffer, c[0]}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.read32(kernel::kernel_cd_sector_words), c[1]);
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_acked), 0u);
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_remaining), 3u);
            EXPECT_EQ(m.read32(kernel::kernel_cd_dma_pending), 3u);
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_buffer), kBuffer);
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_mode), c[0]);
        });
    }
}

// ---- the cause handlers -----------------------------------------------------------------------------

struct HandlerCase {
    const char* what;
    u32 state, saved;
    std::vector<u32> events;
    u32 state_after, saved_after;
    std::vector<u32> commands;
};

void expect_handler(u32 entry, const HandlerCase& c, const std::function<void(BiosMachine&)>& prepare = {},
                    const std::function<void(BiosMachine&)>& check = {})
{
    SCOPED_TRACE(c.what);
    // The order matters: the states are set before `prepare`, and the store mark is taken after
    // it, so commands that `prepare` sends to get a real answer are not counted as the handler's.
    // `check` runs last, on the same machine.
    expect_lockstep([&](BiosMachine& m) {
        place_driver(m, disc_fixture::write_iso(m.dir));
        set_states(m, c.state, c.saved);
        // Calling an empty std::function throws, so callers may leave out either function.
        if (prepare)
            prepare(m);
        const size_t stores = m.stores().size();
        run_cause_handler(m, entry);
        EXPECT_EQ(specifiers(m, kEvents), c.events);
        EXPECT_EQ(state(m), c.state_after);
        EXPECT_EQ(saved(m), c.saved_after);
        EXPECT_EQ(register_bytes(m, 1, stores), c.commands);
        if (check)
            check(m);
    });
}

// The data-ready handler: the parked state decides first.
TEST(KernelCdrom, DataReadyMovesReportsOrRefusesByTheStates)
{
    struct Case {
        HandlerCase h;
        bool transfer, report;
    };
    // The parked word is looked at before the state. With 0xF2 in progress and 0xF6 parked a
    // sector is still moved, while with 0xF6 in progress and 0xE6 parked it is reported. States
    // that expect no data give 0x200 and keep both words.
    const Case cases[] = {
        {{"a moved read", 0xF6, 0xFFFF, {}, 0xF6, 0xFFFF, {}}, true, false},
        {{"a moved read 0x1B", 0xFB, 0xFFFF, {}, 0xFB, 0xFFFF, {}}, true, false},
        {{"a parked moved read wins over a seek", 0xF2, 0xF6, {}, 0xF2, 0xF6, {}}, true, false},
        {{"a parked read 0x1B", 0x15, 0xFB, {}, 0x15, 0xFB, {}}, true, false},
        {{"a parked reporting read", 0xF6, 0xE6, {0x40}, 0xF6, 0xE6, {}}, false, false},
        {{"a parked reporting read 0x1B", 0x15, 0xEB, {0x40}, 0x15, 0xEB, {}}, false, false},
        {{"a reporting read", 0xE6, 0xFFFF, {0x40}, 0xE6, 0xFFFF, {}}, false, false},
        {{"a reporting read 0x1B", 0xEB, 0xFFFF, {0x40}, 0xEB, 0xFFFF, {}}, false, false},
        {{"a play state", 4, 0xFFFF, {0x40}, 4, 0xFFFF, {}}, false, true},
        {{"idle", 0xFFFF, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}}, false, false},
        {{"state 0x50", 0x50, 0xFFFF, {0x200}, 0x50, 0xFFFF, {}}, false, false},
        {{"state 2", 2, 0xFFFF, {0x200}, 2, 0xFFFF, {}}, false, false},
        {{"state 0xF2", 0xF2, 0xFFFF, {0x200}, 0xF2, 0xFFFF, {}}, false, false},
    };
    for (const Case& c : cases) {
        expect_handler(
            0xB7C, c.h,
            [&c](BiosMachine& m) {
                // Three sectors remain, so a transfer leaves two and does not send the pause; the
                // last-sector case has its own test below.
                m.cpu.write32(kernel::kernel_cd_read_remaining, 3);
                m.cpu.write32(kernel::kernel_cd_sector_words, 0x200);
                m.cpu.write32(kernel::kernel_cd_read_buffer, kBuffer);
                for (u32 i = 0; i < 8; i++)
                    m.cpu.write8(kernel::kernel_cd_report + i, 0x77);
                // Answer bytes are needed by the play states alone. The number-of-tracks command
                // supplies three, status, first and last track, so the rest of the eight-byte
                // report shows what the handler stores when the answer has run out.
                if (c.report)
                    controller_answers(m, 0x13);  // status, first track, last track
            },
            [&c](BiosMachine& m) {
                const std::vector<u32> chcr = word_stores(m, 0x1F8010B8);
                EXPECT_EQ(chcr.size(), c.transfer ? 1u : 0u) << "a sector DMA started";
                if (c.transfer) {
                    EXPECT_EQ(word_stores(m, 0x1F8010B0), std::vector<u32>{kBuffer});
                    // One block of 0x200 words, 2048 bytes, which is also the 0x800 by which the
                    // buffer pointer moves for the next sector.
                    EXPECT_EQ(word_stores(m, 0x1F8010B4), std::vector<u32>{0x00010200});
                    EXPECT_EQ(chcr[0], 0x11000000u);
                    EXPECT_EQ(m.read32(kernel::kernel_cd_read_buffer), kBuffer + 0x800);
                    EXPECT_EQ(m.read32(kernel::kernel_cd_read_remaining), 2u);
                    // The transfer also writes the bus timing registers for the CD-ROM and the
                    // common delay, once each for a sector.
                    EXPECT_EQ(word_stores(m, 0x1F801018), std::vector<u32>{0x00020943});
                    EXPECT_EQ(word_stores(m, 0x1F801020), std::vector<u32>{0x0000132C});
                }
                if (c.report) {
                    EXPECT_EQ(m.read8(kernel::kernel_cd_report + 1), 0x01u) << "the first track";
                    EXPECT_EQ(m.read8(kernel::kernel_cd_report + 2), 0x01u) << "the last track";
                    EXPECT_EQ(m.read8(kernel::kernel_cd_report + 7), 0x00u) << "an exhausted answer reads 0";
                } else {
                    // Byte 1 of the filled report is unchanged, so a data-ready interrupt for any
                    // other state does not store a report there.
                    EXPECT_EQ(m.read8(kernel::kernel_cd_report + 1), 0x77u);
                }
            });
    }
}

TEST(KernelCdrom, TheSectorTransferCountsSectorsAndPausesAfterTheLast)
{
    // The columns are the count before, the count after and whether the pause goes out. The pause
    // belongs to the step from 1 to 0; a transfer started at 0 ends two lower, at 0xFFFFFFFE, and
    // sends none, so the driver stays in 0xF6.
    const u32 counts[][3] = {{0, 0xFFFFFFFE, 0}, {1, 0, 1}, {3, 2, 0}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c[0]);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m, "");
            set_states(m, 0xF6, 0xFFFF);
            m.cpu.write32(kernel::kernel_cd_read_remaining, c[0]);
            m.cpu.write32(kernel::kernel_cd_sector_words, 0x249);
            m.cpu.write32(kernel::kernel_cd_read_buffer, kBuffer);
            ASSERT_TRUE(m.call(kernel::CD_SECTOR_TRANSFER));
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_remaining), c[1]);
            // The pointer moves by the words transferred, 4 * 0x249 = 2340 bytes, so sectors lie
            // back to back in the buffer whatever their size.
            EXPECT_EQ(m.read32(kernel::kernel_cd_read_buffer), kBuffer + 4 * 0x249);
            EXPECT_EQ(register_bytes(m, 1), c[2] ? std::vector<u32>{0x09} : std::vector<u32>{});
            EXPECT_EQ(state(m), c[2] ? 0xFFFu : 0xF6u);
            EXPECT_EQ(register_bytes(m, 3), (std::vector<u32>{0x00, 0x80})) << "the buffer emptied, then armed";
        });
    }
}

TEST(KernelCdrom, TheCompleteInterruptFinishesCommands)
{
    // Completion makes the driver idle with event 0x20, apart from the internal codes: 0xDDD
    // reports 0x8000, 0xCCC is silent and sets the init result, and 0x12 goes on with command
    // 0x14. A seek forgets a parked 0xE6, 0xEB or 4 but keeps other parked codes, as the 0xE7 and
    // 6 rows pin down.
    const HandlerCase cases[] = {
        {"the pause with a parked moved read", 0x09, 0xF6, {0x20}, 0xFFFF, 0xF6, {}},
        {"the pause after the last sector", 0xFFF, 0xFFFF, {0x20}, 0xFFFF, 0xFFFF, {}},
        {"a seek with a parked reporting read", 0x15, 0xE6, {0x20}, 0xFFFF, 0xFFFF, {}},
        {"a seek with a parked reporting read 0x1B", 0x16, 0xEB, {0x20}, 0xFFFF, 0xFFFF, {}},
        {"a seek with a parked play", 0x08, 4, {0x20}, 0xFFFF, 0xFFFF, {}},
        {"a seek with state 0xE7 parked", 0x15, 0xE7, {0x20}, 0xFFFF, 0xE7, {}},
        {"a seek with state 6 parked", 0x15, 6, {0x20}, 0xFFFF, 6, {}},
        {"another command", 0x0A, 0xF6, {0x20}, 0xFFFF, 0xF6, {}},
        {"the recovery's initialise command", 0xDDD, 0xFFFF, {0x8000}, 0xFFFF, 0xFFFF, {}},
        {"the start-up's initialise command", 0xCCC, 0xFFFF, {}, 0xFFFF, 0xFFFF, {}},
        {"nothing pending", 0xFFFF, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}},
        {"command 0x12: the lead-out asked for", 0x12, 0xFFFF, {}, 0xF14, 0xFFFF, {0x14}},
    };
    for (const HandlerCase& c : cases)
        expect_handler(
            0xCC0, c, [](BiosMachine& m) { m.cpu.write32(kernel::kernel_cd_recovering, 1); },
            [&c](BiosMachine& m) {
                if (c.state == 0xDDD) {
                    EXPECT_EQ(m.read32(kernel::kernel_cd_recovering), 0u);
                }
                if (c.state == 0xCCC) {
                    EXPECT_EQ(m.read32(kernel::kernel_cd_init_result), 1u);
                }
                if (c.state == 0x12) {
                    EXPECT_EQ(register_bytes(m, 2), std::vector<u32>{0x00});
                }
            });
}

TEST(KernelCdrom, TheAcknowledgeSendsTheNextCommandOfAChain)
{
    struct Case {
        HandlerCase h;
        u32 mode;
    };
    // A chained command is picked from the state: 0xFE leads to 0xFB or 0xF6 and 0xEE to 0xEB or
    // 0xE6, by mode bit 0x100, while 0xF2 leads to seek 0x15 and 0xE2 to seek 0x16. Commands that
    // get a second answer, such as 0x09, are left pending here and finish in the complete handler.
    const Case cases[] = {
        {{"nothing pending", 0, 0xFFFF, {}, 0, 0xFFFF, {}}, 0},
        {{"a read's mode command, mode 0x1A0", 0xFE, 0xFFFF, {}, 0xFB, 0xFFFF, {0x1B}}, 0x1A0},
        {{"a read's mode command, mode 0x80", 0xFE, 0xFFFF, {}, 0xF6, 0xFFFF, {0x06}}, 0x80},
        {{"a reporting read's mode command", 0xEE, 0xFFFF, {}, 0xE6, 0xFFFF, {0x06}}, 0x20},
        {{"a reporting read's mode command, 0x1B", 0xEE, 0xFFFF, {}, 0xEB, 0xFFFF, {0x1B}}, 0x100},
        {{"a set-position command", 0xF2, 0xFFFF, {}, 0x15, 0xFFFF, {0x15}}, 0},
        {{"a set-position command, then seek 0x16", 0xE2, 0xFFFF, {}, 0x16, 0xFFFF, {0x16}}, 0},
        {{"a read's acknowledge", 0xF6, 0xFFFF, {}, 0xF6, 0xFFFF, {}}, 0},
        {{"a state between the codes", 0xE7, 0xFFFF, {}, 0xE7, 0xFFFF, {}}, 0},
        {{"idle", 0xFFFF, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}}, 0},
        {{"the pause after the last sector", 0xFFF, 0xFFFF, {}, 0xFFF, 0xFFFF, {}}, 0},
        {{"state 0x50 restores the parked read", 0x50, 0xF6, {0x20}, 0xF6, 0xFFFF, {}}, 0},
        {{"the status command", 0x01, 0xFFFF, {0x20}, 0xFFFF, 0xFFFF, {}}, 0},
        {{"a command answered twice", 0x09, 0xFFFF, {}, 0x09, 0xFFFF, {}}, 0},
        {{"a play command", 0x03, 0xFFFF, {0x20}, 0x03, 0xFFFF, {}}, 0},
        {{"the mode command", 0x0E, 0xFFFF, {0x20}, 0xFFFF, 0xFFFF, {}}, 0},
    };
    for (const Case& c : cases)
        expect_handler(
            0xDF0, c.h,
            [&c](BiosMachine& m) {
                m.cpu.write32(kernel::kernel_cd_read_mode, c.mode);
                m.cpu.write32(kernel::kernel_cd_status_dest, kArgs);
                // A filler at the caller's byte: the rows other than the status command must leave
                // it alone, although the same answer is waiting in the controller.
                m.cpu.write8(kArgs, 0xEE);
                controller_answers(m, 0x01);  // its status byte
            },
            [&c](BiosMachine& m) {
                // Of the states in this table, the acknowledge marks just a running read and a
                // started play. The seek starter consults the mark before it parks a reporting
                // read.
                const bool acked = c.h.state == 0xF6 || c.h.state == 0x03;
                EXPECT_EQ(m.read32(kernel::kernel_cd_read_acked), acked ? 1u : 0u);
                if (c.h.state == 0x01) {
                    EXPECT_EQ(m.read8(kArgs) & 0x02, 0x02u) << "the drive status at the caller's byte";
                } else
                    EXPECT_EQ(m.read8(kArgs), 0xEEu);
            });
}

TEST(KernelCdrom, TheDataEndEndsAReadOrAPlay)
{
    struct Case {
        HandlerCase h;
        u32 pending;
    };
    // Event 0x200 follows 0x80 for a moved read with sectors still owed, and comes alone when none
    // are. A play ends with 0x80. A parked moved read is dropped, even under a seek that itself
    // stays pending.
    const Case cases[] = {
        {{"a moved read with sectors pending", 0xF6, 0xFFFF, {0x80, 0x200}, 0xFFFF, 0xFFFF, {}}, 2},
        {{"a moved read with none pending", 0xF6, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}}, 0},
        {{"a moved read with a reporting one parked", 0xFB, 0xE6, {0x80, 0x200}, 0xFFFF, 0xFFFF, {}}, 1},
        {{"the pause after the last sector", 0xFFF, 0xFFFF, {0x200}, 0xFFF, 0xFFFF, {}}, 0},
        {{"a play state", 4, 0xFFFF, {0x80}, 0xFFFF, 0xFFFF, {}}, 0},
        {{"a play state with a moved read parked", 5, 0xF6, {0x80, 0x80}, 0xFFFF, 0xFFFF, {}}, 1},
        {{"a reporting read", 0xE6, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}}, 0},
        {{"a seek with a moved read parked", 0x15, 0xF6, {0x200}, 0x15, 0xFFFF, {}}, 0},
        {{"idle", 0xFFFF, 0xFFFF, {0x200}, 0xFFFF, 0xFFFF, {}}, 0},
    };
    for (const Case& c : cases)
        expect_handler(
            0x1128, c.h, [&c](BiosMachine& m) { m.cpu.write32(kernel::kernel_cd_dma_pending, c.pending); },
            [&c](BiosMachine& m) { EXPECT_EQ(m.read32(kernel::kernel_cd_dma_pending), c.pending) << "kept"; });
}

TEST(KernelCdrom, AnErrorStartsOneRecoveryAndASecondGivesUp)
{
    struct Case {
        HandlerCase h;
        u32 recovering, recovering_after, init_result;
    };
    // The first failure drops whatever was pending or parked and sends 0x0A without telling
    // anyone; a failure while `recovering` is set ends the attempt with one 0x8000 and an idle
    // driver. The start-up's own command is never recovered: result 2 goes to the polling loop
    // instead.
    const Case cases[] = {
        {{"a set-position command fails", 0xF2, 0xE6, {}, 0xDDD, 0xFFFF, {0x0A}}, 0, 1, 0},
        {{"an error during the recovery", 0xDDD, 0xFFFF, {0x8000}, 0xFFFF, 0xFFFF, {}}, 1, 0, 0},
        {{"an error during the recovery of a read", 0xF6, 0xF6, {0x8000}, 0xFFFF, 0xFFFF, {}}, 1, 0, 0},
        {{"the start-up's initialise command fails", 0xCCC, 0xFFFF, {}, 0xCCC, 0xFFFF, {}}, 0, 0, 2},
    };
    for (const Case& c : cases)
        expect_handler(
            0x121C, c.h,
            [&c](BiosMachine& m) {
                m.cpu.write32(kernel::kernel_cd_recovering, c.recovering);
                // The second byte is not BCD, so the controller itself produces the error answer
                // of a status byte and a reason code, which the handler must read and keep.
                controller_answers(m, 0x02, {0x00, 0x0A, 0x00});  // not BCD: status | 1, 0x10
            },
            [&c](BiosMachine& m) {
                EXPECT_EQ(m.read8(kernel::kernel_cd_error_status) & 1, 1u);
                EXPECT_EQ(m.read8(kernel::kernel_cd_error_code), 0x10u);
                EXPECT_EQ(m.read32(kernel::kernel_cd_recovering), c.recovering_after);
                EXPECT_EQ(m.read32(kernel::kernel_cd_init_result), c.init_result);
            });
}

TEST(KernelCdrom, TheRecoveryStartAndTheCompletionTail)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, "");
        set_states(m, 0x13, 0xE6);
        ASSERT_TRUE(m.call(kernel::CD_RECOVERY_START));
        EXPECT_EQ(state(m), 0xDDDu);
        EXPECT_EQ(saved(m), 0xFFFFu);
        // Started directly there is no answer to read, so the routine supplies its own pair:
        // status 1 and reason 0x80.
        EXPECT_EQ(m.read8(kernel::kernel_cd_error_status), 1u);
        EXPECT_EQ(m.read8(kernel::kernel_cd_error_code), 0x80u);
        EXPECT_EQ(m.read32(kernel::kernel_cd_recovering), 1u);
        EXPECT_EQ(register_bytes(m, 1), std::vector<u32>{0x0A});

        // The same machine goes on. The recovery above delivered no event of its own, which the
        // single 0x20 in the list at the end also confirms.
        set_states(m, 0x50, 0xF6);
        ASSERT_TRUE(m.call(kernel::CD_COMPLETION));
        EXPECT_EQ(state(m), 0xF6u) << "the parked read resumes";
        EXPECT_EQ(saved(m), 0xFFFFu);
        EXPECT_EQ(specifiers(m, kEvents), std::vector<u32>{0x20});
    });
}

// ---- the interrupt entry ----------------------------------------------------------------------------

TEST(KernelCdrom, TheVerifierLatchesAcknowledgesAndDispatchesByCause)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, "");
        set_states(m, 0x01, 0xFFFF);
        m.cpu.write32(kernel::kernel_cd_status_dest, kArgs);
        m.cpu.write8(kArgs, 0xEE);
        m.cpu.write32(0, 0x12345678);
        controller_answers(m, 0x01);
        // The request stands but its source is masked. The verifier must return 0 without touching
        // the controller, because the second call below needs the same answer still waiting.
        m.cpu.write32(kIMask, 0);
        ASSERT_TRUE(m.call(kernel::CD_VERIFIER));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "masked: not claimed";
        EXPECT_EQ(m.read8(kernel::kernel_cd_irq_flags), 0u);
        EXPECT_EQ(state(m), 0x01u);

        m.cpu.write32(kIMask, 0x4);
        m.cpu.gpr[kSp] = 0;
        ASSERT_TRUE(m.call(kernel::CD_VERIFIER));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        // The three upper bits read as 1 and the low three hold the cause, here 3, the
        // acknowledge. The dispatch takes entry 3 of the cause table, and state 1 then picks the
        // status routine from the case table.
        EXPECT_EQ(m.read8(kernel::kernel_cd_irq_flags), 0xE3u);
        EXPECT_EQ(m.read32(0), 0u) << "the zero stores after the acknowledge";
        std::vector<u32> word0;
        for (const StoreRecord& st : m.stores())
            if ((st.address & 0x1FFFFFFF) == 0 && st.size == 4)
                word0.push_back(st.value);
        // The first value is the test's own store from above; the other four come from the
        // verifier.
        EXPECT_EQ(word0, (std::vector<u32>{0x12345678, 0, 0, 0, 0})) << "four stores of 0 to word 0, kept as they are";
        EXPECT_EQ(state(m), 0xFFFFu) << "the status answer completed through the case table";
        EXPECT_NE(m.read8(kArgs), 0xEEu) << "the status byte at the caller's byte";
        // Writing 1 clears a flag, so 0x07 acknowledges the three cause bits and leaves the two
        // flags above them, unlike the 0x1F of the flag reset.
        EXPECT_EQ(register_bytes(m, 3), std::vector<u32>{0x07});
        EXPECT_EQ(specifiers(m, kEvents), std::vector<u32>{0x20});
    });
}

// A DMA interrupt is the driver's only when channel 3 finished: the completion of another channel
// (here the ordering-table clear of channel 6) is left to the handlers after it and counts nothing.
TEST(KernelCdrom, TheDmaVerifierCountsOnlyChannelThreesCompletions)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, "");
        m.cpu.write32(kernel::kernel_cd_dma_pending, 1);
        // Bits 24 to 30 of DICR are the channels' completion flags and are cleared by writing 1.
        // They go before the I_STAT bit so that no old flag is left behind the request being
        // dropped.
        m.cpu.write32(kDicr, 0x7F000000);  // whatever an earlier run left is acknowledged
        m.cpu.write32(kIStat, ~0x8u);
        // Bit 27 enables channel 6, and channel 3 stays off, so the single completion that can
        // occur is the other channel's.
        m.cpu.write32(kDpcr, 0x08000000);
        m.cpu.write32(kDicr, 0x00C00000);  // channel 6's interrupt and the master enable
        // A short clear of 16 words, running downwards from 0x00100040, enough to finish within
        // the 100000 cycles the loop below allows.
        m.cpu.write32(0x1F8010E0, 0x00100040);
        m.cpu.write32(0x1F8010E4, 16);
        m.cpu.write32(0x1F8010E8, 0x11000002);
        for (u32 i = 0; i < 100 && !(m.read32(kIStat) & 0x8); i++) {
            psx_advance_cycles(1000);
            psx_devices_mmio_sync();
        }
        ASSERT_TRUE(m.read32(kIStat) & 0x8) << "the other channel's interrupt";
        m.cpu.write32(kIMask, 0x8);
        ASSERT_TRUE(m.call(kernel::CD_DMA_VERIFIER));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "not the driver's";
        EXPECT_EQ(m.read32(kernel::kernel_cd_dma_pending), 1u) << "no sector counted";
        EXPECT_TRUE(specifiers(m, kEvents).empty()) << "the read does not end";
        // Bit 30 is channel 6's flag. A verifier that acknowledged the whole register would take
        // the completion away from the handler it belongs to.
        EXPECT_NE(m.read32(kDicr) & 0x40000000, 0u) << "the other channel's flag left standing";
    });
}

// ---- the data the listing supplies -------------------------------------------------------------------

TEST(KernelCdrom, TheTablesNameTheDriversRoutines)
{
    BiosMachine m;
    m.place_kernel();
    // Causes are numbered from 1, so entry i serves cause i + 1: data ready, complete,
    // acknowledge, data end and error. These are the addresses the tests above pass to
    // expect_handler as plain numbers.
    const u32 causes[] = {0xB7C, 0xCC0, 0xDF0, 0x1128, 0x121C};
    for (u32 i = 0; i < 5; i++)
        EXPECT_EQ(m.read32(kernel::kernel_cd_irq_cause_table + 4 * i), causes[i]) << "cause " << i + 1;
    // The table has an entry for each state from 1 to 0x19 and is indexed by state - 1. States
    // without a routine of their own share 0xD08.
    for (u32 n = 1; n <= 25; n++) {
        const u32 target = m.read32(kernel::kernel_cd_ack_case_table + 4 * (n - 1));
        u32 expected = 0xD08;
        if (n == 1)
            expected = 0xF40;
        else if (n >= 3 && n <= 6)
            expected = 0xF30;
        else if (n == 0x13)
            expected = 0x1008;
        else if (n == 0x14)
            expected = 0xF60;
        else if ((n >= 7 && n <= 0x0A) || n == 0x15 || n == 0x16)
            expected = 0xF10;  // the controller answers these twice
        EXPECT_EQ(target, expected) << "state 0x" << std::hex << n;
    }
    const u32 slots[][2] = {{0x78, kernel::CD_SEEK_START},
                            {0x7C, kernel::CD_STATUS_START},
                            {0x7E, kernel::CD_READ_START},
                            {0x95, kernel::CD_STARTUP}};
    for (const auto& s : slots)
        EXPECT_EQ(m.read32(kernel::A0_TEMPLATE + 4 * s[0]), s[1]) << "A0 0x" << std::hex << s[0];
}

// The answers no path handles stop the program at a break instruction, as the driver has them.
TEST(KernelCdrom, AnswersForStatesOnlyGameCodeSetsStopAtABreak)
{
    struct Case {
        u32 handler, state;
        const char* at;
    };
    // The rows give the handler's entry, the state and the address of the break it must reach.
    // 0xF14 is the state the complete handler leaves after command 0x12, so its row shows where
    // the acknowledge of that follow-up command ends.
    const Case cases[] = {
        {0xDF0, 0x10, "PC=0x00000E5C"}, {0xDF0, 0x11, "PC=0x00000E8C"},  {0xDF0, 0xF14, "PC=0x00001124"},
        {0xCC0, 0x1A, "PC=0x00000DD0"}, {0x121C, 0x1A, "PC=0x00001290"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // The break ends the whole process, so each case runs in a child and is judged by its
        // output. Reaching `return 0` would mean that the handler came back, which the exit code
        // reveals.
        const ChildResult r = run_in_child(
            [&c] {
                BiosMachine m;
                place_driver(m, "");
                set_states(m, c.state, 0xFFFF);
                run_cause_handler(m, c.handler);
                return 0;
            },
            dir.path());
        EXPECT_NE(r.exit_code, 0) << "the run ends";
        EXPECT_NE((r.out + r.err).find("BREAK @ " + std::string(c.at)), std::string::npos) << r.out << r.err;
    }
}

// ---- the track-table chain -------------------------------------------------------------------------

// A disc of five tracks, 150 sectors each, in one BIN: track t starts at 00:(2 + 2(t - 1)):00.
std::string write_five_tracks(const TempDir& dir)
{
    const std::string bin = dir.file("five.bin");
    {
        // The inner scope closes the file, so all 750 sectors are on disk before the cue sheet
        // that names it is used.
        std::ofstream out(bin, std::ios::binary);
        std::vector<u8> sector(2352, 0);
        for (u32 lba = 0; lba < 750; lba++)
            out.write(reinterpret_cast<const char*>(sector.data()), 2352);
    }
    std::string cue = "FILE \"five.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // Cue times count from the start of the file and disc times lie two seconds later: track 5 has
    // index 00:08:00 and starts at 00:10:00. The seconds are written as one digit after a 0, so
    // this form is good for five tracks at most.
    for (int t = 2; t <= 5; t++)
        cue += "  TRACK 0" + std::to_string(t) + " AUDIO\n    INDEX 01 00:0" + std::to_string(2 * (t - 1)) + ":00\n";
    const std::string path = dir.file("five.cue");
    std::ofstream(path) << cue;
    return path;
}

TEST(KernelCdrom, TheTrackChainFillsTheTrackTable)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, write_five_tracks(m.dir));
        // A filler over the start of RAM, where the driver builds its table of three bytes a
        // track, so that bytes it does not write can be recognised.
        for (u32 a = 0; a < 0x20; a++)
            m.cpu.write8(a, 0xCC);
        set_states(m, 0x13, 0xFFFF);
        controller_answers(m, 0x13);
        const size_t stores = m.stores().size();
        m.cpu.write32(kIMask, 0x4);
        m.cpu.gpr[kSp] = 0;
        ASSERT_TRUE(m.call(kernel::CD_VERIFIER));
        m.cpu.write32(kIStat, ~0x4u);
        EXPECT_EQ(m.read8(kernel::kernel_cd_first_track), 1u);
        EXPECT_EQ(m.read8(kernel::kernel_cd_last_track), 5u);
        // The answer with the track range has already sent the request for track 1, so the word
        // holds the number of the request to come.
        EXPECT_EQ(m.read8(kernel::kernel_cd_toc_next_track), 2u);
        EXPECT_EQ(state(m), 0x14u);
        // One interrupt for each of the five tracks. The bound keeps a chain that never ends from
        // looping, and the state check stops one that ends early from waiting for an answer that
        // will not come.
        for (int step = 0; step < 5 && state(m) == 0x14; step++)
            take_cd_interrupt(m);
        EXPECT_EQ(state(m), 0xFFFFu);
        EXPECT_EQ(specifiers(m, kEvents), std::vector<u32>{0x20});
        EXPECT_EQ(register_bytes(m, 2, stores), (std::vector<u32>{0x01, 0x02, 0x03, 0x04, 0x05}))
            << "one track-start command a track, no sixth";
        // Track t's entry starts at byte 3t: minute, second and a third byte the driver leaves
        // alone, because the answer has no frame number. Track 5 is at 15 and 16 with 0x00 and
        // 0x10, in BCD.
        const u8 expected[0x20] = {0,    0,    0,    0x00, 0x02, 0xCC, 0x00, 0x04, 0xCC, 0x00, 0x06,
                                   0xCC, 0x00, 0x08, 0xCC, 0x00, 0x10, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                                   0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
        // Track 1's entry begins at byte 3, so the comparison does too. Bytes 0 to 2 belong to no
        // track and are zeroed by the verifier's stores to word 0.
        for (u32 a = 3; a < 0x20; a++)
            EXPECT_EQ(m.read8(a), expected[a]) << "byte " << a;
    });
}

// One step of the chain by hand: the request for track n goes out in BCD, and none goes out from
// track 43 on, whose bytes would land in the vectors at 0x80.
TEST(KernelCdrom, ATrackStartStepAsksForTheNextTrackBelowTheLimit)
{
    struct Case {
        u32 next, last;
        std::vector<u32> params;
        u32 state_after;
        std::vector<u32> events;
    };
    // `next` is the number about to be requested, so the waiting answer belongs to next - 1. The
    // request for 12 goes out as 0x12. With 43 the next entry would start at 3 * 43 = 129, beyond
    // 0x7F, so the chain ends there just as it does past the last track.
    const Case cases[] = {
        {12, 20, {0x12}, 0x14, {}},
        {42, 60, {0x42}, 0x14, {}},
        {43, 60, {}, 0xFFFF, {0x20}},
        {6, 5, {}, 0xFFFF, {0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m, disc_fixture::write_cue_bin(m.dir));
            controller_answers(m, 0x14, {0x01});  // the answer: status, minute, second
            // The filler stops short of 0x80, where the exception vector's code lies, and starts
            // at 4, past word 0.
            for (u32 a = 4; a < 0x80; a++)
                m.cpu.write8(a, 0xCC);
            set_states(m, 0x14, 0xFFFF);
            m.cpu.write8(kernel::kernel_cd_toc_next_track, c.next);
            m.cpu.write8(kernel::kernel_cd_last_track, c.last);
            const size_t stores = m.stores().size();
            run_cause_handler(m, 0xDF0);
            EXPECT_EQ(register_bytes(m, 2, stores), c.params);
            EXPECT_EQ(state(m), c.state_after);
            EXPECT_EQ(specifiers(m, kEvents), c.events);
            EXPECT_EQ(m.read8(3 * (c.next - 1)), 0x00u) << "the answer for track n - 1 stored";
            EXPECT_EQ(m.read8(3 * (c.next - 1) + 1), 0x02u);
            // For next = 43 the entry's third byte is 3 * 42 + 2 = 128, the first byte of the
            // vector, which holds code instead of the filler.
            if (3 * (c.next - 1) + 2 < 0x80) {
                EXPECT_EQ(m.read8(3 * (c.next - 1) + 2), 0xCCu);
            }
            // The number moves on only when a request was sent; a step that ends the chain leaves
            // it as it was.
            EXPECT_EQ(m.read8(kernel::kernel_cd_toc_next_track), c.params.empty() ? c.next : c.next + 1);
        });
    }
}

}  // namespace KV_TEST_FILE
