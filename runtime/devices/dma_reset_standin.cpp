// Stand-in until the DMA controller lands: see dma_reset_standin.h.
#include "devices/dma_reset_standin.h"

void dma_init() {}
