// Rewind: the snapshot ring with its thumbnails, the safe-point capture and load, and the overlay strip.
//
// The load path ends in psx_scheduler_resume_at, a longjmp: the frames here hold no RAII objects.
#include "frontend/states/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "core/env.h"
#include "devices/mdec.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"
#include "frontend/input/hotkeys.h"
#include "frontend/menus/host_osd.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "frontend/states/snap_ring.h"
#include "gpu/gpu_display.h"
#include "launcher/launcher_rewind.h"
#include "netplay/netplay.h"
#include "osd_font/osd_font.h"
#include "psx_cpu.h"

namespace {

constexpr int PW = REWIND_PANEL_W, PH = REWIND_PANEL_H;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr u32 kRewindAction = 5;
constexpr u32 kPanelFill = 0xE0101218, kAccent = 0xFFFFD24D, kInfo = 0xFFE8E8E8, kNone = 0xFF888888,
              kLabel = 0xFFE2E5EB, kHint = 0xFFAAAAAA, kOtherFrame = 0xFF3A3A3A, kCircle = 0xFFFF6B6B,
              kCross = 0xFF5FA8FF, kDpad = 0xFFD7DCE6;
constexpr u32 kRepeatFirstMs = 280, kRepeatMs = 70;
constexpr float kSlideMs = 180.0f;

// One strip entry: the frame counter at the capture and the picture shown for it. The snapshot
// itself lives in the ring and is found by the same tick.
struct RewindThumb {
    u32 tick;
    u32 pixels[kThumbPixels];
};

// -1 means undecided. s_enabled is the resolved answer that rewind_wanted caches, s_enabled_pref
// the stored setting it falls back on.
i32 s_enabled = -1, s_enabled_pref = -1;
u32 s_interval = 15;
i32 s_interval_pref = -1;
u32 s_fmv_interval = 4;
u32 s_depth = 50;
i32 s_depth_pref = -1;
bool s_title_blocked = false;
u32 s_bios = 0, s_entry = 0;

rbe_snap_ring* s_ring = nullptr;
bool s_configured = false;
RewindThumb* s_thumbs = nullptr;
// Runs parallel to s_thumbs: s_ticks[i] equals s_thumbs[i].tick, oldest first. Any shift or
// compaction must move both arrays together.
u32* s_ticks = nullptr;
u32 s_count = 0;
// Counts only frames in which rewind is not blocked, and is set back by a load. It names the
// snapshots.
u32 s_frame = 0;
// Signed and wider than the counter so that -1 can mean "nothing captured yet", which makes the
// next counted frame due at once.
s64 s_last_capture_frame = -1;
bool s_capture_due = false;

bool s_open = false;
i32 s_sel = 0;
// How far the strip has slid in, from 0 (hidden) to 1 (fully shown).
float s_slide = 0.0f;
i32 s_anim_dir = 0;
// 0 means the start time has not been taken yet; the next present tick takes it.
u32 s_anim_t0 = 0;
u32 s_panel[PW * PH];
bool s_panel_dirty = false;  // false: the canvas must be drawn again

bool s_left_was = false, s_right_was = false, s_acc_was = false, s_can_was = false;
i32 s_rep_dir = 0;
u32 s_rep_next = 0;

// Set by the overlay and carried out by the next psx_rewind_poll, because a load may only happen
// at the safe point.
bool s_load_pending = false;
u32 s_load_tick = 0;

template <size_t N>
u32 snap(u32 value, const i32 (&choices)[N])
{
    u32 best = static_cast<u32>(choices[0]);
    for (i32 choice : choices) {
        const u32 c = static_cast<u32>(choice);
        // The larger value comes first in each subtraction, since an unsigned difference would
        // otherwise wrap to a huge distance.
        const u32 d = c > value ? c - value : value - c;
        const u32 bd = best > value ? best - value : value - best;
        if (d < bd)
            best = c;  // ties keep the smaller, earlier choice
    }
    return best;
}

u32 env_number(const char* name, bool* set)
{
    const char* v = psx_env_value(name);
    *set = v && *v;
    // Text that is not a number still counts as set and reads as 0, which the callers then clamp
    // to their minimum.
    return *set ? static_cast<u32>(std::strtoul(v, nullptr, 10)) : 0;
}

// Settles the settings on the first call and answers from s_enabled afterwards. A non-empty
// environment value beats the stored preference, which beats the built-in default.
bool rewind_wanted()
{
    if (s_enabled >= 0)
        return s_enabled != 0;
    const char* v = psx_env_value("PSX_REWIND");
    s_enabled = (v && *v) ? (v[0] != '0') : (s_enabled_pref > 0 ? 1 : 0);

    bool set = false;
    u32 interval = s_interval_pref > 0 ? static_cast<u32>(s_interval_pref) : 15;
    u32 n = env_number("PSX_REWIND_INTERVAL", &set);
    if (set)
        interval = n == 0 ? 1 : n > 60 ? 60 : n;
    // The clamp comes before the snap: an interval of 500 becomes 60 first, then the launcher
    // choice nearest to 60. The movie interval below is clamped to 1..16 but not snapped.
    s_interval = snap(interval, k_launcher_rewind_intervals);

    n = env_number("PSX_REWIND_FMV_INTERVAL", &set);
    s_fmv_interval = set ? (n == 0 ? 1 : n > 16 ? 16 : n) : 4;

    u32 depth = s_depth_pref > 0 ? static_cast<u32>(s_depth_pref) : 50;
    n = env_number("PSX_REWIND_DEPTH", &set);
    if (set)
        depth = n <= 4 ? 4 : n > 200 ? 200 : n;
    s_depth = snap(depth, k_launcher_rewind_depths);
    return s_enabled != 0;
}

// Returns to the unconfigured state and also drops an open overlay, a due capture and a pending
// load, as these refer to the freed arrays. It can run on a half-finished allocation, where some
// pointers are still null.
void free_all()
{
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    std::free(s_thumbs);
    s_thumbs = nullptr;
    std::free(s_ticks);
    s_ticks = nullptr;
    s_count = 0;
    s_configured = false;
    s_open = false;
    s_anim_dir = 0;
    s_slide = 0.0f;
    s_load_pending = false;
    s_capture_due = false;
}

// s_open falls at once, so captures and frame counting can go on while the strip is still sliding
// out.
void close_overlay()
{
    s_open = false;
    s_anim_dir = -1;
    s_anim_t0 = 0;
}

// An open overlay counts as blocked: the list must not shift, nor the selection jump to a new
// snapshot, while the player is choosing.
bool blocked_now() { return s_open || psx_netplay_active() || s_title_blocked; }

// Needs s_count above zero, which both callers check. The tick is remembered rather than the
// index, because the ring is searched by tick.
void request_load()
{
    s_load_pending = true;
    s_load_tick = s_ticks[s_sel];
    close_overlay();
}

void step_selection(int delta)
{
    if (s_count == 0)
        return;
    // The sum is made in 64 bits so that a large delta cannot overflow, then clamped to the list:
    // with 5 entries, selection 3 and delta 4 give 7, which becomes 4.
    s64 sel = static_cast<s64>(s_sel) + delta;
    sel = sel < 0 ? 0 : sel > static_cast<s64>(s_count) - 1 ? static_cast<s64>(s_count) - 1 : sel;
    s_sel = static_cast<i32>(sel);
    s_panel_dirty = false;
}

// ---- the capture and the load ----

void capture(CPUState* cpu, u32 hint)
{
    int safe = 0;
    const u32 resume = savestate_choose_resume_pc(cpu, hint, &safe);
    if (!safe)
        return;  // still due: the next safe point tries again
    // The resume PC goes into a copy, so the running CPU state is not altered by a capture. load
    // reads it back from next_pc.
    CPUState copy = *cpu;
    copy.next_pc = resume;
    void* image = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &image, &len))
        return;
    // The strip is touched only after the ring has taken the image, so a failed store adds no
    // thumbnail without a snapshot. s_capture_due also stays set, and a later poll tries again.
    if (!rbe_snap_ring_store(s_ring, s_frame, image, len))
        return;
    u32 pixels[kThumbPixels];
    savestate_thumb_pixels(pixels, 0);
    // A frame that is already listed has its picture replaced in place, which keeps the ticks
    // unique.
    u32 i = 0;
    while (i < s_count && s_ticks[i] != s_frame)
        i++;
    if (i == s_count) {
        // At the depth limit the oldest entry makes room: with 50 entries, 1 to 49 move down to 0
        // to 48 and the new one takes index 49.
        if (s_count >= s_depth) {
            std::memmove(s_thumbs, s_thumbs + 1, (s_count - 1) * sizeof(RewindThumb));
            std::memmove(s_ticks, s_ticks + 1, (s_count - 1) * sizeof(u32));
            s_count--;
        }
        i = s_count++;
        s_thumbs[i].tick = s_frame;
        s_ticks[i] = s_frame;
        s_sel = static_cast<i32>(s_count - 1);
    }
    std::memcpy(s_thumbs[i].pixels, pixels, sizeof pixels);
    s_panel_dirty = false;
    s_last_capture_frame = s_frame;
    s_capture_due = false;
}

