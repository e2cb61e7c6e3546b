// A disc booted from the reset vector through main's path with the compiled BIOS and the project's
// CD-ROM controller: the disc's SYSTEM.CNF (written by the tests' ISO writer) sizes the second kernel
// set-up and names a PS-X EXE made from a guest program, which is loaded, started on the configured
// stack with its bss cleared, runs interpreted and prints its line; its return ends in the fatal stop
// 0x38C. The shell returns at once; everything else is the image's own, and what the boot prints is
// read off the character port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/crc32.h"
#include "devices/memcard_files.h"
#include "devices/pads.h"
#include "disc_rows.h"
#include "execution/idle_skip.h"
#include "psx_memory_map.h"
#include "support/bios_machine.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
constexpr u32 kShellRow = 0xBFC0A500, kStopLoop = 0xBFC08390;
constexpr u32 kSectorRead = 0xBFC03A78, kSectorReadEnd = 0xBFC03CEC;  // cd_sector_read's extent
constexpr u32 kPost = 0xBF802041, kCharPort = 0x1F802080, kStack = 0x801F0000;
constexpr u64 kBudget = 2000000000;

// The machine with the disc (none when empty) in the drive and the shell's row.
struct DiscBoot {
    BiosMachine m;

    explicit DiscBoot(const std::vector<u8>& iso)
    {
        const std::string path = m.dir.file("boot.iso");
        if (!iso.empty())
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), iso.size());
        cdrom_init(path.c_str());
        m.replace(kShellRow);
        m.stop_at(kStopLoop);
    }
    void run() { m.run_from(0xBFC00000, kBudget); }
    // Everything written to the character port so far.
    std::string port() const
    {
        std::string out;
        for (const StoreRecord& st : m.stores())
            if (st.address == kCharPort && st.size == 1)
                out += static_cast<char>(st.value);
        return out;
    }
};

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The guest program boot_exe as a PS-X EXE, its text in whole sectors, its gp 0x80018000.
std::vector<u8> boot_exe_program(const GuestImage& g)
{
    std::vector<u8> text = g.bytes;
    text.resize((text.size() + 2047) / 2048 * 2048);  // the drive reads whole sectors
    std::vector<u8> program = exe(g.symbol("_start"), g.base, text, g.symbol("bss_words"), 8);
    psx_store_le32(program.data() + 0x14, 0x80018000);
    return program;
}

// A disc whose SYSTEM.CNF names only boot_exe's program.
std::vector<u8> boot_line_only_disc(const GuestImage& g)
{
    disc_fixture::ListedTree tree;
    tree.files = {{"SYSTEM.CNF", bytes_of("BOOT = cdrom:\\TEST.EXE;1\r\n")}, {"TEST.EXE", boot_exe_program(g)}};
    return disc_fixture::build_listed_iso(tree);
}

