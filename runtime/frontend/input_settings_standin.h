// The input settings the start-up sets that no input file holds yet: the fast-forward speed the player
// chose and the number of local pads of an offline session.
// Stand-in until fast forward and the offline pad set-up land: plain values that nothing reads yet.
#pragma once

extern float g_fast_forward_preference;  // times normal speed, 1.0..5.0
extern int g_offline_pad_count;