// A load that cannot be made says so on screen and in the log; the game goes on from where it was.
void report_failed_load(const char* why)
{
    std::fprintf(stderr, "kivrel: rewind load of F%u failed (%s); the game goes on as it was\n", s_load_tick, why);
    host_osd_push("Rewind failed: the game goes on as it was", 2000);
}

void load(CPUState* cpu)
{
    // Cleared before anything can fail, so a failed load is reported once and not tried again at
    // every poll.
    s_load_pending = false;
    close_overlay();
    if (!cpu)
        return;
    // Checked before the state is touched, because the load can only finish through
    // psx_scheduler_resume_at.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "kivrel: rewind load needs HLE scheduler\n");
        report_failed_load("this run uses the legacy thread scheduler");
        return;
    }
    u64 len = 0;
    const void* image = rbe_snap_ring_peek(s_ring, s_load_tick, &len);
    if (!image) {
        report_failed_load("the snapshot is no longer kept");
        return;
    }
    // The state from before the load comes back whole if the snapshot cannot be resumed.
    void* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(cpu, s_bios, s_entry, &backup, &backup_len)) {
        report_failed_load("no memory for the state before it");
        return;
    }
    // A refused image leaves the console untouched; one that fails part-way is put back by the loader.
    if (!boot_state_load_buffer(image, static_cast<size_t>(len), s_bios, s_entry, cpu)) {
        std::free(backup);
        report_failed_load("the snapshot was refused");
        return;
    }
    // The resume PC comes out of the image, so it can only be checked after the load. If it cannot
    // be run, the backup is loaded over the state again.
    const u32 resume = cpu->next_pc;
    if (!savestate_resume_pc_valid(resume)) {
        const int back = boot_state_load_buffer(backup, backup_len, s_bios, s_entry, cpu);
        std::free(backup);
        char why[96];
        std::snprintf(why, sizeof why, "its resume PC 0x%08X cannot be run%s", resume,
                      back ? "" : ", and the state before it could not be put back");
        report_failed_load(why);
        return;
    }
    // Must be freed here: the final call jumps away and nothing after it would run.
    std::free(backup);
    const u32 tick = s_load_tick;
    // Snapshots later than the loaded one belong to a course of play that is now abandoned. The
    // ring and the strip both drop them. With ticks 15, 30, 45 and 60, loading 30 keeps 15 and 30.
    rbe_snap_ring_drop_after(s_ring, tick);
    u32 kept = 0;
    for (u32 i = 0; i < s_count; i++)
        if (s_ticks[i] <= tick) {
            // kept never exceeds i, so entries only move down and no unread one is overwritten.
            if (kept != i) {
                std::memcpy(&s_thumbs[kept], &s_thumbs[i], sizeof(RewindThumb));
                s_ticks[kept] = s_ticks[i];
            }
            kept++;
        }
    s_count = kept;
    if (s_sel >= static_cast<i32>(s_count))
        s_sel = s_count ? static_cast<i32>(s_count - 1) : 0;
    s_panel_dirty = false;
    // The counter goes back with the game, so new ticks again follow the kept ones in order. After
    // loading 30 at an interval of 15, the next capture is due at 45.
    s_frame = tick;
    s_last_capture_frame = tick;
    // All resynchronising comes after the state is in place and before the jump, which does not
    // return here.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    psx_scheduler_resume_at(resume);
}

