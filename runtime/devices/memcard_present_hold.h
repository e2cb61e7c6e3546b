// The memory-card side of presentation: whether a card transfer holds the frame being presented.
#pragma once

// True while a card command in progress holds presentation (under netplay).
bool sio_hold_present_for_card();
