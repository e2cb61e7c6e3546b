// The interface between the runtime and a BIOS module: a shared object compiled on the user's machine
// from a retail BIOS image. It exports four functions, looked up by name:
//   u32 psx_bios_module_abi()               must return PSX_BIOS_MODULE_ABI
//   u32 psx_bios_module_codegen_hash()      must return the host's code-generation hash
//   int psx_bios_module_init(const OverlayCallbacks*, const PsxBiosModuleHostCallbacks*)
//                                           non-zero accepts; both records live only during the call
//   const PsxBiosBackend* psx_bios_module_backend()
#pragma once

#include "psx_bios.h"
#include "psx_overlay_callbacks.h"

enum : u32 {
    PSX_BIOS_MODULE_ABI = 3,  // 3: the image record lists its stop loops
    PSX_CODEGEN_HASH = 0x1BF58ED4,
    PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE = 192,
};

// The dispatcher's dependencies, so that a module's own dispatch loop can run; slot order is fixed.
enum PsxBiosModuleHostSlot {
    PSX_HOST_ARITH_OVERFLOW,
    PSX_HOST_BREAK,
    PSX_HOST_UNALIGNED_ACCESS,
    PSX_HOST_RFE_ESCAPE_CHECK,
    PSX_HOST_DIRTY_RAM_DISPATCH,
    PSX_HOST_DIRTY_RAM_IS_DIRTY,
    PSX_HOST_DIRTY_RAM_TEXT_NATIVE_OK,
    PSX_HOST_KERNEL_BLESS_DISPATCHABLE,
    PSX_HOST_GAME_ADDRESS_IN_TEXT,
    PSX_HOST_FNTRACE_IS_GAME_STARTED,
    PSX_HOST_FNTRACE_RECORD,
    PSX_HOST_DEBUG_TRACE_DISPATCH,
    PSX_HOST_DEBUG_LOG_PROBE,
    PSX_HOST_SEGMENT_MISS_RECORD_KIND,
    PSX_HOST_BIOS_HLE_HOOK_ADDR,
    PSX_HOST_DISPATCH_DEPTH_ADDR,
    PSX_HOST_DISPATCH_STATIC_HITS_ADDR,
    PSX_HOST_CURRENT_FUNC_ADDR_ADDR,
    PSX_HOST_BAIL_FLATTENED_ADDR,
    PSX_HOST_RAM_MASK_ADDR,
    PSX_HOST_FRAME_COUNT_ADDR,
    PSX_HOST_MOD_GUEST_FUNCTIONS_ADDR,
    PSX_HOST_MOD_DISPATCH_GUEST_FUNCTION,
    PSX_HOST_SLOT_COUNT,
};

struct PsxBiosModuleHostCallbacks {
    u32 size;  // PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE
    const void* slots[PSX_HOST_SLOT_COUNT];
};
static_assert(sizeof(PsxBiosModuleHostCallbacks) == PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE);
