// The save-state image: header, section heads, zlib payloads, the writer and the reader. The sections of
// other subsystems are produced and consumed by their own snapshot functions; the ones laid out here are
// the CPU, the memories, the interrupt controller, the root counters, the cycle counter, VRAM, sound RAM,
// the I-cache tags, the dirty-RAM bitmap, the game-started flag, the CPU timing and the clock scale.
#include "frontend/states/savestate_image.h"

#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/cdrom_snapshot.h"
#include "core/clock_scale.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/load_timing.h"
#include "core/memory.h"
#include "core/mod_arenas.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/bios_hle.h"
#include "execution/fntrace.h"
#include "execution/interrupt_check.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"

namespace {

// These numbers are stored in the image, so an existing id has to keep its value. Ids 1 to 16 form
// the range parse_sections demands by looping from SEC_CPU to SEC_ICACHE. A new id also has to
// raise SEC_LAST_KNOWN, or the parser skips the section, and it has to stay below 32 because each
// id is one bit of a 32-bit mask.
enum : u32 {
    SEC_CPU = 1,
    SEC_RAM = 2,
    SEC_SCRATCHPAD = 3,
    SEC_INTERRUPTS = 4,
    SEC_TIMERS = 5,
    SEC_CYCLES = 6,
    SEC_GPU = 7,
    SEC_VRAM = 8,
    SEC_SPU = 9,
    SEC_SPU_RAM = 10,
    SEC_CDROM = 11,
    SEC_DMA = 12,
    SEC_SIO = 13,
    SEC_DIRTY_RAM = 14,
    SEC_MDEC = 15,
    SEC_ICACHE = 16,
    SEC_MOD_MEMORY = 17,
    SEC_GAME_STARTED = 18,
    SEC_CLOCK_SCALE = 19,
    SEC_CPU_TIMING = 20,
    SEC_SPU_CD = 21,
    SEC_RUN_STATE = 22,
    SEC_LAST_KNOWN = 22,
};

// 524 bytes are 131 words: 35 for the general registers, next PC, hi and lo, 32 for COP0 and 64
// for COP2. The section is copied straight from and to the start of CPUState, so those members
// must stay first and in this order.
constexpr u32 kCpuBytes = 524;  // general registers, next PC, hi, lo, COP0, COP2
constexpr u32 kScratchpadBytes = 1024;
constexpr u32 kVramBytes = VRAM_PIXELS * 2;
constexpr u32 kVramRowBytes = VRAM_WIDTH * 2;
constexpr u32 kIcacheBytes = 4096;
// Two ready times (8 bytes), 33 load countdowns, three register indexes and one 32-bit count: 8 +
// 33 + 3 + 4 = 48.
constexpr u32 kCpuTimingBytes = 48;
constexpr u32 kClockScaleBytes = 12;
constexpr u32 kRunStateBytes = 16;
constexpr u32 kLayoutSalt = 0xEFC26E8E;
constexpr u32 kRamWord8MiB = 0x384D4252;
// Sections below this size are stored as they are, so small register blocks skip zlib altogether.
constexpr size_t kCompressMin = 256;
constexpr size_t kFirstCapacity = 256 * 1024;

// A copy of VRAM kept between raw saves, so that a save with row tracking on only has to refresh
// the rows written since. It may be used as a base only while s_vram_mirror_valid is true; a load
// refills it as well.
u16 s_vram_mirror[VRAM_PIXELS];
bool s_vram_mirror_valid = false;
u32 s_last_vram_dirty_rows = 512;
bool s_last_vram_incremental = false;

u64 s_inflated_bytes = 0;

// Holds the interrupt-delivery words of section 22 until every section has been applied. `seen`
// tells an image that carries them from one that does not.
struct IrqDelivery {
    bool seen;
    u32 cooldown, sio_since, sio_unseen;
};
IrqDelivery s_irq_delivery =
    {};  // section 22 of the image being applied  // what the last load inflated, all sections together

// A one-shot capture request: an empty path means none is armed.
char s_capture_path[512];
u32 s_capture_checksum = 0;
u32 s_capture_entry_pc = 0;

// Folds the mod-memory layout and the RAM size into one header word. The parts are combined with
// XOR, so boot_state_check_buffer can cancel the parts that agree and recognise a difference in
// RAM size alone.
u32 layout_tag() { return psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? kRamWord8MiB : 0) ^ kLayoutSalt; }

// ---- writer ----

bool emit(BootStateWriter* w, const void* data, size_t len)
{
    if (len == 0)
        return true;
    if (w->file)
        return std::fwrite(data, 1, len, w->file) == len;
    // Catches a length that would wrap size_t, which would otherwise pass the capacity test below
    // and copy past the buffer.
    if (w->used + len < w->used)
        return false;
    const size_t need = w->used + len;
    if (need > w->capacity) {
        size_t cap = w->capacity ? w->capacity : kFirstCapacity;
        // Doubling keeps the number of reallocations low. With 2 MiB of capacity and 5 MiB needed,
        // the loop goes to 4 and then 8 MiB. It gives up before a doubling could overflow.
        while (cap < need) {
            if (cap > SIZE_MAX / 2)
                return false;
            cap *= 2;
        }
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // allocated; w->buffer still points to it and save_to_memory frees it.
        u8* grown = static_cast<u8*>(std::realloc(w->buffer, cap));
        if (!grown)
            return false;
        w->buffer = grown;
        w->capacity = cap;
    }
    std::memcpy(w->buffer + w->used, data, len);
    w->used += len;
    return true;
}

// The head is four little-endian words: id, encoding (0 stored, 1 zlib), then the low and high
// half of the payload length as it lies in the file, not the inflated length.
bool write_section_raw(BootStateWriter* w, u32 id, u32 encoding, const void* data, u64 len)
{
    u8 head[BOOT_STATE_SECTION_HEAD_BYTES];
    psx_store_le32(head, id);
    psx_store_le32(head + 4, encoding);
    psx_store_le32(head + 8, static_cast<u32>(len));
    psx_store_le32(head + 12, static_cast<u32>(len >> 32));
    return emit(w, head, sizeof head) && emit(w, data, static_cast<size_t>(len));
}

