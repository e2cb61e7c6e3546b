/*
 * Memoises guest calls around one in-progress capture held in file-level state.
 * psx_datashard_enter looks for a stored shard with the same key and arguments, checks its
 * recorded inputs against present memory and replays it, or else arms a capture and lets the
 * function run. While armed, the ds_note_ hooks mark the bytes touched or poison the capture.
 * psx_datashard_ret ends it, keeps a new shard unless poisoned, and clears the maps for the next
 * one. Nothing here takes a lock.
 */
#include "execution/data_shards.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/cycles.h"
#include "execution/interrupt_check.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kTracked = 0x800400;  // main RAM (8 MiB) and the scratchpad behind it
constexpr u32 kScratchOffset = 0x800000;
constexpr u32 kPageShift = 12;
// 0x800400 >> 12 is 0x800 and one more makes 0x801 pages: the last is a partial page holding just
// the 1 KiB scratchpad.
constexpr u32 kPages = (kTracked >> kPageShift) + 1;
// Counted per map, so a byte first read and later written costs two.
constexpr u32 kBudget = 0x400000;
constexpr u32 kMaxLoadedKeys = 256;
// Must stay a power of two, because the bucket index is taken with a mask.
constexpr u32 kBuckets = 64;
// Magic 4, key 4, cycles 8, four counts 16, four arguments 16 and nineteen registers 76 make 124.
constexpr size_t kHeaderBytes = 124;
// A capture counts every byte it reads or writes against the budget, and each range holds one byte at
// least, so no shard file it writes holds more than the header and 8 + 1 bytes per counted byte.
constexpr u64 kMaxShardFileBytes = kHeaderBytes + 9ull * kBudget;
constexpr u32 kReplayStep = 2048;
const u8 kMagic[4] = {'P', 'D', 'S', '1'};

// The values index Stats::causes, so kPoisonKinds has to stay last.
enum Poison { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale, kPoisonKinds };

struct Stats {
    u64 enters, replays, armed, completed, poisoned, verify_fail, shards, bytes_replayed, cycles_credited;
    u32 last_key, last_poison_key;
    u64 causes[kPoisonKinds];
};

std::string s_folder;
int s_enabled = 0;
Stats s_stats = {};

// One byte per tracked byte, allocated by the first capture and then kept. s_first_read holds a
// byte's value only where s_read_map is set.
std::unique_ptr<u8[]> s_read_map, s_write_map, s_first_read;
bool s_page_listed[kPages];
// The pages the capture touched, each once, in order of first touch. Clearing and range building
// visit only these instead of all 8 MiB.
std::vector<u32> s_pages;
u8 s_poisoned = 0;
u32 s_key = 0, s_entry_sp = 0, s_entry_ra = 0, s_entry_args[4];
const CPUState* s_cpu = nullptr;
u64 s_entry_cycles = 0;
u32 s_touched = 0;

std::vector<DsShard> s_buckets[kBuckets];
u32 s_loaded_keys[kMaxLoadedKeys];
u32 s_loaded_count = 0;

// 0xFE and 0xFF stand for hi and lo. The order is also that of DsShard::regs and of the file.
// Registers left out, such as r16-r23 and sp, are not set by a replay, which therefore relies on
// the function handing them back unchanged.
const u32 kExitRegs[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 0xFE, 0xFF};

u32 le32(const u8* p) { return psx_load_le32(p); }
// Written low byte first whatever the host: 0x12345678 becomes 78 56 34 12.
void put32(std::vector<u8>* out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<u8>(v >> (8 * i)));
}

// The byte at a tracking offset, straight from the emulated memories.
u8* tracked_byte(u32 offset)
{
    return offset >= kScratchOffset ? scratchpad + (offset - kScratchOffset) : ram + offset;
}

// Only the first cause is counted. The capture stays armed, since g_ds_recording is not cleared
// here, and psx_datashard_ret discards it later.
void poison(Poison cause)
{
    if (s_poisoned)
        return;
    s_poisoned = 1;
    s_stats.poisoned++;
    s_stats.causes[cause]++;
    s_stats.last_poison_key = s_key;
}

