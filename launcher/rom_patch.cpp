/*
 * Turns a source image and a patch into a newly allocated patched image. rom_patch_apply picks one
 * of two interpreters by the leading bytes: ips_apply copies the source and lets ips_walk
 * overwrite and extend the copy record by record, while bps_apply builds the target from nothing
 * by running copy actions. Both check their arguments through outputs_given, report through
 * refuse, and write the caller's outputs only after the last check has passed. BPS is verified by
 * checksums; IPS has none, so there only the record structure is tested.
 */
#include "launcher/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/checksums.h"

namespace {

// The answer is false in every case, so a caller can give its reason and fail in one return
// statement.
bool refuse(const char** why, const char* reason)
{
    if (why)
        *why = reason;
    return false;
}

u32 read_le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

u64 read_be(const u8* p, size_t count)
{
    u64 value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | p[i];
    return value;
}

// The growing output of an IPS patch: never shrinks, and what lies between the old end and a record
// beyond it reads as zeros.
struct IpsOutput {
    u8* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

// Makes the bytes below `end` writable and part of the image. It has to run before each write in
// ips_walk, which must then read `out.data` again, because the buffer may have moved.
bool ips_cover(IpsOutput& out, u64 end)
{
    if (end > k_rom_patch_max_output)
        return false;
    if (end > out.capacity) {
        size_t capacity = out.capacity;
        // Doubling keeps reallocations few over many small records: from 4096, an end of 10000
        // gives 8192, then 16384. Above half the limit the next step is the limit itself. A
        // capacity of 0 would loop here forever, so ips_apply starts with a nonzero one.
        while (capacity < end)
            capacity = capacity > k_rom_patch_max_output / 2 ? k_rom_patch_max_output : capacity * 2;
        // A failed realloc leaves the old block allocated, so `out.data` keeps it for ips_apply to
        // free.
        u8* grown = static_cast<u8*>(std::realloc(out.data, capacity));
        if (!grown)
            return false;
        out.data = grown;
        out.capacity = capacity;
    }
    if (end > out.size) {
        std::memset(out.data + out.size, 0, end - out.size);
        out.size = static_cast<size_t>(end);
    }
    return true;
}

// A record is an offset, a two-byte length and that many bytes; length 0 marks a run, with a
// two-byte count and one fill byte instead. Later records overwrite earlier ones. `at` starts
// behind the five-byte magic and must not pass `patch_size`, or the subtractions below would wrap.
bool ips_walk(IpsOutput& out, const u8* patch, size_t patch_size, size_t offset_bytes, const char* marker,
              const char** why)
{
    const size_t marker_length = std::strlen(marker);
    size_t at = 5;
    for (;;) {
        if (patch_size - at >= marker_length && std::memcmp(patch + at, marker, marker_length) == 0)
            return true;
        if (patch_size - at < offset_bytes + 2)
            return refuse(why, "the patch ends inside a record");
        const u64 offset = read_be(patch + at, offset_bytes);
        const size_t length = static_cast<size_t>(read_be(patch + at + offset_bytes, 2));
        at += offset_bytes + 2;
        if (length != 0) {
            if (patch_size - at < length)
                return refuse(why, "the patch ends inside a record's data");
            if (!ips_cover(out, offset + length))
                return refuse(why, "the patched image would be too large");
            std::memcpy(out.data + offset, patch + at, length);
            at += length;
        } else {
            if (patch_size - at < 3)
                return refuse(why, "the patch ends inside a run record");
            const size_t run = static_cast<size_t>(read_be(patch + at, 2));
            const u8 fill = patch[at + 2];
            at += 3;
            // A run of 0 writes no fill bytes, but still extends the image to `offset` when that
            // lies beyond the end.
            if (!ips_cover(out, offset + run))
                return refuse(why, "the patched image would be too large");
            std::memset(out.data + offset, fill, run);
        }
        // A patch whose last record is followed by less than a marker simply has no marker.
        if (patch_size - at < marker_length)
            return true;
    }
}

bool outputs_given(const u8* source, size_t source_size, const u8* patch, u8** image, size_t* image_size,
                   const char** why)
{
    if (!image || !image_size || !patch)
        return refuse(why, "no patch or no place for the image");
    if (!source && source_size != 0)
        return refuse(why, "no source image");
    return true;
}

// Adds a signed step to a copy position, refusing what a signed 64-bit position cannot hold.
bool step_position(s64& position, u64 encoded)
{
    // The lowest bit is the sign and the rest the distance: 6 steps forward by 3, 7 steps back by
    // 3.
    const u64 magnitude = encoded >> 1;
    if (magnitude > static_cast<u64>(INT64_MAX))
        return false;
    const s64 step = static_cast<s64>(magnitude);
    return !__builtin_add_overflow(position, (encoded & 1) ? -step : step, &position);
}

}  // namespace

int ips_detect_format(const u8* data, size_t size)
{
    if (!data || size < 4)
        return ROM_PATCH_NONE;
    if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0)
        return ROM_PATCH_IPS;
    if (size >= 5 && std::memcmp(data, "IPS32", 5) == 0)
        return ROM_PATCH_IPS32;
    if (std::memcmp(data, "BPS1", 4) == 0)
        return ROM_PATCH_BPS;
    return ROM_PATCH_NONE;
}

