// The overlay loader on modules the build compiled from guest programs in the generator's overlay form:
// published into a private cache folder, loaded at start-up and run natively, they agree with the
// interpreter on registers, RAM and cycles (and at every interrupt check of a run with a timer firing).
// A module that fails a check is refused with a message and its code is interpreted, with the same result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "execution/dirty_ram.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_manifest.h"
#include "psx_memory_map.h"
#include "support/check_recorder.h"
#include "support/child_run.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/guest_run_compare.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Program = OverlayProgram;
using GuestRun = OverlayRun;
const Program& kMix = kOverlayMix;
const Program& kIrq = kOverlayIrq;
const Program& kTraps = kOverlayTraps;

GuestRun finish(CodegenMachine& m, u64 interpreted_before, std::vector<CheckRecord> checks)
{
    return overlay_finish(m, interpreted_before, std::move(checks));
}

// A fresh console runs the program from _start, the loader started on `cache` (null: no loader), after
// `prepare` has had its turn; the checks are recorded while `watched`.
template <typename Prepare>
GuestRun run(const Program& p, const TempDir* cache, Prepare prepare, bool watched = true)
{
    CodegenMachine m(p.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();  // the console's dispatches reach the loader only through its group
    overlay_loader_reset();
    if (cache)
        overlay_loader_init(cache->path().c_str(), kOverlayGame, 0);
    prepare(m);
    const u64 interpreted = g_dirty_ram_insns_run;
    if (watched)
        check_recorder_start();
    m.call(m.sym("_start"));
    GuestRun r = finish(m, interpreted, watched ? check_recorder_stop() : std::vector<CheckRecord>{});
    overlay_loader_reset();
    return r;
}

GuestRun run(const Program& p, const TempDir* cache)
{
    return run(p, cache, [](CodegenMachine&) {});
}

using PublishedCache = OverlayPublishedCache;

TEST(OverlayLoader, PublishedModuleRunsNativelyAndAgreesWithTheInterpreter)
{
    for (const Program* p : {&kMix, &kIrq}) {
        SCOPED_TRACE(p->name);
        PublishedCache cache(*p);
        GuestRun interp = run(*p, nullptr);
        EXPECT_GT(interp.interpreted_insns, 1000u);
        GuestRun native = run(*p, &cache.dir);
        EXPECT_GT(native.native_dispatches, 10u) << "the module's functions ran";
        EXPECT_EQ(native.interpreted_insns, 0u) << "no instruction of the native run was interpreted";
        expect_same_end(interp, native);
        if (p == &kIrq)
            expect_same_checks(interp, native);
    }
}

// Unwatched, a module's check that finds nothing to take is answered in place, as the interpreter's is:
// the end, its cycles included, is the same.
TEST(OverlayLoader, ChecksAnsweredInPlaceLeaveTheSameEnd)
{
    PublishedCache cache(kIrq);
    const auto nothing = [](CodegenMachine&) {};
    GuestRun interp = run(kIrq, nullptr, nothing, false);
    GuestRun native = run(kIrq, &cache.dir, nothing, false);
    EXPECT_GT(native.native_dispatches, 10u);
    expect_same_end(interp, native);
}

// The words that trap (overflow, one in a delay slot, address errors) are left to the interpreter, which
// raises their exceptions, and the runtime raises the system call's; the program's handler logs each one
// and the run goes on natively.
TEST(OverlayLoader, WordsThatTrapRunInTheInterpreterWithTheSameResult)
{
    PublishedCache cache(kTraps);
    GuestRun interp = run(kTraps, nullptr);
    GuestRun native = run(kTraps, &cache.dir);
    CodegenMachine m(kTraps.name);
    const u32 results = (m.sym("trap_results") & PSX_PHYS_MASK) + 4 * 5;  // the sixth result
    u32 logged = 0;
    std::memcpy(&logged, &interp.ram[results], 4);
    EXPECT_EQ(logged, 12u * 6) << "six exceptions, each logged by the program's handler";
    EXPECT_GT(native.native_dispatches, 5u);
    EXPECT_LT(native.interpreted_insns, interp.interpreted_insns / 2) << "most of the program ran natively";
    expect_same_end(interp, native);
}

TEST(OverlayLoader, StartUpMakesTheDataShardFolder)
{
    TempDir cache;
    overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
    EXPECT_TRUE(fs::is_directory(cache.path() + "/" + kOverlayGame + "/datashards"));
    EXPECT_EQ(overlay_loader_cache_folder("gcc", 0xA0000000),
              cache.path() + "/" + kOverlayGame + "/gcc/linux-x64/cg18_1bf58ed4_gc00000000_f0/seg-kseg1");
    overlay_loader_reset();
}

// Every refusal leaves the module unloaded, says why, and the program runs in the interpreter alone.
TEST(OverlayLoader, ModuleThatFailsACheckIsRefusedAndItsCodeInterpreted)
{
    struct Case {
        const char* what;
        void (*spoil)(const std::string& module);
        const char* message;
    } cases[] = {
        {"tampered module", [](const std::string& m) { overlay_flip_byte(m, fs::file_size(m) / 2); },
         "SHA-256 does not match its record"},
        {"foreign module", [](const std::string& m) { fs::remove(m + ".sha256"); },
         "it has no recorded SHA-256 (its publication did not finish), so it counts as not built"},
        {"tampered manifest",
         [](const std::string& m) { test_write_file(m.substr(0, m.size() - 3) + ".ranges", "F 80010000 0\n"); },
         "its manifest does not match its recorded SHA-256"},
        {"shared folder", [](const std::string& m) { chmod(fs::path(m).parent_path().c_str(), 0777); },
         "is group- or world-writable"},
    };
    GuestRun interp = run(kMix, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishedCache cache(kMix);
        c.spoil(cache.module);
        testing::internal::CaptureStderr();
        GuestRun refused = run(kMix, &cache.dir);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("kivrel: overlay module " + cache.module + " refused: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_NE(said.find("its code stays interpreted"), std::string::npos) << said;
        EXPECT_EQ(refused.native_dispatches, 0u);
        EXPECT_GT(refused.interpreted_insns, 1000u);
        expect_same_end(interp, refused);
    }
}

TEST(OverlayLoader, FunctionWhoseWordsChangedInRamIsInterpretedWithTheSameResult)
{
    PublishedCache cache(kMix);
    GuestRun interp = run(kMix, nullptr, rewrite_op_add);
    GuestRun mixed = run(kMix, &cache.dir, rewrite_op_add);
    EXPECT_GT(mixed.native_dispatches, 10u) << "the functions beside it ran natively";
    EXPECT_GT(mixed.interpreted_insns, 0u) << "the interpreter ran the changed function";
    EXPECT_LT(mixed.interpreted_insns, 100u) << "and nothing else";
    expect_same_end(interp, mixed);
}

TEST(OverlayLoader, CacheNamesHaveTwoOrThreeHexFields)
{
    struct Case {
        const char* name;
        int ok;
    } cases[] = {
        {"80010000_1234ABCD.so", 1}, {"80010000_1234abcd_00000001.so", 1}, {"8001000_1234ABCD0.so", 0},
        {"80010000-1234ABCD.so", 0}, {"80010000_1234ABCD.SO", 0},          {"80010000_1234ABCD.dll", 0},
        {"80010000_1234ABCG.so", 0},
    };
    for (const Case& c : cases) {
        u32 x = 0, y = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &x, &y), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(x, 0x80010000u);
            EXPECT_EQ(y, 0x1234ABCDu);
        }
    }
}

