// A compiled-in plug-in over main's whole path: the program finds the mods folder beside its executable
// (here the test's own folder), reads the selection in state.toml, and the selected package's plug-in
// overrides a guest function, counts calls into another and has its main-executable write applied at
// the executable's entry. The guest is the boot program of a test disc, loaded by the project's BIOS. The
// launcher's mod provider installs, switches and commits a package that the next run then applies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../mods/zip_fixture.h"
#include "frontend/present/video_settings.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "launcher/launcher_records.h"
#include "mods/host_enh.h"
#include "mods/mod_activation.h"
#include "mods/mod_counters.h"
#include "mods/mod_options.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "plugin_run_fixture.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "startup/launcher_adapters.h"
#include "support/child_run.h"
#include "support/derived_disc_fixture.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// The same string goes into the [[plugin]] table written by install_package() and into the three
// registrations in run(); if they differ, the package no longer names the registered functions.
constexpr const char* kPluginId = "kv.test.add_one";
// The report finds the counter by comparing this name's text, so the increment and the search
// share one constant.
constexpr const char* kCallCounter = "test.add_one_boot.count_calls";

// The plug-in: add_one answers 41 whatever its argument, and every entry into count_call is counted.
int add_one_answers_41(CPUState* cpu)
{
    // Register 2 is v0, where the MIPS calling convention returns an integer. The guest caller
    // therefore stores 41, while the guest's own function gives 6 in the same program.
    cpu->gpr[2] = 41;
    return 1;
}
void count_call_entered(CPUState*, u32) { psx_mod_counter_add(kCallCounter, 1); }
// Printed as name=value like the report's lines, so run() returns it in the same map; a run
// without the activation has no such key.
void plugin_activated() { std::printf("plugin_activated=1\n"); }

// Copies the characters without a terminating zero, so the file on the disc is exactly as long as
// the text.
std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The report is a plain function without arguments, so run() leaves the two guest addresses here
// before it calls run_main().
u32 s_result_address = 0, s_data_address = 0;

// What the child reports when its run ends: the guest's stored answer, the data word and the counter.
void report_at_exit()
{
    // The mask keeps the low 21 bits, which turns a guest address into an offset within 2 MiB of
    // RAM: 0x80010010 becomes 0x10010. The data word is loaded little-endian, so bytes 02 00 ED 5E
    // print as 5EED0002.
    std::printf("result=%u\ndata=%08X\n", psx_load_le32(ram + (s_result_address & 0x1FFFFF)),
                psx_load_le32(ram + (s_data_address & 0x1FFFFF)));
    const char* names[kModCounterCapacity];
    u64 totals[kModCounterCapacity];
    const int n = psx_mod_counters_snapshot(names, totals, nullptr, kModCounterCapacity, nullptr);
    // The loop is bounded by both the returned count and the array size, so a larger count cannot
    // lead past the arrays. A counter that is not in the snapshot prints no line, which lets a
    // test tell "never created" from a total of zero.
    for (int i = 0; i < n && i < kModCounterCapacity; ++i)
        if (std::strcmp(names[i], kCallCounter) == 0)
            std::printf("count_calls=%llu\n", static_cast<unsigned long long>(totals[i]));
    // Flushed here so that the lines do not stay in the stdio buffer, however the process ends
    // after this.
    std::fflush(stdout);
}