// The tracking offset of a guest address: 1 for RAM or the scratchpad, 0 to ignore (the ROM and above),
// -1 for anything a shard cannot reproduce.
int tracking_offset(u32 address, u32* offset)
{
    // Drops the segment bits, so 0x80001000 and 0xA0001000 share one offset.
    const u32 p = address & 0x1FFFFFFF;
    if (p < 0x800000) {
        *offset = p & g_psx_ram_mask;
        return 1;
    }
    // 0x1F800010 becomes 0x800010, directly behind the RAM offsets.
    if (p >= 0x1F800000 && p < 0x1F800400) {
        *offset = p - 0x1F000000;
        return 1;
    }
    return p >= 0x1FC00000 ? 0 : -1;
}

bool count_byte(u32 offset)
{
    // The page is listed before the budget is tested, so even the byte that exceeds it is found by
    // clear_capture; a flag on an unlisted page would leak into the next capture.
    const u32 page = offset >> kPageShift;
    if (!s_page_listed[page]) {
        s_page_listed[page] = true;
        s_pages.push_back(page);
    }
    if (++s_touched > kBudget) {
        poison(kPoisonBudget);
        return false;
    }
    return true;
}

void clear_capture()
{
    for (u32 page : s_pages) {
        // The upper bound is trimmed for the scratchpad page, which ends at 0x800400 and not at
        // 0x801000, the end of a full page.
        const u32 lo = page << kPageShift, hi = std::min(lo + (1u << kPageShift), kTracked);
        std::memset(s_read_map.get() + lo, 0, hi - lo);
        std::memset(s_write_map.get() + lo, 0, hi - lo);
        std::memset(s_first_read.get() + lo, 0, hi - lo);
        s_page_listed[page] = false;
    }
    s_pages.clear();
    s_touched = 0;
    s_poisoned = 0;
}

// Maximal runs of set flags over the listed pages, a run at a page's end going on into a following page.
void build_ranges(const u8* flags, const u8* values, std::vector<DsRange>* ranges, std::vector<u8>* bytes)
{
    std::vector<u32> pages = s_pages;
    // Pages were listed in order of touch. Sorted, a run ending at 0xFFF is continued by 0x1000 as
    // one range, and the bytes follow in ascending order.
    std::sort(pages.begin(), pages.end());
    ranges->clear();
    ranges->reserve(64);
    bytes->clear();
    for (u32 page : pages) {
        const u32 lo = page << kPageShift, hi = std::min(lo + (1u << kPageShift), kTracked);
        for (u32 o = lo; o < hi; o++) {
            if (!flags[o])
                continue;
            if (!ranges->empty() && ranges->back().offset + ranges->back().length == o)
                ranges->back().length++;
            else
                ranges->push_back({o, 1});
            // Without a values array the byte comes from memory as it is now, so the written bytes
            // must be collected at the return, before anything else runs.
            bytes->push_back(values ? values[o] : *tracked_byte(o));
        }
    }
}

void push_shard(DsShard shard)
{
    // Inserted at the front, so the newest shard of a bucket is tried first.
    s_buckets[(shard.key >> 2) & (kBuckets - 1)].insert(s_buckets[(shard.key >> 2) & (kBuckets - 1)].begin(),
                                                        std::move(shard));
    s_stats.shards++;
}

bool key_loaded(u32 key)
{
    for (u32 i = 0; i < s_loaded_count; i++)
        if (s_loaded_keys[i] == key)
            return true;
    return false;
}

void load_key(u32 key)
{
    if (key_loaded(key))
        return;
    // Noted before the folder is scanned, so a key in the table is not scanned for again even when
    // it had no file.
    if (s_loaded_count < kMaxLoadedKeys)
        s_loaded_keys[s_loaded_count++] = key;
    if (s_folder.empty())
        return;
    char prefix[16];
    // Matches the names psx_datashard_ret writes: key 0x80012340 looks for files beginning
    // "80012340_".
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(s_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".dss")
            continue;
        // Only a regular file is opened (a FIFO is never waited on), and none larger than a capture writes.
        std::vector<u8> data;
        if (!platform_read_file(entry.path().c_str(), &data, nullptr, kMaxShardFileBytes))
            continue;
        DsShard shard;
        if (!ds_parse_file(data.data(), data.size(), &shard) || shard.key != key)
            continue;  // a damaged or foreign file is skipped whole
        push_shard(std::move(shard));
    }
}

bool reads_match(const DsShard& s)
{
    // Walks read_bytes in step with the ranges, whose bytes lie end to end without separators.
    size_t at = 0;
    for (const DsRange& r : s.reads) {
        if (std::memcmp(tracked_byte(r.offset), s.read_bytes.data() + at, r.length) != 0)
            return false;
        at += r.length;
    }
    return true;
}

