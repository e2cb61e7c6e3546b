// The number of local pads of an offline session, which the start-up sets.
// Stand-in until the offline pad set-up lands: a plain value that nothing reads yet.
#pragma once

extern int g_offline_pad_count;
