#include "gpu/gpu_snapshot.h"

#include "gpu/ws_tags.h"

// Stand-in until the GPU's section lands: the GPU registers are not kept, so the section is empty and only
// an empty one is accepted. Loading one empties the widescreen tag tables.
u32 gpu_snapshot_bytes() { return 0; }
void gpu_snapshot_write(u8*) {}
int gpu_snapshot_read(const u8*, u32 length)
{
    if (length != 0)
        return 0;
    // Tags name packets of the frames before the load; none of them may match what the loaded state draws.
    ws_tag_tables_clear();
    return 1;
}