bool rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image,
                     size_t* image_size, const char** why)
{
    if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS)
        return bps_apply(source, source_size, patch, patch_size, image, image_size, why);
    return ips_apply(source, source_size, patch, patch_size, image, image_size, why);
}

bool ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image, size_t* image_size,
               const char** why)
{
    if (!outputs_given(source, source_size, patch, image, image_size, why))
        return false;
    const int format = ips_detect_format(patch, patch_size);
    if (format != ROM_PATCH_IPS && format != ROM_PATCH_IPS32)
        return refuse(why, "not an IPS patch");
    const bool wide = format == ROM_PATCH_IPS32;
    // Five bytes of magic plus the end marker of three or four.
    if (patch_size < (wide ? 9u : 8u))
        return refuse(why, "the IPS patch is too short");
    if (source_size > k_rom_patch_max_output)
        return refuse(why, "the source image is too large");

    IpsOutput out;
    // An empty source still gets a real block, since malloc(0) may return null.
    out.capacity = source_size ? source_size : 4096;
    out.data = static_cast<u8*>(std::malloc(out.capacity));
    if (!out.data)
        return refuse(why, "out of memory");
    if (source_size)
        std::memcpy(out.data, source, source_size);
    out.size = source_size;
    if (!ips_walk(out, patch, patch_size, wide ? 4 : 3, wide ? "EEOF" : "EOF", why)) {
        std::free(out.data);
        return false;
    }
    *image = out.data;
    *image_size = out.size;
    return true;
}

// Seven bits per byte, lowest group first; a set top bit ends the number. Each byte that continues
// also adds the next place value, so no value has two spellings: 0xFF is 127, and 0x00 0x80 is 0 +
// 128 + 0 = 128.
bool bps_read_number(const u8* patch, size_t limit, size_t* position, u64* value)
{
    if (!patch || !position || !value)
        return false;
    size_t at = *position;
    u64 result = 0;
    u64 shift = 1;
    for (int count = 1;; ++count) {
        if (at >= limit)
            return false;
        const u8 byte = patch[at++];
        // By the tenth byte `shift` is 2^63 and has already been added once, so any payload but
        // zero would overflow, and so would going on to an eleventh byte.
        if (count == 10 && byte != 0x80)
            return false;
        u64 part = 0;
        if (__builtin_mul_overflow(u64{byte & 0x7Fu}, shift, &part) || __builtin_add_overflow(result, part, &result))
            return false;
        if (byte & 0x80)
            break;
        shift <<= 7;
        if (__builtin_add_overflow(result, shift, &result))
            return false;
    }
    *position = at;
    *value = result;
    return true;
}

