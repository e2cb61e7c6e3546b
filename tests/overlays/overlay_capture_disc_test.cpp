// Overlay capture on a console with the CD-ROM drive: a guest driver reads a code block from a disc by
// CD-ROM DMA, runs it in the interpreter, then reads a second block over half of it. What the capture
// file and its history then hold is what the compile command gets: the disc's bytes and the PCs that ran.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "psx_memory_map.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"
#include "support/guest_registers.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;
constexpr u32 kBlock = 0x000A0000;  // where overlays load, above the game text's end
constexpr u8 kReadN = 0x06, kPause = 0x09;
constexpr u32 kChcr = 0x1F8010B8, kChcrStart = 0x01000000;

void put_word(std::vector<u8>& bytes, u32 at, u32 word)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<u8>(word >> (8 * i));
}

// `size` bytes of words that never run (lui with a counter), with `code` at each given offset.
std::vector<u8> code_block(u32 size, u32 seed, const std::map<u32, std::vector<u32>>& code)
{
    std::vector<u8> bytes(size);
    for (u32 at = 0; at < size; at += 4)
        put_word(bytes, at, 0x3C000000 | ((seed + at) & 0xFFFF));
    for (const auto& [at, words] : code)
        for (size_t i = 0; i < words.size(); i++)
            put_word(bytes, at + 4 * static_cast<u32>(i), words[i]);
    return bytes;
}

std::string hex_of(const u8* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

class OverlayCaptureDisc : public CdromMachine {
protected:
    void SetUp() override
    {
        CdromMachine::SetUp();
        overlays_register_console_hooks();
        overlay_capture_reset();
        overlay_capture_configure_history(0, nullptr, nullptr);
        ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
    }
    void TearDown() override
    {
        overlay_capture_wait_pending();
        overlay_capture_set_enabled(0);
        overlay_capture_reset();
        fntrace_restore_game_started(0);
        CdromMachine::TearDown();
    }

    // Reads `sectors` sectors from `lba` into RAM at `offset` as a guest driver does: ReadN, and for each
    // sector's data-ready interrupt a data request and a DMA channel 3 block of 512 words.
    void read_into_ram(u32 lba, u32 sectors, u32 offset)
    {
        setloc(static_cast<i32>(lba));
        ASSERT_EQ(command(kReadN).type, 3);
        for (u32 s = 0; s < sectors; s++) {
            ASSERT_EQ(next_reply().type, 1) << "sector " << s;
            bank(0);
            set_reg(3, 0x80);
            cpu.write32(0x1F8010F0, cpu.read32(0x1F8010F0) | 0x8000);
            cpu.write32(0x1F8010B0, offset + 2048 * s);
            cpu.write32(0x1F8010B4, 0x00010200);
            cpu.write32(kChcr, 0x11000000);
            for (int i = 0; i < 1000 && (cpu.read32(kChcr) & kChcrStart); i++)
                advance(64);
            ASSERT_EQ(cpu.read32(kChcr) & kChcrStart, 0u) << "the transfer of sector " << s << " ended";
            set_reg(3, 0x00);
        }
        command_complete(kPause);
    }

    // Runs the guest from the block's start in the interpreter; t0 counts what ran.
    u32 run_block()
    {
        cpu.gpr[kT0] = 0;
        cpu.gpr[kRa] = kCaller;
        psx_dispatch_call(&cpu, 0x80000000 | kBlock, kCaller);
        return cpu.gpr[kT0];
    }

    const std::string capture = dir.file("overlay_captures.json");
};

TEST_F(OverlayCaptureDisc, CodeReadFromTheDiscIsCapturedBeforeAndAfterItIsOverwritten)
{
    // The first block's first page adds 1 and jumps to its second page, which adds 2 and returns; the
    // second block, loaded over that second page, adds 3 and returns.
    const std::vector<u8> first =
        code_block(0x2000, 0x100, {{0x0000, {0x25080001, 0x08028400, 0}}, {0x1000, {0x25080002, 0x03E00008, 0}}});
    const std::vector<u8> second = code_block(0x1000, 0x700, {{0x0000, {0x25080003, 0x03E00008, 0}}});
    disc_fixture::ListedTree tree;
    tree.files = {{"CODE1.BIN", first}, {"CODE2.BIN", second}};
    std::map<std::string, disc_fixture::ListedPlace> places;
    mount(dir.write("code.iso", disc_fixture::build_listed_iso(tree, &places)));

    read_into_ram(places["CODE1.BIN"].lba, 4, kBlock);
    const u8* ram = memory_get_ram_ptr();
    ASSERT_EQ(std::memcmp(ram + kBlock, first.data(), first.size()), 0) << "the block is in RAM";
    EXPECT_EQ(run_block(), 3u);
    read_into_ram(places["CODE2.BIN"].lba, 2, kBlock + 0x1000);
    EXPECT_EQ(run_block(), 4u) << "the first page of the first block and the second block";
    EXPECT_EQ(overlay_capture_count(), 4) << "one block a sector, the second load's two replacing two";

    const u64 digest = overlay_capture_write_current("test", 0, g_psx_ram_size, 0);
    ASSERT_NE(digest, 0u);
    overlay_capture_wait_pending();

    // The capture file: RAM as it is now, with the PCs that ran on it.
    std::vector<u8> now(first.begin(), first.begin() + 0x1000);
    now.insert(now.end(), second.begin(), second.end());
    now.insert(now.end(), ram + kBlock + 0x2000, ram + kBlock + 0x2004);
    EXPECT_EQ(json_query(capture, "[(r['load_addr'], r['size'], r['executed_pcs']) for r in d]"),
              "[('0x800A0000', 8196, ['0x800A0000', '0x800A0004', '0x800A0008', '0x800A1000', '0x800A1004', "
              "'0x800A1008'])]");
    EXPECT_EQ(json_query(capture, "__import__('base64').b64decode(d[0]['bytes_b64']).hex()"),
              hex_of(now.data(), now.size()))
        << "the disc's bytes: the first block's first page, then the second block";

    // Its history: the first block whole, preserved before the second DMA landed, with its own run.
    const auto copies = test_folder_files(capture + ".d", ".json");
    ASSERT_EQ(copies.size(), 2u);
    std::string preserved;
    for (const auto& [name, text] : copies)
        if (text != test_read_file(capture))
            preserved = capture + ".d/" + name;
    ASSERT_FALSE(preserved.empty());
    std::vector<u8> before = first;
    before.insert(before.end(), ram + kBlock + 0x2000, ram + kBlock + 0x2004);
    EXPECT_EQ(json_query(preserved, "[(r['load_addr'], r['size'], r['executed_pcs']) for r in d]"),
              "[('0x800A0000', 8196, ['0x800A0000', '0x800A0004', '0x800A0008', '0x800A1000', '0x800A1004', "
              "'0x800A1008'])]");
    EXPECT_EQ(json_query(preserved, "__import__('base64').b64decode(d[0]['bytes_b64']).hex()"),
              hex_of(before.data(), before.size()));
}

}  // namespace KV_TEST_FILE
