#include "framegen/openxr_stats.h"

void psx_openxr_stats(PsxOpenxrStats* out)
{
    if (out)
        *out = PsxOpenxrStats{};
}

int psx_openxr_session_running()
{
    PsxOpenxrStats stats;
    psx_openxr_stats(&stats);
    return stats.running != 0;
}
