// The starvation ring, which the session build resets.
// Stand-in until the starvation watchdog lands: there is no ring to reset.
#pragma once

#include "psx_types.h"

void starvation_ring_reset();
