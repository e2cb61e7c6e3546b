// The cache scan, the start-up switches and the load of one module, on small hand-written modules
// (test_module.cpp) with one answer changed each: what is indexed, what is refused and why, and that
// nothing the runtime did not record is ever opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/cycles.h"
#include "core/service_overlays.h"
#include "execution/interrupt_check.h"
#include "execution/verified_library.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_elf_exports.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"
#include "platform/clock.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kGame[] = "SLUS_000.01";
constexpr char kName[] = "80010000_00000001.so";
// The one function of test_module.cpp, with a range the structural check takes.
constexpr char kManifest[] = "F 80010000 0\nR 80010000 20\n";

std::string module_file(const char* variant) { return std::string(KV_TMOD_DIR) + "/tmod_" + variant + ".so"; }

// A cache under a private folder, with the loader pointed at it (inactive until start).
struct Cache {
    TempDir dir;
    Cache() { overlays_register_console_hooks(); }
    ~Cache() { overlay_loader_reset(); }

    // The folder of a tier and segment, made; worked out before the loader starts, so that a module can
    // be placed while it runs.
    std::string folder(const char* tier = "gcc", u32 segment = 0x80000000)
    {
        const std::string key = std::string(tier) + std::to_string(segment);
        if (!folders.count(key)) {
            overlay_loader_init(dir.path().c_str(), kGame, 0);
            folders[key] = overlay_loader_cache_folder(tier, segment);
            overlay_loader_reset();
        }
        fs::create_directories(folders[key]);
        return folders[key];
    }
    std::map<std::string, std::string> folders;
    // Places a module and its manifest; records both unless told otherwise. The module's path.
    std::string place(const char* variant, const std::string& manifest, const char* tier = "gcc",
                      u32 segment = 0x80000000, const char* name = kName, bool record_module = true,
                      bool record_manifest = true)
    {
        const std::string path = folder(tier, segment) + "/" + name;
        fs::copy_file(module_file(variant), path, fs::copy_options::overwrite_existing);
        test_write_file(overlay_manifest_path_of(path), manifest);
        std::string error;
        if (record_module) {
            EXPECT_TRUE(verified_library_record(path, &error)) << error;
        }
        if (record_manifest) {
            EXPECT_TRUE(verified_library_record(overlay_manifest_path_of(path), &error)) << error;
        }
        return path;
    }
    void start() { overlay_loader_init(dir.path().c_str(), kGame, 0); }
};

std::string last_msg() { return overlay_loader_last_msg(); }

