/*
 * Streams extra tile columns of a game's scrolling background into its ring so that the wide
 * margins have something to show. The hooks report a larger column count and shifted start
 * positions; psx_ws_bg2d_cols and psx_ws_bg2d_startcol also trigger, once per frame, a view sample
 * and a refill of the widened range from the map in guest memory. Layers bracketed by the begin
 * and end calls get a view of their own, which later lookups find by packet address. A configured
 * host arena turns the streaming off, and its packets are recognised by slot position and marker.
 */
#include "widescreen/ws_bg2d.h"

#include <algorithm>

#include "core/bus.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_scene.h"

u32 g_bg2d_layer_base = 0x800971F8, g_bg2d_ring_base = 0x800A21B8, g_bg2d_map_size_addr = 0x800CD338,
    g_bg2d_layer_stride_addr = 0x8008EC10;
u32 g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84, g_bg2d_packet_cap = 1000;
i32 g_bg2d_parent_links = 1;
u32 g_bg2d_native_cols = 21;
u32 g_bg2d_host_base = 0;
u32 g_bg2d_host_size = 0;
u32 g_bg2d_host_generation = 0;

namespace {

constexpr u32 kUnknown = 0xFFFFFFFF;
constexpr u32 kMapPointer = 0x1F800004, kTileDataPointer = 0x1F800008;

struct ViewLayer {
    u32 start, end;
    i32 frame;
    WsView view;
};
ViewLayer ws_view_layers[8] = {};
i32 ws_view_layer = -1;
u32 ws_view_independent_mask = 0;

i32 s_refresh_frame = -1;
i32 s_freshfix = 1;
i32 s_refill_frame = -1;
i32 s_refill_cols = 0;
u32 s_void_generation = 1;
i32 s_stage_init_frame = -1;

i32 now() { return static_cast<i32>(ws_frame()); }
i32 offset_now() { return ws_mode == 2 && !gpu_ws_present_native_43() ? ws_nw_configured_offset() : 0; }

bool streaming_applies()
{
    return g_bg2d_host_size == 0 && ws_mode == 2 && !gpu_ws_present_native_43() && gpu_ws_display_width() <= 384;
}

u32 layer_address(int layer) { return g_bg2d_layer_base + static_cast<u32>(layer) * g_bg2d_layer_struct_stride; }
i32 layer_scroll_x(int layer) { return static_cast<s16>(ws_guest_read16(layer_address(layer) + 10)); }
i32 layer_scroll_y(int layer) { return static_cast<s16>(ws_guest_read16(layer_address(layer) + 14)); }
u8 layer_first_page(int layer) { return ws_guest_read8(layer_address(layer) + 77); }
u8 layer_last_page(int layer) { return ws_guest_read8(layer_address(layer) + 78); }
u8 layer_flags(int layer) { return ws_guest_read8(layer_address(layer) + 82); }

WsView base_view()
{
    if (ws_view_fresh())
        return ws_view;
    const i32 o = offset_now();
    return {o, o, 0, 0, 0};
}

// Gives an independent layer its own share of the 2 * o extra pixels, limited by the pages it has;
// other layers follow the shared view.
WsView layer_view(int layer)
{
    const WsView start = base_view();
    if (!ws_view_enabled() || layer < 0 || layer > 7 || !((ws_view_independent_mask >> layer) & 1) ||
        !(layer_flags(layer) & 0x80))
        return start;
    const i32 o = offset_now(), w = gpu_ws_display_width(), x = layer_scroll_x(layer);
    const i32 lo = layer_first_page(layer) * 256, hi = (layer_last_page(layer) + 1) * 256, wv = w + 2 * o;
    WsView v = start;
    if (hi - lo < wv || x < lo || hi < w + x) {
        const i32 gap = wv + lo - hi;
        // A layer narrower than the wide view is centred by padding, which is done only with a
        // host arena. A wide enough layer scrolled outside its pages keeps the shared view.
        if (hi - lo >= wv || g_bg2d_host_size == 0 || layer_last_page(layer) * 256 < lo)
            return start;
        v.pad_left = static_cast<i32>(static_cast<u32>(gap) / 2);
        v.pad_right = gap - v.pad_left;
        v.shift = (x - lo) + v.pad_left - o;
        v.left = lo < x ? x - lo : 0;
        v.right = w + x < hi ? hi - (w + x) : 0;
        return v;
    }
    // m is the reveal on the left, held so that neither side runs past the layer. With w 320, o
    // 53, lo 0, hi 1024, no shared shift and x 20, m is 20 and the right side gets 86; at x 704, m
    // is 106 and the right gets 0.
    const i32 m = std::max(wv + x - hi, std::min(o + start.shift, x - lo));
    v.shift = m - o;
    v.left = m;
    v.right = 2 * o - m;
    return v;
}

// The extra columns streamed on each side for the current view layer.
void extra_columns(i32* left, i32* right)
{
    *left = *right = 0;
    if (!streaming_applies())
        return;
    // ws_view_layer is -1 outside a begin and end pair, which yields the shared view. Pixels round
    // up to 16-pixel columns: left 20 and right 86 become 2 and 6.
    const WsView v = layer_view(ws_view_layer);
    *left = (std::max(v.left, 0) + 15) / 16;
    *right = (v.right + 15) / 16;
    if (*right < 0)
        *right = 0;
}

void refresh_frame()
{
    if (s_refresh_frame == now())
        return;
    s_refresh_frame = now();
    // Sampling comes before the refill because the refill sizes its range from the view.
    ws_view_sample();
    psx_ws_qvy6_bg_refill_all();
}

u32 ring_entry_address(int layer, u32 row, u32 column)
{
    // A layer takes 32 rows of two-byte entries. With 64 columns that is 4096 bytes, so layer 1,
    // row 2, column 3 lies 4096 + 262 bytes in.
    return g_bg2d_ring_base + static_cast<u32>(layer) * g_bg2d_ring_cols * 64 + (row * g_bg2d_ring_cols + column) * 2;
}

}  // namespace

