#include "devices/memcard_protocol.h"

// Stand-in until the card protocol lands: there is no transfer to hand over.
void sio_card_handoff_on_imask(u32, u32) {}
int sio_card_protocol_active() { return 0; }
