// Stand-in until the mod runtime's input hooks land: no mod asks for a disc, no controller source is
// installed, and live input is judged by the blocking conditions alone.
#include "frontend/pump_standins.h"

int mod_runtime_disc_request(int* index)
{
    if (index)
        *index = -1;
    return 0;
}

void mod_controller_source_begin_frame() {}

int pad_ext_live(const u32 conditions[11])
{
    for (int i = 0; i < 11; ++i)
        if (conditions[i])
            return 0;
    return 1;
}
