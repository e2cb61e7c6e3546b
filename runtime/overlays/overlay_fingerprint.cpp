/*
 * Keeps a ring of register snapshots taken around guest calls and writes them out as JSON on
 * request. A caller takes a snapshot with overlay_regs_snap before the call and hands it to
 * overlay_fp_log afterwards, which adds the registers after the call and a CRC of each side.
 * s_fp_count counts the records since the last reset, so it gives the next slot and, when writing,
 * the oldest record still held. overlay_fp_log does not look at the switch itself; that is left to
 * its caller.
 */
#include "overlays/overlay_fingerprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/crc32.h"
#include "core/env.h"
#include "platform/output_names.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"

namespace {

struct FingerprintRecord {
    u64 seq, cycle;
    u32 address, in_crc, out_crc, native;
    u32 in_regs[OVERLAY_FP_REGS], out_regs[OVERLAY_FP_REGS];
};

// About 19 MiB: made on the first record, so a session without the log pays nothing.
std::unique_ptr<FingerprintRecord[]> s_fp;
u64 s_fp_count = 0;
std::string s_writable_dir;

u32 regs_crc(const u32 regs[OVERLAY_FP_REGS]) { return crc32_compute(regs + 1, (OVERLAY_FP_REGS - 1) * sizeof(u32)); }

void append_record(std::string* out, const FingerprintRecord& r)
{
    // The longest head is 134 characters (two 20-digit counters, an 11-character native), so it
    // fits.
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d",
                  static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.address, r.in_crc,
                  r.out_crc, static_cast<int>(r.native));
    out->append(head);
    for (int side = 0; side < 2; side++) {
        out->append(side == 0 ? ",\"in_regs\":[" : "],\"out_regs\":[");
        const u32* regs = side == 0 ? r.in_regs : r.out_regs;
        for (int i = 0; i < OVERLAY_FP_REGS; i++) {
            char word[16];
            std::snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", regs[i]);
            out->append(word);
        }
    }
    out->append("]}");
}

// The file, created new with mode 0600 inside debug/ of the writable folder; -1 when refused.
int open_output(const char* name, std::string* path)
{
    if (s_writable_dir.empty() || !platform_bare_file_name(name))
        return -1;
    const std::string folder = (std::filesystem::path(s_writable_dir) / "debug").string();
    if (!platform_ensure_plain_folder(folder, 0700))
        return -1;
    *path = folder + "/" + name;
    // O_EXCL makes a name that exists already fail, a symbolic link included.
    return ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

// -1 until "PSX_OVERLAY_FP_LOG" is read.
int s_fp_enabled = -1;

int overlay_fp_enabled()
{
    // A value set by overlay_fp_set_enabled is 0 or 1, so the variable is not read after it.
    if (s_fp_enabled < 0)
        s_fp_enabled = psx_env_on("PSX_OVERLAY_FP_LOG") ? 1 : 0;
    return s_fp_enabled;
}

void overlay_fp_set_enabled(int on) { s_fp_enabled = on ? 1 : 0; }

void overlay_regs_snap(u32 out[OVERLAY_FP_REGS], const CPUState* cpu)
{
    std::memcpy(out, cpu->gpr, sizeof cpu->gpr);
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

u32 overlay_regs_crc(const CPUState* cpu)
{
    u32 regs[OVERLAY_FP_REGS];
    overlay_regs_snap(regs, cpu);
    return regs_crc(regs);
}

u32 overlay_fp_log(u32 address, const u32 in_regs[OVERLAY_FP_REGS], const CPUState* cpu, u32 native)
{
    if (!s_fp)
        s_fp = std::make_unique<FingerprintRecord[]>(OVERLAY_FP_SLOTS);
    // Record 65536 lands in slot 0 again, over record 0; seq keeps the full number.
    const u64 seq = s_fp_count++;
    FingerprintRecord& r = s_fp[seq % OVERLAY_FP_SLOTS];
    r.seq = seq;
    r.cycle = psx_get_cycle_count();
    // The segment bits are dropped, so one routine called through two segments logs one address.
    r.address = address & PSX_PHYS_MASK;
    r.native = native;
    std::memcpy(r.in_regs, in_regs, sizeof r.in_regs);
    overlay_regs_snap(r.out_regs, cpu);
    r.in_crc = regs_crc(r.in_regs);
    r.out_crc = regs_crc(r.out_regs);
    return r.out_crc;
}

long overlay_loader_write_fp_file(const char* name)
{
    std::string path;
    const int fd = open_output(name, &path);
    if (fd < 0)
        return -1;
    // With 70000 records logged, 65536 are kept and the first written is number 4464; with none,
    // the file holds an empty array and 0 is returned.
    const u64 kept = s_fp_count < OVERLAY_FP_SLOTS ? s_fp_count : OVERLAY_FP_SLOTS;
    std::string text = "[";
    bool ok = true;
    // Writes in pieces of about 1 MiB. After a failed write the text is still dropped, so memory
    // stays bounded while the loop runs out.
    auto flush = [&](bool last) {
        if (!last && text.size() < (1u << 20))
            return;
        const char* p = text.data();
        size_t left = text.size();
        while (ok && left) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        text.clear();
    };
    for (u64 i = 0; i < kept; i++) {
        if (i)
            text.append(",\n");
        append_record(&text, s_fp[(s_fp_count - kept + i) % OVERLAY_FP_SLOTS]);
        flush(false);
    }
    text.append("]\n");
    flush(true);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(path.c_str());  // a cut-off file would read as a shorter run
        return -1;
    }
    return static_cast<long>(kept);
}

void overlay_fp_set_writable_folder(const char* writable_dir) { s_writable_dir = writable_dir ? writable_dir : ""; }

void overlay_fp_reset()
{
    s_fp.reset();
    s_fp_count = 0;
}
