#include "gpu/ws_scene.h"

// Stand-in until scene classification lands: no frame is classified, so projections are not counted.
void psx_ws_note_gte_project(int) {}