// Returns a reference, so the capture reads and the replay writes through the same mapping.
u32& exit_reg(CPUState* cpu, u32 which) { return which == 0xFE ? cpu->hi : which == 0xFF ? cpu->lo : cpu->gpr[which]; }

void apply(CPUState* cpu, const DsShard& s)
{
    size_t at = 0;
    for (const DsRange& r : s.writes) {
        // Turns a tracking offset back into a guest address: 0x1234 gives 0x80001234, and 0x800010
        // gives 0x1F800010.
        const u32 base = r.offset >= kScratchOffset ? 0x1F000000 + r.offset : 0x80000000 + r.offset;
        for (u32 i = 0; i < r.length; i++)
            psx_write_byte(base + i, s.write_bytes[at + i]);
        if (r.offset < kScratchOffset)
            dirty_ram_mark_executable_range(r.offset, r.length);
        at += r.length;
    }
    // Memory and registers are final before time advances, so an interrupt taken below sees the
    // state the finished function would have left.
    for (u32 i = 0; i < 19; i++)
        exit_reg(cpu, kExitRegs[i]) = s.regs[i];
    s_stats.bytes_replayed += s.write_bytes.size();
    // ra is not among the replayed registers, so it still holds the caller's return address, where
    // an interrupted guest has to resume.
    const u32 ra = cpu->gpr[31];
    // The recorded time is credited in slices with an interrupt check after each: 5000 cycles go
    // as 2048, 2048 and 904. One big step would delay an interrupt that falls due midway.
    for (u64 left = s.cycles; left > 0;) {
        const u32 step = left > kReplayStep ? kReplayStep : static_cast<u32>(left);
        psx_advance_cycles(step);
        psx_check_interrupts_at(cpu, ra);
        left -= step;
    }
    s_stats.cycles_credited += s.cycles;
}

bool start_capture(CPUState* cpu, u32 key)
{
    if (!s_read_map) {
        s_read_map.reset(new (std::nothrow) u8[kTracked]());
        s_write_map.reset(new (std::nothrow) u8[kTracked]());
        s_first_read.reset(new (std::nothrow) u8[kTracked]());
        // All three maps or none: a partial allocation is released, so a later entry tries again,
        // and the function just runs uncaptured.
        if (!s_read_map || !s_write_map || !s_first_read) {
            s_read_map.reset();
            s_write_map.reset();
            s_first_read.reset();
            return false;
        }
    }
    clear_capture();
    s_cpu = cpu;
    s_key = key;
    // sp and ra identify the matching return. The arguments are copied because the function may
    // overwrite r4-r7 before it ends.
    s_entry_sp = cpu->gpr[29];
    s_entry_ra = cpu->gpr[31];
    for (int i = 0; i < 4; i++)
        s_entry_args[i] = cpu->gpr[4 + i];
    s_entry_cycles = psx_get_cycle_count();
    g_ds_recording = 1;
    // Called after each change of g_ds_recording, here and in psx_datashard_ret.
    psx_store_special_refresh();
    s_stats.armed++;
    return true;
}

}  // namespace

bool ds_init(const char* root, const char* game)
{
    if (!root || !game)
        return false;
    char folder[1024];
    const int n = std::snprintf(folder, sizeof folder, "%s/%s/datashards", root, game);
    if (n <= 0 || n >= static_cast<int>(sizeof folder))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder's existence decides, not the result of create_directories, which is also false
    // when the folder was already there.
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    s_folder = folder;
    return true;
}

// Switching off only stops new entries; a capture already armed still runs on to its return.
void ds_set_enabled(int on) { s_enabled = on != 0; }

int psx_datashard_enter(CPUState* cpu, u32 key)
{
    if (!s_enabled)
        return 0;
    s_stats.enters++;
    s_stats.last_key = key;
    // Captures do not nest. A different key on the same context is a callee, whose accesses belong
    // to the outer capture. The same key again, or another context, means the armed capture can no
    // longer be trusted to describe one call.
    if (g_ds_recording) {
        if (cpu == s_cpu && key != s_key)
            return 0;
        poison(kPoisonStale);
        return 0;
    }
    load_key(key);
    const u32 args[4] = {cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7]};
    for (DsShard& s : s_buckets[(key >> 2) & (kBuckets - 1)]) {
        if (s.key != key || std::memcmp(s.args, args, sizeof args) != 0)
            continue;
        // Shards may share key and arguments yet differ in the memory they read, so a mismatch
        // moves on to the next candidate.
        if (!reads_match(s)) {
            s_stats.verify_fail++;
            continue;
        }
        s.uses++;
        s_stats.replays++;
        apply(cpu, s);
        cpu->next_pc = cpu->gpr[31];
        return 1;
    }
    // The result is not needed: armed or not, the caller has to run the function.
    start_capture(cpu, key);
    return 0;
}