TEST(BootDisc, ASystemCnfAndItsProgramBootFromTheResetVector)
{
    GuestImage g;
    std::string error;
    ASSERT_TRUE(guest_image_load("boot_exe", &g, &error)) << error;
    const std::vector<u8> program = boot_exe_program(g);
    std::vector<u8> text = g.bytes;
    text.resize((text.size() + 2047) / 2048 * 2048);
    disc_fixture::ListedTree tree;
    tree.files = {{"SYSTEM.CNF", bytes_of("BOOT = cdrom:\\TEST.EXE;1\r\nTCB = 2\r\nEVENT = 8\r\nSTACK = 801F0000\r\n")},
                  {"TEST.EXE", program}};
    const std::vector<u8> iso = disc_fixture::build_listed_iso(tree);

    DiscBoot b(iso);
    std::memset(ram + 0x10000, 0x5A, 0x1EF000);  // user RAM up to the reset path's stack
    b.run();
    BiosMachine& m = b.m;
    ASSERT_EQ(m.calls(kStopLoop).size(), 1u) << "the boot ends in a fatal stop";

    std::vector<u32> posts;
    for (const StoreRecord& st : m.stores())
        if (st.address == kPost)
            posts.push_back(st.value);
    const std::string port = b.port();
    size_t stage = 0;
    for (u32 p : posts)
        stage += stage < 9 && p == stage + 1;  // the file layer's start-up shows codes of its own between
    EXPECT_EQ(stage, 9u) << "POST 1 to 9 in order";
    EXPECT_EQ(posts.back(), 0x0Fu);
    EXPECT_EQ(m.read32(kernel::DIR_THREADS_SIZE), 2u * 192) << "the second set-up sized by TCB";
    EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 8u * 28) << "and by EVENT";

    const u32 started = g.symbol("started");
    EXPECT_EQ(std::memcmp(ram + 0x10000, g.bytes.data(), started - g.base), 0) << "the text loaded";
    const u32 noted[] = {kStack, kStack, 0x80018000, 1, 0, 0, 0};  // sp, fp, gp, a0, a1, the bss words
    for (u32 i = 0; i < 7; i++)
        EXPECT_EQ(m.read32(started + 4 * i), noted[i]) << "the program's word " << i;
    EXPECT_NE(port.find("TEST.EXE runs\n"), std::string::npos) << "its line: " << port;

    // The calls after the clearing (the load through the CD-ROM driver, the prints) and the program use
    // the stack below the boot's frame and below STACK.
    const u32 frame = (0x801FFF00 - 0xB8 - 0x70) & 0x1FFFFF, calls = 0x800;
    u32 nonzero = 0;
    for (u32 a = 0x10000 + static_cast<u32>(text.size()); a < (kStack & 0x1FFFFF) - 0x100; a++)
        nonzero += ram[a] != 0;
    for (u32 a = kStack & 0x1FFFFF; a < frame - calls; a++)
        nonzero += ram[a] != 0;
    EXPECT_EQ(nonzero, 0u) << "user RAM up to the boot's frame cleared, but for the program and the calls' stacks";

    EXPECT_TRUE(ends_with(port, "program ended\nsystem error B 38c\n")) << port;
}

// Many discs name only their program: the tables and the stack keep their defaults, and it runs.
TEST(BootDisc, ASystemCnfWithOnlyItsBootLineKeepsTheDefaults)
{
    GuestImage g;
    std::string error;
    ASSERT_TRUE(guest_image_load("boot_exe", &g, &error)) << error;
    DiscBoot b(boot_line_only_disc(g));
    b.run();
    ASSERT_EQ(b.m.calls(kStopLoop).size(), 1u) << "the boot ends in the program's fatal stop, not waiting";
    EXPECT_EQ((std::vector<u32>{b.m.read32(0xAE88), b.m.read32(0xAE8C), b.m.read32(0xAE90)}),
              (std::vector<u32>{4, 16, 0x801FFF00}));
    EXPECT_EQ(b.m.read32(kernel::DIR_EVENTS_SIZE), 16u * 28);
    EXPECT_TRUE(ends_with(b.port(), "TEST.EXE runs\nprogram ended\nsystem error B 38c\n")) << b.port();
}

