#include "cdrom_spu/cdrom_dma_debug.h"

// Stand-in until the drive's debug record lands: no sector has been read and the data buffer is empty.
void cdrom_debug_snapshot(CdromDebugSnapshot* out)
{
    if (out)
        *out = {-1, 0, 0, 0, 0, 0, 0};
}