void psx_datashard_ret(CPUState* cpu)
{
    // Returns of callees pass through here too; only one with the entry's sp and ra on the same
    // context ends the capture.
    if (!g_ds_recording || cpu != s_cpu || cpu->gpr[29] != s_entry_sp || cpu->gpr[31] != s_entry_ra)
        return;
    g_ds_recording = 0;
    psx_store_special_refresh();
    if (!s_poisoned) {
        DsShard s;
        s.key = s_key;
        std::memcpy(s.args, s_entry_args, sizeof s.args);
        // Inputs take the values saved at first read, as the function may have overwritten them
        // since; outputs take what memory holds now.
        build_ranges(s_read_map.get(), s_first_read.get(), &s.reads, &s.read_bytes);
        build_ranges(s_write_map.get(), nullptr, &s.writes, &s.write_bytes);
        s.crc = crc32_compute(s.read_bytes.data(), s.read_bytes.size());
        for (u32 i = 0; i < 19; i++)
            s.regs[i] = exit_reg(cpu, kExitRegs[i]);
        s.cycles = psx_get_cycle_count() - s_entry_cycles;
        s.uses = 0;
        s_stats.completed++;
        if (!s_folder.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/%08X_%08X.dss", s.key, s.crc);
            const std::vector<u8> file = ds_serialize(s);
            // The result is ignored: if the write fails, the shard still serves from memory in
            // this run.
            psx::atomic_write_file(s_folder + name, file.data(), file.size());
        }
        push_shard(std::move(s));
    }
    clear_capture();
}

void ds_note_read(u32 address, u32 length)
{
    if (!g_ds_recording || s_poisoned)
        return;
    u32 offset = 0;
    const int where = tracking_offset(address, &offset);
    if (where == 0)
        return;
    if (where < 0) {
        poison(kPoisonMmio);
        return;
    }
    for (u32 i = 0; i < length && offset + i < kTracked; i++) {
        const u32 o = offset + i;
        // A byte the function wrote earlier is its own output, not an input. After a write to
        // 0x1000-0x1003, a read of 0x1000-0x1007 records just 0x1004-0x1007. A byte already read
        // keeps its first value.
        if (s_read_map[o] || s_write_map[o])
            continue;
        s_read_map[o] = 1;
        s_first_read[o] = *tracked_byte(o);
        if (!count_byte(o))
            return;
    }
}

void ds_note_write(u32 address, u32 length)
{
    if (!g_ds_recording || s_poisoned)
        return;
    u32 offset = 0;
    const int where = tracking_offset(address, &offset);
    if (where == 0)
        return;
    if (where < 0) {
        poison(kPoisonMmio);
        return;
    }
    for (u32 i = 0; i < length && offset + i < kTracked; i++) {
        const u32 o = offset + i;
        if (s_write_map[o])
            continue;
        // Only the place is marked; the value is fetched at the return, so repeated writes to a
        // byte count once and the last one wins.
        s_write_map[o] = 1;
        if (!count_byte(o))
            return;
    }
}

void ds_note_dma_write()
{
    // DMA is not tracked byte by byte; a single transfer during a capture rules it out.
    if (g_ds_recording)
        poison(kPoisonDma);
}

void ds_note_mmio()
{
    if (g_ds_recording)
        poison(kPoisonMmio);
}

void ds_note_thread_switch()
{
    if (g_ds_recording)
        poison(kPoisonThread);
}

