// The on-screen display's host volume, which the audio output applies to every delivered frame.
#pragma once

#include "psx_types.h"

// 0..100 percent.
i32 host_volume_get();
void host_volume_set(i32 percent);
