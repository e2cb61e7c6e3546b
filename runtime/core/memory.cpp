/*
 * Holds the emulated memories and prepares them for a boot. A RAM size request is only a flag
 * until psx_ram_apply_size_request turns it into the size and mask, which memory_init does first.
 * It then clears the memories and core registers, resets code tracking, and reads and sums the
 * BIOS image. Peeks read straight from these arrays.
 */
#include "core/memory.h"

#include <cstdio>
#include <cstring>

#include "core/code_tracking.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "core/mmio.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/zero_pages.h"
#include "psx_memory_map.h"

alignas(64) u8 ram[PSX_RAM_BUFFER_SIZE + PSX_RAM_GUARD_BYTES];
alignas(64) u8 scratchpad[PSX_SCRATCHPAD_SIZE];
alignas(64) u8 bios_rom[PSX_BIOS_ROM_SIZE];

u32 g_psx_ram_size = 0x200000;
u32 g_psx_ram_mask = 0x1FFFFF;

u32 mem_ctrl[16];
u32 ram_size_reg;
u32 i_stat;
u32 i_mask;
u32 cache_ctrl;

int g_psx_load_delay = -1;

static bool s_ram_8mb_requested = false;
static u32 s_bios_checksum = 0;
// The status word the bus reads before any CPU is set: zero, so that readers need not test for null.
static const u32 s_no_sr = 0;
const u32* sr_ptr = &s_no_sr;

int psx_mod_set_main_ram_8mb(int on)
{
    s_ram_8mb_requested = on != 0;
    return 1;
}

void psx_ram_reset_size_request() { s_ram_8mb_requested = false; }

void psx_ram_apply_size_request()
{
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000 : 0x200000;
    // Both sizes are powers of two, so size - 1 wraps an address into RAM: with 2 MiB, 0x200010 &
    // 0x1FFFFF gives 0x10.
    g_psx_ram_mask = g_psx_ram_size - 1;
    psx_direct_epoch_bump();
    psx_route_epoch_bump();
}

u32 memory_get_ram_bytes() { return g_psx_ram_size; }
bool psx_ram_8mb_active() { return g_psx_ram_size > 0x200000; }
u8* memory_get_ram_ptr() { return ram; }
u8* memory_get_scratchpad_ptr() { return scratchpad; }
void memory_clear_low_boot_scratch() { std::memset(ram, 0, 16); }

void memory_set_sr_ptr(const u32* sr) { sr_ptr = sr ? sr : &s_no_sr; }
const u32* memory_get_sr_ptr() { return sr_ptr == &s_no_sr ? nullptr : sr_ptr; }
u32 memory_get_sr() { return *sr_ptr; }
u32 memory_get_bios_checksum() { return s_bios_checksum; }

bool psx_load_delay_enabled()
{
    // Negative means not read yet; the first call fixes the answer, and later changes to the
    // variable go unseen.
    if (g_psx_load_delay < 0)
        g_psx_load_delay = psx_env_on_or("PSX_LOAD_DELAY", true) ? 1 : 0;
    return g_psx_load_delay != 0;
}

void memory_init(const char* path)
{
    psx_ram_apply_size_request();
    platform_zero_pages(ram, sizeof ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    mmio_install_core_registers();

    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    long got = platform_read_file_prefix(path, bios_rom, PSX_BIOS_ROM_SIZE);
    if (got < 0) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", path ? path : "(null)");
        platform_exit(1);
    }
    if (got < static_cast<long>(PSX_BIOS_ROM_SIZE)) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, static_cast<size_t>(got),
                     static_cast<int>(PSX_BIOS_ROM_SIZE));
        platform_exit(1);
    }

    u32 sum = 0;
    // The unsigned sum wraps modulo 2^32.
    for (u32 i = 0; i < PSX_BIOS_ROM_SIZE; i += 4)
        sum += psx_load_le32(bios_rom + i);
    s_bios_checksum = sum;
}

int psx_peek_word(u32 address, u32* out)
{
    // Tested on the full address, before masking removes the segment.
    if (address >= PSX_KSEG2_BASE || (address & 3) != 0)
        return 0;
    u32 p = address & PSX_PHYS_MASK;
    const u8* src;
    // The bound is the host buffer's size; the mask then folds the address into the RAM size in
    // force.
    if (p < PSX_RAM_BUFFER_SIZE)
        src = ram + (p & g_psx_ram_mask);
    else if (p >= PSX_SCRATCHPAD_BASE && p <= PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE - 4)
        src = scratchpad + (p - PSX_SCRATCHPAD_BASE);
    else if (p >= PSX_BIOS_BASE && p <= PSX_BIOS_BASE + PSX_BIOS_ROM_SIZE - 4)
        src = bios_rom + (p - PSX_BIOS_BASE);
    else
        return 0;
    if (out)
        *out = psx_load_le32(src);
    return 1;
}