// `ranges` ranges of 8 bytes, 16 bytes apart, for one function at 80010000.
std::string function_with_ranges(int ranges)
{
    std::string text = "F 80010000 1\n";
    char line[32];
    for (int i = 0; i < ranges; i++) {
        std::snprintf(line, sizeof line, "R %08X 8\n", 0x80010000u + 16u * static_cast<unsigned>(i));
        text += line;
    }
    return text;
}

TEST(OverlayManifest, RecordsMustTieAnEntryToWholeWordsOfRam)
{
    const std::string comment128 = "#" + std::string(127, 'c');
    const std::string one = "F 80010000 1\nR 80010000 8\n";
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"one function", "# comment\nF 80010000 DEADBEEF\nR 80010000 40\n", true},
        {"CR line ends and a provenance", "# kivrel overlay provenance hosted-v1\r\nF 80010000 1\r\nR 80010000 8\r\n",
         true},
        {"KUSEG with its segment line", "S 0\nF 00010000 1\nR 80010000 8\n", true},
        {"entry of another segment", "F 00010000 1\nR 80010000 8\n", false},
        {"segment after a function", "F 80010000 1\nR 80010000 8\nS 0\n", false},
        {"KSEG0 segment line after a function", "F 80010000 1\nR 80010000 8\nS 80000000\n", false},
        {"a 0x prefix", "S 0x80000000\n" + one, false},
        {"entry outside its ranges", "F 80010100 1\nR 80010000 8\n", false},
        {"zero length", "F 80010000 1\nR 80010000 0\n", false},
        {"range past 8 MiB", "F 807FFFF8 1\nR 807FFFF8 10\n", false},
        {"a length whose end wraps past 4 GiB", "F 80010000 1\nR 80010000 8\nR 80020000 FFFE0000\n", false},
        {"overlapping ranges", "F 80010000 1\nR 80010000 10\nR 80010008 10\n", false},
        {"no function", "R 80010000 8\n", false},
        {"only comments and a provenance", "# kivrel overlay provenance hosted-v1\n# nothing\n", false},
        {"a range before any function is ignored", "R 80020000 8\n" + one, true},
        {"two functions at one address", "F 80010000 1\nR 80010000 8\nF 80010000 2\nR 80010000 8\n", false},
        {"a digit too many", "F 180010000 1\nR 80010000 8\n", false},
        {"a pair id of 16 digits", "P 0123456789ABCDEF\n" + one, true},
        {"a pair id of 17 digits", "P 0123456789ABCDEF0\n" + one, false},
        {"a second pair line", "P 1\nP 2\n" + one, false},
        {"16 ranges", function_with_ranges(16), true},
        {"a 17th range", function_with_ranges(17), false},
        {"a comment of 128 characters with CR LF", comment128 + "\r\n" + one, true},
        {"a comment of 129 characters", comment128 + "c\n" + one, false},
        {"a byte of 0x80 in a comment", "# caf\xe9\n" + one, false},
        {"a last line without its LF", "F 80010000 1\nR 80010000 8", true},
        // An earlier record whose starts are KUSEG addresses stays in the manifest: it is never registered.
        {"KUSEG starts in an earlier record", "F 80020000 1\nR 00020000 8\n" + one, true},
        {"KUSEG starts in the last record", one + "F 80020000 1\nR 00020000 8\n", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("m.ranges");
        test_write_file(path, c.text);
        OverlayManifest m;
        EXPECT_EQ(parse_manifest(path.c_str(), &m), c.ok) << c.what;
    }
}

