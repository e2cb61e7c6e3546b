#include "core/diag_rings.h"

// Stand-in until the card-data watch lands: no card buffer is watched.
void card_data_writes_check(u32, u32, u32) {}