// ---- the strip ----

void put(int x, int y, u32 colour)
{
    if (x >= 0 && x < PW && y >= 0 && y < PH)
        s_panel[y * PW + x] = colour;
}

void draw_text(int x, int y, const char* text, u32 colour)
{
    char caps[96];
    menu_text_caps(text, caps, sizeof caps);
    osd_font_draw(s_panel, PW, PH, PW, x, y, caps, colour, 1);
}

// Draws a glyph around (x + 10, 163): 'o' is a ring with outer radius 8 and inner radius 5, 'x'
// two crossing diagonals, and any other character the direction pad.
void draw_psx_button(int x, char glyph)
{
    const int cx = x + 10, cy = 163;
    for (int dy = -8; dy <= 8; dy++)
        for (int dx = -8; dx <= 8; dx++) {
            const int d2 = dx * dx + dy * dy;
            if (glyph == 'o') {
                if (d2 <= 64)
                    put(cx + dx, cy + dy, d2 <= 25 ? kPanelFill : kCircle);
            } else if (glyph == 'x') {
                if ((dx - dy >= -1 && dx - dy <= 0) || (dx + dy >= -1 && dx + dy <= 0))
                    if (dx >= -6 && dx <= 6 && dy >= -6 && dy <= 6)
                        put(cx + dx, cy + dy, kCross);
            } else if ((dx >= -2 && dx <= 2 && dy >= -7 && dy <= 7) || (dy >= -2 && dy <= 2 && dx >= -7 && dx <= 7)) {
                put(cx + dx, cy + dy, kDpad);
            }
        }
}