// Packs the payload with zlib at its fastest level unless the writer is raw or the payload is
// small. A failed allocation or compression is not an error: the section is then stored with
// encoding 0, which the reader accepts equally.
bool write_section(BootStateWriter* w, u32 id, const void* data, size_t len)
{
    if (!data && len)
        return false;
    // The inflated length goes into a 32-bit prefix, so a payload of 4 GiB or more cannot take the
    // compressed form.
    if (!w->raw && len >= kCompressMin && len < (static_cast<u64>(1) << 32)) {
        const uLong bound = compressBound(static_cast<uLong>(len));
        u8* packed = static_cast<u8*>(std::malloc(bound + 4));
        if (packed) {
            uLongf packed_len = bound;
            if (compress2(packed + 4, &packed_len, static_cast<const Bytef*>(data), static_cast<uLong>(len), 1) ==
                Z_OK) {
                // The payload of encoding 1 is this length word followed by the zlib stream, hence
                // the 4 extra bytes in the allocation and in the section length. The reader sizes
                // its output buffer from it.
                psx_store_le32(packed, static_cast<u32>(len));
                const bool ok = write_section_raw(w, id, 1, packed, packed_len + 4);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return write_section_raw(w, id, 0, data, len);
}

// A section another subsystem lays out: sized by it, filled by it.
bool write_owned(BootStateWriter* w, u32 id, u32 size, void (*fill)(u8*))
{
    // malloc(0) may return null, which would look like running out of memory, so an empty section
    // still asks for one byte.
    u8* bytes = static_cast<u8*>(std::malloc(size ? size : 1));
    if (!bytes)
        return false;
    fill(bytes);
    const bool ok = write_section(w, id, bytes, size);
    std::free(bytes);
    return ok;
}

// Counts the leading bits equal to the sign bit, as the GTE's LZCR register does: 0x00FFFFFF gives
// 8, 0xF0000000 gives 4, and all zeros or all ones give 32.
u32 lzcr_of(u32 lzcs)
{
    if (lzcs == 0 || lzcs == 0xFFFFFFFF)
        return 32;
    return static_cast<u32>((lzcs & 0x80000000) ? std::countl_one(lzcs) : std::countl_zero(lzcs));
}

bool write_cpu_section(BootStateWriter* w, const CPUState* cpu)
{
    u8 bytes[kCpuBytes];
    std::memcpy(bytes, cpu, kCpuBytes);
    // Word 98 of the section is COP2 data register 31 (35 words before COP0, 32 of COP0, then 31).
    // It is computed from register 30 in the copy, so the image holds a matching pair while the
    // const CPU state stays untouched.
    psx_store_le32(bytes + 4 * (35 + 32 + 31), lzcr_of(cpu->cop2[30]));
    return write_section(w, SEC_CPU, bytes, sizeof bytes);
}

// Turns an absolute cycle into a distance from now: at cycle 990 a unit ready at 1000 gives 10,
// one ready at 980 gives 0. Distances too large for 32 bits are held at 0xFFFFFFFF.
u32 cycles_until(u64 cycle)
{
    if (cycle <= psx_cycle_count)
        return 0;
    const u64 left = cycle - psx_cycle_count;
    return left > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<u32>(left);
}

// Ready times are stored as distances from the current cycle, and apply_section adds the loaded
// counter back. Byte layout: 0 GTE, 4 multiply/divide, 8 to 40 the 33 load countdowns, 41 to 43
// the source, last and pending registers, 44 the pending count.
bool write_cpu_timing_section(BootStateWriter* w, const CPUState* cpu)
{
    u8 b[kCpuTimingBytes] = {};
    psx_store_le32(b, cycles_until(cpu->gte_ready_cycle));
    psx_store_le32(b + 4, cycles_until(cpu->muldiv_ready_cycle));
    std::memcpy(b + 8, cpu->load_countdown, 33);
    b[41] = cpu->load_source;
    b[42] = cpu->load_last;
    b[43] = cpu->load_pending_reg;
    psx_store_le32(b + 44, cpu->load_pending_count);
    return write_section(w, SEC_CPU_TIMING, b, sizeof b);
}

// What the run depends on beyond the devices' registers: when a pending interrupt is taken (the cooldown
// after the last handler returned, and the memory-card transfer's progress that holds VBlank back), and
// whether this boot's shell was skipped already.
bool write_run_state_section(BootStateWriter* w)
{
    u32 since = 0, unseen = 0;
    interrupts_sio_progress_get(&since, &unseen);
    u8 b[kRunStateBytes];
    psx_store_le32(b, psx_irq_delivery_cooldown_left());
    psx_store_le32(b + 4, since);
    psx_store_le32(b + 8, unseen);
    psx_store_le32(b + 12, psx_bios_hle_shell_skipped() ? 1 : 0);
    return write_section(w, SEC_RUN_STATE, b, sizeof b);
}

// Asks the renderer backend for the whole picture, so it also works when gpu_get_vram returns no
// pointer.
void read_vram_whole(u16* out) { gr_vram_transfer_out(0, 0, VRAM_WIDTH, VRAM_HEIGHT, out); }

// Brings the mirror up to VRAM, copying only the rows written since the last raw save where it can.
void sync_vram_mirror_for_save()
{
    const u16* live = gpu_get_vram();
    // Without row tracking nothing tells which rows changed, so the whole picture is copied and
    // reported as 512 dirty rows.
    if (!gpu_vram_dirty_tracking()) {
        if (live)
            std::memcpy(s_vram_mirror, live, kVramBytes);
        else
            read_vram_whole(s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = false;
        return;
    }
    const u32 rows = static_cast<u32>(gpu_vram_dirty_row_count());
    s_last_vram_dirty_rows = rows;
    if (!live) {
        read_vram_whole(s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = false;
    } else {
        // Copying single rows is correct only on top of a mirror that matched VRAM at the last
        // clear. With no valid mirror, or with all 512 rows dirty, everything is copied; with a
        // valid mirror and no dirty row, nothing is.
        s_last_vram_incremental = rows < 512 && s_vram_mirror_valid;
        if (!s_last_vram_incremental) {
            std::memcpy(s_vram_mirror, live, kVramBytes);
            s_vram_mirror_valid = true;
        } else if (rows > 0) {
            const u64* mask = gpu_vram_dirty_mask();
            for (u32 row = 0; row < 512; row++)
                if ((mask[row / 64] >> (row % 64)) & 1)
                    std::memcpy(s_vram_mirror + row * VRAM_WIDTH, live + row * VRAM_WIDTH, kVramRowBytes);
        }
    }
    // An optional self-check: compares the mirror with a full read from the backend and, when they
    // differ, takes the full read and reports the save as a full one. If the check buffer cannot
    // be allocated, the check is skipped and the save goes on.
    if (gpu_vram_dirty_verify_enabled()) {
        u16* check = static_cast<u16*>(std::malloc(kVramBytes));
        if (check) {
            read_vram_whole(check);
            if (std::memcmp(check, s_vram_mirror, kVramBytes) != 0) {
                std::fprintf(stderr, "kivrel: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                             s_last_vram_dirty_rows, s_last_vram_incremental ? 1 : 0);
                std::memcpy(s_vram_mirror, check, kVramBytes);
                s_last_vram_dirty_rows = 512;
                s_last_vram_incremental = false;
            }
            std::free(check);
        }
    }
    // The rows may be cleared only now that the mirror holds them; from here on the mask again
    // means "changed since the mirror was brought up to date".
    gpu_vram_dirty_clear();
}

// Only a raw save with tracking on goes through the mirror. Other saves read VRAM into a buffer of
// their own and leave both the mirror and the dirty rows alone, so the next raw save still finds
// every row it has to refresh.
bool write_vram_section(BootStateWriter* w)
{
    if (w->raw && gpu_vram_dirty_tracking()) {
        sync_vram_mirror_for_save();
        return write_section(w, SEC_VRAM, s_vram_mirror, kVramBytes);
    }
    u16* copy = static_cast<u16*>(std::malloc(kVramBytes));
    if (!copy)
        return false;
    read_vram_whole(copy);
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = false;
    const bool ok = write_section(w, SEC_VRAM, copy, kVramBytes);
    std::free(copy);
    return ok;
}

bool write_dirty_ram_section(BootStateWriter* w)
{
    // The word count comes from the dirty-RAM tracker and decides the section's length. The extra
    // byte in the allocation keeps a count of zero from looking like a failed malloc.
    const u32 n = dirty_ram_get_bitmap_word_count();
    u8* bytes = static_cast<u8*>(std::malloc(4 * static_cast<size_t>(n) + 1));
    if (!bytes)
        return false;
    for (u32 i = 0; i < n; i++)
        psx_store_le32(bytes + 4 * i, dirty_ram_get_bitmap_word(i));
    const bool ok = write_section(w, SEC_DIRTY_RAM, bytes, 4 * static_cast<size_t>(n));
    std::free(bytes);
    return ok;
}

// These wrappers give the subsystems' snapshot functions the one signature that write_owned takes
// as its fill callback.
void fill_spu(u8* b) { spu_snapshot_write(b); }
void fill_spu_cd(u8* b) { spu_cd_snapshot_write(b); }
void fill_cdrom(u8* b) { cdrom_snapshot_write(b); }
void fill_dma(u8* b) { dma_snapshot_write(b); }
void fill_sio(u8* b) { sio_snapshot_write(b); }
void fill_mdec(u8* b) { mdec_snapshot_write(b); }
void fill_gpu(u8* b) { gpu_snapshot_write(b); }
void fill_mod_memory(u8* b) { psx_mod_memory_snapshot_write(b); }

// Writes into a fresh memory buffer; the caller owns it on success.
int save_to_memory(const CPUState* cpu, u32 bios, u32 entry, u32 raw, size_t first_capacity, void** out,
                   size_t* out_len)
{
    if (!out || !out_len)
        return 0;
    BootStateWriter w{nullptr, static_cast<u8*>(std::malloc(first_capacity)), 0, first_capacity, raw};
    // A failed first allocation is not final: with the capacity at 0, emit starts again from
    // kFirstCapacity, and realloc of a null pointer acts as malloc.
    if (!w.buffer)
        w.capacity = 0;
    if (!boot_state_save_to(&w, cpu, bios, entry)) {
        std::free(w.buffer);
        return 0;
    }
    *out = w.buffer;
    *out_len = w.used;
    return 1;
}

// ---- reader ----

struct Section {
    u32 id;
    const u8* data;
    u64 len;
    u8* owned;  // inflated payload, freed after the load
};

// Milliseconds for the log line of a load: parse_sections fills `inflate`, apply_sections the
// rest.
struct LoadTimes {
    double inflate, ram, vram, spuram, other;
};

// Builds a comma-separated list: "a" followed by "b" reads "a,b". Text that does not fit is cut,
// and a full buffer stays as it is, so the one-byte scratch buffer of boot_state_check_buffer
// stays empty.
void append_reason(char* why, size_t size, const char* text)
{
    const size_t used = std::strlen(why);
    if (used + 1 >= size)
        return;
    std::snprintf(why + used, size - used, "%s%s", used ? "," : "", text);
}

// Checks a section's length, and for some devices its contents, before anything is applied. The
// copies in apply_section rely on this and do not check sizes again, so a case there needs a
// matching case here.
bool valid_length(const Section& s, bool* seen_game_started)
{
    const u64 n = s.len;
    switch (s.id) {
    case SEC_CPU:
        return n == kCpuBytes;
    case SEC_RAM:
        return n == memory_get_ram_bytes();
    case SEC_SCRATCHPAD:
        return n == kScratchpadBytes;
    case SEC_INTERRUPTS:
        // Two forms are accepted: the full snapshot and a shorter one of 8 bytes, which
        // apply_section fills up with zeros.
        return n == INTERRUPTS_SNAPSHOT_BYTES || n == 8;
    case SEC_TIMERS:
        return n == TIMERS_SNAPSHOT_BYTES;
    case SEC_CYCLES:
        return n == 8;
    case SEC_GPU:
        return gpu_snapshot_validate(s.data, static_cast<u32>(n)) != 0;
    case SEC_VRAM:
        return n == kVramBytes;
    case SEC_SPU:
        return spu_snapshot_len_ok(static_cast<u32>(n));
    case SEC_SPU_RAM:
        return n == spu_get_ram_bytes();
    case SEC_CDROM:
        return cdrom_snapshot_validate(s.data, static_cast<u32>(n)) != 0;
    case SEC_DMA:
        return n == dma_snapshot_bytes();
    case SEC_SIO:
        return sio_snapshot_validate(s.data, static_cast<u32>(n));
    case SEC_MDEC:
        return mdec_snapshot_validate(s.data, static_cast<u32>(n));
    case SEC_ICACHE:
        return n == kIcacheBytes;
    case SEC_DIRTY_RAM:
        // A bitmap shorter than the current one is accepted, a longer one is not. It has to
        // consist of whole 32-bit words.
        return n % 4 == 0 && n <= 4ull * dirty_ram_get_bitmap_word_count();
    case SEC_MOD_MEMORY:
        return psx_mod_memory_snapshot_validate(s.data, static_cast<u32>(n)) != 0;
    case SEC_GAME_STARTED:
        // A second game-started section makes the image invalid. The flag lives in parse_sections,
        // so it covers one whole image.
        if (*seen_game_started)
            return false;
        *seen_game_started = true;
        return n == 4 && s.data[0] <= 1 && s.data[1] == 0 && s.data[2] == 0 && s.data[3] == 0;
    case SEC_CLOCK_SCALE:
        return n == kClockScaleBytes;
    case SEC_CPU_TIMING:
        // The load source, the last load and the pending load index the 33 countdowns.
        return n == kCpuTimingBytes && s.data[41] <= PSX_LOAD_REG_NONE && s.data[42] <= PSX_LOAD_REG_NONE &&
               s.data[43] <= PSX_LOAD_REG_NONE;
    case SEC_SPU_CD:
        return n >= 4 && n % 4 == 0;
    case SEC_RUN_STATE:
        // The words at 8 and 12 are flags and have to be 0 or 1; the cooldown and the progress
        // stamp in front of them are taken with any value.
        return n == kRunStateBytes && psx_load_le32(s.data + 8) <= 1 && psx_load_le32(s.data + 12) <= 1;
    default:
        return true;
    }
}

bool apply_section(const Section& s, CPUState* cpu)
{
    const u8* d = s.data;
    const u32 n = static_cast<u32>(s.len);
    switch (s.id) {
    case SEC_CPU:
        std::memcpy(cpu, d, kCpuBytes);
        // The copy brings in raw register words, so the GTE state is put into its canonical form
        // before anything uses it.
        gte_canonicalize_cpu_state(cpu);
        return true;
    case SEC_RAM:
        std::memcpy(memory_get_ram_ptr(), d, n);
        psx_kernel_bless_note_range(0, n);
        return true;
    case SEC_SCRATCHPAD:
        std::memcpy(memory_get_scratchpad_ptr(), d, n);
        return true;
    case SEC_INTERRUPTS: {
        u8 words[INTERRUPTS_SNAPSHOT_BYTES] = {};
        std::memcpy(words, d, n);  // the 8-byte form has no VBlank position: it restarts at 0
        return interrupts_snapshot_read(words, INTERRUPTS_SNAPSHOT_BYTES) != 0;
    }
    case SEC_TIMERS:
        return timers_snapshot_read(d, n) != 0;
    case SEC_CYCLES:
        psx_cycle_count = static_cast<u64>(psx_load_le32(d)) | static_cast<u64>(psx_load_le32(d + 4)) << 32;
        // The fraction belongs to the counter being replaced, so it starts again at zero. The
        // writer places the clock-scale section after this one, so this reset does not undo what
        // that section restores.
        g_psx_gcs_frac = 0;
        return true;
    case SEC_GPU:
        return gpu_snapshot_read(d, n) != 0;
    case SEC_VRAM:
        // The loaded picture passes through the mirror, so with tracking on the next raw save can
        // copy just the rows changed after the load.
        std::memcpy(s_vram_mirror, d, kVramBytes);
        gr_vram_transfer_in(0, 0, VRAM_WIDTH, VRAM_HEIGHT, s_vram_mirror);
        if (gpu_vram_dirty_tracking()) {
            s_vram_mirror_valid = true;
            // The clear comes after the upload, so rows the upload itself may have marked do not
            // count as changes.
            gpu_vram_dirty_clear();
        } else {
            s_vram_mirror_valid = false;
        }
        return true;
    case SEC_SPU:
        return spu_snapshot_read(d, n) != 0;
    case SEC_SPU_RAM:
        std::memcpy(spu_get_ram_ptr(), d, n);
        return true;
    case SEC_CDROM:
        return cdrom_snapshot_read(d, n) != 0;
    case SEC_DMA:
        return dma_snapshot_read(d, n);
    case SEC_SIO:
        return sio_snapshot_read(d, n);
    case SEC_MDEC:
        return mdec_snapshot_read(d, n);
    case SEC_ICACHE:
        std::memcpy(g_psx_icache_tv, d, kIcacheBytes);
        return true;
    case SEC_DIRTY_RAM: {
        // The payload can start at any byte of the image, so it is copied into a block aligned for
        // u32 before being handed over. The 4 extra bytes keep an empty bitmap from asking for
        // zero bytes.
        u32* words = static_cast<u32*>(std::malloc(n + 4));
        if (!words)
            return false;
        std::memcpy(words, d, n);
        dirty_ram_set_bitmap_words(words, n / 4);
        std::free(words);
        return true;
    }
    case SEC_MOD_MEMORY:
        return psx_mod_memory_snapshot_read(d, n) != 0;
    case SEC_GAME_STARTED:
        fntrace_restore_game_started(d[0]);
        return true;
    case SEC_CLOCK_SCALE: {
        const u32 words[3] = {psx_load_le32(d), psx_load_le32(d + 4), psx_load_le32(d + 8)};
        psx_guest_cycle_scale_restore(words);
        return true;
    }
    case SEC_CPU_TIMING:
        std::memcpy(cpu->load_countdown, d + 8, 33);
        cpu->load_source = d[41];
        cpu->load_last = d[42];
        cpu->load_pending_reg = d[43];
        cpu->load_pending_count = psx_load_le32(d + 44);
        // The stored distances are added to the loaded counter, so the cycle section has to come
        // earlier in the file, as the writer arranges. With the counter loaded as 990, a distance
        // of 10 gives 1000 again.
        cpu->gte_ready_cycle = psx_cycle_count + psx_load_le32(d);
        cpu->muldiv_ready_cycle = psx_cycle_count + psx_load_le32(d + 4);
        // Records that the image carried its own CPU timing. load_image sets the flag back to its
        // earlier value when the load fails.
        g_boot_state_cpu_timing_restored = 1;
        return true;
    case SEC_SPU_CD:
        return spu_cd_snapshot_read(d, n) != 0;
    case SEC_RUN_STATE:
        // Counted from the loaded clock, which section 6 may set after it: applied once all are in.
        s_irq_delivery = {true, psx_load_le32(d), psx_load_le32(d + 4), psx_load_le32(d + 8)};
        psx_bios_hle_set_shell_skipped(static_cast<int>(psx_load_le32(d + 12)));
        return true;
    default:
        return true;  // a section of a later version: skipped
    }
}

// Applies the sections in file order; answers the id of the first that fails, 0 when all applied.
u32 apply_sections(const Section* sections, u32 count, CPUState* cpu, LoadTimes* t)
{
    // Cleared for each run, so an image without section 22 cannot pick up the delivery state of
    // the load before it.
    s_irq_delivery = {};
    for (u32 i = 0; i < count; i++) {
        const double t0 = boot_state_mono_ms();
        const bool ok = apply_section(sections[i], cpu);
        const double spent = boot_state_mono_ms() - t0;
        switch (sections[i].id) {
        case SEC_RAM:
            t->ram += spent;
            break;
        case SEC_VRAM:
            t->vram += spent;
            break;
        case SEC_SPU_RAM:
            t->spuram += spent;
            break;
        default:
            t->other += spent;
            break;
        }
        // Stopping here leaves the console partly loaded and skips the delivery state below. It is
        // load_image that puts the earlier state back.
        if (!ok)
            return sections[i].id;
    }
    // An image from before the delivery state was kept resumes with no cooldown and the card transfer's
    // progress noted now, as such images always did.
    psx_irq_delivery_cooldown_set(s_irq_delivery.seen ? s_irq_delivery.cooldown : 0);
    if (s_irq_delivery.seen)
        interrupts_sio_progress_set(s_irq_delivery.sio_since, s_irq_delivery.sio_unseen);
    else
        interrupts_reset_sio_progress();
    return 0;
}

// Works on a partly filled array too: calloc left `owned` null in entries not reached yet, and
// free accepts null. The image that stored sections point into stays with its owner.
void free_sections(Section* sections, u32 count)
{
    for (u32 i = 0; i < count; i++)
        std::free(sections[i].owned);
    std::free(sections);
}

// Parses and checks every section without touching the console. Null, with a message, when the image
// is refused.
Section* parse_sections(const u8* buf, size_t len, u32 count, u32 version, double* inflate_ms)
{
    Section* sections = static_cast<Section*>(std::calloc(count, sizeof(Section)));
    if (!sections) {
        std::fprintf(stderr, "boot_state: reject — out of memory for %u sections\n", count);
        return nullptr;
    }
    size_t at = BOOT_STATE_HEADER_BYTES;
    s_inflated_bytes = 0;
    u32 seen = 0;  // bit i: section i
    bool seen_game_started = false;
    for (u32 i = 0; i < count; i++) {
        Section& s = sections[i];
        // `at` never passes `len`: the header length was checked before the call, and each step
        // below is checked against what is left. The subtraction therefore cannot wrap.
        if (len - at < BOOT_STATE_SECTION_HEAD_BYTES) {
            std::fprintf(stderr, "boot_state: reject — truncated at section %u of %u\n", i + 1, count);
            free_sections(sections, count);
            return nullptr;
        }
        s.id = psx_load_le32(buf + at);
        const u32 encoding = psx_load_le32(buf + at + 4);
        const u64 stored =
            static_cast<u64>(psx_load_le32(buf + at + 8)) | static_cast<u64>(psx_load_le32(buf + at + 12)) << 32;
        at += BOOT_STATE_SECTION_HEAD_BYTES;
        // The claimed length is compared with the bytes left instead of being added to `at`, so a
        // huge 64-bit value cannot wrap round and pass.
        if (stored > BOOT_STATE_MAX_BYTES || stored > len - at) {
            std::fprintf(stderr, "boot_state: reject — section %u claims %llu bytes, %zu left\n", s.id,
                         static_cast<unsigned long long>(stored), len - at);
            free_sections(sections, count);
            return nullptr;
        }
        const u8* payload = buf + at;
        at += static_cast<size_t>(stored);
        // A section of a later version is skipped as it stands: nothing of it is inflated or read.
        if (s.id < 1 || s.id > SEC_LAST_KNOWN)
            continue;
        if (encoding == 0) {
            s.data = payload;
            s.len = stored;
        } else if (encoding == 1) {
            // A payload shorter than its 4-byte length prefix counts as length 0 and is refused on
            // the next line, which also keeps `stored - 4` below from wrapping.
            const u32 raw_len = stored >= 4 ? psx_load_le32(payload) : 0;
            if (raw_len == 0 || raw_len > BOOT_STATE_MAX_BYTES) {
                std::fprintf(stderr, "boot_state: reject — section %u has a bad compressed form\n", s.id);
                free_sections(sections, count);
                return nullptr;
            }
            // Repeated sections could each claim the most; what one image inflates to is capped as a whole.
            if (raw_len > BOOT_STATE_MAX_INFLATED_BYTES - s_inflated_bytes) {
                std::fprintf(stderr, "boot_state: reject — section %u would inflate the image past %u bytes\n", s.id,
                             static_cast<u32>(BOOT_STATE_MAX_INFLATED_BYTES));
                free_sections(sections, count);
                return nullptr;
            }
            s_inflated_bytes += raw_len;
            s.owned = static_cast<u8*>(std::malloc(raw_len));
            uLongf got = raw_len;
            const double t0 = boot_state_mono_ms();
            const int z =
                s.owned ? uncompress(s.owned, &got, payload + 4, static_cast<uLong>(stored - 4)) : Z_MEM_ERROR;
            *inflate_ms += boot_state_mono_ms() - t0;
            // zlib can succeed and still produce fewer bytes than the prefix promised. The rest of
            // the buffer would be uninitialised, so such a section is refused as well.
            if (z != Z_OK || got != raw_len) {
                std::fprintf(stderr, "boot_state: reject — section %u does not decompress (%s)\n", s.id,
                             z == Z_OK ? "wrong length" : zError(z));
                free_sections(sections, count);
                return nullptr;
            }
            s.data = s.owned;
            s.len = raw_len;
        } else {
            std::fprintf(stderr, "boot_state: reject — section %u has unknown encoding %u\n", s.id, encoding);
            free_sections(sections, count);
            return nullptr;
        }
        if (!valid_length(s, &seen_game_started)) {
            std::fprintf(stderr, "boot_state: reject — section %u of %llu bytes is not valid\n", s.id,
                         static_cast<unsigned long long>(s.len));
            free_sections(sections, count);
            return nullptr;
        }
        seen |= 1u << s.id;
    }
    // Sections 1 to 16 give the mask 0x1FFFE; mod memory adds 0x20000 when this session has any,
    // and images of version 9 or later add 0x40000. Sections 19 to 22 are never demanded, so
    // images without them still load.
    u32 required = 0;
    for (u32 id = SEC_CPU; id <= SEC_ICACHE; id++)
        required |= 1u << id;
    if (psx_mod_memory_snapshot_bytes() != 0)
        required |= 1u << SEC_MOD_MEMORY;
    if (version >= 9)
        required |= 1u << SEC_GAME_STARTED;
    if ((seen & required) != required) {
        // The message names just the lowest missing id: with 12 and 15 absent it says 12.
        const u32 missing = required & ~seen;
        std::fprintf(stderr, "boot_state: reject — section %d missing\n", std::countr_zero(missing));
        free_sections(sections, count);
        return nullptr;
    }
    return sections;
}

// Checks and parses everything first, so a refused image leaves the console as it was. Only then
// does it take a backup and apply the sections. `with_backup` is false for the nested call that
// restores the backup, which keeps a failure there from recursing.
int load_image(const void* buf, size_t len, u32 want_bios, u32 want_entry, CPUState* cpu, bool with_backup)
{
    const double t_start = boot_state_mono_ms();
    char why[256];
    if (!boot_state_check_buffer(buf, len, want_bios, want_entry, why, sizeof why)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", why[0] ? why : "unknown");
        return 0;
    }
    const u8* b = static_cast<const u8*>(buf);
    const u32 version = psx_load_le32(b + 4);
    const u32 count = psx_load_le32(b + 28);
    if (count < 1 || count > BOOT_STATE_MAX_SECTIONS) {
        std::fprintf(stderr, "boot_state: reject — section count %u\n", count);
        return 0;
    }
    LoadTimes t{};
    Section* sections = parse_sections(b, len, count, version, &t.inflate);
    if (!sections)
        return 0;

    // A section can still fail while it is applied (a device refusing what it was handed); the state
    // from before the load then comes back whole rather than leaving a mixture of two moments.
    void* backup = nullptr;
    size_t backup_len = 0;
    // The backup is raw, which avoids compressing a whole image on every load. It carries the
    // wanted BIOS checksum and entry PC, so it passes the same header check when it has to be
    // loaded back.
    if (with_backup && !boot_state_save_buffer_raw(cpu, want_bios, want_entry, &backup, &backup_len)) {
        std::fprintf(stderr, "boot_state: reject — no memory for the backup taken before a load\n");
        free_sections(sections, count);
        return 0;
    }
    const i32 timing_restored_before = g_boot_state_cpu_timing_restored;
    const u32 failed = apply_sections(sections, count, cpu, &t);
    free_sections(sections, count);
    if (failed) {
        std::fprintf(stderr, "boot_state: reject — section %u could not be applied%s\n", failed,
                     backup ? "; the state from before the load is put back" : "");
        g_boot_state_cpu_timing_restored = timing_restored_before;
        if (backup) {
            if (!load_image(backup, backup_len, want_bios, want_entry, cpu, false))
                std::fprintf(stderr, "boot_state: the state from before the load could not be put back\n");
            // Set back a second time because loading the backup applies a CPU timing section of
            // its own and raises the flag again.
            g_boot_state_cpu_timing_restored = timing_restored_before;
        }
        std::free(backup);
        return 0;
    }
    std::free(backup);
    // RAM was replaced behind the overlay watch's back, so what it knew about the old contents is
    // dropped. After a failed load, the nested call that restores the backup does the same.
    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 t.inflate, t.ram, t.vram, t.spuram, t.other, boot_state_mono_ms() - t_start, len);
    return 1;
}

}  // namespace

// Writes the header and then the sections in the order a load applies them. The writer is only
// added to, so on failure the caller has to discard what is there.
int boot_state_save_to(BootStateWriter* w, const CPUState* cpu, u32 bios_checksum, u32 entry_pc)
{
    if (!w || !cpu)
        return 0;
    const u32 mod_bytes = psx_mod_memory_snapshot_bytes();
    const bool scaled = psx_guest_cycle_scale_config() != 1;
    // The count goes into the header before any section is written and has to match the calls
    // below: 20 unconditional ones, plus one for mod memory and one for a scaled clock, so 22 with
    // both. Too high a count makes the image read as truncated; too low a count leaves the last
    // sections unread.
    const u32 count = 20 + (mod_bytes ? 1 : 0) + (scaled ? 1 : 0);

    // Pending cycles are booked first, then the devices and the SPU are brought up to that cycle,
    // so that the sections describe the same moment.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();

    u8 header[BOOT_STATE_HEADER_BYTES];
    const u32 fields[9] = {BOOT_STATE_MAGIC,
                           bios_checksum,
                           entry_pc,
                           BOOT_STATE_CODEGEN_HASH,
                           BOOT_STATE_ABI_TAG,
                           BOOT_STATE_CODEGEN_VERSION,
                           count,
                           layout_tag(),
                           0};
    psx_store_le32(header, fields[0]);
    psx_store_le32(header + 4, BOOT_STATE_VERSION);
    // The magic, the version and fields 1 to 7 fill offsets 0 to 35: the section count lands at 28
    // and the layout tag at 32, where the reader looks for them.
    for (u32 i = 1; i < 8; i++)
        psx_store_le32(header + 4 + 4 * i, fields[i]);
    if (!emit(w, header, sizeof header))
        return 0;

    if (!write_cpu_section(w, cpu) || !write_section(w, SEC_RAM, memory_get_ram_ptr(), memory_get_ram_bytes()) ||
        !write_section(w, SEC_SCRATCHPAD, memory_get_scratchpad_ptr(), kScratchpadBytes))
        return 0;
    if (mod_bytes && !write_owned(w, SEC_MOD_MEMORY, mod_bytes, fill_mod_memory))
        return 0;
    u8 irq[INTERRUPTS_SNAPSHOT_BYTES];
    interrupts_snapshot_write(irq);
    u8 timers[TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(timers);
    if (!write_section(w, SEC_INTERRUPTS, irq, sizeof irq) || !write_section(w, SEC_TIMERS, timers, sizeof timers))
        return 0;
    // Flushed again right before the counter is read, so cycles batched since the first flush are
    // part of the stored value.
    psx_cyc_batch_flush();
    u8 cycles[8];
    psx_store_le32(cycles, static_cast<u32>(psx_cycle_count));
    psx_store_le32(cycles + 4, static_cast<u32>(psx_cycle_count >> 32));
    if (!write_section(w, SEC_CYCLES, cycles, sizeof cycles) ||
        !write_owned(w, SEC_GPU, gpu_snapshot_bytes(), fill_gpu) || !write_vram_section(w) ||
        !write_owned(w, SEC_SPU, spu_snapshot_bytes(), fill_spu) ||
        !write_section(w, SEC_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes()) ||
        !write_owned(w, SEC_CDROM, cdrom_snapshot_bytes(), fill_cdrom) ||
        !write_owned(w, SEC_DMA, dma_snapshot_bytes(), fill_dma) ||
        !write_owned(w, SEC_SIO, sio_snapshot_bytes(), fill_sio) ||
        !write_owned(w, SEC_MDEC, mdec_snapshot_bytes(), fill_mdec))
        return 0;
    u8 icache[kIcacheBytes];
    for (u32 i = 0; i < 1024; i++)
        psx_store_le32(icache + 4 * i, g_psx_icache_tv[i]);
    u8 started[4] = {static_cast<u8>(fntrace_is_game_started() ? 1 : 0), 0, 0, 0};
    if (!write_section(w, SEC_ICACHE, icache, sizeof icache) || !write_dirty_ram_section(w) ||
        !write_section(w, SEC_GAME_STARTED, started, sizeof started) ||
        !write_owned(w, SEC_SPU_CD, spu_cd_snapshot_bytes(), fill_spu_cd) || !write_cpu_timing_section(w, cpu) ||
        !write_run_state_section(w))
        return 0;
    // Written only when the scale differs from 1. It comes last, after the cycle counter.
    if (scaled) {
        u32 words[3];
        psx_guest_cycle_scale_snapshot(words);
        u8 b[kClockScaleBytes];
        for (u32 i = 0; i < 3; i++)
            psx_store_le32(b + 4 * i, words[i]);
        if (!write_section(w, SEC_CLOCK_SCALE, b, sizeof b))
            return 0;
    }
    return 1;
}

// Builds the complete image in memory before touching the disk, so running out of memory or a
// failing section leaves the existing file alone.
int boot_state_save(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, const char* path)
{
    if (!path || !path[0])
        return 0;
    void* image = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &image, &len))
        return 0;
    // The old file stays whole until the new one is complete on disk.
    std::string error;
    const bool ok = psx::atomic_write_file(path, image, len, &error);
    std::free(image);
    if (!ok)
        std::fprintf(stderr, "boot_state: cannot write %s: %s\n", path, error.c_str());
    return ok ? 1 : 0;
}

int boot_state_save_buffer(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, void** out, size_t* out_len)
{
    return save_to_memory(cpu, bios_checksum, entry_pc, 0, 2u << 20, out, out_len);
}

// Uncompressed, with room for 12 MiB from the start to avoid regrowing the buffer. With row
// tracking on, this also updates the VRAM mirror and clears the dirty rows.
int boot_state_save_buffer_raw(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, void** out, size_t* out_len)
{
    return save_to_memory(cpu, bios_checksum, entry_pc, 1, 12u << 20, out, out_len);
}

// Compares only the header with the running build and session. With a `why` buffer it gathers
// several reasons, for example a wrong version and a wrong BIOS together; without one it goes by
// the first. A size problem or a layout mismatch ends the check at once either way.
int boot_state_check_buffer(const void* buf, size_t len, u32 want_bios, u32 want_entry, char* why, size_t why_size)
{
    char scratch[1] = {0};
    const bool collect = why && why_size > 0;
    if (!collect) {
        why = scratch;
        why_size = sizeof scratch;
    }
    why[0] = 0;
    bool bad = false;
    char text[96];
    auto reason = [&](const char* r) {
        bad = true;
        append_reason(why, why_size, r);
    };
    if (!buf || len < BOOT_STATE_HEADER_BYTES) {
        reason("missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        reason("too_large");
        return 0;
    }
    const u8* b = static_cast<const u8*>(buf);
    const u32 magic = psx_load_le32(b), version = psx_load_le32(b + 4), bios = psx_load_le32(b + 8);
    const u32 entry = psx_load_le32(b + 12), hash = psx_load_le32(b + 16), abi = psx_load_le32(b + 20);
    const u32 codegen = psx_load_le32(b + 24), tag = psx_load_le32(b + 32);
    if (magic != BOOT_STATE_MAGIC) {
        std::snprintf(text, sizeof text, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
        reason(text);
        if (!collect)
            return 0;
    }
    // When layout and RAM size agree, everything cancels and the salt is left. When only the RAM
    // size differs, the salt XOR kRamWord8MiB is left; the image then has the other size, so a
    // session with 8 MiB reports main_ram=2MiB(want 8MiB).
    const u32 layout = psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? kRamWord8MiB : 0) ^ tag;
    if (layout != kLayoutSalt) {
        if (layout == (kLayoutSalt ^ kRamWord8MiB)) {
            const u32 now_mib = psx_ram_8mb_active() ? 8 : 2;
            std::snprintf(text, sizeof text, "main_ram=%uMiB(want %uMiB)", now_mib == 8 ? 2u : 8u, now_mib);
            reason(text);
        } else {
            reason("enhancement_memory_layout_or_execution_profile");
        }
        return 0;
    }
    auto check = [&](bool fine, const char* fmt, u32 got, u32 want) {
        // Once a reason is found and nobody wants the list, the remaining comparisons skip their
        // formatting.
        if (fine || (bad && !collect))
            return;
        std::snprintf(text, sizeof text, fmt, got, want);
        reason(text);
    };
    if (version < BOOT_STATE_VERSION_MIN || version > BOOT_STATE_VERSION) {
        if (!bad || collect) {
            std::snprintf(text, sizeof text, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION_MIN,
                          BOOT_STATE_VERSION);
            reason(text);
        }
    }
    check(bios == want_bios, "bios=%08X(want %08X)", bios, want_bios);
    check(entry == want_entry, "entry=%08X(want %08X)", entry, want_entry);
    check(hash == BOOT_STATE_CODEGEN_HASH, "codegen_hash=%08X(want %08X)", hash, BOOT_STATE_CODEGEN_HASH);
    check(abi == BOOT_STATE_ABI_TAG, "abi_tag=%d(want %d)", abi, BOOT_STATE_ABI_TAG);
    check(codegen == BOOT_STATE_CODEGEN_VERSION, "codegen_ver=%u(want %u)", codegen, BOOT_STATE_CODEGEN_VERSION);
    return bad ? 0 : 1;
}

// The entry point for images already in memory. It always loads with a backup, so a section that
// fails while being applied leads to an attempt to bring back the earlier state.
int boot_state_load_buffer(const void* buf, size_t len, u32 want_bios, u32 want_entry, CPUState* cpu)
{
    if (!cpu)
        return 0;
    return load_image(buf, len, want_bios, want_entry, cpu, true);
}

int boot_state_load(const char* path, u32 want_bios, u32 want_entry, CPUState* cpu)
{
    std::string why;
    FILE* f = path ? platform_open_regular_file(path, &why) : nullptr;
    if (!f) {
        // A missing file gets its own short message; any other reason for not opening is reported
        // with the text from the platform layer.
        if (path && errno != ENOENT)
            std::fprintf(stderr, "boot_state: reject — cannot open %s: %s\n", path, why.c_str());
        else
            std::fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // Also covers a failed seek or ftell, since -1 is below the minimum. The upper limit holds
    // before the allocation, so an oversized file is never read into memory.
    if (size < static_cast<long>(BOOT_STATE_HEADER_BYTES) || size > static_cast<long>(BOOT_STATE_MAX_BYTES)) {
        std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", size, path);
        std::fclose(f);
        return 0;
    }
    u8* image = static_cast<u8*>(std::malloc(static_cast<size_t>(size)));
    const bool read = image && std::fseek(f, 0, SEEK_SET) == 0 &&
                      std::fread(image, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!read) {
        std::fprintf(stderr, "boot_state: reject — cannot read %s\n", path);
        std::free(image);
        return 0;
    }
    const int ok = boot_state_load_buffer(image, static_cast<size_t>(size), want_bios, want_entry, cpu);
    std::free(image);
    return ok;
}

double boot_state_mono_ms() { return static_cast<double>(platform_monotonic_ns()) / 1e6; }

// Arms a single capture, replacing one already armed; a null or empty path disarms it. A path
// longer than 511 characters is cut.
void boot_state_set_capture(const char* path, u32 bios_checksum, u32 entry_pc)
{
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

// Disarms after the first call even when the save fails or `cpu` is null, so later calls do
// nothing until boot_state_set_capture runs again.
void boot_state_trigger_capture(const CPUState* cpu)
{
    if (!s_capture_path[0])
        return;
    if (cpu)
        boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path);
    s_capture_path[0] = 0;
}

// Counts compressed sections only, and parse_sections starts it at zero again, so an image made of
// stored sections reports 0.
u64 boot_state_last_load_inflated_bytes() { return s_inflated_bytes; }

// Describes the last VRAM section written: 512 stands for a full copy, a smaller number for the
// rows that were refreshed in the mirror.
u32 boot_state_last_vram_dirty_rows() { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental() { return s_last_vram_incremental ? 1 : 0; }

// Makes the next raw save copy all of VRAM instead of building on the mirror. The dirty rows are
// left alone, since that full copy clears them itself.
void boot_state_vram_mirror_reset()
{
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = false;
}
