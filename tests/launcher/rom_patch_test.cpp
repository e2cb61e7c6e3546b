// The ROM patch appliers: IPS records, runs and markers, BPS actions and checksums, and the refusals of
// patches that are cut short, claim too much or belong to another image.
#include "launcher/rom_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/checksums.h"

namespace KV_TEST_FILE {

using Bytes = std::vector<u8>;

// The outcome of one apply: image is filled only when ok is true, and a refusal must set why.
struct Applied {
    bool ok = false;
    Bytes image;
    const char* why = nullptr;
};

Applied patched(const Bytes& source, const Bytes& patch)
{
    Applied result;
    // Marker values that a real result would not have. The pointer is only compared and never read
    // through, so any write to the outputs on a refusal shows up.
    u8* image = reinterpret_cast<u8*>(1);
    size_t size = 12345;
    result.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &image, &size, &result.why);
    if (result.ok) {
        // On success the caller owns the image and releases it with free, so it is copied into the
        // vector first.
        result.image.assign(image, image + size);
        std::free(image);
    } else {
        // A refusal leaves the outputs alone.
        EXPECT_EQ(image, reinterpret_cast<u8*>(1));
        EXPECT_EQ(size, 12345u);
        EXPECT_NE(result.why, nullptr);
    }
    return result;
}

// Takes the characters without a terminator. A literal stops at its first zero byte, so the
// patches below spell their zeros out as Bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A big-endian offset of three bytes, a length of two, then the data. Offsets above 0xFFFFFF lose
// their top byte here, and empty data would give length 0, which marks a run instead of a record.
Bytes ips_record(u32 offset, const Bytes& data)
{
    return Bytes{u8(offset >> 16), u8(offset >> 8), u8(offset), u8(data.size() >> 8), u8(data.size())} + data;
}

// Length 0 in the record's place announces a run, followed by the real length and the fill byte:
// ips_run(6, 4, 0x55) gives 00 00 06 00 00 00 04 55.
Bytes ips_run(u32 offset, u16 length, u8 fill)
{
    return Bytes{u8(offset >> 16), u8(offset >> 8), u8(offset), 0, 0, u8(length >> 8), u8(length), fill};
}

TEST(RomPatchIps, RecordsRunsAndMarkers)
{
    const Bytes source{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* rule;
        Bytes patch;
        Bytes expected;
    };
    // Positions count from 0 in an 8-byte source. The record at 0x10 leaves bytes 8 to 15 as zeros
    // and ends the image at 20. The run of 4 at 6 replaces two bytes and adds two, giving 10. The
    // bytes 0 0 4 after the end marker could be read as a length of 4, yet all 8 bytes must stay.
    const Case cases[] = {
        {"a record past the end extends with zeros up to it",
         text("PATCH") + ips_record(0x10, {9, 9, 9, 9}) + text("EOF"),
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
        {"no end marker after the last record is complete",
         text("PATCH") + ips_record(2, {0xAA, 0xBB}),
         {1, 2, 0xAA, 0xBB, 5, 6, 7, 8}},
        {"a record inside the source keeps its size",
         text("PATCH") + ips_record(0, {0xEE}) + text("EOF"),
         {0xEE, 2, 3, 4, 5, 6, 7, 8}},
        {"bytes after the marker never shorten",
         text("PATCH") + ips_record(0, {0xEE}) + text("EOF") + Bytes{0, 0, 4},
         {0xEE, 2, 3, 4, 5, 6, 7, 8}},
        {"a run fills with its byte",
         text("PATCH") + ips_run(6, 4, 0x55) + text("EOF"),
         {1, 2, 3, 4, 5, 6, 0x55, 0x55, 0x55, 0x55}},
        {"an empty run beyond the end extends with zeros",
         text("PATCH") + ips_run(11, 0, 0x55) + text("EOF"),
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0}},
        {"IPS32 takes four-byte offsets and its own marker",
         text("IPS32") + Bytes{0, 0, 0, 9, 0, 1, 0x77} + text("EEOF"),
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0x77}},
    };
    for (const Case& c : cases) {
        const Applied got = patched(source, c.patch);
        EXPECT_TRUE(got.ok) << c.rule;
        EXPECT_EQ(got.image, c.expected) << c.rule;
    }
}