// Each test starts with a bootable two-file disc and the "plugged" package installed. A test then
// saves a selection, calls run() to play main's path in a child, and compares the values the child
// printed. The parent and the child share the mods folder on disk, so a selection has to be saved
// before the run that should see it.
struct ModPluginRun : PluginRunFixture {
    // The order matters: the program image supplies the bytes of TEST.EXE and the symbol address
    // used by the package, and the disc must exist before any package that carries its hash is
    // written.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("add_one_boot", &program, &error)) << error;
        disc_fixture::ListedTree tree;
        // The BIOS reads SYSTEM.CNF to learn which executable to start, so its BOOT line must name
        // the second file; ";1" is the ISO 9660 version suffix.
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", guest_image_exe(program)}};
        // Building the image also fills `places`, from which the disc tests take each file's first
        // sector.
        disc = dir.write("boot.iso", disc_fixture::build_listed_iso(tree, &places));
        write_game("Plugged");
        install_package();
    }
    // The package that declares the plug-in and the main-executable write, in mods/ beside the "executable".
    void install_package()
    {
        const fs::path root = fs::path(dir.path()) / "mods";
        const fs::path folder = root / "installed" / "plugged" / "1.0.0";
        fs::create_directories(folder);
        // The finished table is about 110 characters even with a ten-digit address, so it fits;
        // snprintf would otherwise cut the text short.
        char patch[256];
        // `expected` and `replace` list bytes in memory order. 01 00 ED 5E is the word 0x5EED0001,
        // and the write makes it 0x5EED0002, the value the selected run reports.
        std::snprintf(patch, sizeof patch,
                      "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = %u\n"
                      "expected = \"0100ED5E\"\nreplace = \"0200ED5E\"\n",
                      program.symbol("exe_data_word"));
        test_write_file((folder / "manifest.toml").string(),
                        std::string("format_version = 11\nid = \"plugged\"\nversion = \"1.0.0\"\nname = \"Plugged\"\n"
                                    "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                                    "[[plugin]]\nfeature = \"main\"\nid = \"") +
                            kPluginId + "\"\n" + patch + "[[target]]\ngame_id = \"*\"\n");
    }
    // The manager lives only for this call, so the choice reaches the child through what
    // save_state() writes. The helper returns void because the ASSERT_ macros leave the function
    // with a plain return.
    void select(bool enabled)
    {
        KivrelV4::ModPackageManager manager(fs::path(dir.path()) / "mods");
        std::string error;
        ASSERT_TRUE(manager.scan(&error)) << error;
        ASSERT_TRUE(manager.set_feature_enabled("plugged", "main", enabled, &error)) << error;
        ASSERT_TRUE(manager.save_state(&error)) << error;
    }
    // The run, ended by the guest's return to the BIOS; its report by name.
    std::map<std::string, std::string> run(std::string* err, void (*in_child)() = nullptr)
    {
        // Set before run_main(), since report_at_exit() reads both when the run ends.
        s_result_address = program.symbol("add_one_result");
        s_data_address = program.symbol("exe_data_word");
        const u32 add_one = program.symbol("add_one"), count_call = program.symbol("count_call");
        const ChildResult r = run_main(
            [&] {
                // The plug-in is registered for each run, whether or not the package is selected;
                // only the saved selection decides if it has an effect. The first registration
                // that fails skips the rest and makes the callback return false.
                if (!KivrelV4::mod_register_activation_plugin(kPluginId, plugin_activated) ||
                    !psx_mod_register_function_override(kPluginId, add_one, add_one_answers_41, nullptr, 0, 0) ||
                    !psx_mod_register_function_entry_plugin(kPluginId, count_call, count_call_entered))
                    return false;
                // Lets a test register something more, after the three registrations above have
                // succeeded; null means nothing is added.
                if (in_child)
                    in_child();
                return true;
            },
            report_at_exit);
        *err = r.out + r.err;
        // Only standard output is parsed for name=value lines. `err` receives standard output
        // followed by standard error, not interleaved, for failure messages and text searches.
        return child_reported_values(r.out);
    }
    // A package of disc changes only: `tables` holds its features and changes, the target is this disc.
    void install_disc_package(const std::string& id, const std::string& tables)
    {
        const fs::path folder = fs::path(dir.path()) / "mods" / "installed" / id / "1.0.0";
        fs::create_directories(folder);
        // The hash is taken from the disc file at the time of this call, so the manifest names
        // exactly the image that SetUp wrote.
        test_write_file((folder / "manifest.toml").string(),
                        "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" +
                            tables + "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
                            derived_disc_fixture::file_sha256(disc) + "\"\n");
    }
    // For packages whose feature is called "main"; switch_features() takes the feature's name as
    // well. All the changes are made in one manager and saved once.
    void select_features(const std::vector<std::pair<std::string, bool>>& packages)
    {
        KivrelV4::ModPackageManager manager(fs::path(dir.path()) / "mods");
        std::string error;
        ASSERT_TRUE(manager.scan(&error)) << error;
        for (const auto& [id, on] : packages)
            ASSERT_TRUE(manager.set_feature_enabled(id, "main", on, &error)) << id << ": " << error;
        ASSERT_TRUE(manager.save_state(&error)) << error;
    }
    // A package whose feature `feature` names plug-in `plugin`, with `options` for it, for any game.
    void install_plugin_package(const std::string& id, const std::string& feature, const std::string& plugin,
                                const std::string& options = "")
    {
        const fs::path folder = fs::path(dir.path()) / "mods" / "installed" / id / "1.0.0";
        fs::create_directories(folder);
        // `options` is pasted in as raw text directly before [[plugin]], so it must consist of
        // whole TOML tables and end with a newline, or be empty.
        test_write_file((folder / "manifest.toml").string(),
                        "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                            "\"\n[[feature]]\nid = \"" + feature + "\"\nname = \"" + feature + "\"\n" + options +
                            "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin +
                            "\"\n[[target]]\ngame_id = \"*\"\n");
    }
    // Each (package, feature, on).
    void switch_features(const std::vector<std::tuple<std::string, std::string, bool>>& features)
    {
        KivrelV4::ModPackageManager manager(fs::path(dir.path()) / "mods");
        std::string error;
        ASSERT_TRUE(manager.scan(&error)) << error;
        for (const auto& [id, feature, on] : features)
            ASSERT_TRUE(manager.set_feature_enabled(id, feature, on, &error)) << id << ": " << error;
        ASSERT_TRUE(manager.save_state(&error)) << error;
    }
    // Keyed by the file's name on the disc; at() throws for a name that was not put in the tree.
    std::map<std::string, disc_fixture::ListedPlace> places;
};

