#include "frontend/console_hooks.h"

#include "cdrom_spu/cdrom_snapshot.h"
#include "devices/host_polls.h"
#include "frontend/rewind.h"
#include "frontend/savestate.h"
#include "frontend/selfcheck.h"

void frontend_register_console_hooks()
{
    PsxHostPolls polls = psx_host_polls();
    polls.savestate = savestate_poll;
    polls.selfcheck = psx_selfcheck_poll;
    polls.rewind = psx_rewind_poll;
    polls.selfcheck_enabled = psx_selfcheck_enabled;
    psx_host_polls_set(&polls);
    const CdromDiscSwapHooks swap = {savestate_set_disc_scope};
    cdrom_set_disc_swap_hooks(&swap);
}
