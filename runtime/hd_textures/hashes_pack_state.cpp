/*
 * Turns a pack's upload tracking into a flat little-endian byte image and back. The image is a
 * header followed by one record per upload, each with its fragments right behind it. Loading
 * parses and checks the whole image into a local list first, so a refused image leaves the pack as
 * it was; only then are the list and the next serial replaced and the index rebuilt. Bounds and
 * grid cells are not stored, because both follow from the fragments. The C entry points turn
 * exceptions into a result of 0.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>

#include "hd_textures/hashes_pack_record.h"

using namespace hashes_pack;

namespace {

constexpr u32 k_magic = 0x31544448u;  // "HDT1"
constexpr u32 k_version = 1;
// Magic, version, 64-bit next serial, upload count and a zero word: 4 + 4 + 8 + 4 + 4. This and
// the two sizes below must change together with the reads in parse_tracking_state and the writes
// in save_image.
constexpr size_t k_header_bytes = 24;
constexpr size_t k_upload_bytes = 20;
constexpr size_t k_fragment_bytes = 12;
constexpr u64 k_max_uploads = 8192;
constexpr u64 k_max_fragments = 262144;
// With both counts at their limits an image takes 24 + 20 * 8192 + 12 * 262144 = 3309592 bytes, so
// the counts run out before this cap does.
constexpr size_t k_max_image_bytes = 8388608;

void append_u32_le(std::vector<u8>& bytes, u32 value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<u8>(value >> (8 * i)));
}

// Drops the upper 16 bits; save_image passes only values it has already found to be at most 1024.
void append_u16_le(std::vector<u8>& bytes, u32 value)
{
    bytes.push_back(static_cast<u8>(value));
    bytes.push_back(static_cast<u8>(value >> 8));
}

// The top byte is widened first, because a u8 promotes to int and a value from 0x80 up would be
// shifted into the sign bit.
u32 read_u32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
u32 read_u16(const u8* p) { return p[0] | (p[1] << 8); }
u64 read_u64(const u8* p) { return read_u32(p) | (static_cast<u64>(read_u32(p + 4)) << 32); }

bool fragment_fits(const Fragment& f, u32 width, u32 height)
{
    // The source offset is compared with the image size before it is subtracted, so the difference
    // cannot wrap. In an image 64 wide, source_x 60 leaves room for w = 4 but not 5.
    return f.w >= 1 && f.h >= 1 && f.x <= VRAM_WIDTH - 1 && f.y <= VRAM_HEIGHT - 1 && f.x + f.w <= VRAM_WIDTH &&
           f.y + f.h <= VRAM_HEIGHT && f.source_x < width && f.source_y < height && width - f.source_x >= f.w &&
           height - f.source_y >= f.h;
}

// Whether any two fragments of one upload overlap. A sweep over x keeps the rows of the fragments that
// span the sweep's column; those never overlap one another (the sweep stops at the first overlap), so a
// new one need only be compared with its neighbours. A crafted file's 262,144 fragments thus cost a sort,
// not a comparison of every pair.
bool fragments_overlap(const std::vector<Fragment>& fragments)
{
    if (fragments.size() < 2)
        return false;
    struct Event {
        u32 x;
        bool opens;
        u32 index;
    };
    std::vector<Event> events;
    events.reserve(fragments.size() * 2);
    for (u32 i = 0; i < fragments.size(); i++) {
        events.push_back({fragments[i].x, true, i});
        events.push_back({fragments[i].x + fragments[i].w, false, i});
    }
    // Columns are half open: a fragment that ends where another begins does not overlap it.
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.x != b.x ? a.x < b.x : (!a.opens && b.opens); });
    std::map<u32, u32> active;  // top row -> bottom row (exclusive)
    for (const Event& e : events) {
        const Fragment& f = fragments[e.index];
        // The top row is enough to find the entry, since fragments active together never share a
        // row.
        if (!e.opens) {
            active.erase(f.y);
            continue;
        }
        // With rows 0..10 and 20..30 active (ends exclusive), a new 10..20 fits between them. A
        // new 8..12 passes the test against 20 but fails the one against its upper neighbour,
        // which ends at 10 > 8.
        auto next = active.lower_bound(f.y);
        if (next != active.end() && next->first < f.y + f.h)
            return true;
        if (next != active.begin() && std::prev(next)->second > f.y)
            return true;
        active.emplace(f.y, f.y + f.h);
    }
    return false;
}

// A null `out_uploads` asks for the checks alone. Neither output is written unless the whole image
// passes.
bool parse_tracking_state(const void* data, size_t size, u64* out_next_serial, std::vector<Upload>* out_uploads)
{
    if (!data || size < k_header_bytes || size > k_max_image_bytes)
        return false;
    const u8* bytes = static_cast<const u8*>(data);
    const u64 next_serial = read_u64(bytes + 8);
    const u32 count = read_u32(bytes + 16);
    if (read_u32(bytes) != k_magic || read_u32(bytes + 4) != k_version || next_serial == 0 ||
        read_u32(bytes + 20) != 0 || count > k_max_uploads)
        return false;
    std::vector<Upload> uploads;
    std::unordered_set<u64> serials;
    u64 max_serial = 0, fragments_total = 0;
    size_t at = k_header_bytes;
    for (u32 i = 0; i < count; i++) {
        // `at` moves only over bytes already known to exist, so `size - at` never wraps.
        if (size - at < k_upload_bytes)
            return false;
        Upload upload;
        upload.serial = read_u64(bytes + at);
        upload.checksum = read_u32(bytes + at + 8);
        const u32 width = read_u16(bytes + at + 12), height = read_u16(bytes + at + 14);
        const u32 fragments = read_u32(bytes + at + 16);
        at += k_upload_bytes;
        // Comparing with what is left of the limit keeps the running total from ever passing it.
        if (upload.serial == 0 || width < 1 || width > VRAM_WIDTH || height < 1 || height > VRAM_HEIGHT ||
            fragments < 1 || fragments > k_max_fragments - fragments_total)
            return false;
        fragments_total += fragments;
        // Tested before the reserve below, so a count that the image has no bytes for cannot claim
        // memory.
        if ((size - at) / k_fragment_bytes < fragments)
            return false;
        upload.width = static_cast<u16>(width);
        upload.height = static_cast<u16>(height);
        upload.fragments.reserve(fragments);
        for (u32 j = 0; j < fragments; j++, at += k_fragment_bytes) {
            const u8* p = bytes + at;
            const Fragment f = {read_u16(p),     read_u16(p + 2), read_u16(p + 4),
                                read_u16(p + 6), read_u16(p + 8), read_u16(p + 10)};
            if (!fragment_fits(f, width, height))
                return false;
            upload.fragments.push_back(f);
        }
        // A serial must be unique because serial_map holds one upload for each.
        if (fragments_overlap(upload.fragments) || !serials.insert(upload.serial).second)
            return false;
        max_serial = std::max(max_serial, upload.serial);
        upload.bounds = fragments_bounds(upload.fragments);
        if (out_uploads)
            uploads.push_back(std::move(upload));
    }
    // Bytes left over fail the image. The next serial must lie above all loaded ones, or a later
    // upload would reuse one of them.
    if (at != size || next_serial <= max_serial)
        return false;
    *out_next_serial = next_serial;
    if (out_uploads)
        *out_uploads = std::move(uploads);
    return true;
}

bool save_image(const HdTexturePack* pack, std::vector<u8>* out)
{
    // A null pack is written as an empty state with next serial 1, which is just the 24 header
    // bytes.
    const u64 next_serial = pack ? pack->next_upload_serial : 1;
    if (next_serial == 0)
        return false;
    static const std::vector<Upload> k_none;
    const std::vector<Upload>& uploads = pack ? pack->uploads : k_none;
    if (uploads.size() > k_max_uploads)
        return false;
    u64 fragments_total = 0;
    for (const Upload& u : uploads) {
        // These limits mirror those of the parser, which would refuse an image that breaks them.
        if (u.serial < 1 || u.serial >= next_serial || u.width < 1 || u.width > VRAM_WIDTH || u.height < 1 ||
            u.height > VRAM_HEIGHT || u.fragments.empty())
            return false;
        fragments_total += u.fragments.size();
        if (fragments_total > k_max_fragments)
            return false;
        for (const Fragment& f : u.fragments)
            if (!fragment_fits(f, u.width, u.height))
                return false;
    }
    const u64 total = k_header_bytes + k_upload_bytes * uploads.size() + k_fragment_bytes * fragments_total;
    if (total > k_max_image_bytes)
        return false;
    out->reserve(total);
    append_u32_le(*out, k_magic);
    append_u32_le(*out, k_version);
    append_u32_le(*out, static_cast<u32>(next_serial));
    append_u32_le(*out, static_cast<u32>(next_serial >> 32));
    append_u32_le(*out, static_cast<u32>(uploads.size()));
    append_u32_le(*out, 0);
    for (const Upload& u : uploads) {
        append_u32_le(*out, static_cast<u32>(u.serial));
        append_u32_le(*out, static_cast<u32>(u.serial >> 32));
        append_u32_le(*out, u.checksum);
        append_u16_le(*out, u.width);
        append_u16_le(*out, u.height);
        append_u32_le(*out, static_cast<u32>(u.fragments.size()));
        for (const Fragment& f : u.fragments)
            for (u32 v : {f.x, f.y, f.w, f.h, f.source_x, f.source_y})
                append_u16_le(*out, v);
    }
    return true;
}

}  // namespace

extern "C" {

int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out_bytes, size_t* out_size)
{
    if (!out_bytes || !out_size)
        return 0;
    *out_bytes = nullptr;
    *out_size = 0;
    try {
        std::vector<u8> image;
        if (!save_image(pack, &image))
            return 0;
        // The caller takes over this malloc block. Its size is never zero, as the header is always
        // present.
        void* block = std::malloc(image.size());
        if (!block)
            return 0;
        std::memcpy(block, image.data(), image.size());
        *out_bytes = block;
        *out_size = image.size();
        return 1;
    } catch (...) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const void* bytes, size_t size)
{
    try {
        u64 next_serial = 0;
        return parse_tracking_state(bytes, size, &next_serial, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* bytes, size_t size)
{
    try {
        u64 next_serial = 0;
        std::vector<Upload> uploads;
        // Without a pack this only checks the image, as hd_texture_pack_tracking_state_check does.
        if (!parse_tracking_state(bytes, size, &next_serial, pack ? &uploads : nullptr))
            return 0;
        if (!pack)
            return 1;
        pack->next_upload_serial = next_serial;
        pack->uploads = std::move(uploads);
        // Until this runs, serial_map still holds pointers to the uploads just replaced.
        upload_index_rebuild(*pack);
        return 1;
    } catch (...) {
        return 0;
    }
}
}
