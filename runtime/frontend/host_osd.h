// The on-screen display's host volume, which the audio output applies to every delivered frame.
#pragma once

#include "psx_types.h"

// 0..100 percent.
i32 host_volume_get();
void host_volume_set(i32 percent);
// Moves the volume by `delta` percent (clamped) and returns the new volume.
i32 host_volume_adjust(i32 delta);
