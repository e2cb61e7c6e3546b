// Stand-in until the starvation watchdog lands: see session_diag_standin.h.
#include "execution/session_diag_standin.h"

void starvation_ring_reset() {}