void draw_thumb(int index)
{
    const bool selected = index == s_sel;
    const int w = selected ? 120 : 96, h = selected ? 90 : 72, y0 = selected ? 20 : 28;
    // Places the entry relative to the selected one, which stays at x 260 and is 120 wide. The
    // next one starts at 260 + 106 + 24 = 390 and the previous one at 154, ending at 250, so both
    // gaps are 10 pixels. The extra 24 makes up for the larger selected picture.
    const int x0 = 260 + (index - s_sel) * 106 + (index > s_sel ? 24 : 0);
    if (x0 + w <= 0 || x0 >= PW)
        return;
    const int border = selected ? 3 : 1;
    const u32 frame = selected ? kAccent : kOtherFrame;
    // Only the pixels outside the picture's rectangle are set, so the frame lies around the
    // thumbnail.
    for (int y = y0 - border; y < y0 + h + border; y++)
        for (int x = x0 - border; x < x0 + w + border; x++)
            if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h)
                put(x, y, frame);
    const u32* px = s_thumbs[index].pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            put(x0 + x, y0 + y, px[(y * SAVESTATE_THUMB_H / h) * SAVESTATE_THUMB_W + x * SAVESTATE_THUMB_W / w]);
}

void draw_panel()
{
    for (u32& p : s_panel)
        p = kPanelFill;
    draw_text(12, 8, "REWIND", kAccent);
    char text[64];
    if (s_count > 0) {
        // Shown counting from 1. s_sel must be below s_count here, which is why every change to
        // the list also adjusts the selection.
        std::snprintf(text, sizeof text, "%d / %u   F%u", s_sel + 1, s_count, s_ticks[s_sel]);
        draw_text(120, 8, text, kInfo);
    } else {
        draw_text(120, 8, "NO SNAPSHOTS YET", kNone);
    }
    draw_psx_button(12, 'd');
    draw_text(36, 159, "SEEK", kLabel);
    draw_psx_button(116, 'x');
    draw_text(140, 159, "LOAD", kLabel);
    draw_psx_button(216, 'o');
    draw_text(240, 159, "CLOSE", kLabel);
    char label[32];
    host_keymap_label(kRewindAction, label, sizeof label);
    // F8 is shown when the key map gives an empty label.
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F8");
    draw_text(512, 159, text, kHint);
    for (u32 i = 0; i < s_count; i++)
        draw_thumb(static_cast<int>(i));
    s_panel_dirty = true;
}

}  // namespace

// ---- settings and life ----

void psx_rewind_set_enabled(int enabled)
{
    s_enabled_pref = enabled ? 1 : 0;
    // A non-empty PSX_REWIND keeps its decision for the whole run. Before the settings are
    // resolved only the preference is stored, and rewind_wanted picks it up later.
    const char* v = psx_env_value("PSX_REWIND");
    if ((!v || !*v) && s_enabled >= 0)
        s_enabled = s_enabled_pref;
}

