// The device inspection commands in this process, with the device state set as the devices' own tests
// set it: the event horizon under an empty mask, the timers' wide mode words, the draw-offset figures a
// VBlank keeps, the DMA trace's DICR writes, the card image windows and their refusals, the serial
// trace's window arithmetic, the commands whose traces have no recorder, the SPU RAM's end, the context
// ring's window, the interpreter's bitmaps by RAM size and the dump files kept inside the debug folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cycles.h"
#include "debug/debug_output.h"
#include "debug_commands/command_run.h"
#include "devices/dma.h"
#include "devices/memcard_files.h"
#include "devices/pads.h"
#include "devices/timers.h"
#include "execution/dirty_ram.h"
#include "execution/scheduler.h"
#include "gpu/gpu_regs.h"
#include "gpu/vblank.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"
#include "support/fixtures.h"
#include "support/gpu_ports.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The arguments are raw JSON text that starts with a comma, since command_run sets them right
// after the id. That id is 7 in each request, which is why the whole replies spelled out below
// begin with it.
std::string run(const char* name, const std::string& args = "") { return command_run(name, args); }

// The first occurrence of the key wins, so on a reply with a list this reads the first row that
// has it. Strings keep their quotes, hence the escaped quotes in the expected values, and a key
// that is not there gives "(absent)".
std::string member(const std::string& reply, const std::string& key) { return command_member(reply, key); }
// Passing the opening text of a row, such as {"seq":, counts the rows of a list.
size_t count_of(const std::string& text, const std::string& word) { return command_count_of(text, word); }

// The install stops at the first table the server refuses, so a full server would lose the last families
// silently; a test session's own table must still fit behind them.
TEST(DeviceCommands, EveryTableIsHeldWithRoomForOneMore)
{
    // The other tests get the install through command_run; this one calls debug_command_find
    // directly, so it has to install first.
    debug_commands_install();
    for (const char* name :
         {"ping", "stereo_stats", "irq_state", "cdrom_state", "sio_state", "spu_status", "dirty_block_dump_file"})
        EXPECT_NE(debug_command_find(name), nullptr) << name;
    // A null name ends a table, so this one holds no command and adding it only asks the server
    // for one more place. It is static so that the row outlives the test.
    static const DebugCommand kEmpty[] = {{nullptr, nullptr}};
    EXPECT_TRUE(debug_server_add_commands(kEmpty));
}

TEST(DeviceCommands, AnEmptyMaskLeavesNoDeviceEvent)
{
    // The mask is a global shared by every test in the process, so it is put back before the first
    // check.
    const u32 saved = i_mask;
    i_mask = 0;
    const std::string reply = run("cycles_to_next_event");
    i_mask = saved;
    // 4294967295 is 0xFFFFFFFF, the largest 32-bit value, and means that no event is due. The
    // overall distance shows it too, since no source offers a nearer one.
    for (const char* key : {"cycles_to_next_event", "timers", "cdrom", "dma", "sio"})
        EXPECT_EQ(member(reply, key), "4294967295") << key << ": " << reply;
}

TEST(DeviceCommands, IrqStateWithoutACpuReportsAZeroStatusRegister)
{
    const u32 saved_stat = i_stat, saved_mask = i_mask;
    i_stat = 0x0D;
    i_mask = 0x09;
    const std::string reply = run("irq_state");
    i_stat = saved_stat;
    i_mask = saved_mask;
    // A test that ran earlier in the process may have registered a CPU, and the zero register
    // expected below would then prove nothing.
    if (member(reply, "cop0_sr") != "\"0x00000000\"")
        GTEST_SKIP() << "a CPU is registered in this process";
    // Pending is status AND mask: 0x0D is 1101 and 0x09 is 1001, which leaves 1001. Bit 2 is
    // raised but masked, so it must not show.
    EXPECT_EQ(member(reply, "pending"), "\"0x00000009\"");
    // Three one-digit members are joined so that one comparison covers them; a missing member
    // would put "(absent)" into the text.
    EXPECT_EQ(member(reply, "IEc") + member(reply, "IM2") + member(reply, "BEV"), "000");
}