void gpu_ws_bg2d_configure(u32 layer_base, u32 ring_base, u32 map_size_addr, u32 layer_stride_addr, u32 ring_cols,
                           u32 layer_count, u32 layer_struct_stride, u32 packet_cap)
{
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    // Column numbers are wrapped with a mask, which needs a power of two; 0 or 48 becomes 64.
    g_bg2d_ring_cols = ring_cols && !(ring_cols & (ring_cols - 1)) ? ring_cols : 64;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on)
{
    g_bg2d_parent_links = on ? 1 : 0;
    return g_bg2d_parent_links;
}

int gpu_ws_bg2d_set_host_arena(u32 base, u32 size)
{
    g_bg2d_host_base = base & 0x1FFFFFFF;
    // A base off a 32-byte boundary or a size under one slot stores 0, which switches the arena
    // off. The size stored here is thus never 1 to 31, and size - 32 in the packet test can't
    // wrap.
    g_bg2d_host_size = (g_bg2d_host_base & 31) != 0 || size < 32 ? 0 : size;
    return 0;
}

int ws_bg2d_is_host_packet(u32 source)
{
    if (g_bg2d_host_size == 0 || source == kUnknown)
        return 0;
    const u32 s = source & 0x1FFFFFFF, base = g_bg2d_host_base;
    // source is the word after the packet's 4-byte header, so matching ones are base + 4, base +
    // 36 and so on, up to the last whole slot.
    if (s < base + 4 || s == 4 || (s - base - 4) % 32 != 0 || s - base - 4 > g_bg2d_host_size - 32)
        return 0;
    // The marker sits in the slot's word at +24, the slot starting at the packet header (source - 4).
    const u32 marker = ws_guest_read32(s - 4 + 24) & 0x7FFFFFFF;
    return marker == WS_HOST_PACKET_MARKER || marker == WS_HOST_PACKET_MARKER_BANKED ? 1 : 0;
}

u32 ws_bg2d_host_packet()
{
    return ws_bg2d_is_host_packet(gp0_cmd_source_addr) ? (gp0_cmd_source_addr & 0x1FFFFFFF) - 4 : 0;
}

// ---- streaming hooks ----

int psx_ws_bg2d_cols(int native_cols)
{
    // Stored first, since the refill that may run next uses it for the right end of its range.
    g_bg2d_native_cols = static_cast<u32>(native_cols);
    refresh_frame();
    i32 l, r;
    extra_columns(&l, &r);
    return native_cols + l + r;
}

int psx_ws_bg2d_startcol(int column, int mask)
{
    refresh_frame();
    i32 l, r;
    extra_columns(&l, &r);
    // The mask wraps the column round the ring: column 1 less 2 with mask 63 is 63.
    // psx_ws_bg2d_startx moves the pixel position by the same count, so the two stay in step.
    return mask & (column - l);
}

int psx_ws_bg2d_startx(int x)
{
    i32 l, r;
    extra_columns(&l, &r);
    return x - 16 * l;
}

