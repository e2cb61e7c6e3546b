#include "support/console_snapshot.h"

#include <cstring>

#include "cdrom/cdrom_snapshot.h"
#include "core/clock_scale.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "core/mod_arenas.h"
#include "core/service_hd_textures.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/bios_hle.h"
#include "execution/fntrace.h"
#include "execution/interrupt_check.h"
#include "gpu/draw_state.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "psx_codegen.h"
#include "psx_cycles.h"
#include "psx_load_timing.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"

namespace {

std::vector<u8> record(u32 bytes, void (*write)(u8*))
{
    std::vector<u8> out(bytes);
    write(out.data());
    return out;
}

}  // namespace

void console_snapshot_copy_changed(u8* to, const u8* from, size_t n)
{
    constexpr size_t kPage = 4096;
    for (size_t at = 0; at < n; at += kPage) {
        const size_t bytes = n - at < kPage ? n - at : kPage;
        if (std::memcmp(to + at, from + at, bytes) != 0)
            std::memcpy(to + at, from + at, bytes);
    }
}

ConsoleSnapshot console_snapshot_take(const CPUState& cpu)
{
    // Everything owed to the devices is settled first, so that the records describe one moment.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();
    ConsoleSnapshot s;
    s.cpu = cpu;
    s.cycle = psx_cycle_count;
    const u8* ram = memory_get_ram_ptr();
    s.ram.assign(ram, ram + memory_get_ram_bytes());
    const u8* pad = memory_get_scratchpad_ptr();
    s.scratchpad.assign(pad, pad + 1024);
    s.vram.resize(VRAM_PIXELS * 2);
    gr_vram_transfer_out(0, 0, VRAM_WIDTH, VRAM_HEIGHT, reinterpret_cast<u16*>(s.vram.data()));
    const u8* sound = spu_get_ram_ptr();
    s.spu_ram.assign(sound, sound + spu_get_ram_bytes());
    s.interrupts = record(INTERRUPTS_SNAPSHOT_BYTES, interrupts_snapshot_write);
    s.timers = record(TIMERS_SNAPSHOT_BYTES, timers_snapshot_write);
    s.gpu = record(gpu_snapshot_bytes(), gpu_snapshot_write);
    s.spu = record(spu_snapshot_bytes(), spu_snapshot_write);
    s.spu_cd = record(spu_cd_snapshot_bytes(), spu_cd_snapshot_write);
    s.cdrom = record(cdrom_snapshot_bytes(), cdrom_snapshot_write);
    s.dma = record(dma_snapshot_bytes(), dma_snapshot_write);
    s.sio = record(sio_snapshot_bytes(), sio_snapshot_write);
    s.mdec = record(mdec_snapshot_bytes(), mdec_snapshot_write);
    s.icache.assign(g_psx_icache_tv, g_psx_icache_tv + 1024);
    for (u32 i = 0; i < dirty_ram_get_bitmap_word_count(); i++)
        s.dirty_bitmap.push_back(dirty_ram_get_bitmap_word(i));
    s.irq_cooldown = psx_irq_delivery_cooldown_left();
    interrupts_sio_progress_get(&s.sio_since, &s.sio_unseen);
    s.shell_skipped = static_cast<u32>(psx_bios_hle_shell_skipped());
    s.mod_memory = record(psx_mod_memory_snapshot_bytes(), psx_mod_memory_snapshot_write);
    s.game_started = fntrace_is_game_started() != 0;
    psx_guest_cycle_scale_snapshot(s.clock_scale);
    return s;
}

bool console_snapshot_restore(const ConsoleSnapshot& s, CPUState* cpu)
{
    psx_cyc_batch_flush();
    CPUState kept = *cpu;
    *cpu = s.cpu;
    cpu->read32 = kept.read32;
    cpu->write32 = kept.write32;
    cpu->read16 = kept.read16;
    cpu->write16 = kept.write16;
    cpu->read8 = kept.read8;
    cpu->write8 = kept.write8;
    console_snapshot_copy_changed(memory_get_ram_ptr(), s.ram.data(), s.ram.size());
    psx_kernel_bless_note_range(0, static_cast<u32>(s.ram.size()));
    std::memcpy(memory_get_scratchpad_ptr(), s.scratchpad.data(), s.scratchpad.size());
    psx_cycle_count = s.cycle;
    g_psx_gcs_frac = 0;
    // The devices' service starts again from the snapshot's cycle (the processor's timing is the
    // snapshot's own, restored with its registers).
    psx_cycles_resync_after_restore(nullptr);
    // A run the budget ended inside an exception's handler left the delivery's host state behind (its
    // escape buffer in a frame long gone): the console is put back outside any exception, as a saved
    // state's load does.
    interrupts_resync_after_restore();
    const u32 n = static_cast<u32>(s.interrupts.size());
    bool ok = interrupts_snapshot_read(s.interrupts.data(), n) != 0 &&
              timers_snapshot_read(s.timers.data(), static_cast<u32>(s.timers.size())) != 0 &&
              gpu_snapshot_read(s.gpu.data(), static_cast<u32>(s.gpu.size())) != 0 &&
              spu_snapshot_read(s.spu.data(), static_cast<u32>(s.spu.size())) != 0 &&
              spu_cd_snapshot_read(s.spu_cd.data(), static_cast<u32>(s.spu_cd.size())) != 0 &&
              cdrom_snapshot_read(s.cdrom.data(), static_cast<u32>(s.cdrom.size())) != 0 &&
              dma_snapshot_read(s.dma.data(), static_cast<u32>(s.dma.size())) &&
              sio_snapshot_read(s.sio.data(), static_cast<u32>(s.sio.size())) &&
              mdec_snapshot_read(s.mdec.data(), static_cast<u32>(s.mdec.size())) &&
              (s.mod_memory.empty() ||
               psx_mod_memory_snapshot_read(s.mod_memory.data(), static_cast<u32>(s.mod_memory.size())) != 0);
    // The software back end at the console's own resolution keeps VRAM in g_vram alone: one that already
    // holds the snapshot's pixels is only marked written, as the whole upload would mark it.
    const bool vram_alone =
        gr_backend() == GR_SOFTWARE && gr_scale() < 2 && g_vram && !core_service_hd_textures_active();
    if (vram_alone && std::memcmp(g_vram, s.vram.data(), s.vram.size()) == 0)
        gpu_vram_dirty_mark_all();
    else
        gr_vram_transfer_in(0, 0, VRAM_WIDTH, VRAM_HEIGHT, reinterpret_cast<const u16*>(s.vram.data()));
    console_snapshot_copy_changed(spu_get_ram_ptr(), s.spu_ram.data(), s.spu_ram.size());
    std::memcpy(g_psx_icache_tv, s.icache.data(), 4 * s.icache.size());
    dirty_ram_set_bitmap_words(s.dirty_bitmap.data(), static_cast<u32>(s.dirty_bitmap.size()));
    psx_irq_delivery_cooldown_set(s.irq_cooldown);
    interrupts_sio_progress_set(s.sio_since, s.sio_unseen);
    psx_bios_hle_set_shell_skipped(static_cast<int>(s.shell_skipped));
    // Putting the flag back drops every dispatch route: only when it changed.
    if ((fntrace_is_game_started() != 0) != s.game_started)
        fntrace_restore_game_started(s.game_started ? 1 : 0);
    psx_guest_cycle_scale_restore(s.clock_scale);
    overlay_watch_invalidate_after_ram_restore();
    psx_devices_recompute_deadline();
    return ok;
}
