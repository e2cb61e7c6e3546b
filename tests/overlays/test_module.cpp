// A small overlay module written by hand for the loader's checks, built several times with other
// answers: the ABI it gives, whether it exports a pair id, an extra function export that no manifest
// line names, a constructor that leaves a marker file (to show when a module was opened at all), and a
// function that returns with v0 one more than the guest code it stands for leaves there.
// Its one function counts its calls and returns to the caller.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef KV_MODULE_ABI
#define KV_MODULE_ABI 34
#endif

struct CPUState;
struct OverlayCallbacks;

static int s_calls = 0;

KV_EXPORT int overlay_abi() { return KV_MODULE_ABI; }
KV_EXPORT void overlay_init(const OverlayCallbacks*) {}
KV_EXPORT void overlay_flush_cycles() {}
#ifdef KV_MODULE_WRONG_V0
#include "psx_cpu.h"
// The guest words are "addiu v0, zero, 7; jr ra; nop": this translation gets the constant wrong.
KV_EXPORT void func_80010000(CPUState* cpu)
{
    s_calls++;
    cpu->gpr[2] = 8;
    cpu->next_pc = cpu->gpr[31];
}
#else
KV_EXPORT void func_80010000(CPUState*) { s_calls++; }
#endif
KV_EXPORT int test_module_calls() { return s_calls; }

#ifdef KV_MODULE_PAIR
KV_EXPORT uint64_t overlay_pair_id() { return KV_MODULE_PAIR; }
#endif

#ifdef KV_MODULE_EXTRA_FUNC
KV_EXPORT void func_80010100(CPUState*) {}
#endif

#ifdef KV_MODULE_MARKER
// Opening the module runs this: the marker says the module was opened.
__attribute__((constructor)) static void leave_marker()
{
    if (const char* path = std::getenv("KV_TEST_MODULE_MARKER"))
        if (FILE* f = std::fopen(path, "w"))
            std::fclose(f);
}
#endif