TEST(RomPatchIps, AnEmptySourceGrowsFromNothing)
{
    // The run ends at 5000 + 3 = 5003, which becomes the size. Bytes 0 to 4999 were never written
    // by the patch and must read as zero.
    const Applied got = patched({}, text("PATCH") + ips_run(5000, 3, 1) + text("EOF"));
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.image.size(), 5003u);
    EXPECT_EQ(got.image[4999], 0);
    EXPECT_EQ(got.image[5002], 1);
}

TEST(RomPatchIps, RefusesCutShortAndOversizedPatches)
{
    const Bytes source{1, 2, 3, 4};
    // The first patch promises 9 bytes and brings 2. "PATCHEO" has 7 bytes where header and marker
    // need 8, and "IPS32EEO" has 8 where they need 9. The run at 0x04000000 with length 1 would
    // end at 67,108,865.
    const struct {
        const char* rule;
        Bytes patch;
    } cases[] = {
        {"a record's data past the patch's end", text("PATCH") + Bytes{0, 0, 0, 0, 9, 1, 2}},
        {"a record header past the patch's end", text("PATCH") + Bytes{0, 0, 0, 0}},
        {"a run cut short", text("PATCH") + Bytes{0, 0, 1, 0, 0, 0, 4}},
        {"IPS shorter than its header and marker", text("PATCHEO")},
        {"IPS32 shorter than its header and marker", text("IPS32EEO")},
        // A four-byte offset near 4 GiB must be refused before anything that large is allocated.
        {"an IPS32 record far beyond any cartridge", text("IPS32") + Bytes{0xFF, 0xFF, 0xFF, 0xF0, 0, 1, 7}},
        {"an IPS32 run just past the cap", text("IPS32") + Bytes{0x04, 0, 0, 0, 0, 0, 0, 1, 7} + text("EEOF")},
        {"unknown first bytes", text("PATCX") + ips_record(0, {1}) + text("EOF")},
        {"nothing at all", {}},
    };
    // The helper also checks, for each of these, that the outputs were left alone and a reason was
    // given.
    for (const auto& c : cases)
        EXPECT_FALSE(patched(source, c.patch).ok) << c.rule;
}

TEST(RomPatchIps, AnOutputRightAtTheCapIsAllowed)
{
    // One byte at cap - 1 makes the image end exactly at the cap, so this guards against refusing
    // one byte too early.
    const u32 offset = static_cast<u32>(k_rom_patch_max_output - 1);
    // Written out by hand because ips_record has room for only three offset bytes.
    const Bytes patch = text("IPS32") + Bytes{u8(offset >> 24), u8(offset >> 16), u8(offset >> 8), u8(offset), 0, 1, 7};
    const Applied got = patched({}, patch);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.image.size(), k_rom_patch_max_output);
    EXPECT_EQ(got.image.back(), 7);
}

TEST(RomPatchFormat, DetectsByTheFirstBytes)
{
    // The length given is 10, so the null pointer has to be checked before any byte is read.
    EXPECT_EQ(ips_detect_format(nullptr, 10), ROM_PATCH_NONE);
    // The digit belongs to the mark: "BPS" without its "1" is not enough.
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("BPS"), 3), ROM_PATCH_NONE);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("PATC"), 4), ROM_PATCH_NONE);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("PATCH"), 5), ROM_PATCH_IPS);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("IPS32"), 5), ROM_PATCH_IPS32);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("BPS1"), 4), ROM_PATCH_BPS);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>("UPS1xx"), 6), ROM_PATCH_NONE);
}

// BPS patches written here: the numbers, the actions and the footer of three checksums.
void bps_number(Bytes& out, u64 value)
{
    // Seven bits go out at a time, lowest first, and 0x80 marks the last byte. Taking 1 off after
    // each byte that is not the last gives every value a single encoding. 128 leaves low 0 and
    // rest 1, which becomes 0, so the bytes are 00 80; 300 gives 2C 81.
    for (;;) {
        const u8 low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | low);
            return;
        }
        out.push_back(low);
        --value;
    }
}

