#include "support/machine.h"

#include "cdrom/cdrom.h"
#include "core/cpu_context.h"
#include "core/cycles.h"
#include "core/load_timing.h"
#include "core/memory.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/bios_registry.h"
#include "execution/fntrace.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"
#include "execution/traps.h"
#include "gpu/gpu_regs.h"
#include "psx_memory_map.h"
#include "spu/spu.h"

u32 test_rom_word(u32 index) { return 0xB1050000u ^ (index * 2654435761u); }

std::vector<unsigned char> test_rom_image()
{
    std::vector<unsigned char> rom(PSX_BIOS_ROM_SIZE);
    for (u32 i = 0; i < PSX_BIOS_ROM_SIZE / 4; i++)
        psx_store_le32(rom.data() + 4 * i, test_rom_word(i));
    return rom;
}

void test_machine_boot(CPUState* cpu, const TempDir& dir, bool ram_8mb)
{
    test_machine_boot_rom(cpu, dir, test_rom_image(), ram_8mb);
}

void test_machine_boot_rom(CPUState* cpu, const TempDir& dir, const std::vector<unsigned char>& rom, bool ram_8mb)
{
    std::string path = dir.write("bios.bin", rom);
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    memory_init(path.c_str());
    cache_ctrl = 0;
    fntrace_restore_game_started(0);
    psx_bios_active = nullptr;
    psx_bios_image = {};
    psx_cpu_power_on(cpu);
    psx_guest_stop_reason_clear();  // the last machine's jump to 0 ended its run, not this one's
    // No thread to go back to either: the last machine's change to a thread and back names a block of
    // its kernel, which this machine's kernel may hold at the same address with nothing to resume.
    g_sched_return_tcb = 0;
    psx_cycles_reset_for_boot();
    // No guest cycle sampling, which a debug session's registered CPU turns on and a test's leaves on.
    psx_cycle_sample_hook = nullptr;
    psx_cycle_sample_period = 0;
    psx_icache_reset();
    // The DMA controller as a session starts it: its registers must not carry over from the last test
    // machine, whose enables and flags the next boot's drivers would read back.
    dma_init();
    timers_init();
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    interrupts_init();
    mdec_init();
    sio_init();
    // The SPU too: sound RAM, voices and the output clock of the last machine would play into this one.
    spu_init();
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
    // The GPU too, as a session starts it for a disc without a region (NTSC): a program that set PAL
    // would leave the next machine's frames a fifth longer from its reset on, and a second boot of one
    // disc would end on another cycle than the first.
    gpu_set_power_on_video_mode(0);
    gpu_init();
    // The drive's registers as a session has them: the drive itself starts with the disc a test mounts,
    // or not at all where a script answers for it.
    cdrom_install_registers();
}