int psx_ws_bg2d_stream_left(int x) { return psx_ws_bg2d_startx(x); }

int psx_ws_bg2d_stream_right(int x)
{
    i32 l, r;
    extra_columns(&l, &r);
    return x + 16 * r;
}

int psx_ws_bg2d_undercap(int count, int cap)
{
    i32 l, r;
    extra_columns(&l, &r);
    // With extra columns the game's own cap could cut the widened layer short, so the configured
    // one replaces it.
    return l + r > 0 ? count < static_cast<int>(g_bg2d_packet_cap) : count < cap;
}

int psx_ws_qvy6_bg_cols(int native_cols) { return psx_ws_bg2d_cols(native_cols); }
int psx_ws_qvy6_bg_stream_right(int x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_qvy6_bg_startx(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_qvy6_bg_stream_left(int x) { return psx_ws_bg2d_stream_left(x); }
int psx_ws_qvy6_bg_startcol(int column) { return psx_ws_bg2d_startcol(column, 63); }
int psx_ws_qvy6_bg_undercap(int count) { return psx_ws_bg2d_undercap(count, 1000); }
u32 psx_ws_qvy6_bg_bufbase(u32 address) { return address; }

void psx_ws_qvy6_bg_stage_init()
{
    if (!ws_clear_reveal || ws_mode != 2 || s_stage_init_frame == now())
        return;
    s_stage_init_frame = now();
    s_void_generation++;
    if (g_bg2d_host_size != 0)
        return;
    for (int i = 0; i < ws_fb_n; ++i)
        gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

void gpu_ws_qvy6_set_freshfix(int on) { s_freshfix = on ? 1 : 0; }
int gpu_ws_qvy6_freshfix_get() { return s_freshfix; }
int gpu_ws_qvy6_refill_cols() { return s_refill_cols; }

int bg2d_fill_column(int layer, int x, int y, int reference_x, int write, int* compared, int* mismatches)
{
    if (x < 0)
        return 0;
    i32 p = x >> 8;
    const i32 first = layer_first_page(layer), last = layer_last_page(layer);
    if (p < first)
        return 2;
    if (p > last) {
        // A column past the last page wraps to the layer's start, unless the reference position is
        // itself past the end. With pages 0 to 3, x 1040 is page 4 and becomes page 0.
        if (reference_x >= (last + 1) * 256)
            return 2;
        p -= last - first + 1;
    }
    const u32 row_size = ws_guest_read8(g_bg2d_map_size_addr), map = ws_guest_read32(kMapPointer),
              tiles = ws_guest_read32(kTileDataPointer);
    if (row_size == 0 || map == 0 || tiles == 0)
        return 0;
    const u32 layer_stride = ws_guest_read16(g_bg2d_layer_stride_addr);
    const i32 yy = std::max(y, 0);
    u32 q = static_cast<u32>(yy) >> 8, r = (static_cast<u32>(yy) >> 4) & 15, g = (static_cast<u32>(yy) >> 4) & 31;
    const int rows = y < 0 ? 17 : 18;
    const u32 ring_px = g_bg2d_ring_cols * 16;
    // tile_col matches the column inside the 16-tile page only while the ring has 16 columns or
    // more.
    const u32 column = (static_cast<u32>(x) % ring_px / 16) & (g_bg2d_ring_cols - 1), tile_col = column & 15;
    auto page_at = [&](u32 row) {
        return ws_guest_read8(map + static_cast<u32>(p) + static_cast<u32>(layer) * layer_stride + row * row_size);
    };
    u32 page = page_at(q);
    for (int i = 0; i < rows; ++i) {
        const u16 entry = ws_guest_read16(tiles + page * 512 + r * 32 + tile_col * 2);
        const u32 at = ring_entry_address(layer, g, column);
        if (write) {
            psx_host_write_half(at, entry);
        } else {
            if (compared)
                ++*compared;
            if (mismatches && ws_guest_read16(at) != entry)
                ++*mismatches;
        }
        // The tile row wraps at 16 and the ring row at 32, independently, so a column can cross
        // into the next page partway down.
        if (++r > 15) {
            r = 0;
            page = page_at(++q);
        }
        g = (g + 1) & 31;
    }
    return 1;
}

void psx_ws_qvy6_bg_refill_all()
{
    if (!s_freshfix || !streaming_applies() || ws_nw_configured_offset() <= 0)
        return;
    s_refill_cols = 0;
    s_refill_frame = now();
    const int layers = static_cast<int>(std::min<u32>(g_bg2d_layer_count, 8));
    for (int layer = 0; layer < layers; ++layer) {
        i32 x = layer_scroll_x(layer), y = layer_scroll_y(layer);
        // As a signed byte, flags with the top bit set are negative and mean no parent; otherwise
        // the value is the parent's index. The scroll is added one level deep, and the parent's
        // own parent isn't followed.
        const s8 parent = static_cast<s8>(layer_flags(layer));
        if (g_bg2d_parent_links && parent >= 0 && parent < layers) {
            x += layer_scroll_x(parent);
            y += layer_scroll_y(parent);
        }
        const WsView v = layer_view(layer);
        // The range is the native columns plus both reveals rounded up: left 20, right 86 and 21
        // native columns run from -2 to 26, the same 29 that psx_ws_bg2d_cols returns for that
        // view.
        for (i32 j = -((v.left + 15) / 16); j <= (v.right + 15) / 16 + static_cast<i32>(g_bg2d_native_cols) - 1; ++j) {
            // No map data exists left of pixel 0, so the ring column is blanked; otherwise the
            // margin could show tiles left from an earlier scroll.
            if (x + 16 * j < 0) {
                const u32 column = static_cast<u32>(x / 16 + j) & (g_bg2d_ring_cols - 1);
                const u32 row0 = (static_cast<u32>(y > 16 ? y - 16 : 0) >> 4) & 31;
                for (int i = 0; i < (y > 16 ? 18 : 17); ++i)
                    psx_host_write_half(ring_entry_address(layer, (row0 + i) & 31, column), 0);
                continue;
            }
            if (bg2d_fill_column(layer, x + 16 * j, y, x, 1) == 1)
                ++s_refill_cols;
        }
    }
}

int gpu_ws_qvy6_validate(int* mismatches)
{
    int compared = 0, differ = 0;
    const int layers = static_cast<int>(std::min<u32>(g_bg2d_layer_count, 8));
    for (int layer = 0; layer < layers; ++layer) {
        const i32 x = layer_scroll_x(layer), y = layer_scroll_y(layer);
        for (u32 j = 0; j < g_bg2d_native_cols; ++j)
            bg2d_fill_column(layer, x + 16 * static_cast<i32>(j), y, x, 0, &compared, &differ);
    }
    if (mismatches)
        *mismatches = differ;
    return compared;
}

// ---- view layers ----

void gpu_ws_bg2d_begin_view_layer(int layer, u32 start, u32 independent_mask)
{
    if (g_bg2d_host_size != 0) {
        ws_view_sample();
        if (layer == 0)
            g_bg2d_host_generation++;
    }
    if (layer < 0 || layer > 7 || !ws_view_enabled())
        return;
    ws_view_independent_mask = independent_mask;
    ws_view_layer = layer;
    // Equal ends make the range empty, so a lookup can't match the layer before
    // gpu_ws_bg2d_end_view_layer sets the real end.
    ws_view_layers[layer].start = ws_view_layers[layer].end = start & 0x1FFFFFFF;
    ws_view_layers[layer].frame = now();
}

void gpu_ws_bg2d_end_view_layer(int layer, u32 end)
{
    if (layer < 0 || layer > 7 || !ws_view_enabled())
        return;
    ws_view_layers[layer].end = end & 0x1FFFFFFF;
    ws_view_layers[layer].view = layer_view(layer);
    ws_view_layer = -1;
}

int gpu_ws_bg2d_get_view(int layer, WsView* out)
{
    if (layer < 0 || layer > 7 || !out)
        return 0;
    *out = ws_view_layers[layer].view;
    return ws_view_enabled() ? gpu_ws_display_width() : 0;
}

int ws_bg2d_view_layer_lookup(u32 source, WsView* out)
{
    const i32 f = now();
    for (const ViewLayer& l : ws_view_layers) {
        // The previous frame still counts, so packets built in one frame can be drawn in the next.
        // Where ranges overlap, the lowest layer wins.
        if ((l.frame == f || l.frame == f - 1) && source >= l.start && source < l.end) {
            *out = l.view;
            return 1;
        }
    }
    return 0;
}

void ws_bg2d_reset()
{
    for (ViewLayer& l : ws_view_layers)
        l = ViewLayer{0, 0, -1000, {}};
    ws_view_layer = -1;
    ws_view_independent_mask = 0;
    s_refresh_frame = s_refill_frame = s_stage_init_frame = -1;
    s_refill_cols = 0;
}
