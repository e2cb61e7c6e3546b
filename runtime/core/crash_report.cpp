/*
 * Gathers the run's last known state into one JSON string, piece by piece, and hands it to the
 * atomic file writer in a single call. The exit origin is remembered beforehand in a static
 * pointer, so it has to be set before the dump to appear in it.
 */
#include "core/crash_report.h"

#include <cstdio>
#include <string>

#include "core/dispatcher.h"
#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "platform/atomic_file.h"
#include "psx_cpu.h"

// Stand-in until the full report lands: the reason, the exit origin, the frame, the dispatcher's place
// and the CPU registers, which is what a reader needs first.
static const char* s_exit_origin = "unknown";

void psx_crash_trace_set_exit_origin(const char* origin)
{
    // A null keeps the earlier origin, so the pointer later printed with %s is never null.
    if (origin)
        s_exit_origin = origin;
}

static void json_escape_into(std::string* out, const char* text)
{
    for (const char* p = text; *p; p++) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control
        // characters; UTF-8 text goes through unchanged.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            *out += esc;
        } else {
            *out += static_cast<char>(c);
        }
    }
}

void psx_crash_trace_dump(const char* reason, const void*)
{
    std::string json = "{\"reason\":\"";
    // An empty reason counts as unknown too. The string stays open here; the next piece begins
    // with its closing quote.
    json_escape_into(&json, reason && *reason ? reason : "(unknown)");
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\",\"exit_origin\":\"%s\",\"frame\":%llu,\"dispatch_depth\":%u,\"last_func_addr\":\"0x%08X\","
                  "\"last_store_pc\":\"0x%08X\",\"cpu\":",
                  s_exit_origin, static_cast<unsigned long long>(s_frame_count), g_psx_dispatch_depth,
                  g_debug_current_func_addr, g_debug_last_store_pc);
    json += buf;
    // Without a CPU the key still gets a value, null, so the JSON stays well formed.
    if (const CPUState* cpu = debug_cpu_ptr) {
        u32 sr = cpu->cop0[PSX_COP0_SR];
        std::snprintf(buf, sizeof buf,
                      "{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                      "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                      cpu->next_pc, cpu->hi, cpu->lo, sr, cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], sr & 1,
                      (sr >> 10) & 1);
        json += buf;
        for (int r = 0; r < 32; r++) {
            std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", r ? "," : "", cpu->gpr[r]);
            json += buf;
        }
        json += "]}";
    } else {
        json += "null";
    }
    json += "}\n";
    psx::atomic_write_file("psx_last_run_report.json", json);
}
