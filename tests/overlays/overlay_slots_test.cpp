// Every kind of word a module hands to the runtime, through a real module: overlay_slots (a system call
// and its handler's RFE, a GTE command with coprocessor-2 moves, LWC2 and SWC2, a multiply read back at
// once, a nested call, loads off RAM's fast path) runs from its module with a counting table wrapped
// around the runtime's, reaches each service through its slot, and ends as the interpreter does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "execution/dirty_ram.h"
#include "overlays/console_hooks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "psx_memory_map.h"
#include "psx_overlay_callbacks.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"

namespace {

u64 s_slot_calls[PSX_OVERLAY_CALLBACK_SLOTS];
OverlayCallbacks s_real;

// A slot's entry that counts the call and hands it to the runtime's own.
template <size_t Slot, auto Member>
struct Counted;
template <size_t Slot, typename R, typename... A, R (*OverlayCallbacks::*Member)(A...)>
struct Counted<Slot, Member> {
    static R call(A... args)
    {
        s_slot_calls[Slot]++;
        return (s_real.*Member)(args...);
    }
};

#define KV_COUNT_SLOT(n, field) table.field = Counted<n, &OverlayCallbacks::field>::call

OverlayCallbacks counting_table()
{
    s_real = *overlay_loader_callbacks();
    OverlayCallbacks table = s_real;
    KV_COUNT_SLOT(0, overlay_dispatch_call_probed);
    KV_COUNT_SLOT(1, overlay_ci_wrapper);
    KV_COUNT_SLOT(2, overlay_ci_at_wrapper);
    KV_COUNT_SLOT(3, overlay_cpu_charge);
    KV_COUNT_SLOT(4, gte_execute);
    KV_COUNT_SLOT(5, psx_syscall);
    KV_COUNT_SLOT(17, psx_cyc_load_word_slow);
    KV_COUNT_SLOT(18, psx_cyc_load_half_slow);
    KV_COUNT_SLOT(19, psx_cyc_load_byte);
    KV_COUNT_SLOT(20, psx_cyc_lwc2_read);
    KV_COUNT_SLOT(21, psx_icache_fetch_fn);
    KV_COUNT_SLOT(22, psx_muldiv_set);
    KV_COUNT_SLOT(23, psx_muldiv_stall);
    KV_COUNT_SLOT(24, psx_mult_latency_s);
    KV_COUNT_SLOT(25, psx_mult_latency_u);
    KV_COUNT_SLOT(26, psx_gte_stall);
    KV_COUNT_SLOT(27, psx_gte_read);
    KV_COUNT_SLOT(28, psx_slice_block_impl);
    KV_COUNT_SLOT(29, gte_read_data);
    KV_COUNT_SLOT(30, gte_read_ctrl);
    KV_COUNT_SLOT(31, gte_write_data);
    KV_COUNT_SLOT(32, gte_write_ctrl);
    KV_COUNT_SLOT(33, psx_rfe_mark_escape);
    KV_COUNT_SLOT(34, psx_ws_player_x_bound);
    KV_COUNT_SLOT(35, gte_precision_store_word);
    KV_COUNT_SLOT(42, psx_game_text_native_ok);
    return table;
}

// Hands the loaded module the counting table in place of the runtime's (it keeps a copy of the table
// it is given, so a second overlay_init replaces it).
void install_counting_table(void (*module_function)(CPUState*))
{
    static OverlayCallbacks s_table;
    s_table = counting_table();
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(module_function), &info), 0);
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << info.dli_fname;
    auto init = reinterpret_cast<void (*)(const OverlayCallbacks*)>(dlsym(handle, "overlay_init"));
    ASSERT_NE(init, nullptr);
    init(&s_table);
    dlclose(handle);
}

TEST(OverlaySlots, EachKindOfWordReachesItsSlotAndEndsAsTheInterpreterDoes)
{
    OverlayPublishedCache cache(kOverlaySlots);
    GuestRunEnd interp, native;
    {
        CodegenMachine m(kOverlaySlots.name);
        guest_image_mark_as_code(m.image);
        overlays_register_console_hooks();
        overlay_loader_reset();
        m.call(m.sym("_start"));
        interp = guest_run_end(m);
    }
    u64 native_dispatches = 0;
    {
        CodegenMachine m(kOverlaySlots.name);
        guest_image_mark_as_code(m.image);
        overlays_register_console_hooks();
        overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
        // The module loads as a dispatch to its code would load it, before the counting table goes in.
        ASSERT_EQ(try_load_region(0x80000000u, m.sym("_start") & PSX_PHYS_MASK), 1);
        install_counting_table(g_overlay_cand[0].function);
        std::memset(s_slot_calls, 0, sizeof s_slot_calls);
        m.call(m.sym("_start"));
        native = guest_run_end(m);
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_dispatches, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
        overlay_loader_reset();
    }
    expect_same_end(interp, native);
    EXPECT_GT(native_dispatches, 2u);
    struct Case {
        const char* what;
        size_t slot;
    } cases[] = {
        {"the interrupt check at a block end", 2},
        {"the cycle charge", 3},
        {"the GTE command", 4},
        {"the system call", 5},
        {"the scratchpad and I/O word loads", 17},
        {"the half-word load off the fast path", 18},
        {"the byte load off the fast path", 19},
        {"LWC2", 20},
        {"an instruction fetch", 21},
        {"the multiply", 22},
        {"MFHI waiting for the multiply", 23},
        {"the signed multiply's latency", 24},
        {"the unsigned multiply's latency", 25},
        {"a GTE read waiting for the command", 26},
        {"MFC2 and CFC2 landing after their delay", 27},
        {"MFC2", 29},
        {"CFC2", 30},
        {"MTC2", 31},
        {"CTC2", 32},
        {"RFE in the handler", 33},
        {"SWC2 of a screen coordinate", 35},
    };
    for (const Case& c : cases)
        EXPECT_GT(s_slot_calls[c.slot], 0u) << c.what << " (slot " << c.slot << ")";
    // Not here: slot 0 (the overlay form leaves a nested call to the dispatcher through the next-PC
    // word), slot 1 (it always checks interrupts with the place to resume), 28, 34 and 42 (it has no
    // slices or widescreen sites, and does not call into game text it falls into).
}

}  // namespace