TEST(DeviceCommands, TimerModesWiderThanSixteenBitsPrintWhole)
{
    u16 value[3], target[3];
    u32 mode[3], line[3], frac[3];
    // The whole snapshot is read first, so that the two set calls below change and then restore
    // the modes alone.
    timers_get_snapshot(value, mode, target, line, frac);
    // 0x12345 needs 17 bits and would print as 0x2345 if it passed through a 16-bit field. 0x0001
    // shows that short values are still padded to four digits.
    const u32 wide[3] = {0x12345, 0x0001, 0x1C58};
    timers_set_snapshot(value, wide, target, line, frac);
    const std::string reply = run("timers_state");
    timers_set_snapshot(value, mode, target, line, frac);
    EXPECT_NE(reply.find("{\"ch\":0,\"counter\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"mode\":\"0x12345\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"mode\":\"0x0001\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"mode\":\"0x1C58\""), std::string::npos) << reply;
}

TEST(DeviceCommands, TheVblankKeepsTheLastFrameThatSetADrawOffset)
{
    g_doff_cnt_cur = 0;
    g_doff_min_cur = -8;
    g_doff_max_cur = 120;
    g_doff_cnt_cur = 3;
    // The first tick moves the running figures into those vblank_rate reports and sets the count
    // back to 0. The second then finds a count of 0; if it copied all the same, the reply would
    // show a doff_cnt of 0 instead of 3.
    gpu_vblank_tick();
    gpu_vblank_tick();  // a frame without draw-offset commands keeps the figures
    const std::string reply = run("vblank_rate");
    EXPECT_EQ(member(reply, "doff_min") + "," + member(reply, "doff_max") + "," + member(reply, "doff_cnt"), "-8,120,3")
        << reply;
    EXPECT_EQ(g_doff_cnt_cur, 0u);
}

TEST(DeviceCommands, ADicrWriteIsTracedWithoutAChannel)
{
    dma_init();
    // Clearing after dma_init leaves the DICR write as the one record, which the total of 1 below
    // depends on.
    run("dma_trace_clear");
    dma_write(0x1F8010F4, 0x00FF0000);
    // A count of 0 still lists one record here, unlike thread_ctx_ring, where it lists none.
    const std::string reply = run("dma_trace_dump", ",\"count\":0");
    EXPECT_EQ(member(reply, "kind"), "\"write\"") << reply;
    // The channel is -1 printed as an unsigned 32-bit number, because DICR serves all channels and
    // belongs to none.
    EXPECT_EQ(member(reply, "ch"), "4294967295") << reply;
    EXPECT_EQ(member(reply, "emitted"), "1") << reply;
    EXPECT_EQ(member(run("dma_trace_dump"), "total"), "1");
    run("dma_trace_clear");
    EXPECT_EQ(member(run("dma_trace_dump"), "total"), "0");
    const std::string state = run("dma_state");
    // One row for each of the seven DMA channels, 0 to 6.
    EXPECT_EQ(count_of(state, "{\"ch\":"), 7u) << state;
    EXPECT_NE(state.find("{\"ch\":6,"), std::string::npos) << state;
}

// Eleven GPU list walks started and cancelled: the state lists the last eight, oldest first.
TEST(DeviceCommands, TheStateListsTheLastEightCancelledWalks)
{
    GpuPorts gpu;
    gpu.boot();
    dma_init();
    EXPECT_NE(run("dma_state").find("\"gpu_ot_cancels\":[]"), std::string::npos);
    gpu.cpu.write32(0x1000, 0x02FFFFFF);  // one node of two words, the end of the list
    // Bit 11 of DPCR enables channel 2, the GPU's; without it the control writes below would start
    // no walk.
    gpu.cpu.write32(0x1F8010F0, 0x800);
    psx_in_device_service = 1;  // the walk goes on in time, so that it can be cancelled
    for (u32 k = 0; k < 11; ++k) {
        gpu.cpu.write32(0x1F8010A0, 0x1000);
        // Bit 24 of the control word starts the transfer. The second write repeats the word with
        // that bit clear while the walk is still busy, and this is what cancels it.
        dma_write(0x1F8010A8, 0x01000401);
        // Each cancel records the PC of the last store, so k in its low byte tells the eleven
        // apart. It must be set before the cancelling write.
        g_debug_last_store_pc = 0x80010000 + k;
        dma_write(0x1F8010A8, 0x00000401);
    }
    psx_in_device_service = 0;
    const std::string state = run("dma_state");
    // The search for PCs starts at this list, so that a "pc" member earlier in the reply cannot be
    // taken for one of its rows.
    const size_t at = state.find("\"gpu_ot_cancels\":[");
    ASSERT_NE(at, std::string::npos) << state;
    std::string pcs;
    // The tag "pc":" is 6 characters and "0x800100" another 8, so p + 14 is where the last two
    // digits of the address begin: 0x80010003 gives "03".
    for (size_t p = state.find("\"pc\":\"", at); p != std::string::npos; p = state.find("\"pc\":\"", p + 1))
        pcs += state.substr(p + 14, 2) + ",";
    // k ran from 0 to 10, so the last eight are 3 to 10, in upper-case hexadecimal. The total
    // still counts all eleven.
    EXPECT_EQ(pcs, "03,04,05,06,07,08,09,0A,") << state;
    EXPECT_EQ(member(state, "cancels"), "11");
    dma_init();
}

