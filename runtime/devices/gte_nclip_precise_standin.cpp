// Stand-in until the precise NCLIP records land: the GTE keeps no precise record of its NCLIPs, so it
// never has a precise sign to offer and every NCLIP site keeps the game's own decision.
#include "devices/gte_nclip_precise.h"

int gte_nclip_native_wide_sign(s32, int*) { return 0; }
int gte_nclip_native_wide_previous_sign(s32, int*) { return 0; }
int gte_nclip_zero_positive(int, u32) { return 0; }
