#include "gpu/gp0.h"

// Stand-in until command decoding lands: words are accepted and dropped.
static u32 s_gp0_next_source_addr = 0xFFFFFFFF;

void gpu_set_gp0_source(u32 guest_address) { s_gp0_next_source_addr = guest_address; }
void gpu_write_gp0(u32) {}