constexpr const char* kResolutionPackage = "psx.enhancement.internal-resolution";
// The applier below captures nothing, so the values it is handed are kept at file scope. The last
// one is reported.
std::vector<i32> s_applied_resolutions;

// What the session made of the built-in plug-ins' requests, and a live change of the resolution option
// once the run is over, through an applier of the test's own.
void report_host_enhancements()
{
    // Read before the live change, so these lines show what the session started with.
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    std::printf("resolution_requested=%d\nresolution=%d\nrewind_requested=%d\nrewind_depth=%d\n"
                "rewind_interval=%d\ncrt_requested=%d\nimage_requested=%d\naudio_requested=%d\n",
                r.resolution_requested, r.resolution, r.rewind_requested, r.rewind_depth, r.rewind_interval,
                r.crt_requested, r.image_requested, r.audio_requested);
    // Printed separately from the requests above: these are the values the front end works with,
    // and they show whether a request was taken up.
    std::printf("front_rewind=%d\nfront_rewind_depth=%d\nfront_rewind_interval=%d\nloads_enabled=%d\n"
                "load_multiplier=%d\n",
                session_rewind_in_force().enabled, session_rewind_in_force().depth, session_rewind_in_force().interval,
                g_turbo_loads_enabled, g_turbo_load_wall_multiplier);
    // Must be registered before the option is changed, because the change is expected to reach it.
    psx_host_enh_set_resolution_applier([](i32 value) {
        s_applied_resolutions.push_back(value);
        return 1;
    });
    const int live = psx_mod_set_option_live(kResolutionPackage, "internal-resolution", "resolution", "1440p");
    // Read again to show that a live change also updates the stored request: 1080 before, 1440
    // after.
    psx_host_enh_requests(&r);
    // An applied value of 0 means that the applier was not called, which is what the deselected
    // run expects.
    std::printf("live=%d\napplied=%d\nresolution_after=%d\n", live,
                s_applied_resolutions.empty() ? 0 : s_applied_resolutions.back(), r.resolution);
    std::fflush(stdout);
}

