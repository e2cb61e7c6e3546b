// What the overlay loader asks of the other services: its loads and rescans are spans of the debug
// server's host timeline, and a toolchain pack is unpacked with the mods' archive reader. No service names
// another; start-up fills this table with the others' routines (register_console_services). Each slot
// starts as one that does nothing and answers 0 (an archive then fails to open, with a message).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_zip.h"
#include "psx_types.h"

struct OverlayServiceCalls {
    u64 (*host_span_begin)();
    void (*host_span_end)(u16 kind, u64 start, u32 extra);
    bool (*read_zip_directory)(const std::vector<u8>& archive, std::vector<KivrelV4::ZipEntry>& entries,
                               std::string& error, const KivrelV4::ZipLimits& limits);
    bool (*extract_zip_entries)(const std::vector<u8>& archive, const std::vector<KivrelV4::ZipEntry>& entries,
                                const std::filesystem::path& staging, bool keep_executable, std::string& error,
                                const KivrelV4::ModInstallControl* control);
};

// Start-up sets the whole table at once; a program that never sets it keeps the empty slots.
extern OverlayServiceCalls g_overlay_service_calls;