// The drive pauses after each read while the BIOS's sector read polls its events through the B0 table,
// a wait that stores nothing and reads no device: with the idle skip a player may turn on, those passes
// are skipped, and the guest sees the same boot, every store in order and the stop on the same cycle.
TEST(BootDisc, TheIdleSkipPassesTheSectorReadsWaitsAndTheBootEndsTheSame)
{
    GuestImage g;
    std::string error;
    ASSERT_TRUE(guest_image_load("boot_exe", &g, &error)) << error;
    const std::vector<u8> iso = boot_line_only_disc(g);
    struct Boot {
        std::vector<StoreRecord> stores;
        std::vector<RowCall> stops;
        std::string port;
        u64 skips;
        u32 last_skip_pc;
    };
    auto boot = [&](bool skipping) {
        DiscBoot b(iso);
        g_idle_skip_enabled = skipping ? 1 : 0;
        psx_idle_skip_reset_tracking();
        const u64 skips = g_idle_skip_count;
        b.run();
        g_idle_skip_enabled = 0;
        return Boot{b.m.stores(), b.m.calls(kStopLoop), b.port(), g_idle_skip_count - skips, g_idle_skip_last_pc};
    };
    const Boot off = boot(false);
    const Boot on = boot(true);
    ASSERT_EQ(off.stops.size(), 1u);
    ASSERT_EQ(on.stops.size(), 1u);
    EXPECT_TRUE(ends_with(on.port, "TEST.EXE runs\nprogram ended\nsystem error B 38c\n")) << on.port;
    EXPECT_EQ(off.skips, 0u);
    EXPECT_GT(on.skips, 0u);
    EXPECT_GE(on.last_skip_pc, kSectorRead);
    EXPECT_LT(on.last_skip_pc, kSectorReadEnd) << "skipped in the sector read's wait";
    EXPECT_EQ(on.stops[0].cycle, off.stops[0].cycle) << "the stop is reached on the same cycle";
    EXPECT_TRUE(std::memcmp(on.stops[0].gpr, off.stops[0].gpr, sizeof on.stops[0].gpr) == 0);
    ASSERT_EQ(on.stores.size(), off.stores.size());
    for (size_t i = 0; i < on.stores.size(); i++) {
        const StoreRecord &a = on.stores[i], &o = off.stores[i];
        if (a.address != o.address || a.value != o.value || a.size != o.size) {
            ADD_FAILURE() << "store " << i << " differs: 0x" << std::hex << a.address << " := 0x" << a.value
                          << " against 0x" << o.address << " := 0x" << o.value;
            break;
        }
    }
}

// Without a disc the shell runs, the CD-ROM set-up reports the missing disc and returns, and the boot
// goes on with the defaults and the default program's path, which it cannot load.
TEST(BootDisc, WithoutADiscTheDefaultsApplyAndTheLoadFails)
{
    DiscBoot b({});
    b.run();
    ASSERT_EQ(b.m.calls(kStopLoop).size(), 1u);
    ASSERT_EQ(b.m.calls(kShellRow).size(), 1u);
    EXPECT_EQ(b.m.calls(kShellRow)[0].gpr[kA0], 7u);
    EXPECT_EQ(b.m.calls(kShellRow)[0].gpr[31], 0xBFC06EA8u);
    EXPECT_EQ(b.m.read32(0xAE88), 4u);
    EXPECT_EQ(b.m.read32(0xAE8C), 16u);
    EXPECT_EQ(b.m.read32(0xAE90), 0x801FFF00u);
    EXPECT_EQ(text_at(b.m.cpu, 0xADD8), "cdrom:\\PSX.EXE;1");
    const std::string port = b.port();
    // The drive's error, reported through A0 0xA1 with its class, and returned from; then the load's.
    EXPECT_NE(port.find("system error D "), std::string::npos) << port;
    EXPECT_TRUE(ends_with(port, "system error B 38a\n")) << port;
}

