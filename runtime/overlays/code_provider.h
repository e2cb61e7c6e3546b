// The compiler tier in effect ("gcc" or "tcc") and the code provider that presents the autocompile
// pipeline to the rest of the runtime (`code_provider_active` is in pump_hooks.h).
#pragma once

enum : int {
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_AUTO = 2,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4
};

// "gcc", "auto", "tcc" or "auto-no-gcc"; any other number gives "auto".
const char* overlay_backend_name(int backend);
// Resolves the configured name (null: automatic) against PSX_OVERLAY_BACKEND and whether a gcc toolchain is
// present: 1 (gcc) or 3 (tcc), kept as the active back end with its resolution line.
int overlay_backend_resolve(const char* configured, int gcc_toolchain);
// The active back end (0 before the first resolution) and the last resolution line.
int overlay_backend_active();
const char* overlay_backend_resolution();
// The same resolution, at start-up's last step before the provider is used.
int code_provider_init(const char* configured, int gcc_toolchain);