TEST(OverlayLoading, EachRefusalSaysWhyAndRegistersNothing)
{
    struct Case {
        const char* what;
        const char* variant;
        std::string manifest;
        u32 segment;
        int result;
        const char* message;
    } cases[] = {
        {"an ABI of 33", "abi33", kManifest, 0x80000000, 0, "dll=0x21 runtime=0x22"},
        {"a pair line and no pair export", "plain", std::string("P 1234\n") + kManifest, 0x80000000, 0,
         "DLL/manifest pair mismatch"},
        {"a pair export and no pair line", "pair", kManifest, 0x80000000, 0, "DLL/manifest pair mismatch"},
        {"a KUSEG folder and a manifest without its segment", "plain", kManifest, 0x00000000, 0,
         "names segment 0x80000000, not its directory's 0x00000000"},
        {"a function export no line names", "extra", kManifest, 0x80000000, 1, "-> 1 candidates (1 no-manifest)"},
        {"a manifest function without its export", "plain", std::string(kManifest) + "F 80010100 0\nR 80010100 8\n",
         0x80000000, 0, "missing func_80010100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const std::string path = cache.place(c.variant, c.manifest, "gcc", c.segment);
        ScopedEnv no_warm("PSX_OVERLAY_IMAGE_WARM", "0");
        cache.start();
        EXPECT_EQ(load_one_dll(path.c_str()), c.result);
        EXPECT_NE(last_msg().find(c.message), std::string::npos) << last_msg();
        EXPECT_EQ(static_cast<u32>(g_overlay_cand_n), static_cast<u32>(c.result));
    }
}

TEST(OverlayLoading, ASecondCopyOfAValidatedPairRunsFromTheFirst)
{
    Cache cache;
    const std::string manifest = std::string("P 1234\n") + kManifest;
    const std::string first = cache.place("pair", manifest, "gcc", 0x80000000, "80010000_00000001.so");
    const std::string second = cache.place("pair", manifest, "gcc", 0x80000000, "80010000_00000002.so");
    cache.start();
    ASSERT_EQ(load_one_dll(first.c_str()), 1);
    EXPECT_EQ(load_one_dll(second.c_str()), -1);
    EXPECT_NE(last_msg().find("reusing canonical candidate bundle"), std::string::npos) << last_msg();
    EXPECT_EQ(static_cast<u32>(g_overlay_cand_n), 1u) << "the first module's function alone";
    EXPECT_EQ(g_overlay_ndlls, 1);
    EXPECT_EQ(overlay_loader_counters().pair_aliases, 1u);
    EXPECT_EQ(overlay_loader_path_loaded(second.c_str()), 1) << "recorded, so it is not tried again";
}

// Opening a shared object runs its constructors, so only one whose bytes match the record made when
// the runtime published it is ever opened: not by a load, not by the ABI sweep, not by the warm-up.
TEST(OverlayLoading, NothingUnrecordedIsOpened)
{
    struct Case {
        const char* what;
        bool record_module;
        bool tamper;
        const char* said;
    } cases[] = {
        {"an unrecorded module", false, false,
         "it has no recorded SHA-256 (its publication did not finish), so it counts as not built"},
        {"a module whose bytes differ from its record", true, true, "SHA-256 does not match its record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const std::string marker = cache.dir.file("opened");
        ScopedEnv env("KV_TEST_MODULE_MARKER", marker.c_str());
        const std::string path = cache.place("marker", kManifest, "gcc", 0x80000000, kName, c.record_module);
        if (c.tamper) {
            std::FILE* f = std::fopen(path.c_str(), "ab");
            std::fputc(0, f);
            std::fclose(f);
        }
        testing::internal::CaptureStderr();
        cache.start();  // the scan and its ABI sweep
        EXPECT_EQ(load_one_dll(path.c_str()), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(marker)) << "the module was never opened";
        EXPECT_NE(said.find("kivrel: overlay module " + path + " refused: " + c.said), std::string::npos) << said;
        EXPECT_EQ(overlay_loader_registered_count(), 0u) << "its code stays interpreted";
    }
}

TEST(OverlayLoading, TheWarmUpReadsPagesAndOpensNothing)
{
    Cache cache;
    const std::string marker = cache.dir.file("opened");
    ScopedEnv env("KV_TEST_MODULE_MARKER", marker.c_str());
    // A start-up shard's name and a recorded manifest, the module itself unrecorded; the sweep is done.
    cache.place("marker", "F 80010000 0\nR 80010000 20\n", "gcc", 0x80000000, "00010000_00000001.so", false);
    test_write_file(cache.folder() + "/.abi_00000022.ok", "");
    {
        ScopedEnv no_warm("PSX_OVERLAY_IMAGE_WARM", "0");  // start-up's own warm-up waits five seconds
        cache.start();
    }
    ASSERT_EQ(g_overlay_cache_idx_count, 1);
    ASSERT_EQ(g_overlay_cache_idx[0].functions, 1) << last_msg();
    overlay_image_warm_start(0);
    for (int i = 0; i < 1000 && g_overlay_image_warm_pending.load() > 0; i++)
        platform_sleep_ns(2000000);
    ASSERT_EQ(g_overlay_image_warm_pending.load(), 0);
    EXPECT_EQ(g_overlay_image_warm_state[0].load(), 2) << "its pages were read";
    EXPECT_FALSE(fs::exists(marker)) << "and it was not opened";
}

void no_code(CPUState*) {}

// With the candidate table full, a cached module is suppressed before it is opened, its row marked so
// that it is not weighed again, and the shortfall counted.
TEST(OverlayLoading, AFullCandidateTableSuppressesAModuleBeforeItOpens)
{
    Cache cache;
    const std::string path = cache.place("plain", kManifest);
    ScopedEnv no_warm("PSX_OVERLAY_IMAGE_WARM", "0");
    cache.start();
    OverlayManifestFunction f = {0x80200000u, 0, 1, {0x80200000u}, {4}, 1};
    for (i32 i = 0; i < OVERLAY_CAND_CAP; i++)
        ASSERT_EQ(cand_register(0x200000, no_code, &f, OVERLAY_OWNER_NONE, 1), 1);
    const i32 row = overlay_cache_find(path.c_str());
    ASSERT_GE(row, 0);
    EXPECT_EQ(load_one_dll(path.c_str()), 0);
    EXPECT_NE(last_msg().find("*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + path), std::string::npos)
        << last_msg();
    EXPECT_EQ(g_overlay_cache_idx[row].suppressed, 1);
    EXPECT_EQ(overlay_loader_counters().candidate_overflow, 1u);
    loader_log("untouched");
    EXPECT_EQ(load_one_dll(path.c_str()), 0);
    EXPECT_EQ(last_msg(), "untouched") << "a suppressed row fails at once";
    EXPECT_EQ(cand_register(0x200000, no_code, &f, OVERLAY_OWNER_NONE, 1), 0);
    EXPECT_EQ(overlay_loader_counters().candidate_overflow, 2u);
}

TEST(OverlayLoading, ExportsAreReadFromTheModulesOwnSymbolTable)
{
    const std::string text = test_read_file(module_file("extra"));
    std::vector<unsigned char> bytes(text.begin(), text.end());
    std::vector<std::string> names;
    ASSERT_TRUE(overlay_elf_export_names(bytes, &names));
    for (const char* name : {"overlay_abi", "overlay_init", "overlay_flush_cycles", "func_80010000", "func_80010100"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::find(names.begin(), names.end(), "test_module_calls_missing"), names.end());
    // Cut short, the header or the section table (at the file's end) is missing: nothing is read.
    for (size_t cut : {size_t{0}, size_t{16}, size_t{63}, bytes.size() / 2}) {
        std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        std::vector<std::string> none;
        EXPECT_FALSE(overlay_elf_export_names(part, &none)) << cut;
    }
}

// The warm-up waits five seconds before it reads; a program that ends meanwhile, without a reset, ends
// as it meant to (its exit runs the static destructors, which must not meet a joinable thread).
TEST(OverlayLoading, AProgramMayEndWhileTheWarmUpWaits)
{
    Cache cache;
    cache.place("plain", "F 80010000 0\nR 80010000 20\n", "gcc", 0x80000000, "00010000_00000001.so");
    ChildResult r = run_in_child([&] {
        cache.start();
        std::exit(g_overlay_image_warm_pending.load() == 1 ? 0 : 3);
        return 4;
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(OverlayCacheScan, OneNameUnderBothTiersGivesTwoRows)
{
    Cache cache;
    cache.place("plain", kManifest, "gcc");
    cache.place("plain", kManifest, "tcc");
    cache.start();
    ASSERT_EQ(g_overlay_cache_idx_count, 2);
    EXPECT_EQ(g_overlay_cache_idx[0].tier, 2);
    EXPECT_EQ(g_overlay_cache_idx[1].tier, 1);
    EXPECT_NE(std::string(g_overlay_cache_idx[1].path).find("/tcc/"), std::string::npos);
    EXPECT_EQ(g_overlay_cache_idx[0].functions, 1);
    EXPECT_EQ(overlay_loader_registered_count(), 0u) << "nothing is loaded by the scan";
}

// A module published after start-up is found by a rescan, which appends its row and indexes it; while
// loading is frozen a rescan does nothing.
TEST(OverlayCacheScan, ARescanFindsAModulePublishedSinceStartUp)
{
    Cache cache;
    cache.folder();
    cache.start();
    ASSERT_EQ(g_overlay_cache_idx_count, 0);
    cache.place("plain", kManifest);  // published while the loader runs
    overlay_loader_set_load_freeze(1);
    overlay_loader_rescan();
    EXPECT_EQ(g_overlay_cache_idx_count, 0) << "frozen";
    overlay_loader_set_load_freeze(0);
    const u32 loader_gen = g_overlay_loader.loader_gen;
    overlay_loader_rescan();
    ASSERT_EQ(g_overlay_cache_idx_count, 1);
    EXPECT_EQ(g_overlay_cache_idx[0].functions, 1);
    EXPECT_EQ(g_overlay_cache_idx[0].indexed, 1);
    EXPECT_NE(g_overlay_loader.loader_gen, loader_gen) << "recorded misses no longer stand";
}

TEST(OverlayCacheScan, TheRowPastTheIndexIsIgnoredWithItsFolderNamed)
{
    Cache cache;
    const std::string folder = cache.folder();
    test_write_file(folder + "/.abi_00000022.ok", "");  // the sweep is done: the files need not be modules
    char name[32];
    for (u32 i = 0; i <= OVERLAY_CACHE_IDX_CAP; i++) {
        std::snprintf(name, sizeof name, "%08X_00000000.so", 0x80100000u + 4 * i);
        test_write_file(folder + "/" + name, "");
    }
    cache.start();
    EXPECT_EQ(g_overlay_cache_idx_count, OVERLAY_CACHE_IDX_CAP);
    EXPECT_NE(last_msg().find("*** CACHE INDEX FULL (4096): further DLLs in " + folder + " are being IGNORED"),
              std::string::npos)
        << last_msg();
}

TEST(OverlayCacheScan, OnlyAnEmptyIndexWarnsOfModulesUnderAnotherTag)
{
    for (bool own_module : {false, true}) {
        SCOPED_TRACE(own_module ? "a module of its own" : "no module of its own");
        Cache cache;
        const std::string other = cache.dir.path() + "/" + kGame + "/gcc/linux-x64/cg18_deadbeef_gc00000000_f0";
        fs::create_directories(other);
        test_write_file(other + "/" + kName, "");
        if (own_module)
            cache.place("plain", kManifest);
        else
            cache.folder();
        cache.start();
        const bool warned = last_msg().find("*** OVERLAY CACHE HASH MISMATCH: this build reads "
                                            "gcc/cg18_1bf58ed4_gc00000000_f0 but shards exist under "
                                            "gcc/cg18_deadbeef_gc00000000_f0") != std::string::npos;
        EXPECT_EQ(warned, !own_module) << last_msg();
    }
}

TEST(OverlayCacheScan, AResidentMarkerCountsInItsFirst255BytesOnly)
{
    TempDir dir;
    const std::string text = "kivrel bios resident shard v1";
    struct Case {
        const char* what;
        size_t before;  // bytes ahead of the text
        int resident;
    } cases[] = {
        {"at the start", 0, 1},
        {"ending on byte 255", 255 - text.size(), 1},
        {"ending on byte 256", 256 - text.size(), 0},
        {"far beyond", 1000, 0},
    };
    const std::string module = dir.file(kName);
    for (const Case& c : cases) {
        test_write_file(dir.file("80010000_00000001.resident"), std::string(c.before, ' ') + text + "\n");
        EXPECT_EQ(cache_path_is_bios_resident(module.c_str()), c.resident) << c.what;
    }
    fs::remove(dir.file("80010000_00000001.resident"));
    EXPECT_EQ(cache_path_is_bios_resident(module.c_str()), 0) << "no marker";
}

TEST(OverlayStartUp, SwitchesActAndSayWhatTheyDid)
{
    struct Case {
        const char* variable;
        const char* value;
        const char* message;
        bool (*holds)();
    } cases[] = {
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0", "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)",
         [] { return g_overlay_loader.irq_suppress == 1 && g_overlay_loader.irq_rate_limit == 1u; }},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0x10", "every 16 call(s)",
         [] { return g_overlay_loader.irq_rate_limit == 16u; }},
        {"PSX_NATIVE_BLOCK", "0x80010000 0x80010000,0",
         "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80010000 0x80010000,0'",
         [] {
             u32 list[4] = {};
             return overlay_loader_native_block_list(list, 4) == 1 && list[0] == 0x10000u;
         }},
        {"PSX_NATIVE_BLOCK", "0x80010000\t0xA0020000", "seeded 2 native-block entries",
         [] { return overlay_loader_native_block_list(nullptr, 0) == 2; }},
        {"PSX_OVERLAY_NATIVE_OFF", "1", "native overlay exec OFF from boot",
         [] { return overlay_loader_get_native_exec() == 0; }},
        {"PSX_OVERLAY_NATIVE_OFF", "0", "", [] { return overlay_loader_get_native_exec() == 1; }},
        {"PSX_OVERLAY_IRQ_BUDGET", "5000", "checks every 5000 guest cycle(s)",
         [] { return g_overlay_loader.irq_budget == 5000u; }},
        {"PSX_OVERLAY_IRQ_POST_PUMP", "1", "dispatch-return IRQ pump enabled",
         [] { return g_overlay_loader.irq_post_pump == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        Cache cache;
        cache.folder();
        ScopedEnv env(c.variable, c.value);
        cache.start();
        if (*c.message) {
            EXPECT_NE(last_msg().find(c.message), std::string::npos) << last_msg();
        } else {
            EXPECT_EQ(last_msg(), "");
        }
        EXPECT_TRUE(c.holds());
    }
}

// With suppression on and a rate limit of 3, only every third interrupt check from native code goes on
// to the console's check; the others are counted as suppressed.
TEST(OverlayStartUp, ARateLimitLetsEveryNthCheckThrough)
{
    Cache cache;
    cache.folder();
    ScopedEnv env("PSX_OVERLAY_IRQ_RATELIMIT", "3");
    cache.start();
    CPUState cpu = {};
    cpu.cop0[12] = 0;  // nothing enabled: a check that goes on delivers nothing
    const u64 before = overlay_irq_suppressed_count();
    for (int i = 0; i < 9; i++)
        overlay_ci_at_wrapper(&cpu, 0x80010000);
    EXPECT_EQ(overlay_irq_suppressed_count() - before, 6u);
}

// Each interrupt check from native code lands in exactly one class of the check diagnostics, the first
// that holds, and every class but "suppressed" still went to the console's check: the classes report
// what the check met, they do not move where interrupts are checked.
TEST(OverlayStartUp, EachInterruptCheckIsCountedByWhatItMet)
{
    struct Case {
        const char* name;
        bool suppressed, in_unit, frozen;
        u32 pending, sr;
        u64 OverlayCiDiag::*expected;
    };
    const Case cases[] = {
        {"suppressed by the switch", true, false, false, 1, 0x401, &OverlayCiDiag::suppressed},
        {"inside a call unit", false, true, false, 0, 0x401, &OverlayCiDiag::unit},
        {"nothing pending", false, false, false, 0, 0x401, &OverlayCiDiag::none_pending},
        {"interrupts disabled", false, false, false, 1, 0x400, &OverlayCiDiag::status_register},
        {"hardware line masked", false, false, false, 1, 0x001, &OverlayCiDiag::status_register},
        {"pending but not delivered", false, false, true, 1, 0x401, &OverlayCiDiag::not_deliverable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        cache.folder();
        ScopedEnv env("PSX_OVERLAY_IRQ_SUPPRESS", c.suppressed ? "1" : nullptr);
        cache.start();
        CPUState cpu = {};
        cpu.cop0[12] = c.sr;
        const u32 saved_stat = i_stat, saved_mask = i_mask;
        const i32 saved_frozen = g_psx_guest_time_frozen;
        i_stat = c.pending;
        i_mask = 1;
        g_call_unit_depth = c.in_unit ? 1 : 0;
        g_psx_guest_time_frozen = c.frozen ? 1 : 0;
        const u64 deliveries = g_irq_deliver_count;
        for (int i = 0; i < 3; i++)
            overlay_ci_at_wrapper(&cpu, 0x80010000);
        g_call_unit_depth = 0;
        g_psx_guest_time_frozen = saved_frozen;
        i_stat = saved_stat;
        i_mask = saved_mask;
        EXPECT_EQ(g_irq_deliver_count, deliveries) << "no case here delivers";
        OverlayCiDiag d;
        overlay_loader_get_ci_skip_diag(&d);
        EXPECT_EQ(d.*c.expected, 3u);
        EXPECT_EQ(d.unit + d.suppressed + d.none_pending + d.status_register + d.not_deliverable + d.entered, 3u)
            << "one class per check";
        overlay_loader_reset();
        overlay_loader_get_ci_skip_diag(&d);
        EXPECT_EQ(d.unit + d.suppressed + d.none_pending + d.status_register + d.not_deliverable + d.entered, 0u)
            << "the loader's reset starts the classes again";
    }
    overlay_loader_get_ci_skip_diag(nullptr);
}

}  // namespace
