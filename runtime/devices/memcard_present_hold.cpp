#include "devices/memcard_present_hold.h"

// Stand-in until the card protocol lands: no card command is ever in progress, so nothing is held.
bool sio_hold_present_for_card() { return false; }
