#include "gpu/ws_tags.h"

// Stand-in until primitive tagging lands: coordinate tracking is off, so nothing is remembered.
void gpu_ws_note_gte_sxy(int, int) {}