void psx_rewind_set_depth(u32 depth)
{
    const u32 d = snap(depth, k_launcher_rewind_depths);
    s_depth_pref = static_cast<i32>(d);
    if (s_enabled >= 0)
        s_depth = d;
}

void psx_rewind_set_interval(u32 frames)
{
    const u32 i = snap(frames, k_launcher_rewind_intervals);
    s_interval_pref = static_cast<i32>(i);
    if (s_enabled >= 0)
        s_interval = i;
}

// Resolves the settings and allocates the ring, thumbnails and ticks anew, so any earlier history
// is lost. The two values given here accompany each snapshot saved or loaded later. Returns 1 when
// rewind is ready, 0 when it is off or memory ran out.
int psx_rewind_configure(u32 bios, u32 entry)
{
    if (!rewind_wanted())
        return 0;
    free_all();
    s_bios = bios;
    s_entry = entry;
    s_ring = rbe_snap_ring_create(s_depth);
    s_thumbs = static_cast<RewindThumb*>(std::calloc(s_depth, sizeof(RewindThumb)));
    s_ticks = static_cast<u32*>(std::calloc(s_depth, sizeof(u32)));
    if (!s_ring || !s_thumbs || !s_ticks) {
        free_all();
        std::fprintf(stderr, "kivrel: rewind alloc failed — disabled\n");
        // The failure is stored as "off", so later calls do not take rewind for wanted.
        s_enabled = 0;
        return 0;
    }
    s_configured = true;
    s_frame = 0;
    s_last_capture_frame = -1;
    s_count = 0;
    s_sel = 0;
    s_panel_dirty = false;
    std::fprintf(stderr, "kivrel: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", s_interval,
                 s_fmv_interval, s_depth, s_depth * s_interval / 60.0);
    return 1;
}

void psx_rewind_shutdown() { free_all(); }

// Empties the history but keeps the allocations and the frame counter. An open overlay stays open
// with an empty strip. Returns how many entries there were.
u32 psx_rewind_discard_history()
{
    const u32 had = s_count;
    rbe_snap_ring_clear(s_ring);
    s_count = 0;
    s_sel = 0;
    s_load_pending = false;
    s_last_capture_frame = -1;
    s_panel_dirty = false;
    return had;
}

// Being wanted is not enough: this stays 0 until psx_rewind_configure has succeeded.
int psx_rewind_enabled() { return rewind_wanted() && s_configured && s_ring ? 1 : 0; }
int psx_rewind_is_open() { return s_open ? 1 : 0; }
u32 psx_rewind_snap_count() { return s_count; }
int psx_rewind_title_blocked() { return s_title_blocked ? 1 : 0; }
u32 psx_rewind_interval() { return s_interval; }
u32 psx_rewind_fmv_interval() { return s_fmv_interval; }
u32 psx_rewind_depth() { return s_depth; }

void psx_rewind_set_title_blocked(int blocked)
{
    s_title_blocked = blocked != 0;
    if (s_title_blocked) {
        // A capture already due is dropped too, so it is not taken late when the block is lifted.
        s_capture_due = false;
        if (s_open)
            close_overlay();
    }
}

// Counts the frame and decides whether a capture is due; the capture itself waits for
// psx_rewind_poll. With an interval of 15 the first counted frame is due, then frame 16, then 31,
// if each is captured in its own frame.
void psx_rewind_note_frame()
{
    if (!psx_rewind_enabled() || blocked_now())
        return;
    s_frame++;
    u32 interval = s_interval;
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active())
        interval = s_fmv_interval < interval ? s_fmv_interval : interval;
    if (s_last_capture_frame < 0 || static_cast<s64>(s_frame) - s_last_capture_frame >= interval)
        s_capture_due = true;
}

void psx_rewind_poll(CPUState* cpu, u32 hint)
{
    if (!psx_rewind_enabled())
        return;
    // The load goes first, as a capture now would store the very state that is about to be
    // replaced. On success load does not return.
    if (s_load_pending) {
        load(cpu);
        return;
    }
    if (s_capture_due && !blocked_now() && cpu && s_ring)
        capture(cpu, hint);
}

// ---- the overlay ----

