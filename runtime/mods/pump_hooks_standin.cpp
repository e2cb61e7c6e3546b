// Stand-in until the mod runtime's disc requests land: no mod asks for a disc.
#include "mods/pump_hooks.h"

int mod_runtime_disc_request(int* index)
{
    if (index)
        *index = -1;
    return 0;
}
