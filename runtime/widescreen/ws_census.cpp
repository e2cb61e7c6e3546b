/*
 * Captures drawing commands into a memory ring and later turns a range of them into CSV text.
 * ws_census_record fills one slot from the GP0 command state, two camera words in guest memory and
 * the tag state, then advances ws_census_seq, which is both the running total and the write
 * position. The dump walks back from that same counter; switching the flag off keeps the ring, so
 * earlier records can still be dumped. A dump needs the folder to be set beforehand.
 */
#include "widescreen/ws_census.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gp0.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "platform/atomic_file.h"
#include "platform/output_names.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"

i32 ws_census_on = 0;
u64 ws_census_seq = 0;

namespace {

constexpr u64 kRecords = u64{1} << 21;

struct CensusRecord {
    u32 frame;
    u32 source;
    s16 cam_x, cam_y;
    s16 x, y;
    s16 xmin, xmax;
    s16 base_x;
    u8 opcode;
    u8 tagged;
};
// Two u32, seven s16 and two u8 add up to 24 bytes without padding, so 2^21 records take exactly
// 48 MiB.
static_assert(sizeof(CensusRecord) == 24, "census records are 24 bytes");

CensusRecord* s_ring = nullptr;
std::string s_folder;  // <writable>/diagnostics, empty until set

}  // namespace

int gpu_ws_census_set(int on)
{
    ws_census_on = on ? 1 : 0;
    return ws_census_on;
}

u64 gpu_ws_census_seq() { return ws_census_seq; }

void ws_census_record(u32 opcode)
{
    if (!s_ring) {
        s_ring = static_cast<CensusRecord*>(std::calloc(kRecords, sizeof(CensusRecord)));
        if (!s_ring) {
            // The sequence number stays where it was, so a dump after a failed allocation still
            // finds no ring and returns 0.
            ws_census_on = 0;
            std::fprintf(stderr, "kivrel: widescreen census switched off: no memory for its ring\n");
            return;
        }
    }
    // The ring size is a power of two, so the mask works as a modulo: record number 2097152 lands
    // in slot 0 again and overwrites the oldest.
    CensusRecord& r = s_ring[ws_census_seq & (kRecords - 1)];
    r.frame = ws_frame();
    r.source = gp0_cmd_source_addr;
    r.cam_x = static_cast<s16>(ws_guest_read16(0x1F800176));
    r.cam_y = static_cast<s16>(ws_guest_read16(0x1F800186));
    i32 x, y, lo, hi;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    prim_sx_extent(opcode, &lo, &hi);
    r.x = static_cast<s16>(x);
    r.y = static_cast<s16>(y);
    r.xmin = static_cast<s16>(lo);
    r.xmax = static_cast<s16>(hi);
    r.base_x = static_cast<s16>(draw_area_left);
    r.opcode = static_cast<u8>(opcode);
    r.tagged = psx_ws_prim_is_tagged() ? 1 : 0;
    ws_census_seq++;
}

void gpu_ws_census_set_folder(const char* writable_dir)
{
    s_folder = writable_dir && writable_dir[0] ? std::string(writable_dir) + "/diagnostics" : std::string();
}

int gpu_ws_census_dump(u32 first_frame, u32 last_frame, const char* name)
{
    if (!s_ring)
        return 0;
    if (!platform_bare_file_name(name) || s_folder.empty() || !platform_ensure_plain_folder(s_folder)) {
        std::fprintf(stderr, "kivrel: widescreen census dump refused: %s\n", name ? name : "(null)");
        return -1;
    }
    const std::string path = s_folder + "/" + name;
    if (!platform_output_target_allowed(path.c_str())) {
        std::fprintf(stderr, "kivrel: widescreen census dump refused: %s\n", path.c_str());
        return -1;
    }
    std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    // Once the ring has wrapped, only the newest 2^21 records survive: with 2097162 recorded, the
    // walk starts at number 10.
    const u64 n = ws_census_seq < kRecords ? ws_census_seq : kRecords;
    int lines = 0;
    char line[128];
    for (u64 i = ws_census_seq - n; i < ws_census_seq; ++i) {
        const CensusRecord& r = s_ring[i & (kRecords - 1)];
        if (r.frame < first_frame || r.frame > last_frame)
            continue;
        std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.source, r.cam_x,
                      r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        text += line;
        ++lines;
    }
    std::string error;
    if (!psx::atomic_write_file(path, text, &error)) {
        std::fprintf(stderr, "kivrel: widescreen census dump failed: %s\n", error.c_str());
        return -1;
    }
    return lines;
}