int psx_rewind_toggle()
{
    if (!psx_rewind_enabled()) {
        host_osd_push("Rewind is off: turn on Mods > Rewind or settings.toml [rewind]", 3000);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    // Closing is tested before the title block, so the block can refuse only an opening.
    if (s_open) {
        close_overlay();
        return 1;
    }
    if (s_title_blocked) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    s_open = true;
    s_anim_dir = 1;
    s_anim_t0 = 0;
    s_left_was = s_right_was = s_acc_was = s_can_was = true;  // what is held now does not act
    s_rep_dir = 0;
    // Opens on the newest snapshot, or on 0 when there is none.
    s_sel = s_count ? static_cast<i32>(s_count - 1) : 0;
    s_panel_dirty = false;
    host_osd_push(s_count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

void psx_rewind_move(int delta)
{
    if (s_open)
        step_selection(delta);
}

int psx_rewind_accept()
{
    if (!s_open || s_count == 0)
        return 0;
    request_load();
    return 1;
}

int psx_rewind_cancel()
{
    if (!s_open)
        return 0;
    close_overlay();
    return 1;
}

// Takes the held state of the controls and acts on new presses. Cancel wins over accept, accept
// over left, left over right. Holding a direction repeats it: pressed at 1000 ms, it steps at
// once, then from 1280, 1350 and 1420 ms if polled at those times.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, u32 now_ms)
{
    if (!s_open)
        return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    const bool l_new = l && !s_left_was, r_new = r && !s_right_was, a_new = a && !s_acc_was, c_new = c && !s_can_was;
    // Remembered before acting, so a press counts once even when a higher-ranking control takes
    // this call.
    s_left_was = l;
    s_right_was = r;
    s_acc_was = a;
    s_can_was = c;
    if (c_new) {
        close_overlay();
    } else if (a_new) {
        if (s_count > 0)
            request_load();
    } else if (l_new) {
        step_selection(-1);
        s_rep_dir = -1;
        s_rep_next = now_ms + kRepeatFirstMs;
    } else if (r_new) {
        step_selection(1);
        s_rep_dir = 1;
        // The signed difference keeps the comparison right when the millisecond counter wraps.
        // With both directions held left is looked at, so the repeat runs only if left was the
        // last one stepped.
        s_rep_next = now_ms + kRepeatFirstMs;
    } else if ((l || r) && (l ? -1 : 1) == s_rep_dir && static_cast<i32>(now_ms - s_rep_next) >= 0) {
        step_selection(s_rep_dir);
        s_rep_next = now_ms + kRepeatMs;
    } else if (!l && !r) {
        s_rep_dir = 0;
    }
}

void psx_rewind_present_tick(u32 now_ms)
{
    if (s_anim_dir == 0)
        return;
    // The slide is timed from the first present tick after the toggle, not from the toggle itself.
    if (s_anim_t0 == 0)
        s_anim_t0 = now_ms ? now_ms : 1;
    float t = static_cast<float>(now_ms - s_anim_t0) / kSlideMs;
    t = t > 1.0f ? 1.0f : t;
    // Eases out: halfway, at 90 ms, rest is 0.25, so an opening strip stands at 0.75 and a closing
    // one at 0.25.
    const float rest = (1.0f - t) * (1.0f - t);
    if (s_anim_dir > 0) {
        s_slide = 1.0f - rest;
        if (s_slide >= 0.999f) {
            s_slide = 1.0f;
            s_anim_dir = 0;
        }
    } else {
        s_slide = rest;
        if (s_slide <= 0.001f) {
            s_slide = 0.0f;
            s_anim_dir = 0;
        }
    }
}

float psx_rewind_slide() { return s_slide; }

// Stays 1 while the strip moves or is visible, so the closing slide is still presented after
// s_open has fallen.
int psx_rewind_needs_present() { return s_anim_dir != 0 || s_slide > 0.01f || s_open ? 1 : 0; }

int psx_rewind_overlay_image(const u32** pixels, int* width, int* height)
{
    if (s_slide <= 0.01f)
        return host_osd_image_out(nullptr, 0, 0, pixels, width, height);
    // Draws only when something changed since the last image; a mere slide reuses the finished
    // canvas.
    if (!s_panel_dirty)
        draw_panel();
    return host_osd_image_out(s_panel, PW, PH, pixels, width, height);
}
