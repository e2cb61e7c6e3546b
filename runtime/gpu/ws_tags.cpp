#include "gpu/ws_tags.h"

// Stand-in until primitive tagging lands: coordinate tracking is off and no packet is ever tagged.
void gpu_ws_note_gte_sxy(int, int) {}
int psx_ws_prim_is_tagged() { return 0; }
int ws_tagged_world_primitive() { return 0; }
int ws_explicit_hud_anchor_ex(i32*, i32*) { return 0; }
void ws_tag_tables_clear() {}
