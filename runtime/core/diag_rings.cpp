#include "core/diag_rings.h"

// Stand-in until the card-data watch lands: no card buffer is watched.
void card_data_writes_check(u32, u32, u32) {}
void card_data_writes_arm(u8, u16, u8, u8) {}

// Stand-in until the card read summary lands: reads are not kept.
void card_read_summary_record(u8, u8, u16, u8, u8, const u8*) {}

// Stand-in until the event ring lands: events are not kept.
void event_ring_record_aux(u16, u8, u32) {}
void event_ring_record(u16, u8) {}
