// The game's own options kept between runs: the values file read against the declared cells (keys as
// written, C integers, bounds, a newer format refused whole), written back at exit through an atomic
// replace (never over a refused file, never on a first run that changed nothing), the store hook with
// its segment aliases, the debug report, and the declared initialising store in the interpreter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "execution/dispatcher.h"
#include "execution/instruction_sites.h"
#include "mods/game_options_persist.h"
#include "mods/mod_hooks.h"
#include "psx_cpu.h"
#include "psx_game_options.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Goes both into the return-address register and to the dispatcher as the caller's address.
constexpr u32 kCaller = 0x80001000;

// One declared option. Tests fill it by position, so the order of the members is part of how they
// are written.
struct Option {
    std::string name;
    u32 address;
    u8 size;
    // The defaults span the whole signed 32-bit range and act as no bounds: 300 is then accepted
    // even for a one-byte cell.
    s64 minimum = -2147483648LL, maximum = 2147483647LL;
    // Address of the guest instruction that first stores the option; 0 declares none.
    u32 store_site = 0;
};

class GameOptionsPersist : public testing::Test {
protected:
    TempDir dir;
    CPUState cpu{};
    std::string file;
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        mods_register_console_hooks();
        // Just a path at this point: the file exists once a test writes it or a save creates it.
        file = dir.file("SLUS-00001.options");
    }
    // The configuration outlives the fixture, so an empty one replaces this test's cells before
    // its folder goes away.
    void TearDown() override { game_options_configure("", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }
    // Turns the options into the parallel arrays the runtime takes: element i of each array
    // describes the same option, so every field must be pushed once per option. The call also
    // reads the values file, so a test writes that file first.
    void configure(const std::vector<Option>& options)
    {
        std::vector<u32> addresses, sites;
        std::vector<u8> sizes;
        std::vector<std::string> names;
        std::vector<s64> minimums, maximums;
        for (const Option& o : options) {
            addresses.push_back(o.address);
            sizes.push_back(o.size);
            names.push_back(o.name);
            minimums.push_back(o.minimum);
            maximums.push_back(o.maximum);
            sites.push_back(o.store_site);
        }
        game_options_configure(file, addresses.data(), sizes.data(), names.data(), minimums.data(), maximums.data(),
                               sites.data(), static_cast<int>(options.size()));
    }
    std::string debug()
    {
        char text[4096];
        game_options_debug_json(text, sizeof text);
        return text;
    }
    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// A full cycle: the cells are saved to the file, a second configure() reads it as a new run would,
// and the store hook then hands the saved values back.
TEST_F(GameOptionsPersist, ValuesRoundTripThroughTheFileAndReachTheStoreHook)
{
    configure({{"volume", 0x800A0000, 1}, {"speed", 0x800A0010, 2}});
    ram[0xA0000] = 9;
    // The two-byte cell is little-endian: 0x34 followed by 0x12 is 0x1234, written to the file as
    // 4660.
    ram[0xA0010] = 0x34;
    ram[0xA0011] = 0x12;
    game_options_save_now();
    EXPECT_EQ(test_read_file(file), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                    "format_version=1\nvolume=9\nspeed=4660\n");
    configure({{"volume", 0x800A0000, 1}, {"speed", 0x800A0010, 2}});
    // The second argument is the value the game is storing. For an option cell with a saved value
    // the hook answers the saved one, 9 in place of 3; for other addresses it gives the argument
    // back.
    EXPECT_EQ(psx_game_option_store(0x800A0000, 3), 9u);
    EXPECT_EQ(psx_game_option_store(0x000A0010, 0), 4660u) << "any segment alias of the cell";
    EXPECT_EQ(psx_game_option_store(0x800A0004, 5), 5u) << "not an option cell";
    EXPECT_TRUE(contains(debug(), "\"count\":2,\"have_file\":1,\"fopen\":1,\"matched\":2,\"rejected\":0,"
                                  "\"version_rejected\":0,\"format_version\":1,"))
        << debug();
}

TEST_F(GameOptionsPersist, EachLineIsReadAsWritten)
{
    // When `loaded` is false the line must have no effect on the option, and `value` is not used.
    struct Case {
        const char* what;
        std::string text;
        Option option;
        bool loaded;
        u32 value;
    } cases[] = {
        {"a space before '=' is part of the key", "volume =5\n", {"volume", 0x800A0000, 1}, false, 0},
        {"hexadecimal", "volume=0x1F\n", {"volume", 0x800A0000, 1}, true, 31},
        {"octal, trailing text ignored", "volume=017 dB\r\n", {"volume", 0x800A0000, 1}, true, 15},
        {"outside the bounds", "volume=300\n", {"volume", 0x800A0000, 1, 0, 255}, false, 0},
        {"without bounds", "volume=300\n", {"volume", 0x800A0000, 1}, true, 300},
        {"a comment", "#volume=4\n", {"volume", 0x800A0000, 1}, false, 0},
        {"names are case-sensitive", "Volume=4\n", {"volume", 0x800A0000, 1}, false, 0},
        {"an older format is read", "format_version=0\nvolume=4\n", {"volume", 0x800A0000, 1}, true, 4},
        {"a newer format is refused whole", "volume=4\nformat_version=2\n", {"volume", 0x800A0000, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must precede configure(), which is the step that reads the file.
        test_write_file(file, c.text);
        configure({c.option});
        // 77 stands for the game's own value and equals no value in the table, so getting it back
        // means that nothing was loaded. The octal 017 gives 15, and 0x1F gives 31.
        EXPECT_EQ(psx_game_option_store(c.option.address, 77), c.loaded ? c.value : 77u);
    }
    // Here the version line comes first, while the table above has it last: both orders drop the
    // values. The refusal has its own counter and adds nothing to "matched" or "rejected".
    test_write_file(file, "format_version=2\nvolume=4\n");
    configure({{"volume", 0x800A0000, 1}});
    EXPECT_TRUE(contains(debug(), "\"matched\":0,\"rejected\":0,\"version_rejected\":1,")) << debug();
    // One key on two lines: 300 exceeds the bound of 255 and counts as rejected, then 2 is
    // accepted and counts as matched. A rejected line does not stop the reading.
    test_write_file(file, "volume=300\nvolume=2\n");
    configure({{"volume", 0x800A0000, 1, 0, 255}});
    EXPECT_TRUE(contains(debug(), "\"matched\":1,\"rejected\":1,")) << debug();
}

// 0x800A0000 and 0xA00A0000 are the KSEG0 and KSEG1 views of one physical cell, 0x000A0000, so
// both options claim the same store.
TEST_F(GameOptionsPersist, TheFirstOptionOfACellDecidesItsAliases)
{
    // The file has a value for the second option alone. The lookup stops at the first option that
    // covers the cell and does not go on to the 6.
    test_write_file(file, "second=6\n");
    configure({{"first", 0x800A0000, 1}, {"second", 0xA00A0000, 1}});
    EXPECT_EQ(psx_game_option_store(0x000A0000, 2), 2u) << "the first option has no value: the game's stands";
    test_write_file(file, "first=5\nsecond=6\n");
    configure({{"first", 0x800A0000, 1}, {"second", 0xA00A0000, 1}});
    EXPECT_EQ(psx_game_option_store(0x000A0000, 2), 5u);
}

TEST_F(GameOptionsPersist, WhenTheFileIsWrittenAndWhenItIsNot)
{
    // A first run that changed nothing leaves no file.
    configure({{"volume", 0x800A0000, 1}});
    // Nothing was loaded and the cell is zero: the combination for which a save leaves no file.
    ram[0xA0000] = 0;
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(file));

    // After a load, zeros are written too.
    test_write_file(file, "volume=4\n");
    configure({{"volume", 0x800A0000, 1}});
    // Loading does not write the cell, and the guest has stored nothing since, so RAM still holds
    // 0 and that replaces the 4 in the file.
    game_options_save_now();
    EXPECT_EQ(test_read_file(file), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                    "format_version=1\nvolume=0\n");

    // A newer build's file survives this build's exit, whatever the cells hold.
    const std::string newer = "format_version=2\nvolume=4\nnew_option=1\n";
    test_write_file(file, newer);
    configure({{"volume", 0x800A0000, 1}});
    // A nonzero cell would normally be worth saving, so an unchanged file shows that the refused
    // version alone holds the save back.
    ram[0xA0000] = 8;
    game_options_save_now();
    EXPECT_EQ(test_read_file(file), newer);

    // The file is replaced whole, never rewritten in place: a second name of the old file keeps it.
    test_write_file(file, "volume=1\n");
    const std::string other_name = dir.file("old.options");
    // A hard link gives the same file a second name. Writing in place would show through both
    // names; replacing the file leaves the old contents under this one.
    ASSERT_EQ(::link(file.c_str(), other_name.c_str()), 0);
    configure({{"volume", 0x800A0000, 1}});
    game_options_save_now();
    EXPECT_EQ(test_read_file(other_name), "volume=1\n");
    // The 8 is still in RAM from the step before; the 1 just loaded waits for a store by the game.
    EXPECT_TRUE(contains(test_read_file(file), "volume=8\n"));
}

TEST_F(GameOptionsPersist, ALongNameIsCutAndTheReportStaysOneJsonValue)
{
    const std::string forty(40, 'n');
    // The second name contains quotes, which the report has to escape to remain valid JSON.
    configure({{forty, 0x800A0000, 1}, {"say \"hi\"", 0x800A0004, 1}});
    ram[0xA0000] = 1;
    game_options_save_now();
    // The saved key is the shortened name of 31 characters. The leading newline in the search text
    // ties the match to the start of a line.
    EXPECT_TRUE(contains(test_read_file(file), "\n" + forty.substr(0, 31) + "=1\n")) << test_read_file(file);
    const std::string report = debug();
    EXPECT_TRUE(contains(report, "{\"name\":\"" + forty.substr(0, 31) + "\",\"addr\":\"0x800A0000\",\"size\":1,"))
        << report;
    EXPECT_TRUE(contains(report, "\"name\":\"say \\\"hi\\\"\"")) << report;
    char small[8];
    // The answer is the full length of the report even when the buffer is too small, as with
    // snprintf; the eight bytes receive seven characters and a terminator.
    EXPECT_EQ(game_options_debug_json(small, sizeof small), static_cast<int>(report.size()));
    EXPECT_EQ(std::string(small), report.substr(0, 7));
}

TEST_F(GameOptionsPersist, TheDeclaredInitialisingStoreWritesTheSavedValue)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("option_store_guest", &image, &error)) << error;
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const u32 cell = image.symbol("option_cell"), other = image.symbol("other_cell");
    // Runs the guest from its start and returns three values: the option cell, the other cell and
    // t0 (gpr[8]). Each run makes the guest's initial stores again, so the results can be compared
    // between configurations.
    auto run = [&] {
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kCaller;
        psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
        EXPECT_EQ(cpu.next_pc, 0u) << "the program returned";
        return std::vector<u32>{guest_ram_word(cell), guest_ram_word(other), cpu.gpr[8]};
    };
    // Both options have a saved value, so whichever cell keeps the game's default does so for want
    // of a declared store site.
    test_write_file(file, "volume=9\nother=1\n");
    configure({{"volume", cell, 1}, {"other", other, 1}});
    EXPECT_EQ(g_psx_game_option_store_live, 0) << "no store site is declared";
    EXPECT_EQ(run(), (std::vector<u32>{3, 7, 7})) << "without a site the game's default stands";

    // Now "volume" names its store instruction and "other" still names none. The default bounds
    // are spelled out because store_site comes after them in the list.
    configure(
        {{"volume", cell, 1, -2147483648LL, 2147483647LL, image.symbol("option_init_store")}, {"other", other, 1}});
    EXPECT_EQ(g_psx_game_option_store_live, 1);
    // The first cell changes from 3 to the saved 9. The second keeps 7 although the file says 1,
    // and t0 shows that the saved value goes to memory without altering the guest's register.
    EXPECT_EQ(run(), (std::vector<u32>{9, 7, 7})) << "the declared site stores the saved value; t0 is the game's";
}

}  // namespace KV_TEST_FILE
