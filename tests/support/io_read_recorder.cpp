#include "support/io_read_recorder.h"

// The mangled name of void debug_server_trace_mmio_read(u32, u32, u32), wrapped by the linker.
extern "C" void __real__Z28debug_server_trace_mmio_readjjj(u32 address, u32 value, u32 size);

namespace {
bool s_recording = false;
std::vector<IoRead> s_reads;
}  // namespace

extern "C" void __wrap__Z28debug_server_trace_mmio_readjjj(u32 address, u32 value, u32 size)
{
    if (s_recording)
        s_reads.push_back({address, value, size});
    __real__Z28debug_server_trace_mmio_readjjj(address, value, size);
}

void io_read_recorder_start()
{
    s_reads.clear();
    s_recording = true;
}

std::vector<IoRead> io_read_recorder_stop()
{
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
