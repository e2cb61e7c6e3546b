/*
 * Gathers entry points of the overlay loader, the fingerprint log, capture, autocompile and the
 * code-generation host into one hook table and installs it in a single call, so the console side
 * needs no direct reference to them.
 */
#include "overlays/console_hooks.h"

#include "overlays/autocompile.h"
#include "overlays/codegen_host.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_loader.h"

// The two register counts are defined separately; changing one without the other stops the build
// here instead of leaving the two sides to disagree on a snapshot's length at run time.
static_assert(OVERLAY_FP_REGS == CORE_FP_REGS, "the interpreter's fingerprint snapshot is the log's register set");

void overlays_register_console_hooks()
{
    // The empty braces zero every member, so a hook added to the struct but not assigned below
    // reads as null rather than as stack garbage.
    CoreOverlayHooks hooks = {};
    hooks.dispatch = overlay_loader_dispatch_full;
    hooks.call_native = overlay_loader_call_native_full;
    hooks.resident_crc_at = psx_overlay_resident_crc_at;
    hooks.inprogress = overlay_loader_get_inprogress;
    hooks.note_code_write = overlay_loader_note_code_write;
    hooks.active_write_check = overlay_loader_active_write_check;
    hooks.resync_validation_after_restore = overlay_loader_resync_validation_after_restore;
    hooks.escape_fixup = overlay_loader_shadow_escape_fixup;
    hooks.scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
    hooks.thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
    hooks.fp_enabled = overlay_fp_enabled;
    hooks.fp_regs_snap = overlay_regs_snap;
    hooks.fp_log = overlay_fp_log;
    hooks.capture_before_dma = overlay_capture_before_dma;
    hooks.capture_on_dma = overlay_capture_on_dma;
    hooks.callbacks = overlay_loader_callbacks;
    hooks.arch_abi = overlay_loader_arch_abi;
    hooks.toolchain_available = autocompile_toolchain_available;
    hooks.codegen_host_apply = kivrel_codegen_host_apply;
    hooks.codegen_host_relaunch_or_exit = kivrel_codegen_host_relaunch_or_exit;
    hooks.codegen_host_forward_if_built = kivrel_codegen_host_forward_if_built;
    // Comes last because the table must be complete when it is handed over: an assignment placed
    // after this call would change only the local variable if the service keeps its own copy.
    core_service_install_overlays(&hooks);
}
