#include "core/dirty_ram.h"

#include "core/game_text.h"
#include "psx_memory_map.h"

int g_dirty_interp_active = 0;
u32 g_exec_phase = 0;
u32 g_dirty_safe_resume_pc = 0;
u32 g_cosim_dirty_pump_site = 0;
u64 g_dirty_ram_insns_run = 0;
u32 g_dirty_ram_exec_page_bitmap[64];
u32 g_dirty_ram_exec_pc_bitmap[2048 * 32];
u32 g_dirty_ram_dispatch_pc_bitmap[2048 * 32];
u32 g_dirty_ram_dispatch_seg_bitmap[3][2048 * 32];

// Stand-in until the interpreter lands: intact compiled game text runs natively, anything else is
// not taken, so the dispatcher goes on to its unknown-dispatch path.
int dirty_ram_dispatch(CPUState* cpu, u32 target, u32)
{
    if (psx_game_text_native_ok(target) && psx_dispatch_game_compiled(cpu, target))
        return 1;
    return 0;
}

u32 fetch_word(u32 address) { return psx_load_le32(ram + (address & PSX_PHYS_MASK & g_psx_ram_mask & ~3u)); }
void dirty_ram_irq_ambient_resync_after_restore() {}