bool bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** image, size_t* image_size,
               const char** why)
{
    if (!outputs_given(source, source_size, patch, image, image_size, why))
        return false;
    if (patch_size < 19 || std::memcmp(patch, "BPS1", 4) != 0)
        return refuse(why, "not a BPS patch");
    // The footer holds three checksums: source, target and patch, the last covering everything
    // before itself. `footer` is also the read limit for all that follows, so no number or literal
    // can run into the checksums.
    const size_t footer = patch_size - 12;
    const u32 source_crc = read_le32(patch + footer);
    const u32 target_crc = read_le32(patch + footer + 4);
    if (trenloui_crc32_compute(patch, patch_size - 4) != read_le32(patch + footer + 8))
        return refuse(why, "the patch's checksum does not match");
    if (trenloui_crc32_compute(source, source_size) != source_crc)
        return refuse(why, "the patch is for another source image");

    size_t at = 4;
    u64 wanted_source = 0, target_size = 0, metadata = 0;
    if (!bps_read_number(patch, footer, &at, &wanted_source) || !bps_read_number(patch, footer, &at, &target_size) ||
        !bps_read_number(patch, footer, &at, &metadata))
        return refuse(why, "the patch's header is cut short");
    if (wanted_source != source_size)
        return refuse(why, "the patch is for a source image of another size");
    if (metadata > footer - at)
        return refuse(why, "the patch's metadata runs past its end");
    at += static_cast<size_t>(metadata);
    if (target_size > k_rom_patch_max_output)
        return refuse(why, "the patched image would be too large");

    const size_t target = static_cast<size_t>(target_size);
    u8* out = static_cast<u8*>(std::malloc(target ? target : 1));
    if (!out)
        return refuse(why, "out of memory");
    const auto fail = [&](const char* reason) {
        std::free(out);
        return refuse(why, reason);
    };

    size_t written = 0;
    // The two copy cursors are separate and persist between actions: an offset counts from where
    // the last copy of the same kind stopped.
    s64 source_at = 0, target_at = 0;
    while (written < target) {
        u64 action = 0;
        if (!bps_read_number(patch, footer, &at, &action))
            return fail("the patch ends inside an action");
        // The low two bits select the action and the rest is the length less one: 13 is binary
        // 1101, action 1 with length 4. A length is at least 1, so each action advances `written`.
        const u64 length = (action >> 2) + 1;
        if (length > target - written)
            return fail("an action writes past the image's end");
        const size_t count = static_cast<size_t>(length);
        switch (action & 3) {
        case 0:  // copy from the source at the same position
            // A target longer than the source can put `written` past `source_size`; without the
            // first test the subtraction would wrap.
            if (written > source_size || count > source_size - written)
                return fail("an action reads past the source's end");
            std::memcpy(out + written, source + written, count);
            written += count;
            break;
        case 1:  // bytes carried in the patch itself
            if (count > footer - at)
                return fail("an action reads past the patch's end");
            std::memcpy(out + written, patch + at, count);
            at += count;
            written += count;
            break;
        case 2:
        case 3: {
            const bool from_target = (action & 3) == 3;
            u64 encoded = 0;
            if (!bps_read_number(patch, footer, &at, &encoded))
                return fail("the patch ends inside an action");
            s64& position = from_target ? target_at : source_at;
            if (!step_position(position, encoded))
                return fail("an action's offset is out of range");
            for (size_t i = 0; i < count; ++i) {
                // A target copy may overlap what it writes: byte by byte, it repeats the bytes behind it.
                const size_t limit = from_target ? written : source_size;
                // For a target copy the limit moves with `written`, so only bytes already produced
                // can be read. With `written` at 10 and the cursor at 9, a count of 4 repeats byte
                // 9 four times.
                if (position < 0 || static_cast<u64>(position) >= limit)
                    return fail("an action's offset is out of range");
                out[written++] = from_target ? out[position] : source[position];
                ++position;
            }
            break;
        }
        }
    }
    if (at != footer)
        return fail("the patch has bytes after its last action");
    if (trenloui_crc32_compute(out, target) != target_crc)
        return fail("the patched image's checksum does not match");
    *image = out;
    *image_size = target;
    return true;
}