TEST(OverlayManifest, KusegRangeStartsFailTheStructuralCheck)
{
    OverlayManifestFunction f = {0x80020000u, 1, 1, {0x00020000u}, {8}, 1};
    EXPECT_EQ(man_structurally_valid(&f), 0);
    f.starts[0] = 0x80020000u;
    EXPECT_EQ(man_structurally_valid(&f), 1);
    f.starts[0] = 0xA0020000u;
    EXPECT_EQ(man_structurally_valid(&f), 0) << "only KSEG0 starts pass";
}

// Every branch the hashed bytes hold must have its delay slot hashed too: a slot outside the ranges
// could change under compiled code that was checked.
TEST(OverlayManifest, DelaySlotsOfEveryBranchLieInsideTheRanges)
{
    constexpr u32 kAt = 0x30000;
    constexpr u32 kNop = 0, kAddiu = 0x24420001;  // addiu v0, v0, 1
    constexpr u32 kJal = 0x0C00C100, kJr = 0x03E00008, kBeq = 0x10000003, kBeql = 0x50000003, kBc2f = 0x49000002;
    constexpr u32 kBgezall = 0x04130002;  // REGIMM with rt 19: not one the check follows
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::vector<std::pair<u32, u32>> ranges;  // offsets from kAt, lengths
        int ok;
    } cases[] = {
        {"a jump with its slot", {kAddiu, kJr, kNop}, {{0, 12}}, 1},
        {"JAL last, its slot outside the ranges", {kAddiu, kJal}, {{0, 8}}, 0},
        {"JAL last, its slot in a second range", {kAddiu, kJal, kNop}, {{0, 8}, {8, 4}}, 1},
        {"a BEQL anywhere", {kBeql, kNop, kJr, kNop}, {{0, 16}}, 0},
        {"a coprocessor branch", {kBc2f, kNop, kJr, kNop}, {{0, 16}}, 0},
        {"an REGIMM branch it does not follow", {kBgezall, kNop, kJr, kNop}, {{0, 16}}, 0},
        {"a branch in a delay slot", {kBeq, kJr, kNop, kNop}, {{0, 16}}, 0},
        {"a range off a word boundary", {kNop, kNop}, {{2, 4}}, 0},
    };
    for (const Case& c : cases) {
        std::memset(ram + kAt, 0, 64);
        std::memcpy(ram + kAt, c.words.data(), c.words.size() * 4);
        u32 starts[16], lengths[16];
        for (size_t i = 0; i < c.ranges.size(); i++) {
            starts[i] = 0x80000000u + kAt + c.ranges[i].first;
            lengths[i] = c.ranges[i].second;
        }
        EXPECT_EQ(ranges_delay_slots_hashed(starts, lengths, static_cast<i32>(c.ranges.size())), c.ok) << c.what;
    }
    u32 start = 0x80000000u + kAt, length = 8;
    EXPECT_EQ(ranges_delay_slots_hashed(&start, &length, 0), 0) << "no range";
}

