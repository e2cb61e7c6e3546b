// The unknown-dispatch ring and its table of distinct addresses: the ring keeps the last 65,536 records
// (an older sequence then reads a record of another), and each physical address is counted once a slot,
// address 0 in the first free slot it probes.
#include <gtest/gtest.h>

#include "execution/unknown_dispatch.h"
#include "support/child_run.h"

namespace {

TEST(UnknownDispatch, TheRingKeepsTheNewestAndTheTableCountsEachAddressOnce)
{
    ChildResult r = run_in_child([] {
        for (u32 i = 0; i < 65537; ++i)
            psx_unknown_dispatch_record(0x80010000 + 4 * (i % 3), 0x00010000 + 4 * (i % 3), i, 0, 0);
        PsxUnknownDispatchRecord rec{};
        crash_trace_unknown_get(&rec, 0);
        if (rec.seq != 65536 || psx_unknown_dispatch_get(0, &rec) != 0)
            return 2;  // the oldest was overwritten by the 65,537th
        if (psx_unknown_dispatch_get(65536, &rec) != 1 || rec.ra != 65536)
            return 3;
        if (crash_trace_unknown_seq_get() != 65537 || crash_trace_unknown_unique_count() != 3)
            return 4;
        u32 physical = 0;
        u64 hits = 0;
        crash_trace_unknown_unique_get((0x00010000 >> 2) & 1023, &physical, &hits);
        if (physical != 0x00010000 || hits != 21846)
            return 5;
        // Address 0 hashes to slot 0, which 0x10000 holds, as 0x10004 and 0x10008 hold the next two: it
        // takes the first free slot it probes, and is counted there again.
        psx_unknown_dispatch_record(0, 0, 0, 0, 0);
        psx_unknown_dispatch_record(0, 0, 0, 0, 0);
        crash_trace_unknown_unique_get(3, &physical, &hits);
        if (physical != 0 || hits != 2 || crash_trace_unknown_unique_count() != 4)
            return 6;
        if (crash_trace_unknown_unique_get(1024, &physical, &hits))
            return 7;
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
