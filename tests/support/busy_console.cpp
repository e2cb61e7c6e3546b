/*
 * Boots a console with a disc read and a looping voice under way, then steps it a frame at a time
 * through device registers and RAM. boot() must come first. run_frame() polls for drive
 * interrupts, mixes sector bytes, timer 0 and the frame counter into a seed, and steers a VRAM
 * fill and the voice from it. run() hashes what each frame left, so that two runs can be compared.
 * RAM, VRAM and the devices are global; the object itself holds just the CPU context.
 */
#include "support/busy_console.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "core/crc32.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/timers.h"
#include "execution/interrupt_check.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"
#include "support/disc_fixture.h"
#include "support/machine.h"

namespace {

constexpr u32 kCd = 0x1F801800, kIstat = 0x1F801070, kSpu = 0x1F801C00, kTimer0 = 0x1F801100;
constexpr u32 kCounter = 0x1000, kSectorCopies = 0x2000, kSpuData = 0x1000;
constexpr u32 kFrameCycles = 564480;

u32 ram_word(u32 a) { return psx_load_le32(ram + a); }
void set_ram_word(u32 a, u32 v) { psx_store_le32(ram + a, v); }

}  // namespace

void BusyConsole::boot(const TempDir& dir)
{
    test_machine_boot(&cpu, dir);
    cpu.cop2[31] = 32;  // LZCR as the GTE derives it from LZCS = 0, the form a saved image holds
    gpu_init();
    dma_init();
    cdrom_set_audio_out(nullptr);
    cdrom_init(disc_fixture::write_cue_bin(dir).c_str());
    i_mask = (1u << PSX_IRQ_CDROM) | (1u << PSX_IRQ_VBLANK);

    // A looping voice in sound RAM.
    cpu.write16(kSpu + 0x1A6, kSpuData / 8);
    const u16 block_heads[4] = {0x0413, 0x0013, 0x0023, 0x0313};  // loop start ... loop end with repeat
    // Each 16-byte ADPCM block opens with a header halfword: shift and filter in the low byte,
    // loop flags in the high byte. The 64 bytes make four blocks, so i = 0, 16, 32 and 48 take a
    // head and the other halfwords take filler samples.
    for (u32 i = 0; i < 64; i += 2)
        cpu.write16(kSpu + 0x1A8, static_cast<u16>(i % 16 == 0 ? block_heads[i / 16] : 0x7193 + i * 0x0305));
    cpu.write16(kSpu + 0x1AA, 0xC000 | 0x0001);  // enabled, unmuted, CD audio on
    cpu.write16(kSpu + 0x180, 0x3FFF);
    cpu.write16(kSpu + 0x182, 0x3FFF);
    cpu.write16(kSpu + 0x00, 0x3FFF);
    cpu.write16(kSpu + 0x02, 0x2800);
    cpu.write16(kSpu + 0x04, 0x0800);
    cpu.write16(kSpu + 0x06, kSpuData / 8);
    cpu.write16(kSpu + 0x08, 0x00FF);
    cpu.write16(kSpu + 0x0A, 0x1FC0);
    // Key on comes last, since the voice starts from the address, pitch and envelope set above.
    cpu.write16(kSpu + 0x188, 1);

    // Double speed, Setloc to the start of the data, ReadN; the replies are taken by the frames.
    auto command = [this](u8 cmd, std::initializer_list<u8> params) {
        cpu.write8(kCd, 0);
        for (u8 p : params)
            cpu.write8(kCd + 2, p);
        cpu.write8(kCd + 1, cmd);
        // Waits at most 400 x 1000 cycles for I_STAT bit 2; with no interrupt by then the code
        // carries on without reporting it.
        for (int i = 0; i < 400 && !(cpu.read32(kIstat) & 4); i++)
            psx_advance_cycles(1000);
        // Register 3 holds the interrupt flags in bank 1. In I_STAT a written 0 clears a bit and a
        // 1 leaves it, hence ~4.
        cpu.write8(kCd, 1);
        cpu.write8(kCd + 3, 0x1F);
        cpu.write32(kIstat, ~4u);
    };
    command(0x0E, {0x80});
    // BCD 00:02:16 is frame 2 x 75 + 16 = 166; less the offset of 150, that is LBA 16.
    command(0x02, {0x00, 0x02, 0x16});
    command(0x06, {});
}

