// Widescreen scene classification: what each frame draws decides whether it is shown wide or native 4:3.
#pragma once

// The GTE projected `vertices` vertices (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(int vertices);
