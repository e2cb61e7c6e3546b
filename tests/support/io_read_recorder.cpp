#include "support/io_read_recorder.h"

#include "core/service_debug.h"

namespace {
bool s_recording = false;
std::vector<IoRead> s_reads;
CoreDebugHooks s_installed;  // the debug group as it was before the record started

// Takes the debug group's slot for I/O reads while a record runs, and passes each read on to the slot's
// routine as it was.
void record_read(u32 address, u32 value, u32 size)
{
    if (s_recording)
        s_reads.push_back({address, value, size});
    if (s_installed.trace_mmio_read)
        s_installed.trace_mmio_read(address, value, size);
}
}  // namespace

void io_read_recorder_start()
{
    s_reads.clear();
    if (!s_recording) {
        s_installed = g_core_service_debug;
        CoreDebugHooks hooks = s_installed;
        hooks.trace_mmio_read = record_read;
        core_service_install_debug(&hooks);
    }
    s_recording = true;
}

std::vector<IoRead> io_read_recorder_stop()
{
    if (s_recording)
        core_service_install_debug(&s_installed);
    s_recording = false;
    return std::move(s_reads);
}

std::vector<u32> io_read_addresses(const std::vector<IoRead>& reads)
{
    std::vector<u32> out;
    for (const IoRead& r : reads)
        out.push_back(r.address);
    return out;
}