void BusyConsole::run_frame()
{
    const u32 frame = ram_word(kCounter) + 1;
    set_ram_word(kCounter, frame);
    // 564480 is no multiple of 4096, so the loop takes 138 steps and a frame lasts 565248 cycles.
    for (u32 step = 0; step < kFrameCycles; step += 4096) {
        psx_advance_cycles(4096);
        if (!(cpu.read32(kIstat) & 4))
            continue;
        cpu.write8(kCd, 1);
        const u8 type = cpu.read8(kCd + 3) & 7;
        cpu.write8(kCd, 0);
        while (cpu.read8(kCd) & 0x20)
            cpu.read8(kCd + 1);
        if (type == 1) {
            // Register 3 requests sector data only while bank 0 is selected, as it is here.
            cpu.write8(kCd + 3, 0x80);
            // The 16 slots are reused in turn: frame 17 writes at 0x2040. A later sector in the
            // same frame overwrites the earlier one.
            const u32 slot = kSectorCopies + (frame % 16) * 64;
            for (u32 i = 0; i < 64; i++)
                ram[slot + i] = cpu.read8(kCd + 2);
            cpu.write8(kCd + 3, 0x00);
        }
        cpu.write8(kCd, 1);
        cpu.write8(kCd + 3, 0x1F);
        cpu.write32(kIstat, ~4u);
    }
    const u32 timer = cpu.read32(kTimer0) & 0xFFFF;
    const u32 seed = ram_word(kSectorCopies + (frame % 16) * 64) ^ (timer << 8) ^ frame;
    // x is at most 999 and y at most 499, so the fill ends by 1023 and 505, inside the 1024 by 512
    // VRAM.
    gr_fill_rect(static_cast<int>(seed % 1000), static_cast<int>((seed >> 10) % 500), 24, 6,
                 static_cast<u16>(seed ^ (seed >> 16)));
    if (frame % 8 == 0) {
        // The pitch lies in 0x400-0xBFF, where 0x1000 plays at 44100 Hz.
        cpu.write16(kSpu + 0x04, static_cast<u16>(0x400 + (seed & 0x7FF)));
        cpu.write16(kSpu + 0x188, 1);
    }
    cpu.write32(0x1F801070, ~1u);  // VBlank acknowledged
}

ConsoleTrace BusyConsole::run(int frames)
{
    ConsoleTrace t;
    std::vector<s16> out(2 * SPU_OUTPUT_RING_FRAMES);
    for (int i = 0; i < frames; i++) {
        run_frame();
        spu_catch_up();
        const u32 n = spu_output_pop(out.data(), SPU_OUTPUT_RING_FRAMES);
        // A stereo frame is 4 bytes. Mixing in n makes the number of frames part of the hash.
        t.spu.push_back(crc32_compute(out.data(), 4 * static_cast<size_t>(n)) ^ n);
        t.vram.push_back(crc32_compute(vram, sizeof vram));
        t.ram.push_back(crc32_compute(ram, memory_get_ram_bytes()));
    }
    return t;
}

void BusyConsole::resync_after_load()
{
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();
}

// Samples left in the ring by a bare run_frame() would otherwise be popped by the next run() and
// change its first SPU hash.
void BusyConsole::post_load_steps()
{
    spu_output_flush();  // a loaded SPU section starts with an empty output ring
    resync_after_load();
}

std::vector<u8> console_fingerprint(const CPUState& cpu)
{
    std::vector<u8> f;
    auto add = [&f](const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        f.insert(f.end(), b, b + n);
    };
    add(ram, memory_get_ram_bytes());
    add(scratchpad, 1024);
    add(vram, sizeof vram);
    add(spu_get_ram_ptr(), spu_get_ram_bytes());
    // Taken as raw bytes from the start of the context, so reordering the fields of CPUState
    // changes what is compared.
    add(&cpu, 524);
    add(cpu.load_countdown, 33);
    // Ready cycles count as the cycles still to wait: any cycle already passed means "ready".
    const u64 waits[2] = {cpu.gte_ready_cycle > psx_cycle_count ? cpu.gte_ready_cycle - psx_cycle_count : 0,
                          cpu.muldiv_ready_cycle > psx_cycle_count ? cpu.muldiv_ready_cycle - psx_cycle_count : 0};
    // At cycle 1000, ready cycles of 400 and 900 both add 0, and one of 1015 adds 15.
    add(waits, sizeof waits);
    add(&psx_cycle_count, 8);
    u8 irq[INTERRUPTS_SNAPSHOT_BYTES], timers[TIMERS_SNAPSHOT_BYTES];
    interrupts_snapshot_write(irq);
    timers_snapshot_write(timers);
    add(irq, sizeof irq);
    add(timers, sizeof timers);
    std::vector<u8> spu(spu_snapshot_bytes()), cd(cdrom_snapshot_bytes()), cd_in(spu_cd_snapshot_bytes());
    spu_snapshot_write(spu.data());
    cdrom_snapshot_write(cd.data());
    spu_cd_snapshot_write(cd_in.data());
    add(spu.data(), spu.size());
    add(cd.data(), cd.size());
    add(cd_in.data(), cd_in.size());
    return f;
}