// Registered once the mod runtime exists, so the report runs before it goes away.
void enh_report_activated() { std::atexit(report_host_enhancements); }
// Exit handlers run in reverse order of registration, so one added at activation runs ahead of
// those registered earlier. This function is handed to run() as its extra step, and the
// "kv.test.report" package names the plug-in so that it is activated.
void register_enh_report() { KivrelV4::mod_register_activation_plugin("kv.test.enh_report", enh_report_activated); }

}  // namespace

// Packages that name built-in plug-ins: the session starts with their requests, the front end's rewind
// and load acceleration as its set-up reads them, and a live option change reaches the registered
// applier; deselected, nothing is asked for.
TEST_F(ModPluginRun, BuiltInPlugInsOfTheSelectedPackagesShapeTheSession)
{
    // The choice values are text, but the plug-in's request is a number: the default "1080p" is
    // reported as 1080.
    const std::string resolution = "[[option]]\nfeature = \"internal-resolution\"\nid = \"resolution\"\n"
                                   "label = \"Resolution\"\ntype = \"choice\"\ndefault = \"1080p\"\n"
                                   "choice = [{ value = \"1080p\", label = \"1080p\" }, "
                                   "{ value = \"1440p\", label = \"1440p\" }]\n";
    // Builds one integer option table. The tests leave the options at their defaults, so `value`
    // is what the session should report, such as 100 for the buffer and 8 for the interval.
    auto integer = [](const char* feature, const char* id, int min, int max, int value) {
        return std::string("[[option]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
               "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
               "\nstep = 1\ndefault = " + std::to_string(value) + "\n";
    };
    install_plugin_package(kResolutionPackage, "internal-resolution", "psx.internal-resolution", resolution);
    install_plugin_package("psx.feature.rewind", "rewind", "psx.rewind",
                           integer("rewind", "buffer", 50, 200, 100) + integer("rewind", "interval", 1, 30, 8));
    install_plugin_package("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
                           integer("fast-loading", "multiplier", 1, 64, 16));
    // Has no options, so no artwork is ever named; the selected run must then print the message
    // about a missing image.
    install_plugin_package("psx.enhancement.bezel", "bezel", "psx.bezel");
    install_plugin_package("kv.test.report", "main", "kv.test.enh_report");
    // The report package stays on in both cases. If it were switched off with the others, the
    // second run would print no values to compare.
    auto select_builtins = [&](bool on) {
        switch_features({{kResolutionPackage, "internal-resolution", on},
                         {"psx.feature.rewind", "rewind", on},
                         {"psx.enhancement.fast-loading", "fast-loading", on},
                         {"psx.enhancement.bezel", "bezel", on},
                         {"kv.test.report", "main", true}});
    };

    std::string said;
    select_builtins(true);
    std::map<std::string, std::string> on = run(&said, register_enh_report);
    // Looking up a name the child did not print gives an empty string, so a missing report line
    // fails these comparisons as well.
    EXPECT_EQ(on["resolution_requested"], "1") << said;
    EXPECT_EQ(on["resolution"], "1080") << said;
    EXPECT_EQ(on["rewind_requested"], "1") << said;
    EXPECT_EQ(on["rewind_depth"], "100") << said;
    EXPECT_EQ(on["rewind_interval"], "8") << said;
    EXPECT_EQ(on["front_rewind"], "1") << said;
    EXPECT_EQ(on["front_rewind_depth"], "100") << said;
    EXPECT_EQ(on["front_rewind_interval"], "8") << said;
    EXPECT_EQ(on["loads_enabled"], "1") << said;
    EXPECT_EQ(on["load_multiplier"], "16") << said;
    EXPECT_NE(said.find("kivrel: mod selected 16x load acceleration (0 release frames)\n"), std::string::npos) << said;
    EXPECT_NE(said.find("kivrel: bezel artwork enabled with no image selected\n"), std::string::npos) << said;
    EXPECT_EQ(on["live"], "1") << said;
    EXPECT_EQ(on["applied"], "1440") << "the registered resolution applier took the new value: " << said;
    EXPECT_EQ(on["resolution_after"], "1440") << said;

    select_builtins(false);
    std::map<std::string, std::string> off = run(&said, register_enh_report);
    // Each request must be present and equal to "0"; an absent line would read as empty and fail.
    for (const char* request : {"resolution_requested", "resolution", "rewind_requested", "crt_requested",
                                "image_requested", "audio_requested", "front_rewind", "loads_enabled"})
        EXPECT_EQ(off[request], "0") << request << ": " << said;
    // Checked apart from the loop because the front end's interval is not zero without a request:
    // it reports 15, where the selected run had 8.
    EXPECT_EQ(off["front_rewind_interval"], "15") << said;
    EXPECT_EQ(off["live"], "0") << "no plug-in takes the option: " << said;
    EXPECT_EQ(off["applied"], "0") << said;
    EXPECT_EQ(said.find("bezel artwork"), std::string::npos) << said;
}

TEST_F(ModPluginRun, TheSelectedPlugInOverridesCountsAndPatchesAndDeselectedChangesNothing)
{
    std::string said;
    // Only "plugged" is installed here, so all four values below come from its plug-in and its
    // patch.
    select(true);
    std::map<std::string, std::string> on = run(&said);
    EXPECT_EQ(on["plugin_activated"], "1") << said;
    EXPECT_EQ(on["result"], "41") << said;
    // The guest enters count_call twice in one run, and each entry adds 1.
    EXPECT_EQ(on["count_calls"], "2") << said;
    EXPECT_EQ(on["data"], "5EED0002") << said;

    // The child registers the same functions again, so the difference between the two runs comes
    // from the saved selection alone.
    select(false);
    std::map<std::string, std::string> off = run(&said);
    // count() is used because the check is for the key's absence, not for an empty value.
    EXPECT_EQ(off.count("plugin_activated"), 0u) << said;
    EXPECT_EQ(off["result"], "6") << "the guest's own add_one: " << said;
    EXPECT_EQ(off.count("count_calls"), 0u) << "no counter exists: " << said;
    EXPECT_EQ(off["data"], "5EED0001") << said;
}

// A disc_user overlay over the boot program's EXE reaches guest RAM through the BIOS's load; a second
// package whose disc write expects the wrong byte in SYSTEM.CNF turns the disc changes off at the first
// read, and the game boots stock.
TEST_F(ModPluginRun, ADiscOverlayChangesTheLoadedProgramAndAFailedGuardBootsStock)
{
    const u32 exe_lba = places.at("TEST.EXE").lba;
    // The offset counts 2048-byte user-data sectors: the file's start, then the 2048-byte header
    // of a PS-X EXE, then the word's distance from the load address. With the file at sector 24
    // and the word 16 bytes in, that is 49152 + 2048 + 16 = 51216. The cast makes the
    // multiplication 64-bit.
    const u64 word_offset = static_cast<u64>(exe_lba) * 2048 + 2048 + (program.symbol("exe_data_word") - program.base);
    const fs::path overlaid = fs::path(dir.path()) / "mods" / "installed" / "overlaid" / "1.0.0";
    fs::create_directories(overlaid);
    // The length is given because the second byte is zero; without it the string would end after
    // one byte. Read little-endian, the four bytes are 0x5EED0003, a value neither the stock
    // program nor "plugged" produces.
    test_write_file((overlaid / "word.bin").string(), std::string("\x03\x00\xED\x5E", 4));
    // The manifest holds the hash of word.bin, so that file has to be written first.
    install_disc_package("overlaid", "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                                     "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
                                         std::to_string(word_offset) + "\nfile = \"word.bin\"\nsha256 = \"" +
                                         derived_disc_fixture::file_sha256((overlaid / "word.bin").string()) + "\"\n");
    const u32 cnf_lba = places.at("SYSTEM.CNF").lba;
    // Offset 2 in SYSTEM.CNF is the second "O" of "BOOT", byte 0x4F, so the expected 00 can never
    // match.
    install_disc_package("broken", "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                                   "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
                                       std::to_string(static_cast<u64>(cnf_lba) * 2048 + 2) +
                                       "\nexpected = \"00\"\nreplace = \"01\"\n");
    std::string said;
    // "plugged" is switched off because it would patch the same data word and override add_one,
    // hiding what the overlay does.
    select_features({{"plugged", false}, {"overlaid", true}, {"broken", false}});
    std::map<std::string, std::string> on = run(&said);
    EXPECT_EQ(on["data"], "5EED0003") << said;
    EXPECT_EQ(on["result"], "6") << said;

    // The overlay is still selected here. SYSTEM.CNF is read before the executable it names, so
    // the guard fails before the overlaid sector is needed, and the word stays 5EED0001.
    select_features({{"plugged", false}, {"overlaid", true}, {"broken", true}});
    std::map<std::string, std::string> broken = run(&said);
    EXPECT_EQ(broken["data"], "5EED0001") << "every later read is stock: " << said;
    // The message is matched in two pieces because the text between them is not fixed by this
    // test. The sector and "+2" are the place of the failed write.
    EXPECT_NE(said.find("kivrel: disc mod plan "), std::string::npos) << said;
    EXPECT_NE(said.find(" rejected at LBA " + std::to_string(cnf_lba) +
                        "+2 (expected-byte guard failed; disc overlay disabled)\n"),
              std::string::npos)
        << said;
}

// The launcher's path: a game info filled as start-up fills it hands the window the provider, which installs
// a stored ZIP package, selects it, switches its feature on, sets its option and commits. The next run of
// main's path applies the committed selection; removing the package and committing again gives a stock run.
TEST_F(ModPluginRun, APackageInstalledAndCommittedThroughTheLauncherProviderIsWhatTheNextRunPlays)
{
    const u32 exe_lba = places.at("TEST.EXE").lba;
    // The position of the data word on the disc, worked out as in the overlay test above.
    const u64 word_offset = static_cast<u64>(exe_lba) * 2048 + 2048 + (program.symbol("exe_data_word") - program.base);
    // This copy serves only to compute the hash for the manifest; the package's own copy is
    // written into the archive below and must hold the same four bytes.
    const std::string word_file = dir.write("word.bin", {0x03, 0x00, 0xED, 0x5E});
    const std::string manifest =
        "format_version = 11\nid = \"overlaid\"\nversion = \"1.0.0\"\nname = \"Overlaid\"\n"
        "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
        "[[option]]\nfeature = \"main\"\nid = \"strong\"\nlabel = \"Strong\"\ntype = \"boolean\"\ndefault = false\n"
        "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
        std::to_string(word_offset) + "\nfile = \"word.bin\"\nsha256 = \"" +
        derived_disc_fixture::file_sha256(word_file) + "\"\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
        derived_disc_fixture::file_sha256(disc) + "\"\n";
    const std::string archive = dir.file("overlaid.zip");
    // The manifest is placed inside a triple-quoted Python string, so it must contain neither
    // three single quotes in a row nor backslashes. The doubled backslashes in the second entry
    // leave the escapes for Python to turn into bytes.
    ASSERT_EQ(python_zip(archive, "zf.writestr('manifest.toml', '''" + manifest +
                                      "''', zipfile.ZIP_STORED)\n"
                                      "zf.writestr('word.bin', b'\\x03\\x00\\xed\\x5e', zipfile.ZIP_STORED)\n"),
              "");

    std::string error;
    // Initialises the runtime in the test's own process, ahead of filling the game info, because
    // the provider calls below work on this mods folder. The child runs start from the files on
    // disk.
    ASSERT_TRUE(KivrelV4::mod_runtime_initialize(fs::path(dir.path()) / "mods", "PLUGGED", 0, disc, &error)) << error;
    TrenloLauncherCGameInfo info{};
    yorn_fill_psx_launcher_game_info(&info, "Kelvarion", "", 2, false, false, false, 1, nullptr, 0);
    const TrenloLauncherCModProvider* p = nullptr;
    // Copies the provider's pointer out of the struct by its byte position. The number depends on
    // the layout of the game info, so a change to the fields before it moves the pointer.
    std::memcpy(&p, reinterpret_cast<const unsigned char*>(&info) + 488, sizeof p);
    ASSERT_NE(p, nullptr);
    // The one package is "plugged", installed by SetUp.
    ASSERT_EQ(p->package_count(nullptr), 1);

    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << p->error(nullptr);
    ASSERT_EQ(p->package_count(nullptr), 2) << "the catalog was read again";
    TrenloLauncherCModPackage package;
    ASSERT_EQ(p->package_get(nullptr, 0, &package), 1);
    EXPECT_STREQ(package.id, "overlaid") << "ids in byte order: the new one comes before \"plugged\"";
    // Choosing the version and switching on the feature are separate calls, and the overlay
    // belongs to the feature.
    ASSERT_EQ(p->select(nullptr, "overlaid", "1.0.0"), 1) << p->error(nullptr);
    ASSERT_EQ(p->feature_enable(nullptr, "overlaid", "main", 1), 1) << p->error(nullptr);
    // The option belongs to a feature, so the call that names only the package is refused with 0
    // and a reason. The same change succeeds below once the feature is named.
    EXPECT_EQ(p->set_option(nullptr, "overlaid", "strong", "true"), 0);
    EXPECT_STREQ(p->error(nullptr), "feature-style package options must name a feature");
    ASSERT_EQ(p->feature_set_option(nullptr, "overlaid", "main", "strong", "true"), 1) << p->error(nullptr);
    ASSERT_EQ(p->commit(nullptr, disc.c_str()), 1) << p->error(nullptr);
    // The earlier refusal left a message; after a successful commit the error text is empty again.
    EXPECT_STREQ(p->error(nullptr), "");
    // The file itself is checked because the next run reads its selection from there, not from
    // this process.
    const std::string state = test_read_file(dir.file("mods/state.toml"));
    EXPECT_NE(state.find("overlaid"), std::string::npos) << state;
    EXPECT_NE(state.find("strong"), std::string::npos) << state;

    std::string said;
    std::map<std::string, std::string> on = run(&said);
    EXPECT_EQ(on["data"], "5EED0003") << "the package's overlay word reached guest RAM: " << said;

    // The feature is switched off, the package removed and the result committed, in that order;
    // the run that follows is expected to show the stock word.
    ASSERT_EQ(p->feature_enable(nullptr, "overlaid", "main", 0), 1) << p->error(nullptr);
    ASSERT_EQ(p->remove(nullptr, "overlaid", "1.0.0"), 1) << p->error(nullptr);
    ASSERT_EQ(p->commit(nullptr, disc.c_str()), 1) << p->error(nullptr);
    std::map<std::string, std::string> off = run(&said);
    EXPECT_EQ(off["data"], "5EED0001") << said;
    // The provider works on state held for the whole process, so the runtime is initialised again
    // with empty values and no longer refers to this test's temporary folder.
    KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr);
}

}  // namespace KV_TEST_FILE
