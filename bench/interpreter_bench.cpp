// Guest instructions per second of the interpreter on a guest workload (a CRC over a buffer, a sort and a
// small matrix product), beside the same C built natively. Both report items per second: guest
// instructions for the interpreter, workload runs for both (compare the runs). The interpreter runs with
// widescreen off (argument 0) and with 16:9 native wide and every widescreen site table full (argument
// 1), its sites away from the workload's code, so the runs compare the cost of the hooks' lookups. A third
// case runs it with precise geometry on in CPU mode, where every load, store and ALU operation carries
// its shadow. A fourth runs it with text translation armed; the workload's calls stay inside the
// interpreter, which follows RAM code from call to call without the dispatcher, so this measures that
// arming costs it nothing. What translation costs where the dispatcher does dispatch (the compiled game's
// every call) is the last case: one dispatch hook call with the argument registers pointing at no text, at
// a Japanese string without a translation and at one with. Another case runs a plug-in session with one
// instruction hook and one function-entry hook registered away from the workload.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>

#include "devices/pgxp.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_session.h"
#include "mods/text_xlate_tables.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

namespace {

#include "guest/bench_workload.h"

constexpr u32 kSeed = 12345u;
constexpr u32 kCaller = 0x80001000;

// 16:9 native wide in a gameplay scene, with every site table holding its 256 (or 64) sites.
void fill_widescreen_tables()
{
    static u32 sites[256], words[256], ones[256];
    for (u32 i = 0; i < 256; ++i) {
        sites[i] = 0x80180000 + 4 * i;
        words[i] = 0x0085102A;
        ones[i] = 1;
    }
    static const u32 gameplay = 1;
    psx_store_le32(ram + 0x1000, gameplay);
    gpu_ws_set_gameplay_state_gate(0x80001000, &gameplay, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_explicit_cull_sites(sites, 256, sites, 256, sites, 256);
    gpu_ws_set_branch_cull_sites(sites, 256, sites, 256, sites, 256);
    for (int (*set)(const u32*, int) :
         {gpu_ws_set_cull_screen_x_sites, gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_negsub_cull_sites,
          gpu_ws_set_vxrange_cull_sites, gpu_ws_set_depth_cull_sites, gpu_ws_set_plane_nx_sites,
          gpu_ws_set_xclip_load_sites, gpu_ws_set_bias_lower_cull_sites})
        set(sites, 256);
    gpu_ws_set_clip_edge_x_load_sites(sites, 256, 320);
    gpu_ws_set_masked_reject_sites(sites, words, ones, 256);
    gpu_ws_set_packed_x_sites(sites, words, 256);
    gpu_ws_set_cull_keep_sites(sites, words, ones, 256);
    gpu_ws_set_cull_scale_sites(sites, words, ones, ones, 256);
    gpu_ws_set_angle_sites(sites, words, 256);
    gpu_ws_set_signed_x_bound_sites(sites, words, 64);
    gpu_ws_set_aspect_cone(sites, words, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 256, 0, nullptr, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_set_local_viewport_width_sites(sites, 16);
    psx_ws_set_backdrop_sites(sites, 16);
    gpu_ws_set_auto_hooks(1, 1);
}

// Arms translation with a table of one string the workload never passes; false with the tables unloaded.
void arm_translation(const TempDir& dir, bool on)
{
    if (on) {
        std::filesystem::create_directories(dir.file("translations"));
        test_write_file(dir.file("translations/bench.toml"),
                        "[[entry]]\nsrc_hex = \"82d082e782aa82c882c8\"\nen = \"Text\"\n");
        text_xlate_init(dir.path(), "en");
        return;
    }
    std::lock_guard<std::mutex> lock(g_xlate.mtx);
    g_xlate.dir.clear();
    load_tables_locked();
}

void run_workload(benchmark::State& state, bool widescreen, bool pgxp, bool translation = false)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    if (translation && (arm_translation(dir, true), !g_xlate.apply_armed)) {
        state.SkipWithError("the translation table did not arm translation");
        return;
    }
    GuestImage image;
    std::string error;
    if (!guest_image_load("bench_workload", &image, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    widescreen_reset();
    if (widescreen)
        fill_widescreen_tables();
    if (pgxp) {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(1);
        if (!pgxp_active()) {
            state.SkipWithError("the precise-vertex store could not be allocated");
            return;
        }
    }
    const u32 entry = image.symbol("_start");
    const u32 result = image.symbol("bench_result") & g_psx_ram_mask;

    static bench_workload native;
    const u32 expected = bench_workload_run(&native, kSeed);
    u64 instructions = 0, runs = 0;
    for (auto _ : state) {
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kCaller;
        const u64 before = g_dirty_ram_insns_run;
        psx_dispatch_call(&cpu, entry, kCaller);
        instructions += g_dirty_ram_insns_run - before;
        runs++;
    }
    if (psx_load_le32(ram + result) != expected)
        state.SkipWithError("the guest workload's result differs from the native one");
    widescreen_reset();
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
    if (translation)
        arm_translation(dir, false);
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["guest_insns_per_run"] = benchmark::Counter(static_cast<double>(instructions) / (runs ? runs : 1));
    state.counters["runs_per_s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
void BM_InterpreterWorkload(benchmark::State& state) { run_workload(state, state.range(0) != 0, false); }
BENCHMARK(BM_InterpreterWorkload)->Arg(0)->Arg(1)->ArgName("widescreen")->Unit(benchmark::kMillisecond);

void BM_InterpreterWorkloadPgxpCpuMode(benchmark::State& state) { run_workload(state, false, true); }
BENCHMARK(BM_InterpreterWorkloadPgxpCpuMode)->Unit(benchmark::kMillisecond);

void BM_InterpreterWorkloadTranslationArmed(benchmark::State& state) { run_workload(state, false, false, true); }
BENCHMARK(BM_InterpreterWorkloadTranslationArmed)->Unit(benchmark::kMillisecond);

// A plug-in session with one instruction hook and one function-entry hook, both away from the
// workload's code: every interpreted instruction and call now pays the hooks' table lookups.
void bench_hook_entry(CPUState*, u32) {}
void bench_hook_instruction(CPUState*, u32) {}

void BM_InterpreterWorkloadModHooks(benchmark::State& state)
{
    KivrelV4::mod_clear_plugins_for_tests();
    if (!KivrelV4::mod_register_instruction_plugin("bench.hooks", 0x80180000, 0x24420001, bench_hook_instruction) ||
        !KivrelV4::mod_register_function_entry_plugin("bench.hooks", 0x80180010, bench_hook_entry)) {
        state.SkipWithError("the hooks were refused");
        return;
    }
    KivrelV4::RuntimeMods& m = KivrelV4::mod_runtime_state();
    KivrelV4::ModResolution::Plugin plugin;
    plugin.id = "bench.hooks";
    m.plan.plugins = {plugin};
    clear_function_entry_hooks();
    build_function_entry_hooks();
    if (g_psx_mod_instruction_hooks != 1 || g_psx_mod_function_entry_hooks != 1)
        state.SkipWithError("the hook tables were not built");
    else
        run_workload(state, false, false);
    clear_function_entry_hooks();
    m.plan = KivrelV4::ModResolution{};
    KivrelV4::mod_clear_plugins_for_tests();
}
BENCHMARK(BM_InterpreterWorkloadModHooks)->Unit(benchmark::kMillisecond);

void BM_TextXlateDispatch(benchmark::State& state)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    arm_translation(dir, true);
    // Zeros (no text), "ひらがな" (no translation) and "ひらがなな" (the table's string), each NUL-ended.
    const u8 untranslated[] = {0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA, 0x82, 0xC8, 0x00};
    const u8 translated[] = {0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA, 0x82, 0xC8, 0x82, 0xC8, 0x00};
    std::memcpy(ram + 0x100000, untranslated, sizeof untranslated);
    std::memcpy(ram + 0x100100, translated, sizeof translated);
    const u32 pointer = state.range(0) == 0 ? 0x80010000 : state.range(0) == 1 ? 0x80100000 : 0x80100100;
    for (auto _ : state) {
        cpu.gpr[4] = pointer;
        cpu.gpr[5] = cpu.gpr[6] = cpu.gpr[7] = 0x80010000;
        cpu.gpr[29] = 0x801FFF00;
        text_xlate_on_dispatch(&cpu, 0x80020000);
        benchmark::DoNotOptimize(cpu.gpr[4]);
    }
    arm_translation(dir, false);
}
BENCHMARK(BM_TextXlateDispatch)->Arg(0)->Arg(1)->Arg(2)->ArgName("text")->Unit(benchmark::kNanosecond);

void BM_NativeWorkload(benchmark::State& state)
{
    static bench_workload work;
    u64 runs = 0;
    for (auto _ : state) {
        u32 r = bench_workload_run(&work, kSeed);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
        runs++;
    }
    state.counters["runs_per_s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeWorkload)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
