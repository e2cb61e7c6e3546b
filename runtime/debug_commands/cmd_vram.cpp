// Guest memory, VRAM and code as a tool inspects them: words read through the bus, VRAM pixels through
// the renderer and from the OpenGL card copy, the comparison of the card copy with the CPU mirror, the
// function overrides and the kernel blessing counters.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "gpu/gpu_diag.h"
#include "gpu/renderer_coherence.h"
#include "gpu/renderer_diag.h"
#include "mods/func_override.h"

namespace {

using ull = unsigned long long;

// The rectangle check of the card peek and the starting box of the comparison both use these
// bounds.
constexpr int kVramW = 1024, kVramH = 512;
// The limit applies to each side. The largest peek is 128 by 128, or 16384 pixels, which makes
// 65536 hexadecimal digits in the reply.
constexpr long kPeekMax = 128;

// Words read as the guest reads them, so a device register answers with its read effects (an interrupt
// status read, a FIFO pop): that is what a tool asks this for, and the token guards it.
void handle_mem_words(int id, const char* request)
{
    u32 addr = 0;
    if (!json_get_addr(request, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    // A count outside 1 to 256 is brought to the nearer bound, not refused, so a tool should count
    // the words it gets back.
    const long count = reply_clamp(json_get_int(request, "count", 16), 1, 256);
    // The estimate is generous: an entry takes at most 13 characters (comma, quotes and "0x" with
    // eight digits) against the 32 allowed. For 256 words that is under 3400 characters in a
    // capacity of 8448, so the size test in the loop does not cut a list short.
    const size_t capacity = static_cast<size_t>(count) * 32 + 256;
    std::string reply;
    reply.reserve(capacity);
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // Words are 4 bytes apart and the sum is unsigned, so a range that passes 0xFFFFFFFF carries
    // on from 0.
    for (long i = 0; i < count && reply.size() < capacity - 32; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + static_cast<u32>(i) * 4));
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// The size is clamped when the request is read, but the position is kept as given and may be
// negative or beyond VRAM; each handler deals with that in its own way.
struct PeekRect {
    int x, y, w, h;
};

// Without arguments the rectangle is 8 by 1 at the origin. Both peek commands read it here, so
// they share defaults and limits.
PeekRect peek_rect(const char* request)
{
    return {static_cast<int>(json_get_int(request, "x", 0)), static_cast<int>(json_get_int(request, "y", 0)),
            static_cast<int>(reply_clamp(json_get_int(request, "w", 8), 1, kPeekMax)),
            static_cast<int>(reply_clamp(json_get_int(request, "h", 1), 1, kPeekMax))};
}

// Writes exactly four lower-case digits a pixel, highest first and with no separator: 0x7C1F
// passes through shifts 12, 8, 4 and 0 as "7c1f". A reader can therefore find pixel i at digit 4 *
// i.
void append_pixels_hex(std::string* out, const u16* pixels, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i)
        for (int shift = 12; shift >= 0; shift -= 4)
            out->push_back(kDigits[(pixels[i] >> shift) & 0xF]);
}

// A rectangle partly outside VRAM still gets a full answer, with zeros for the outside pixels, so
// the text holds w * h * 4 digits in row order.
void handle_vram_peek(int id, const char* request)
{
    const PeekRect r = peek_rect(request);
    std::vector<u16> pixels(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
    for (int row = 0; row < r.h; ++row)
        for (int col = 0; col < r.w; ++col) {
            // Outside VRAM is 0; a negative position wraps to a huge unsigned one, which gpu_vram_peek refuses.
            pixels[static_cast<size_t>(row) * static_cast<size_t>(r.w) + static_cast<size_t>(col)] =
                gpu_vram_peek(static_cast<u32>(r.x + col), static_cast<u32>(r.y + row));
        }
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, r.x, r.y, r.w,
                  r.h);
    append_pixels_hex(&reply, pixels.data(), pixels.size());
    reply += "\"}";
    debug_server_send_line(reply.c_str());
}

// Unlike the plain VRAM peek, this refuses the whole rectangle if any part of it lies outside. The
// same error text also covers a renderer that cannot answer.
void handle_gl_fbo_peek(int id, const char* request)
{
    const PeekRect r = peek_rect(request);
    // Sized for the largest rectangle whatever the request; only the first w * h entries go into
    // the reply.
    std::vector<u16> pixels(static_cast<size_t>(kPeekMax * kPeekMax));
    // The far edges are exclusive: x 1000 with w 24 ends at 1024 and passes, while w 25 fails. The
    // test stands left of the || below, so the renderer is not asked for a rectangle outside VRAM.
    const bool inside = r.x >= 0 && r.y >= 0 && r.x + r.w <= kVramW && r.y + r.h <= kVramH;
    if (!inside || !g_renderer_coherence->fbo_peek(r.x, r.y, r.w, r.h, pixels.data())) {
        send_error(id, "GL pipeline inactive or rect out of range");
        return;
    }
    i32 gpu_dirty = 0;
    GlPendingUploads pending{};
    GlPackState pack{};
    // Taken after the peek, so the dirty flag and the two rectangles describe the state the read
    // left behind.
    g_renderer_diag->diag(&gpu_dirty, &pending, &pack);
    std::string reply;
    reply_appendf(&reply,
                  "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                  "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
                  id, r.x, r.y, r.w, r.h, gpu_dirty, pending.count, pending.x0, pending.y0, pending.x1, pending.y1,
                  pack.valid, pack.x0, pack.y0, pack.x1, pack.y1);
    append_pixels_hex(&reply, pixels.data(), static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
    reply += "\"}";
    debug_server_send_line(reply.c_str());
}

// Compares the whole of VRAM, so it takes no arguments. The reply carries a total, a bounding box
// and at most eight examples.
void handle_gl_vram_diff(int id, const char*)
{
    u32 count = 0;
    // Starts as an inverted box, with its minimum past the far edge and its maximum at -1. If
    // nothing widens it, x0 > x1 tells a tool that the box is empty.
    i32 bbox[4] = {kVramW, kVramH, -1, -1};
    // Room for eight samples: sample i has its x and y at 2i and 2i + 1 here, and its card word
    // and CPU word at the same two places in sample_words.
    i32 sample_xy[16] = {};
    u16 sample_words[16] = {};
    const int result = g_renderer_coherence->vram_diff(&count, bbox, sample_xy, sample_words);
    if (result <= 0) {
        send_error(id, "GL pipeline inactive");
        return;
    }
    i32 gpu_dirty = 0;
    GlPendingUploads pending{};
    GlPackState pack{};
    g_renderer_diag->diag(&gpu_dirty, &pending, &pack);
    std::string samples;
    // A positive result is one more than the number of samples, which keeps 0 and below free for
    // failure. A result of 1 means success with no samples, 4 means three, and anything above 9 is
    // held at the eight the arrays can hold.
    const int kept = result - 1 < 8 ? result - 1 : 8;
    for (int i = 0; i < kept; ++i)
        reply_appendf(&samples, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", sample_xy[2 * i], sample_xy[2 * i + 1],
                      sample_words[2 * i], sample_words[2 * i + 1]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, bbox[0], bbox[1], bbox[2], bbox[3], gpu_dirty, samples.c_str());
}

// "count" is the registered total and is written before the entries, so when the text limit or a
// failed lookup ends the list early, a tool can tell by comparing the two.
void handle_func_override(int id, const char*)
{
    constexpr size_t kTextLimit = 16128;
    const int count = func_override_count();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    for (int i = 0; i < count; ++i) {
        char name[64] = {};
        u32 phys = 0, guarded = 0;
        u64 calls = 0, misses = 0;
        i32 credit = 0;
        if (!func_override_get_ex(i, name, sizeof name, &phys, &calls, &misses, &guarded, &credit))
            break;
        // A negative credit is sent as the quoted word "self" and any other as a bare number, so
        // the JSON type of this member varies.
        std::string credit_text = credit < 0 ? "\"self\"" : std::to_string(credit);
        // The name comes from a mod, so it is escaped like every other text of a reply.
        std::string entry;
        reply_appendf(&entry,
                      "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,"
                      "\"credit\":%s}",
                      i ? "," : "", reply_escape_cut(name, 384, false).c_str(), phys, ull{calls}, ull{misses},
                      static_cast<int>(guarded), credit_text.c_str());
        // An entry is built apart and added whole or not at all, so reaching the limit cannot
        // leave half an object and the closing brackets always fit the text.
        if (reply.size() + entry.size() >= kTextLimit)
            break;
        reply += entry;
    }
    reply += "]}";
    // Sent through "%s", so a percent sign in an override's name is not taken for a format
    // directive.
    debug_server_send_fmt("%s", reply.c_str());
}

void handle_kernel_bless(int id, const char*)
{
    // The counters pass through ull{} below because %llu needs exactly that type, and the braces
    // reject a narrowing conversion at compile time.
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
        "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
        id, ull{s.entries}, ull{s.clean}, ull{s.mismatch}, ull{s.native_hits}, ull{s.verifies}, ull{s.invalidations},
        ull{s.patch_ranges}, ull{s.patch_skips});
}

// Each row pairs a command's name with its handler; new rows belong before the null pair, which
// marks the end.
const DebugCommand s_vram_commands[] = {
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {"func_override", handle_func_override},
    {"kernel_bless", handle_kernel_bless},
    {nullptr, nullptr},
};

}  // namespace

// Hands out the static table itself, so the caller gets a pointer it must not free.
const DebugCommand* cmd_vram_commands() { return s_vram_commands; }
