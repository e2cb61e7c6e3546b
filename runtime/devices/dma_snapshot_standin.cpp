#include "devices/dma.h"

#include <cstring>

// Stand-in until the DMA channels land: their registers are plain storage that no transfer reads, so the
// section keeps nothing; it has the section's size and any section of that size is accepted.
u32 dma_snapshot_bytes() { return DMA_SNAPSHOT_BYTES; }
void dma_snapshot_write(u8* buffer) { std::memset(buffer, 0, DMA_SNAPSHOT_BYTES); }
bool dma_snapshot_read(const u8* buffer, u32 length) { return buffer && length == DMA_SNAPSHOT_BYTES; }