int ds_stats_json(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const Stats& s = s_stats;
    const int n = std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"enabled\":%d,\"enters\":%" PRIu64 ",\"replays\":%" PRIu64 ",\"captures_armed\":%" PRIu64
        ",\"captures_ok\":%" PRIu64 ",\"captures_poisoned\":%" PRIu64 ",\"verify_fail\":%" PRIu64 ",\"shards\":%" PRIu64
        ",\"bytes_replayed\":%" PRIu64 ",\"cyc_credited\":%" PRIu64 ",\"recording\":%d,\"last_key\":\"0x%08X\","
        "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%" PRIu64 ",\"poison_dma\":%" PRIu64
        ",\"poison_thread\":%" PRIu64 ",\"poison_budget\":%" PRIu64 ",\"poison_stale\":%" PRIu64,
        s_enabled, s.enters, s.replays, s.armed, s.completed, s.poisoned, s.verify_fail, s.shards, s.bytes_replayed,
        s.cycles_credited, g_ds_recording, s.last_key, s.last_poison_key, s.causes[kPoisonMmio], s.causes[kPoisonDma],
        s.causes[kPoisonThread], s.causes[kPoisonBudget], s.causes[kPoisonStale]);
    // snprintf returns the length it wanted, so a cut text reports size - 1, the characters
    // actually stored.
    return n < 0 ? 0 : n < size ? n : size - 1;
}

bool ds_parse_file(const u8* data, size_t size, DsShard* out)
{
    if (!data || size < kHeaderBytes || std::memcmp(data, kMagic, 4) != 0)
        return false;
    const u64 r = le32(data + 16), w = le32(data + 20), rb = le32(data + 24), wb = le32(data + 28);
    // Every part must lie inside the file, counted in 64 bits so that no count can wrap the sum.
    if (kHeaderBytes + 8 * r + rb + 8 * w + wb != size)
        return false;
    DsShard s;
    s.key = le32(data + 4);
    s.cycles = static_cast<u64>(le32(data + 8)) | static_cast<u64>(le32(data + 12)) << 32;
    for (int i = 0; i < 4; i++)
        s.args[i] = le32(data + 32 + 4 * i);
    for (int i = 0; i < 19; i++)
        s.regs[i] = le32(data + 48 + 4 * i);
    auto ranges = [&](const u8* p, u64 count, u64 total, std::vector<DsRange>* outr) {
        u64 sum = 0;
        for (u64 i = 0; i < count; i++) {
            const u32 offset = le32(p + 8 * i), length = le32(p + 8 * i + 4);
            // Testing offset first keeps kTracked - offset from wrapping, and comparing length
            // with that difference avoids an overflowing offset + length.
            if (length == 0 || offset >= kTracked || length > kTracked - offset)
                return false;
            sum += length;
            outr->push_back({offset, length});
        }
        // Replay and comparison step through the bytes by range length, so this equality keeps
        // them inside the byte arrays.
        return sum == total;
    };
    const u8* p = data + kHeaderBytes;
    if (!ranges(p, r, rb, &s.reads))
        return false;
    p += 8 * r;
    s.read_bytes.assign(p, p + rb);
    p += rb;
    if (!ranges(p, w, wb, &s.writes))
        return false;
    p += 8 * w;
    s.write_bytes.assign(p, p + wb);
    // The checksum is not stored in the file; it is worked out again from the input bytes.
    s.crc = crc32_compute(s.read_bytes.data(), s.read_bytes.size());
    s.uses = 0;
    *out = std::move(s);
    return true;
}

// Field order and widths must match ds_parse_file. One 4-byte read range and one 2-byte write
// range give 124 + 8 + 4 + 8 + 2 = 146 bytes. crc and uses are left out.
std::vector<u8> ds_serialize(const DsShard& s)
{
    std::vector<u8> out(kMagic, kMagic + 4);
    put32(&out, s.key);
    put32(&out, static_cast<u32>(s.cycles));
    put32(&out, static_cast<u32>(s.cycles >> 32));
    put32(&out, static_cast<u32>(s.reads.size()));
    put32(&out, static_cast<u32>(s.writes.size()));
    put32(&out, static_cast<u32>(s.read_bytes.size()));
    put32(&out, static_cast<u32>(s.write_bytes.size()));
    for (u32 a : s.args)
        put32(&out, a);
    for (u32 r : s.regs)
        put32(&out, r);
    for (const DsRange& r : s.reads) {
        put32(&out, r.offset);
        put32(&out, r.length);
    }
    out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
    for (const DsRange& r : s.writes) {
        put32(&out, r.offset);
        put32(&out, r.length);
    }
    out.insert(out.end(), s.write_bytes.begin(), s.write_bytes.end());
    return out;
}
