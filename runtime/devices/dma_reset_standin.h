// Resetting the DMA controller for a boot.
// Stand-in until the DMA controller lands: its registers are plain storage, so there is nothing to reset.
#pragma once

void dma_init();
