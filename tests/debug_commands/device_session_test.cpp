// The device commands through the real program: main's path runs headless in a child with the debug
// server, the test disc in the drive and, in the tests' session ROM, the guest program device_session,
// which keys on an SPU voice, runs a DMA, reads a sector of the disc and writes a memory-card frame; the
// test asks as a tool would. The replies are compared with fixtures/debug/devices.jsonl (every key and
// its order, and the values that do not move from run to run: the counters, addresses and registers the
// running guest moves are masked), and what the guest did is looked for in the rings it filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_commands/command_run.h"
#include "debug_commands/session_child.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The keys whose values a tool relies on as they are; the others move from run to run.
std::string masked(const std::string& reply)
{
    static const std::regex kept("id|ok|ch|v|name|video_standard|sio_model|bus_owner|err|error|found|capacity|"
                                 "available|emitted|len|hex|file|entries|magic|magic_hex|present|tap|"
                                 "last_break_reason|mode|byte_seq|slot|offset");
    return debug_golden_masked(reply, kept);
}

class DeviceSession : public DebugSessionChild {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error, 1000000, "device_session")) << error;
        rom_path = dir.write("session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
        session_args = {"--disc", KV_TEST_DISC_CUE};
    }

    // The guest's step count once it has reached `stage`.
    u32 stage_after(u32 stage) const { return guest_word_after(rom.program.symbol("result_stage"), stage); }
};

TEST_F(DeviceSession, EveryDeviceFamilyAnswersAsItsGoldenRepliesSay)
{
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/devices.jsonl");
    ASSERT_GE(lines.size(), 20u);
    std::vector<std::string> replies;
    bool outside = true;
    u32 stage = 0;
    std::string commands, transfers, card, voices, offsets, sectors, bare, quoted;
    ChildResult r = run([&](int) {
        stage = stage_after(5);
        commands = ask("cdrom_command_history", ",\"count\":64");
        transfers = ask("dma_cdrom_history", ",\"newest\":1,\"count\":1");
        card = ask("card_buffer_dump", ",\"offset\":8192,\"len\":128");
        voices = ask("spu_voices");
        offsets = ask("vblank_rate");
        sectors = ask("cdrom_sector_history", ",\"lba\":\"10\"");
        bare = ask("cdrom_sector_history", ",\"lba\":16");
        quoted = ask("cdrom_sector_history", ",\"lba\":\"16\"");
        for (const DebugGoldenLine& g : lines) {
            std::string reply = debug_client_request(port, golden_request(g));
            // A reply in pieces spans several lines; the golden line holds them joined.
            reply.erase(std::remove(reply.begin(), reply.end(), '\n'), reply.end());
            replies.push_back(masked(reply));
        }
        outside = fs::exists(cwd.file("dirty_insn_log.json")) || fs::exists(cwd.file("../x.json"));
    });
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply) << lines[i].request;
    EXPECT_FALSE(outside) << "the dump files go to the debug folder only";

    ASSERT_EQ(stage, 5u) << "the guest's steps: " << r.out << r.err;
    // The read as the drive ran it: Setloc to 00:02:16, then ReadN (newest first).
    const size_t read_n = commands.find("\"kind\":\"exec\",\"cmd\":\"0x06\"");
    const size_t setloc =
        commands.find("\"kind\":\"exec\",\"cmd\":\"0x02\",\"param_count\":3,\"params\":[\"0x00\",\"0x02\",\"0x16\"]");
    EXPECT_NE(read_n, std::string::npos) << commands;
    EXPECT_NE(setloc, std::string::npos) << commands;
    EXPECT_LT(read_n, setloc) << commands;
    // "10" is hexadecimal: the sector at LBA 16, the disc's volume descriptor ("\x01CD001").
    EXPECT_NE(sectors.find("\"lba\":16,"), std::string::npos) << sectors;
    EXPECT_NE(sectors.find("\"hex\":\"0143443030310"), std::string::npos) << sectors;
    // A bare number is the decimal LBA; the same digits quoted are hexadecimal (0x16, no sector read).
    EXPECT_NE(bare.find("\"lba\":16,"), std::string::npos) << bare;
    EXPECT_EQ(command_member(quoted, "emitted"), "0") << quoted;
    // The sector's DMA, its first word that descriptor's.
    EXPECT_EQ(command_member(transfers, "emitted"), "1") << transfers;
    EXPECT_NE(transfers.find("\"first_words\":[\"0x30444301\""), std::string::npos) << transfers;
    EXPECT_EQ(command_member(transfers, "completed"), "1") << transfers;
    // The card frame as the device holds it.
    std::string frame;
    for (int i = 0; i < 128; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", i);
        frame += two;
    }
    EXPECT_EQ(command_member(card, "hex"), "\"" + frame + "\"") << card;
    EXPECT_NE(voices.find("{\"v\":0,\"active\":1,"), std::string::npos) << voices;
    EXPECT_EQ(command_member(offsets, "doff_min") + "," + command_member(offsets, "doff_max") + "," +
                  command_member(offsets, "doff_cnt"),
              "-8,8,2")
        << offsets;
}

}  // namespace KV_TEST_FILE