// The manifest is read whole before its lines are: anything but a regular file is refused without a
// wait (nothing ever writes to the FIFO), and so is a file far larger than any module's manifest.
TEST(OverlayManifest, OnlyARegularFileOfAManifestsSizeIsRead)
{
    const std::string good = "F 80010000 DEADBEEF\nR 80010000 40\n";
    struct Case {
        const char* what;
        bool (*make)(const std::string& path, const std::string& good);
        bool ok;
    } cases[] = {
        {"a regular file", [](const std::string& p, const std::string& g) { return test_write_file(p, g), true; },
         true},
        {"a FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600) == 0; }, false},
        {"a folder", [](const std::string& p, const std::string&) { return fs::create_directory(p); }, false},
        {"a device", [](const std::string& p, const std::string&) { return symlink("/dev/zero", p.c_str()) == 0; },
         false},
        {"blank lines up to 16 MiB",
         [](const std::string& p, const std::string& g) {
             return test_write_file(p, g + std::string((16u << 20) - g.size(), '\n')), true;
         },
         true},
        {"blank lines up to a byte more",
         [](const std::string& p, const std::string& g) {
             return test_write_file(p, g + std::string((16u << 20) + 1 - g.size(), '\n')), true;
         },
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.ranges");
        ASSERT_TRUE(c.make(path, good)) << c.what;
        ChildResult r = run_in_child([&] {
            alarm(10);
            OverlayManifest m;
            return parse_manifest(path.c_str(), &m) && m.functions.size() == 1 ? 1 : 0;
        });
        EXPECT_EQ(r.exit_code, c.ok ? 1 : 0) << c.what << (r.exit_code < 0 ? ": the open waited" : "");
    }
}

}  // namespace
