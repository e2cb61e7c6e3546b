#include "framegen/openxr_stats.h"

void psx_openxr_stats(PsxOpenxrStats* out)
{
    if (out)
        *out = PsxOpenxrStats{};
}
