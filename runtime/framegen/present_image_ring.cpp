/*
 * Keeps small RGB565 copies of presented images in a fixed circle of slots and hands them out
 * again as RGB888 copies. A push first asks whether the ring accepts (not frozen, not switched
 * off, block not refused, lease not run out), then makes sure the pixel block exists, claims the
 * next slot and fills it. Lookups scan the slots by frame number or by present sequence. Whether
 * presents offer pictures at all is a flag kept by the core service, which this code opens for a
 * reader and closes when a lease ends, the ring is off or the allocation fails.
 */
#include "framegen/present_image_ring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_framegen.h"

namespace {

constexpr int kImageSlots = kPresentImageRingSlots;
constexpr int kImageRows = kPresentImageRingHeight;
constexpr int kImageMaxWidth = kPresentImageRingMaxWidth;
constexpr size_t kImageSlotPixels = static_cast<size_t>(kImageMaxWidth) * kImageRows;

// The fields are stored with release ordering and loaded with acquire: a reader on another thread sees
// whole values, though it may see a slot whose pixels are still being written.
struct ImageSlot {
    i32 frame;
    i32 sequence;
    u16 width;
    u8 valid;
    u16* pixels;
};

int s_images_enabled = -1;  // -1 until the environment is read
std::atomic<u32> s_images_frozen{0};
ImageSlot s_images[kImageSlots];
u16* s_image_pixels;   // kImageSlots x kImageSlotPixels, allocated by the first push
bool s_block_refused;  // the allocation failed once: the ring stays off for the run
// The slot the next push overwrites, 0 to 599; once the ring has filled, that is the one holding
// the oldest image.
u32 s_image_head;
i32 s_image_sequence;
void* (*s_image_allocate)(size_t) = nullptr;

void* allocate_image_block(size_t bytes) { return s_image_allocate ? s_image_allocate(bytes) : std::calloc(1, bytes); }

bool image_ring_enabled()
{
    // The variable is read once and the answer kept, so a later change of the environment has no
    // effect until a reset. An unset or empty value leaves the ring on.
    if (s_images_enabled < 0) {
        const char* v = psx_env_value("PSX_PRESENT_IMAGE_RING");
        s_images_enabled = v && v[0] == '0' ? 0 : 1;
        // Off for the run: the presents stop offering pictures.
        if (!s_images_enabled)
            core_service_set_present_image_ring_open(0);
    }
    return s_images_enabled == 1;
}

// The end of the reader's lease on the monotonic clock in nanoseconds; 0 while none runs.
std::atomic<u64> s_history_until_ns{0};

u64 steady_ns()
{
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A lease that has run out closes the history: the presents stop reading back.
bool history_lease_running()
{
    const u64 until = s_history_until_ns.load(std::memory_order_relaxed);
    // Zero counts as running: it means a history without a time limit, as
    // present_image_ring_keep_history leaves it.
    if (until == 0 || steady_ns() < until)
        return true;
    // The deadline is cleared together with the flag, so the end of a lease is reported once and
    // later calls take the zero path above.
    s_history_until_ns.store(0, std::memory_order_relaxed);
    core_service_set_present_image_ring_open(0);
    return false;
}

bool image_ring_accepting()
{
    // The order matters because the later tests have side effects: a frozen ring answers before
    // the environment is read or a lease is ended.
    return !s_images_frozen.load(std::memory_order_acquire) && image_ring_enabled() && !s_block_refused &&
           history_lease_running();
}

// The block is allocated on the first push, not on a query, so that a run that never pushes never
// holds its 99 MiB.
bool have_image_block()
{
    if (s_image_pixels)
        return true;
    if (s_block_refused)
        return false;
    // 600 slots of 720 x 120 pixels at two bytes are 103,680,000 bytes. The shift in the message
    // below rounds down, so it prints 98.
    s_image_pixels = static_cast<u16*>(allocate_image_block(kImageSlots * kImageSlotPixels * sizeof(u16)));
    if (!s_image_pixels) {
        // Remembered so that later pushes neither try the large allocation again nor repeat the
        // message.
        s_block_refused = true;
        core_service_set_present_image_ring_open(0);
        std::fprintf(stderr, "kivrel: present-image ring off: its %zu MiB could not be allocated\n",
                     kImageSlots * kImageSlotPixels * sizeof(u16) >> 20);
        return false;
    }
    // Slots have fixed places of 86,400 pixels each, so slot 1 starts at pixel 86,400 however
    // narrow its thumbnail is.
    for (int i = 0; i < kImageSlots; i++)
        s_images[i].pixels = s_image_pixels + i * kImageSlotPixels;
    return true;
}

// Takes the next slot for a thumbnail of `width` columns; its pixels are the caller's to fill.
u16* claim_image_slot(int frame, int width)
{
    ImageSlot& s = s_images[s_image_head];
    s_image_head = (s_image_head + 1) % kImageSlots;
    // Cleared before the other fields change, so that a reader testing it meanwhile skips the slot
    // instead of pairing one image's frame with another's width.
    __atomic_store_n(&s.valid, u8{0}, __ATOMIC_RELEASE);
    __atomic_store_n(&s.frame, frame, __ATOMIC_RELEASE);
    // Incremented before use: the first image gets sequence 1, which leaves 0 free to mean that
    // nothing is held.
    __atomic_store_n(&s.sequence, ++s_image_sequence, __ATOMIC_RELEASE);
    __atomic_store_n(&s.width, static_cast<u16>(width), __ATOMIC_RELEASE);
    __atomic_store_n(&s.valid, u8{1}, __ATOMIC_RELEASE);
    return s.pixels;
}

u16 pack565(u32 r, u32 g, u32 b) { return static_cast<u16>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

bool image_slot_valid(const ImageSlot& s) { return __atomic_load_n(&s.valid, __ATOMIC_ACQUIRE) != 0; }

int copy_image_rgb(const ImageSlot& s, u8** rgb, int* width, int* height)
{
    // Loaded once, so the buffer size and the loop below agree even if the slot is claimed again
    // for another width during the copy.
    const int w = __atomic_load_n(&s.width, __ATOMIC_ACQUIRE);
    u8* out = static_cast<u8*>(std::malloc(static_cast<size_t>(w) * kImageRows * 3));
    if (!out)
        return 0;
    for (int i = 0; i < w * kImageRows; i++) {
        const u16 d = s.pixels[i];
        // Each channel returns to the top of its byte with the lost low bits left zero, so white
        // (0xFFFF) comes back as 248, 252, 248.
        out[3 * i] = static_cast<u8>((d >> 8) & 0xF8);
        out[3 * i + 1] = static_cast<u8>((d >> 3) & 0xFC);
        out[3 * i + 2] = static_cast<u8>((d << 3) & 0xFF);
    }
    *rgb = out;
    if (width)
        *width = w;
    if (height)
        *height = kImageRows;
    return 1;
}

}  // namespace

int present_image_ring_thumb_w(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Adding half the height rounds to nearest: 1920 x 1080 gives (230400 + 540) / 1080 = 213. The
    // product is 64-bit, so large sizes do not overflow before the clamp.
    const long long w = (static_cast<long long>(width) * kImageRows + height / 2) / height;
    return static_cast<int>(w < 1 ? 1 : w > kImageMaxWidth ? kImageMaxWidth : w);
}

int present_image_ring_accepting() { return image_ring_accepting() ? 1 : 0; }

void present_image_ring_push(int frame, const u8* pixels, int width, int row_step, int bottom_up)
{
    // The block check comes last because it allocates: a push with bad arguments or to a closed
    // ring must not cost the memory.
    if (!pixels || width < 1 || width > kImageMaxWidth || !image_ring_accepting() || !have_image_block())
        return;
    u16* out = claim_image_slot(frame, width);
    // Rows are packed `width` pixels apart, not 720, which is the layout copy_image_rgb reads.
    // With bottom_up, output row 0 comes from source row 119.
    for (int i = 0; i < kImageRows; i++) {
        const u8* row = pixels + static_cast<ptrdiff_t>(bottom_up ? kImageRows - 1 - i : i) * row_step;
        for (int j = 0; j < width; j++)
            out[i * width + j] = pack565(row[4 * j], row[4 * j + 1], row[4 * j + 2]);
    }
}

void present_image_ring_push_argb(int frame, const u32* pixels, int width, int height, int row_step)
{
    if (!pixels || width <= 0 || height <= 0 || !image_ring_accepting() || !have_image_block())
        return;
    const int w = present_image_ring_thumb_w(width, height);
    u16* out = claim_image_slot(frame, w);
    const long long W = width, H = height;
    for (int i = 0; i < kImageRows; i++) {
        const long long y0 = H * i / kImageRows;
        // At least one source row is taken even when the image is lower than 120 lines. With H =
        // 240, row 5 averages source rows 10 and 11; with H = 60, rows 0 and 1 both use source row
        // 0. Columns work the same way, so n is at least 1 in the divisions.
        long long y1 = std::max(y0 + 1, H * (i + 1) / kImageRows);
        y1 = std::min(y1, H);
        for (int j = 0; j < w; j++) {
            const long long x0 = W * j / w;
            long long x1 = std::max(x0 + 1, W * (j + 1) / w);
            x1 = std::min(x1, W);
            u64 r = 0, g = 0, b = 0, n = 0;
            for (long long y = y0; y < y1; y++)
                for (long long x = x0; x < x1; x++) {
                    // y is 64-bit, so a negative row_step gives a negative offset instead of
                    // wrapping around.
                    const u32 p = pixels[y * row_step + x];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    n++;
                }
            r /= n;
            g /= n;
            b /= n;
            out[i * w + j] = static_cast<u16>(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
        }
    }
}

void present_image_ring_set_frozen(int frozen) { s_images_frozen.store(frozen ? 1 : 0, std::memory_order_release); }

int present_image_ring_frozen() { return s_images_frozen.load(std::memory_order_acquire) ? 1 : 0; }

// All slots are scanned, since frame numbers need not rise with the slot position. Frames are
// compared as unsigned.
u32 present_image_ring_span(u32* oldest, u32* newest, u32* count)
{
    u32 lo = 0, hi = 0, n = 0;
    for (const ImageSlot& s : s_images) {
        if (!image_slot_valid(s))
            continue;
        const u32 f = static_cast<u32>(__atomic_load_n(&s.frame, __ATOMIC_ACQUIRE));
        lo = n == 0 || f < lo ? f : lo;
        hi = n == 0 || f > hi ? f : hi;
        n++;
    }
    if (oldest)
        *oldest = lo;
    if (newest)
        *newest = hi;
    if (count)
        *count = n;
    return n;
}

u32 present_image_ring_sequence_span(u32* oldest, u32* newest)
{
    u32 lo = 0, hi = 0;
    bool any = false;
    for (const ImageSlot& s : s_images) {
        if (!image_slot_valid(s))
            continue;
        const u32 q = static_cast<u32>(__atomic_load_n(&s.sequence, __ATOMIC_ACQUIRE));
        lo = !any || q < lo ? q : lo;
        hi = !any || q > hi ? q : hi;
        any = true;
    }
    if (oldest)
        *oldest = lo;
    if (newest)
        *newest = hi;
    return hi;
}

int present_image_ring_get_rgb(int frame, u8** rgb, int* width, int* height)
{
    if (!rgb || !s_image_pixels)
        return 0;
    // Several slots may carry the same frame number; the lowest slot wins, whichever was pushed
    // later. Sequence numbers tell such images apart.
    for (const ImageSlot& s : s_images)
        if (image_slot_valid(s) && __atomic_load_n(&s.frame, __ATOMIC_ACQUIRE) == frame)
            return copy_image_rgb(s, rgb, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(int sequence, u8** rgb, int* width, int* height, u32* frame)
{
    if (!rgb || !s_image_pixels)
        return 0;
    for (const ImageSlot& s : s_images)
        if (image_slot_valid(s) && __atomic_load_n(&s.sequence, __ATOMIC_ACQUIRE) == sequence) {
            if (frame)
                *frame = static_cast<u32>(__atomic_load_n(&s.frame, __ATOMIC_ACQUIRE));
            return copy_image_rgb(s, rgb, width, height);
        }
    return 0;
}

// A ring that is off clears the flag again the first time a present asks it.
void present_image_ring_keep_history(int on)
{
    // Drops any running lease, so a history switched on here stays open until it is switched off.
    s_history_until_ns.store(0, std::memory_order_relaxed);
    core_service_set_present_image_ring_open(on);
}

void present_image_ring_keep_history_for(u32 ms)
{
    // Each call replaces the deadline instead of extending it. The widening comes before the
    // multiplication because 5000 ms is already 5,000,000,000 ns, more than 32 bits hold.
    s_history_until_ns.store(steady_ns() + static_cast<u64>(ms) * 1000000u, std::memory_order_relaxed);
    core_service_set_present_image_ring_open(1);
}

void present_image_ring_set_allocator(void* (*allocate)(size_t bytes)) { s_image_allocate = allocate; }

// The allocator set for tests stays in place; the slots are cleared because their pixel pointers
// lead into the freed block.
void present_image_ring_reset()
{
    std::free(s_image_pixels);
    s_image_pixels = nullptr;
    s_block_refused = false;
    s_images_enabled = -1;
    core_service_set_present_image_ring_open(0);
    s_history_until_ns.store(0);
    s_images_frozen.store(0);
    s_image_head = 0;
    s_image_sequence = 0;
    std::memset(s_images, 0, sizeof s_images);
}
