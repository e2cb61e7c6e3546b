#include "overlays/overlay_capture.h"

// Stand-in until overlay capture lands: nothing is captured.
void overlay_capture_before_dma(u32, u32) {}
void overlay_capture_on_dma(u32, u32, const u8*) {}
