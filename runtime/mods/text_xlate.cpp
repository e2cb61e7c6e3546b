#include "mods/text_xlate.h"

// Stand-in until text translation lands: no VRAM patches or string tables are loaded, so uploads and
// string arguments are left as they are.
void text_xlate_vram_upload(int, int, int, int) {}
void text_xlate_on_dispatch(CPUState*, u32) {}
