#include "frontend/host_osd.h"

// Stand-in until the on-screen display lands: the volume is kept, nothing is shown.
static i32 s_volume = 100;

i32 host_volume_get() { return s_volume; }
void host_volume_set(i32 percent) { s_volume = percent < 0 ? 0 : percent > 100 ? 100 : percent; }

i32 host_volume_adjust(i32 delta)
{
    host_volume_set(s_volume + delta);
    return s_volume;
}
