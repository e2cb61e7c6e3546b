// BIOS modules of the tests' own, each failing one check of the loader (or none): built once per variant
// with KV_FAKE_<variant> defined. They call nothing of the runtime.
#include <cstdio>
#include <cstdlib>

#include "psx_bios_module.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const PsxBiosImage k_image = {0, 0, 0, 0, 0, 0x80000, 0x8D8CB7E4, 0, "", "FAKE-MODULE", 0, nullptr, 0};
void dispatch(CPUState*, u32) {}
#ifdef KV_FAKE_INCOMPLETE
const PsxBiosBackend k_backend = {&k_image, dispatch, nullptr, nullptr, 0, nullptr, 0};
#else
void dispatch_call(CPUState*, u32, u32) {}
const PsxBiosBackend k_backend = {&k_image, dispatch, dispatch_call, nullptr, 0, nullptr, 0};
#endif

#ifdef KV_FAKE_MARKER
// Runs as the object is loaded: a loader that checks the file first never lets it run.
__attribute__((constructor)) void leave_marker()
{
    if (const char* path = std::getenv("KV_MODULE_MARKER"))
        if (std::FILE* f = std::fopen(path, "w"))
            std::fclose(f);
}
#endif

}  // namespace

#ifdef KV_FAKE_WRONG_ABI
MODULE_EXPORT u32 psx_bios_module_abi() { return 2; }
#else
MODULE_EXPORT u32 psx_bios_module_abi() { return PSX_BIOS_MODULE_ABI; }
#endif

#ifdef KV_FAKE_WRONG_HASH
MODULE_EXPORT u32 psx_bios_module_codegen_hash() { return 0x12345678; }
#else
MODULE_EXPORT u32 psx_bios_module_codegen_hash() { return PSX_CODEGEN_HASH; }
#endif

MODULE_EXPORT int psx_bios_module_init(const OverlayCallbacks* overlay, const PsxBiosModuleHostCallbacks* host)
{
#ifdef KV_FAKE_REFUSES
    (void)overlay;
    (void)host;
    return 0;
#else
    return overlay && host && host->size == PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE && overlay->psx_syscall != nullptr &&
           overlay->overlay_cpu_charge != nullptr && host->slots[PSX_HOST_DIRTY_RAM_DISPATCH] != nullptr;
#endif
}

#ifndef KV_FAKE_NO_BACKEND
MODULE_EXPORT const PsxBiosBackend* psx_bios_module_backend() { return &k_backend; }
#endif