// A disc as a game ships it: SYSTEM.CNF names HELLO.EXE (a guest program) and spells out the usual
// tables and stack, the values a missing setting keeps too. The program reads DATA.BIN through the
// file calls, starts the pad and card driver, reads the pad the test holds and writes a save through
// the card device onto a real card file, with the project's CD-ROM controller, serial port, pad and
// card behind the kernel.
TEST(BootDisc, HelloExeReadsItsDiscFileAndThePadAndWritesASaveOnTheCard)
{
    GuestImage g;
    std::string error;
    ASSERT_TRUE(guest_image_load("hello", &g, &error)) << error;
    std::vector<u8> text = g.bytes;
    text.resize((text.size() + 2047) / 2048 * 2048);  // the drive reads whole sectors
    std::vector<u8> data(5000);                       // not whole sectors: the last read returns what is left
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<u8>(i * 131 + i / 256);
    disc_fixture::ListedTree tree;
    tree.files = {
        {"SYSTEM.CNF", bytes_of("BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n")},
        {"HELLO.EXE", exe(g.symbol("_start"), g.base, text, g.bss_start, g.bss_end - g.bss_start)},
        {"DATA.BIN", data}};
    const std::vector<u8> iso = disc_fixture::build_listed_iso(tree);

    BiosMachine m;
    const std::string disc = m.dir.file("hello.iso");
    std::ofstream(disc, std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), iso.size());
    cdrom_init(disc.c_str());
    std::vector<u8> card(MEMCARD_IMAGE_BYTES);
    memcard_format_image(card.data());
    const std::string card_path = m.dir.write("card1.mcd", card);
    memcard_init_slots(m.dir.path().c_str(), nullptr);
    constexpr u16 kButtons = 0xFFFF & ~(1u << 3 | 1u << 14);  // Start and Cross held (active low)
    sio_connect_pad(0);
    sio_set_pad_state(kButtons);
    m.stop_at(kStopLoop);

    testing::internal::CaptureStderr();
    const bool ended = m.run_from(0xBFC00000, kBudget);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << err;
    ASSERT_EQ(m.calls(kStopLoop).size(), 1u) << "the program's return ends the boot: " << err;

    // The console lines: the boot's load and start, then from the program's first line on its own, the
    // pad set-up's and the boot's report of its return, with nothing between.
    const u32 crc = crc32_compute(data.data(), data.size());
    char crc_line[64], pad_line[64];
    std::snprintf(crc_line, sizeof crc_line, "tty: DATA.BIN: 5000 bytes, CRC-32 %08x", crc);
    std::snprintf(pad_line, sizeof pad_line, "tty: pad 1: buttons %04x", kButtons);
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("tty: ", 0) == 0)
            lines.push_back(line);
    const auto first = std::find(lines.begin(), lines.end(), "tty: HELLO.EXE runs");
    ASSERT_NE(first, lines.end()) << err;
    EXPECT_NE(std::find(lines.begin(), first, "tty: loading cdrom:\\HELLO.EXE;1"), first) << err;
    EXPECT_NE(std::find(lines.begin(), first, "tty: starting 80010000, stack 801fff00"), first) << err;
    const std::vector<std::string> expected = {"tty: HELLO.EXE runs",
                                               crc_line,
                                               "tty: pad: buffers set up",
                                               pad_line,
                                               "tty: bu00:HELLO: 256 bytes written",
                                               "tty: HELLO.EXE ends",
                                               "tty: program ended",
                                               "tty: system error B 38c"};
    EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected) << err;

    // The card: the save's directory entry and, in its block (frame 64 on), the bytes the program wrote.
    memcard_flush(0);
    std::ifstream in(card_path, std::ios::binary);
    const std::vector<u8> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(after.size(), card.size());
    const u8* entry = after.data() + 128;  // the first directory frame
    EXPECT_EQ(psx_load_le32(entry), 0x51u) << "in use, the first block of its file";
    EXPECT_EQ(psx_load_le32(entry + 4), 8192u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 10)), "HELLO");
    std::vector<u8> save(256);
    for (u32 i = 0; i < save.size(); i++)
        save[i] = static_cast<u8>(i * 7 + 3);
    for (u32 i = 0; i < 4; i++)
        save[i] = static_cast<u8>(crc >> 8 * i);
    save[4] = kButtons & 0xFF;
    save[5] = kButtons >> 8;
    EXPECT_TRUE(std::equal(save.begin(), save.end(), after.begin() + 64 * 128)) << "the save's bytes";
    EXPECT_TRUE(std::equal(after.begin() + 64 * 128 + 256, after.end(), card.begin() + 64 * 128 + 256))
        << "nothing written past them";
}

}  // namespace KV_TEST_FILE