class DriveCommands : public CdromMachine {
protected:
    // Setloc, ReadN, the first sector's data-ready, Pause: one sector delivered at `lba`.
    void read_one(i32 lba)
    {
        setloc(lba);
        // The types are the drive's interrupt numbers: 3 acknowledges a command, 1 announces a
        // sector, 2 reports completion. A failed ASSERT leaves only this helper and the calling
        // test goes on, so a wrong history further down may have its cause here.
        ASSERT_EQ(command(0x06).type, 3);
        ASSERT_EQ(next_reply().type, 1);
        // Pausing at once keeps the drive from delivering the next sector, so that each call adds
        // a single record to the history.
        ASSERT_EQ(command_complete(0x09).type, 2);
    }
};

// A quoted LBA is hexadecimal and a bare one decimal: "10" is LBA 16, 10 is LBA 10.
TEST_F(DriveCommands, TheSectorHistoryFiltersByTheAddressRule)
{
    mount_fixture_cue();
    EXPECT_EQ(member(run("cdrom_sector_dump", ",\"offset\":-3"), "len"), "0") << "no sector delivered yet";
    read_one(10);
    // LBA 16 is read last and is therefore the newest record, the one the unfiltered case with a
    // count of 0 must list.
    read_one(16);
    struct Case {
        const char* args;
        const char* lba;  // of every listed record; "" when none is listed
    } cases[] = {
        {",\"lba\":\"10\"", "16"},   {",\"lba\":10", "10"},
        {",\"lba\":\"0x10\"", "16"}, {",\"lba\":\"FFFFFFFF\",\"count\":0", "16"},  // no filter: the newest
        {",\"lba\":\"12345\"", ""},
    };
    for (const Case& c : cases) {
        const std::string reply = run("cdrom_sector_history", c.args);
        const size_t listed = count_of(reply, "{\"seq\":");
        // Listing something when nothing should match, or nothing when a record should, fails
        // here, so the count below cannot pass on an empty list by chance.
        EXPECT_EQ(listed == 0, c.lba[0] == 0) << c.args << ": " << reply;
        // As many rows with the wanted LBA as rows in all means that no other sector slipped
        // through. The comma closing the search text keeps 10 from matching 100.
        EXPECT_EQ(count_of(reply, std::string("\"lba\":") + c.lba + ","), c.lba[0] ? listed : 0) << c.args;
    }
    const std::string sector = run("cdrom_sector_dump", ",\"len\":5000");
    EXPECT_EQ(member(sector, "len"), "2048") << "the whole sector, never more";
    // An offset beyond the sector's 2048 bytes is answered with no data, not with an error.
    EXPECT_EQ(member(run("cdrom_sector_dump", ",\"offset\":2300"), "len"), "0");
    run("cdrom_sector_history_clear");
    EXPECT_EQ(member(run("cdrom_sector_history"), "total"), "0");
}