void bps_offset(Bytes& out, s64 step)
{
    // Bit 0 holds the sign and the magnitude sits above it: 5 is stored as 10 and -5 as 11.
    bps_number(out, (static_cast<u64>(step < 0 ? -step : step) << 1) | (step < 0 ? 1 : 0));
}

void put_le32(Bytes& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// Builds a complete patch with correct checksums around any actions, even ones that do not fit the
// target. That way a refusal comes from the actions and not from a damaged wrapper.
Bytes bps_patch(const Bytes& source, const Bytes& target, const Bytes& actions)
{
    Bytes patch = text("BPS1");
    bps_number(patch, source.size());
    bps_number(patch, target.size());
    // Three bytes of metadata, the "abc" below, which the applier has to step over to reach the
    // actions.
    bps_number(patch, 3);
    patch = patch + text("abc") + actions;
    put_le32(patch, trenloui_crc32_compute(source.data(), source.size()));
    put_le32(patch, trenloui_crc32_compute(target.data(), target.size()));
    // The last checksum covers everything before it, including the two other checksums, so it must
    // be added last.
    put_le32(patch, trenloui_crc32_compute(patch.data(), patch.size()));
    return patch;
}

enum : u64 { SOURCE_READ = 0, TARGET_READ = 1, SOURCE_COPY = 2, TARGET_COPY = 3 };

// The kind takes the low two bits and the length is stored less one, so a read of 2 from the
// source is (1 << 2) | 0 = 4. A length of 0 cannot be expressed and would wrap around here.
void bps_action(Bytes& out, u64 kind, u64 length) { bps_number(out, ((length - 1) << 2) | kind); }

TEST(RomPatchBps, AppliesEveryKindOfAction)
{
    const Bytes source{10, 11, 12, 13, 14, 15};
    Bytes actions;
    bps_action(actions, SOURCE_READ, 2);  // 10 11
    bps_action(actions, TARGET_READ, 2);  // 'x' 'y'
    actions.push_back('x');
    actions.push_back('y');
    bps_action(actions, SOURCE_COPY, 2);  // from source 4: 14 15
    bps_offset(actions, 4);
    // The copy starts at target index 5, the last byte written so far, and goes on into bytes it
    // has just produced. It must run byte by byte: a block copy of the old contents would not
    // repeat the 15.
    bps_action(actions, TARGET_COPY, 4);  // one byte back: 15 15 15 15
    bps_offset(actions, 5);
    bps_action(actions, SOURCE_COPY, 1);  // back from 6 to 1: 11
    // Copy offsets are relative to where the last copy of the same kind ended. The earlier source
    // copy read 4 and 5 and stopped at 6, so -5 leads to 1; the target copy in between does not
    // move this position.
    bps_offset(actions, -5);
    const Bytes target{10, 11, 'x', 'y', 14, 15, 15, 15, 15, 15, 11};
    const Applied got = patched(source, bps_patch(source, target, actions));
    ASSERT_TRUE(got.ok) << got.why;
    EXPECT_EQ(got.image, target);
}

TEST(RomPatchBps, AnEmptyTargetIsAnEmptyImage)
{
    const Bytes source{1, 2, 3};
    // No actions at all are right for a target of 0 bytes. Success with an empty image must stay
    // distinct from a refusal.
    const Applied got = patched(source, bps_patch(source, {}, {}));
    ASSERT_TRUE(got.ok) << got.why;
    EXPECT_TRUE(got.image.empty());
}

TEST(RomPatchBps, RefusesWhatDoesNotFit)
{
    const Bytes source{1, 2, 3, 4};
    Bytes copy_all;
    bps_action(copy_all, SOURCE_READ, 4);
    const Bytes good = bps_patch(source, source, copy_all);
    // The unchanged patch has to pass first, or the refusals below would prove nothing about the
    // one thing each of them changes.
    ASSERT_TRUE(patched(source, good).ok);

    Bytes changed_body = good;
    // Byte 8 is the "b" of the metadata: four bytes of mark, three one-byte numbers, then "abc"
    // from 7. It has no effect on the image, so only the patch checksum can catch the change.
    changed_body[8] ^= 1;
    EXPECT_FALSE(patched(source, changed_body).ok) << "one changed body byte fails the patch checksum";
    EXPECT_FALSE(patched(Bytes{1, 2, 3, 4, 5}, good).ok) << "a source of another size";
    EXPECT_FALSE(patched(Bytes{1, 2, 3, 5}, good).ok) << "a source of another content";

    // Size, source checksum and patch checksum all hold here; only the checksum stored for the
    // result disagrees with what the actions produce.
    Bytes wrong_target = bps_patch(source, Bytes{1, 2, 3, 5}, copy_all);
    EXPECT_FALSE(patched(source, wrong_target).ok) << "the result's checksum";

    Bytes reads_past;
    // The target has room for 5 bytes, so it is the 4-byte source that sets the limit.
    bps_action(reads_past, SOURCE_READ, 5);
    EXPECT_FALSE(patched(source, bps_patch(source, Bytes(5, 1), reads_past)).ok) << "a source read past its end";

    Bytes copy_ahead;
    bps_action(copy_ahead, TARGET_COPY, 1);
    // Offset 0 with nothing written yet points at the very byte to be produced. A target copy may
    // only start below the current output position.
    bps_offset(copy_ahead, 0);
    EXPECT_FALSE(patched(source, bps_patch(source, Bytes{1}, copy_ahead)).ok) << "a target copy of unwritten bytes";

    Bytes before_start;
    bps_action(before_start, SOURCE_COPY, 1);
    bps_offset(before_start, -1);
    EXPECT_FALSE(patched(source, bps_patch(source, Bytes{1}, before_start)).ok) << "a source copy before byte 0";

    Bytes extra = copy_all;
    // 0x80 decodes to 0, a source read of one byte, but the 4-byte target is already full.
    extra.push_back(0x80);
    EXPECT_FALSE(patched(source, bps_patch(source, source, extra)).ok) << "bytes left after the last action";

    // A target size far beyond any cartridge is refused before the buffer is made.
    Bytes huge = text("BPS1");
    bps_number(huge, source.size());
    // One TiB, with valid source and patch checksums around it, so that the size itself is what
    // must cause the refusal. The target checksum is left at 0, as there is no target to compute
    // it from.
    bps_number(huge, u64{1} << 40);
    bps_number(huge, 0);
    bps_action(huge, SOURCE_READ, 4);
    put_le32(huge, trenloui_crc32_compute(source.data(), source.size()));
    put_le32(huge, 0);
    put_le32(huge, trenloui_crc32_compute(huge.data(), huge.size()));
    EXPECT_FALSE(patched(source, huge).ok) << "a target past the cap";
}

TEST(RomPatchBps, NumbersCoverSixtyFourBitsAndNoMore)
{
    // Each byte after the first adds its low seven bits plus one, times its place: 7F 80 is 127 +
    // 1 x 128 = 255. In the largest value the first nine bytes make 2^63 - 1 and the tenth adds
    // 2^63. Raising the ninth to 7F or the tenth to 81 passes 64 bits.
    const struct {
        Bytes bytes;
        bool ok;
        u64 value;
    } cases[] = {
        {{0x80}, true, 0},
        {{0x81}, true, 1},
        {{0x00, 0x80}, true, 128},
        {{0x7F, 0x80}, true, 255},
        {{0x00}, false, 0},  // no end byte before the limit
        {{}, false, 0},
        // The largest value takes ten bytes, the tenth exactly 0x80.
        {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, true, UINT64_MAX},
        {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7F, 0x80}, false, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, false, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, false, 0},
    };
    for (const auto& c : cases) {
        size_t at = 0;
        u64 value = 42;
        EXPECT_EQ(bps_read_number(c.bytes.data(), c.bytes.size(), &at, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(at, c.bytes.size());
        } else {
            // A failed read leaves the position where it was; a good one moves it just past the
            // number's last byte.
            EXPECT_EQ(at, 0u);
        }
    }
    Bytes round;
    // Ties the encoder above to the reader: the largest value must survive the way out and back.
    bps_number(round, UINT64_MAX);
    size_t at = 0;
    u64 value = 0;
    ASSERT_TRUE(bps_read_number(round.data(), round.size(), &at, &value));
    EXPECT_EQ(value, UINT64_MAX);
}

}  // namespace KV_TEST_FILE
