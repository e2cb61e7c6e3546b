#include "mods/text_xlate.h"

// Stand-in until text translation lands: no VRAM patches are loaded, so uploads are left as they are.
void text_xlate_vram_upload(int, int, int, int) {}