// A command sent while the last interrupt is unacknowledged waits: the history lists it as queued and
// the register trace's 'Q' record, which tools have no name for, as unknown.
TEST_F(DriveCommands, AQueuedCommandIsListedAsQueued)
{
    mount_fixture_cue();
    // Both traces are emptied first, so that the newest records below come from the two commands
    // this test sends.
    run("cdrom_trace_clear");
    run("cdrom_command_history_clear");
    EXPECT_EQ(member(run("cdrom_state"), "seq"), "0");
    send(0x01);
    ASSERT_LE(wait_irq(1000000), 1000000u);
    send(0x01);  // the first answer is still unacknowledged
    // With a count of 1 the reply holds the newest record alone, which is the second command.
    const std::string history = run("cdrom_command_history", ",\"count\":1");
    EXPECT_EQ(member(history, "kind"), "\"queued\"") << history;
    const std::string trace = run("cdrom_trace_dump", ",\"count\":65536");
    // The value is the command byte 0x01, and the address is zero because the record stands for no
    // register access.
    EXPECT_NE(trace.find("\"kind\":\"unknown\",\"addr\":\"0x00000000\",\"val\":\"0x00000001\""), std::string::npos)
        << trace;
    // A frame range whose low end lies above its high end matches nothing.
    EXPECT_EQ(count_of(run("cdrom_command_history", ",\"frame_lo\":10,\"frame_hi\":5"), "{\"seq\":"), 0u);
    // The acknowledgement comes before the clears, so that whatever it adds to the traces is
    // emptied with them.
    ack();
    run("cdrom_command_history_clear");
    run("cdrom_trace_clear");
    EXPECT_EQ(member(run("cdrom_command_history"), "total"), "0");
    EXPECT_EQ(member(run("cdrom_trace_dump"), "total"), "0");
}

class CardCommands : public testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so each starts with a card in
    // a folder of its own, whatever the test before wrote.
    void SetUp() override
    {
        memcard_init(cards.path().c_str());
        ASSERT_TRUE(memcard_is_present(0));
    }
    TempDir cards;
};

TEST_F(CardCommands, CardBufferWindowsAndRefusals)
{
    struct Case {
        const char* args;
        const char* answer;  // the error, or the byte count copied
    } cases[] = {
        {",\"slot\":2", "bad slot"},
        {",\"slot\":-1", "bad slot"},
        {",\"offset\":-1", "bad offset"},
        {",\"offset\":131073", "bad offset"},
        {",\"len\":0", "bad len"},
        {",\"offset\":131072", "slot empty or read failed"},
        {",\"offset\":131000,\"len\":1000", "72"},
        {",\"len\":200000", "131072"},
        {"", "256"},
    };
    // The card holds 131072 bytes. Offset 131073 is refused outright, while 131072 passes the
    // range check, has nothing left to read and gets the other error. From 131000 only 131072 -
    // 131000 = 72 bytes remain, and without arguments 256 are copied.
    for (const Case& c : cases) {
        const std::string reply = run("card_buffer_dump", c.args);
        // A leading digit marks an expected byte count; anything else is an error text, compared
        // with the whole reply line.
        if (c.answer[0] >= '0' && c.answer[0] <= '9') {
            EXPECT_EQ(member(reply, "len"), c.answer) << c.args;
            // Two hexadecimal digits a byte plus the two quotes: 72 bytes make 146 characters.
            EXPECT_EQ(member(reply, "hex").size(), 2 * std::stoul(c.answer) + 2) << c.args;
        } else {
            EXPECT_EQ(reply, std::string("{\"id\":7,\"ok\":false,\"error\":\"") + c.answer + "\"}\n") << c.args;
        }
    }
    // A formatted card begins with its magic, as the image the device holds shows it.
    EXPECT_EQ(member(run("card_buffer_dump", ",\"len\":2"), "hex"), "\"4d43\"");
    const std::string status = run("mc_status");
    EXPECT_EQ(member(status, "magic"), "\"MC\"") << status;
    EXPECT_EQ(member(status, "present"), "true") << status;
}

TEST_F(CardCommands, UnprintableMagicAndAnEmptySlot)
{
    // The remaining 126 bytes are zero. Writing this over sector 0 replaces the magic with two
    // bytes that have no printable character, so each shows as a question mark next to its raw
    // value.
    u8 frame[128] = {0x00, 0xFF};
    ASSERT_EQ(memcard_write_sector(0, 0, frame), 0);
    const std::string status = run("mc_status");
    EXPECT_NE(status.find("\"magic\":\"??\",\"magic_hex\":\"00FF\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"dirty\":true"), std::string::npos) << status;
    TempDir other;
    const MemcardConfig one_slot = {{{nullptr, 1}, {nullptr, 0}}};
    // This replaces the cards set up by the fixture, so the status had to be read before it. The
    // second slot now has no card and gets the same error as a read at the card's end.
    memcard_init_slots(other.path().c_str(), &one_slot);
    EXPECT_EQ(run("card_buffer_dump", ",\"slot\":1"),
              "{\"id\":7,\"ok\":false,\"error\":\"slot empty or read failed\"}\n");
}

