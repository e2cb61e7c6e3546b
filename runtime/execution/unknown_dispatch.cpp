#include "execution/unknown_dispatch.h"

#include "core/frame_count.h"

namespace {
PsxUnknownDispatchRecord s_unknown_ring[65536];
u64 s_unknown_seq = 0;
}  // namespace

void psx_unknown_dispatch_record(u32 address, u32 normalised, u32 ra, u32 a0, u32 a1)
{
    PsxUnknownDispatchRecord& r = s_unknown_ring[s_unknown_seq & 0xFFFF];
    r = {s_unknown_seq, address, normalised, ra, a0, a1, static_cast<u32>(s_frame_count)};
    s_unknown_seq++;
}

u64 crash_trace_unknown_seq_get() { return s_unknown_seq; }

int psx_unknown_dispatch_get(u64 seq, PsxUnknownDispatchRecord* out)
{
    if (!out || seq >= s_unknown_seq || s_unknown_seq - seq > 65536)
        return 0;
    *out = s_unknown_ring[seq & 0xFFFF];
    return 1;
}
