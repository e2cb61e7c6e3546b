#include "devices/pgxp.h"

// Stand-in until precise shadows land: no word has a shadow to drop.
void pgxp_invalidate_word(u32) {}
