// Widescreen primitive tags, with the memory of recently projected screen coordinates.
#pragma once

// The GTE projected a vertex to screen position (x, y).
void gpu_ws_note_gte_sxy(int x, int y);