TEST(CardCommandsPath, AQuoteInTheCardPathIsEscaped)
{
    TempDir root;
    // POSIX file systems allow a double quote in a name, Windows does not.
    const std::string folder = root.file("a\"b");
    fs::create_directories(folder);
    memcard_init(folder.c_str());
    const std::string status = run("mc_status");
    // The literal stands for a\"b/, the quote with the backslash JSON demands; a bare quote would
    // end the string early and break the reply.
    EXPECT_NE(status.find("a\\\"b/"), std::string::npos) << status;
}

// The commands whose traces have no recorder answer exactly these lines.
TEST(DeviceCommands, TheInertCommandsAnswerTheirFixedShapes)
{
    struct Case {
        const char* name;
        const char* args;
        const char* reply;
    } cases[] = {
        {"sio_pc_trace", ",\"count\":5", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {"sio_pc_window", ",\"byte_seq\":7",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[\n],\"emitted\":0}\n\n"},
        {"sio_pc_window", "", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"sio_ctrl_reg_trace", "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {"sio_ctrl_reg_window", ",\"byte_seq\":0",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":0,\"entries\":[\n],\"emitted\":0}\n\n"},
        {"sio_ctrl_reg_clear", "", "{\"id\":7,\"ok\":true}\n"},
        {"sio_burst_stats", "",
         "{\"id\":7,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,"
         "\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"}\n\n"},
        {"chain_trace", ",\"count\":9", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"restore_trace", "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"restore_trace_window", "", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"restore_trace_window", ",\"byte_seq\":0",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":0,\"entries\":[],\"emitted\":0}\n"},
        {"thread_trace", ",\"tcb\":\"0x80010000\"",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n"},
        {"sreg_trace_dump", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}\n"},
        {"sreg_trace_find", "", "{\"id\":7,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"sreg_trace_stats", "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {"probe_trace", "", "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {"probe_clear", "", "{\"id\":7,\"ok\":true}\n"},
        {"audio_wav", "", "{\"id\":7,\"ok\":false,\"err\":\"missing path\"}\n"},
        {"audio_wav", ",\"path\":\"out.wav\",\"count\":\"100\"",
         "{\"id\":7,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
        {"spu_events_reset", "", "{\"id\":7,\"ok\":true}\n\n"},
    };
    // Replies are compared to the byte, since the shapes differ in small ways: some end in one
    // newline and others in two, some break the line inside an empty list, and audio_wav names its
    // error "err". The reset is the last case, and the check after the loop needs it to have run.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.name, c.args), c.reply) << c.name << c.args;
    EXPECT_EQ(run("spu_events", ",\"count\":0"), "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n")
        << "the reset above emptied the ring";
}

TEST(DeviceCommands, TheSerialTraceWindowHoldsToWhatWasRecorded)
{
    const std::string none = run("sio_trace", ",\"count\":5");
    const std::string total = member(none, "total");
    // The trace is shared by the whole process, so the empty shapes can only be checked while
    // nothing has been recorded.
    if (total != "0")
        GTEST_SKIP() << "bytes were exchanged in this process";
    EXPECT_EQ(none, "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
    EXPECT_EQ(run("sio_trace_window"), "{\"id\":7,\"ok\":false,\"error\":\"missing seq\"}\n");
    // Eight before sequence 2 would start at -6; the window must stay within what is held, which
    // is nothing, and still echo the sequence asked for.
    EXPECT_EQ(run("sio_trace_window", ",\"seq\":2,\"before\":8,\"after\":0"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"seq\":2,\"entries\":[\n],\"emitted\":0}\n\n");
}

// The sequences a reply lists, in order, as "0,1,2".
std::string listed_seqs(const std::string& reply)
{
    std::string seqs;
    // The tag {"seq": is 7 characters long, and the number runs to the next comma, so a row must
    // have another member after its sequence.
    for (size_t at = reply.find("{\"seq\":"); at != std::string::npos; at = reply.find("{\"seq\":", at + 1))
        seqs += (seqs.empty() ? "" : ",") + reply.substr(at + 7, reply.find(',', at) - at - 7);
    return seqs;
}

// Five bytes of a pad read on the wire, then the windows around them.
TEST(SerialCommands, TheTraceWindowHoldsToTheRecordedBytes)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    // Bit 7 is the controller and memory card interrupt.
    i_mask = 0x80;
    sio_set_pad_connected(0, 1);
    // The control word enables sending, selects the port and turns on the interrupt for the pad's
    // acknowledge.
    cpu.write16(0x1F80104A, 0x1003);
    // 0x01 addresses the pad and 0x42 asks for its state; the zeros clock out the rest of the
    // answer.
    for (u8 byte : {0x01, 0x42, 0x00, 0x00, 0x00}) {
        cpu.write8(0x1F801040, byte);
        // Time has to pass for the byte to cross the wire before the next one is written.
        psx_advance_cycles(1400);
        // A zero bit written to the interrupt status clears that bit and a one leaves it alone, so
        // this clears bit 7 only. The next write adds bit 4 to the control word, which resets the
        // port's own interrupt flag.
        cpu.write32(0x1F801070, ~0x80u);
        cpu.write16(0x1F80104A, 0x1013);
    }
    cpu.write16(0x1F80104A, 0);
    struct Case {
        const char* name;
        const char* args;
        const char* seqs;
    } cases[] = {
        {"sio_trace", ",\"count\":9", "0,1,2,3,4"},
        {"sio_trace", ",\"count\":3", "2,3,4"},
        {"sio_trace_window", ",\"seq\":2,\"before\":8,\"after\":0", "0,1,2"},
        {"sio_trace_window", ",\"seq\":3,\"before\":1,\"after\":1", "2,3,4"},
        {"sio_trace_window", ",\"seq\":9,\"before\":8", "1,2,3,4"},
        {"sio_trace_window", ",\"seq\":20,\"before\":8,\"after\":4", ""},
        {"sio_trace_window", ",\"seq\":1,\"before\":-3,\"after\":-3", "1"},
    };
    // A window runs from seq - before to seq + after, cut to the sequences held, 0 to 4. Seq 9
    // with 8 before starts at 1 and is cut at 4; seq 20 with 8 before starts at 12 and lists
    // nothing; negative spans count as 0 and leave the one byte asked for.
    for (const Case& c : cases) {
        const std::string reply = run(c.name, c.args);
        EXPECT_EQ(member(reply, "total"), "5") << c.args;
        EXPECT_EQ(listed_seqs(reply), c.seqs) << c.name << c.args << ": " << reply;
    }
    EXPECT_NE(run("sio_trace", ",\"count\":1").find("\"tx\":\"0x00\""), std::string::npos);
    // Sequence 1 is the second byte sent, 0x42, because sequences count from 0.
    EXPECT_NE(run("sio_trace_window", ",\"seq\":1,\"before\":0,\"after\":0").find("\"tx\":\"0x42\""),
              std::string::npos);
}

TEST(DeviceCommands, SoundRamReadsStopAtItsEnd)
{
    struct Case {
        const char* args;
        const char* len;
    } cases[] = {{",\"addr\":524280,\"len\":16", "8"},
                 {",\"addr\":524288", "0"},
                 {",\"len\":0", "1"},
                 {",\"len\":9999", "4096"}};
    // Sound RAM is 524288 bytes, so a read of 16 at 524280 stops after 8 and one at the very end
    // gives none. The length itself is held between 1 and 4096.
    for (const Case& c : cases) {
        const std::string reply = run("spu_ram", c.args);
        EXPECT_EQ(member(reply, "len"), c.len) << c.args;
        EXPECT_EQ(member(reply, "hex").size(), 2 * std::stoul(c.len) + 2) << c.args;
    }
    EXPECT_EQ(member(run("spu_ram", ",\"addr\":524288"), "hex"), "\"\"");
    const std::string voices = run("spu_voices");
    EXPECT_EQ(count_of(voices, "{\"v\":"), 24u) << voices;
}

// Reads give zero and writes go nowhere, so a context can be saved without a machine or its RAM.
u32 no_read(u32) { return 0; }
void no_write(u32, u32) {}

TEST(DeviceCommands, TheContextRingListsItsNewestRecords)
{
    CPUState cpu{};
    cpu.read32 = no_read;
    cpu.write32 = no_write;
    // The sequence runs on through the whole process, so everything below is counted from here and
    // not from 0.
    const u64 start = g_thread_ctx_ring_seq;
    for (int i = 0; i < 300; ++i)
        psx_save_context_to_tcb(&cpu, 0x80010000u + 0xC0u * static_cast<u32>(i % 4), 0x80020000u);
    const u64 total = g_thread_ctx_ring_seq;
    ASSERT_EQ(total, start + 300);
    const std::string reply = run("thread_ctx_ring", ",\"count\":500");
    // The ring holds 256 records however many are asked for. Had the sequence started at 0, the
    // 300 saves would leave 44 to 299: total - 256 is the oldest still listed, and total - 257 has
    // been overwritten.
    EXPECT_EQ(member(reply, "available"), "256") << reply;
    EXPECT_EQ(count_of(reply, "{\"seq\":"), 256u);
    EXPECT_NE(reply.find("{\"seq\":" + std::to_string(total - 256) + ","), std::string::npos);
    EXPECT_NE(reply.find("{\"seq\":" + std::to_string(total - 1) + ","), std::string::npos);
    EXPECT_EQ(reply.find("{\"seq\":" + std::to_string(total - 257) + ","), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
    const std::string none = run("thread_ctx_ring", ",\"count\":0");
    EXPECT_NE(none.find("\"entries\":[]}"), std::string::npos) << none;
}

TEST(DeviceCommands, TheInterpreterBitmapsFollowTheRamSize)
{
    const u32 saved = g_psx_ram_size;
    for (const u32 size : {0x200000u, 0x800000u}) {
        g_psx_ram_size = size;
        // Skipping more entries than there can be keeps the per-PC list empty, so that only the
        // bitmaps and counters matter here.
        const std::string reply = run("dirty_ram_stats", ",\"skip\":1000000");
        // Both sizes come to one word per 128 KB of RAM: 16 words for 2 MB, 64 for 8 MB.
        const size_t words = size == 0x200000u ? 16 : 64;
        for (const char* key :
             {"\"dirty_bitmap_words\":[", "\"text_modified_bitmap_words\":[", "\"text_diverged_bitmap_words\":["}) {
            const size_t at = reply.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            const std::string list = reply.substr(at, reply.find(']', at) - at);
            EXPECT_EQ(count_of(list, "\"0x"), words) << key << " at " << size;
        }
        // The skipped figure counts the entries really passed over, not the million asked for.
        EXPECT_EQ(member(reply, "per_pc_skipped"), member(reply, "per_pc_matching"));
        EXPECT_NE(reply.find("\"per_pc\":[]"), std::string::npos);
    }
    g_psx_ram_size = saved;
}

// The bounds are physical: a lo of 0x80010000 matches the table's PC 0x00010000 but not 0x00008000.
TEST(DeviceCommands, TheEntryTableBoundsArePhysicalAndSkipCountsMatches)
{
    // The table is global, so the three rows borrowed here are put back before the checks.
    const DirtyRamPcEntry saved[3] = {g_dirty_ram_pc_table[0], g_dirty_ram_pc_table[1], g_dirty_ram_pc_table[2]};
    g_dirty_ram_pc_table[0] = {0x00008000, 5, 50, 0, 0, 0, 0};
    g_dirty_ram_pc_table[1] = {0x00010000, 7, 70, 1, 0x1234, 1, 0x80020000};
    g_dirty_ram_pc_table[2] = {0x00010100, 0, 0, 0, 0, 0, 0};  // never entered
    const std::string high = run("dirty_ram_stats", ",\"lo\":\"0x80010000\"");
    const std::string all = run("dirty_ram_stats", ",\"skip\":1");
    for (int i = 0; i < 3; ++i)
        g_dirty_ram_pc_table[i] = saved[i];
    EXPECT_NE(high.find("\"per_pc\":[{\"pc\":\"0x00010000\",\"hits\":7,\"insns\":70,\"entries\":1,"), std::string::npos)
        << high;
    // 0x00010100 also lies above the bound, but a row with no hits is not counted, so one match
    // remains.
    EXPECT_EQ(member(high, "per_pc_matching"), "1");
    EXPECT_EQ(member(all, "per_pc_skipped"), "1") << all;
    // Rows left by other tests may match as well, so the expected length comes from the reply: all
    // matches less the one skipped.
    EXPECT_EQ(count_of(all, "{\"pc\":"), static_cast<size_t>(std::stoi(member(all, "per_pc_matching")) - 1));
}

// A block record, once there is one, is listed under its target bounds and written to the dump file.
TEST(DeviceCommands, AHeldBlockRecordIsListedAndDumped)
{
    TempDir writable;
    debug_output_set_folder(writable.path().c_str());
    g_dirty_ram_block_log = {3, 0x80011000, 0x80010008, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00, 42};
    g_dirty_ram_block_log_seq = 3;
    // The lower bound is inclusive and the upper exclusive: a target of 80011000 lies within
    // 80011000 to 80011004 but is left out when the upper bound is 80011000 itself.
    const std::string inside = run("dirty_block_log", ",\"target_lo\":\"80011000\",\"target_hi\":\"80011004\"");
    const std::string outside = run("dirty_block_log", ",\"target_hi\":\"80011000\"");
    const std::string dumped = run("dirty_block_dump_file");
    const std::string file = test_read_file(writable.file("debug/dirty_block_log.json"));
    // An empty log must be left behind, as the test of the empty interpreter logs expects a total
    // of 0.
    g_dirty_ram_block_log = {};
    g_dirty_ram_block_log_seq = 0;
    debug_output_set_folder(nullptr);
    // One record emitted and one available, but a total of 3: the total follows the sequence
    // number, not the number of records held.
    EXPECT_EQ(member(inside, "emitted") + member(inside, "available") + member(inside, "total"), "113") << inside;
    EXPECT_NE(inside.find("\"sp\":\"0x801FFF00\",\"t0\":\"0x00000005\""), std::string::npos) << inside;
    EXPECT_EQ(member(outside, "emitted"), "0") << outside;
    EXPECT_EQ(member(dumped, "entries"), "1") << dumped;
    // The first two and the last three characters joined show that the file is an array of objects
    // closed by a newline.
    EXPECT_EQ(file.substr(0, 2) + file.substr(file.size() - 3), "[{}]\n") << file;
    EXPECT_NE(file.find("\"t2\":\"0x00000007\",\"sp\":\"0x801FFF00\",\"frame\":42"), std::string::npos) << file;
}

TEST(DeviceCommands, EmptyInterpreterLogsListNothing)
{
    for (const char* name : {"dirty_block_log", "dirty_flow_log", "dirty_insn_log"}) {
        const std::string reply = run(name);
        EXPECT_EQ(member(reply, "total") + member(reply, "available") + member(reply, "emitted"), "000") << reply;
        EXPECT_NE(reply.find("\"entries\":[]"), std::string::npos) << reply;
    }
}

TEST(DeviceCommands, LogDumpsStayInsideTheDebugFolder)
{
    TempDir writable;
    debug_output_set_folder(writable.path().c_str());
    const fs::path folder = fs::path(writable.path()) / "debug";
    const std::string insn = run("dirty_insn_dump_file");
    EXPECT_EQ(insn, "{\"id\":7,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":0}\n\n");
    // An empty log still writes a file, holding a valid empty array.
    EXPECT_EQ(test_read_file((folder / "dirty_insn_log.json").string()), "[]\n");
    // The raw string sends a\"b.json, which names the file a"b.json; the reply has to escape the
    // quote again.
    const std::string quoted = run("dirty_block_dump_file", R"(,"path":"a\"b.json")");
    EXPECT_EQ(quoted, "{\"id\":7,\"ok\":true,\"file\":\"a\\\"b.json\",\"entries\":0}\n\n");
    EXPECT_TRUE(fs::exists(folder / "a\"b.json"));
    // A step up, an absolute path and the parent folder itself must all be refused before anything
    // is written.
    for (const char* path : {"../x.json", "/tmp/x.json", ".."}) {
        const std::string refused = run("dirty_block_dump_file", std::string(",\"path\":\"") + path + "\"");
        EXPECT_EQ(refused, "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n\n") << path;
    }
    // Taken from the debug folder, ../x.json would have landed here.
    EXPECT_FALSE(fs::exists(fs::path(writable.path()) / "x.json"));
    // The link has a harmless name inside the folder but points out of it, at a file that does not
    // exist. Writing through the link would create that file, which the last check looks for.
    fs::create_symlink(writable.file("elsewhere.json"), folder / "link.json");
    EXPECT_EQ(member(run("dirty_insn_dump_file", R"(,"path":"link.json")"), "error"), "\"bad path\"");
    EXPECT_FALSE(fs::exists(writable.file("elsewhere.json")));
    // The temporary folder ends with this test, so later dumps must not be pointed at it.
    debug_output_set_folder(nullptr);
}

}  // namespace KV_TEST_FILE
