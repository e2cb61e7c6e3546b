// What plug-ins do with a resident pack while the game runs: serve the drive's reads from it, check that
// guest memory still holds known bytes, and record what they served in a ring the debug server reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/frame_count.h"
#include "core/memory.h"
#include "core/sha256.h"
#include "devices/dma.h"
#include "mods/resident_pack.h"
#include "platform/json_escape.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

namespace {

// Serves the drive from memory that a plug-in holds, as a whole run of sectors or one sector at a
// time, and keeps a ring of recent events for the debug server. For a run,
// psx_mod_resident_cd_read checks the arguments and hands the drive a callback,
// resident_copy_to_guest, which makes the transfer. Neither path logs anything itself; events
// enter the ring through psx_resident_record. The ring and its total are shared between threads
// and are touched only under s_resident_events_lock.
constexpr u32 kResidentEventCapacity = 8192;
constexpr u32 kResidentReadSectorBytes = 2048;
// The largest count whose byte length still fits in 32 bits: 2097151 * 2048 = 4294965248, while
// one sector more gives 2^32.
constexpr u32 kResidentMaxReadSectors = 2097151;

struct ResidentEvent {
    u64 seq, frame, cycle;
    // Kept as a pointer and read again when the JSON is made, so the text must outlive the ring,
    // as a string literal does.
    const char* op;
    i32 file;
    u32 lba, bytes, served;
};

// Written on the emulation thread, read by the debug server's thread.
std::mutex s_resident_events_lock;
ResidentEvent s_resident_events[kResidentEventCapacity];
u64 s_resident_event_total = 0;

struct ResidentReadCopy {
    u32 address;
    const u8* source;
    u32 count;
    i32 lba;
};

// The drive's copy step: the whole run into guest memory as one CD-ROM DMA transfer.
int resident_copy_to_guest(void* arg)
{
    const ResidentReadCopy& r = *static_cast<const ResidentReadCopy*>(arg);
    if (psx_mod_host_output_scope())
        return 0;
    const u64 length = static_cast<u64>(r.count) * kResidentReadSectorBytes;
    if (length > memory_get_ram_bytes())
        return 0;
    // The DMA call takes words, so a source on a word boundary is passed as it is and any other is
    // first copied into a word buffer.
    if (reinterpret_cast<uintptr_t>(r.source) % alignof(u32) == 0)
        return dma_host_cdrom_write(r.address, reinterpret_cast<const u32*>(r.source), static_cast<u32>(length), r.lba)
                   ? 1
                   : 0;
    try {
        std::vector<u32> words(static_cast<size_t>(length / 4));
        std::memcpy(words.data(), r.source, static_cast<size_t>(length));
        return dma_host_cdrom_write(r.address, words.data(), static_cast<u32>(length), r.lba) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace

extern "C" {

int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, u32 count, const char* sha256_hex)
{
    if (!ranges || count == 0 || !sha256_hex)
        return 0;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    // The ranges are hashed as one stream in the order given, each end exclusive: 0x100-0x200 then
    // 0x200-0x300 gives the digest of 0x100-0x300. A range whose end equals its start adds
    // nothing.
    for (u32 i = 0; i < count; ++i) {
        if (ranges[i].end < ranges[i].start)
            return 0;
        u8 piece[256];
        for (u32 at = ranges[i].start; at < ranges[i].end;) {
            const u32 n = ranges[i].end - at < sizeof piece ? ranges[i].end - at : static_cast<u32>(sizeof piece);
            for (u32 k = 0; k < n; ++k)
                piece[k] = psx_mod_read_byte(at + k);
            psx_sha256_update(&ctx, piece, n);
            at += n;
        }
    }
    u8 digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_digest_hex(digest, sizeof digest) == sha256_hex ? 1 : 0;
}

int psx_resident_record(const char* op, i32 file_index, u32 lba, u32 bytes, int served)
{
    const u32 flag = served ? 1 : 0;
    std::lock_guard<std::mutex> lock(s_resident_events_lock);
    // The total is both the next number and the write position: event 8192 goes to slot 0 and
    // replaces event 0.
    const u64 seq = s_resident_event_total++;
    s_resident_events[seq % kResidentEventCapacity] = {
        seq, frame_count_read(), psx_get_cycle_count(), op && *op ? op : "?", file_index, lba, bytes, flag};
    return static_cast<int>(flag);
}

int psx_resident_events_json(char* buffer, u32 capacity, u64 first_frame, u64 last_frame, u32 max_entries)
{
    std::vector<ResidentEvent> picked;
    std::string text;
    u64 total = 0;
    try {
        {
            std::lock_guard<std::mutex> lock(s_resident_events_lock);
            total = s_resident_event_total;
            const u64 held = total < kResidentEventCapacity ? total : kResidentEventCapacity;
            // Walks back from the newest event, so a small max_entries keeps the latest matches.
            // With a total of 8195 it starts at slot 8194 % 8192 = 2 and can go back to event 3,
            // the oldest still held.
            for (u64 back = 1; back <= held && picked.size() < max_entries; ++back) {
                const ResidentEvent& e = s_resident_events[(total - back) % kResidentEventCapacity];
                if (e.frame >= first_frame && e.frame <= last_frame)
                    picked.push_back(e);
            }
        }
        char number[64];
        std::snprintf(number, sizeof number, "{\"total\":%llu,\"capacity\":%u,\"entries\":[",
                      static_cast<unsigned long long>(total), kResidentEventCapacity);
        text = number;
        // Picked newest first, written oldest first. Working on copies lets the text be built
        // without holding the lock.
        for (size_t i = picked.size(); i-- > 0;) {
            const ResidentEvent& e = picked[i];
            char head[128], tail[128];
            std::snprintf(head, sizeof head,
                          "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":", static_cast<unsigned long long>(e.seq),
                          static_cast<unsigned long long>(e.frame), static_cast<unsigned long long>(e.cycle));
            std::snprintf(tail, sizeof tail, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}", e.file, e.lba,
                          e.bytes, e.served);
            if (i + 1 != picked.size())
                text += ',';
            text += head + json_quoted(e.op) + tail;
        }
        text += "]}";
    } catch (const std::exception&) {
        return 0;
    }
    return KivrelV4::resident_json_out(text, buffer, capacity);
}

int psx_mod_resident_cd_read(u32 address, const u8* source, u32 lba, u32 count)
{
    // An LBA above 0x7FFFFFFF would not fit the i32 it is cast to, and the transfer is made of
    // words, so the address must be a multiple of 4.
    if (psx_mod_host_output_scope() || address % 4 != 0 || count == 0 || count > kResidentMaxReadSectors || !source ||
        lba > 0x7FFFFFFFu)
        return 0;
    // Lives in this stack frame, so the callback's argument is valid only until this call returns.
    ResidentReadCopy copy{address, source, count, static_cast<i32>(lba)};
    const u8* last = source + static_cast<size_t>(count - 1) * kResidentReadSectorBytes;
    return cdrom_resident_complete_read(static_cast<i32>(lba), count, last, resident_copy_to_guest, &copy);
}

int psx_mod_resident_cd_sector(u32 lba, const u8* source)
{
    if (psx_mod_host_output_scope() || !source || lba > 0x7FFFFFFFu)
        return 0;
    return cdrom_resident_feed_sector(static_cast<i32>(lba), source);
}

}  // extern "C"
