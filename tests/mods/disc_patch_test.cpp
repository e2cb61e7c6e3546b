// The committed plan's disc writes and overlays on the sectors the drive reads: overlays across sectors,
// raw Form 1 reads taking user changes at their user offsets and Form 2 reads only raw ones, a cooked read
// showing a raw change to the user data, and the expected-byte guard that turns the disc part off.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "mods/effective_disc.h"
#include "mods/mod_runtime.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

// Puts writes and overlays straight into the global mod plan, hands the patching functions a
// sector buffer filled with 0xEE in place of disc content, and checks which bytes changed. No
// image is opened, so the buffer is what the expected bytes are compared with. The helpers rebuild
// the disc index after each addition, and a test that edits the plan itself has to do the same
// before it patches. Set-up also clears the flag that a guard failure leaves set, since it would
// otherwise switch patching off for the next test.
class DiscPatch : public testing::Test {
protected:
    void SetUp() override
    {
        RuntimeMods& m = mod_runtime_state();
        m.plan = ModResolution{};
        m.plan.fingerprint = "fp0123";
        m.ready = true;
        m.disc_patches_enabled = true;
        m.disc_patching_disabled = false;
    }
    void TearDown() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }
    // The target decides how the address is counted: LBA * 2048 + offset for disc_user, LBA * 2352
    // + offset for disc_raw. Expected holds the bytes the sector must contain before the change.
    void write(ModPatchTarget target, u64 address, std::vector<u8> expected, std::vector<u8> bytes)
    {
        ModResolution::Write w;
        w.target = target;
        w.address = address;
        w.expected = std::move(expected);
        w.bytes = std::move(bytes);
        mod_runtime_state().plan.writes.push_back(w);
        build_disc_index();
    }
    // An overlay carries no expected bytes, so unlike a write it is applied without a guard.
    void overlay(ModPatchTarget target, u64 offset, std::vector<u8> data)
    {
        ModResolution::Overlay o;
        o.target = target;
        o.offset = offset;
        o.data = std::move(data);
        mod_runtime_state().plan.overlays.push_back(o);
        build_disc_index();
    }
    // A raw Mode 2 sector whose every byte is 0xEE but the mode and submode.
    static std::vector<u8> raw_sector(bool form2)
    {
        std::vector<u8> s(2352, 0xEE);
        s[15] = 2;
        // The submode is stored twice, at bytes 18 and 22 of the raw sector, and both copies must
        // agree. Bit 0x20 marks Form 2, and 0x08 marks data.
        s[18] = s[22] = form2 ? 0x20 : 0x08;
        return s;
    }
};

TEST_F(DiscPatch, AnOverlayChangesEverySectorItSpansAndNothingBeside)
{
    std::vector<u8> payload(5000);
    std::iota(payload.begin(), payload.end(), 0);
    // The 5000 bytes start at byte 1000 of sector 100 and split into 1048 there, 2048 in sector
    // 101 and the last 1904 in sector 102. The payload offsets in the table are the running sums
    // 0, 1048 and 3096; sectors 99 and 103 check the neighbours.
    overlay(ModPatchTarget::disc_user, 100 * 2048 + 1000, payload);
    struct Case {
        u32 lba;
        size_t first, last;  // the changed bytes; first > last: none
        size_t payload_at;
    } cases[] = {{99, 1, 0, 0}, {100, 1000, 2047, 0}, {101, 0, 2047, 1048}, {102, 0, 1903, 3096}, {103, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        std::vector<u8> sector(2048, 0xEE);
        mod_runtime_patch_disc_sector(c.lba, 0, sector.data(), 2048);
        for (size_t i = 0; i < 2048; i++) {
            const bool changed = c.first <= c.last && i >= c.first && i <= c.last;
            const u8 want = changed ? payload[c.payload_at + i - c.first] : 0xEE;
            ASSERT_EQ(sector[i], want) << "byte " << i;
        }
    }
}

TEST_F(DiscPatch, ARawReadTakesUserChangesOnlyInAForm1Sector)
{
    // User data fills raw bytes 24 to 2071 of a Form 1 sector, so byte 2100 has no user address
    // and can be reached only by a raw write.
    write(ModPatchTarget::disc_raw, 7 * 2352 + 2100, {0xEE}, {0x11});  // in the error-correction bytes
    write(ModPatchTarget::disc_user, 7 * 2048 + 10, {0xEE, 0xEE}, {0x22, 0x23});
    for (bool form2 : {false, true}) {
        SCOPED_TRACE(form2 ? "Form 2" : "Form 1");
        std::vector<u8> sector = raw_sector(form2);
        mod_runtime_patch_disc_sector(7, 1, sector.data(), 2352);
        EXPECT_EQ(sector[2100], 0x11);
        EXPECT_EQ(sector[24 + 10], form2 ? 0xEE : 0x22);
        EXPECT_EQ(sector[24 + 11], form2 ? 0xEE : 0x23);
        // User offset 10 belongs at raw byte 34; a change here would mean the 24 bytes before the
        // user data were not added.
        EXPECT_EQ(sector[10], 0xEE);
    }
}

TEST_F(DiscPatch, ARawChangeToTheUserDataShowsInACookedReadToo)
{
    write(ModPatchTarget::disc_raw, 3 * 2352 + 24 + 100, {0xEE, 0xEE}, {0x31, 0x32});
    // The first two bytes land on user bytes 2046 and 2047, and 0x43 falls on raw byte 2072, which
    // a cooked read does not contain.
    overlay(ModPatchTarget::disc_raw, 3 * 2352 + 24 + 2046, {0x41, 0x42, 0x43});  // into the EDC
    std::vector<u8> raw = raw_sector(false);
    mod_runtime_patch_disc_sector(3, 1, raw.data(), 2352);
    std::vector<u8> cooked(2048, 0xEE);
    mod_runtime_patch_disc_sector(3, 0, cooked.data(), 2048);
    EXPECT_EQ(std::vector<u8>(raw.begin() + 24, raw.begin() + 24 + 2048), cooked) << "one sector, whatever the mode";
    EXPECT_EQ(cooked[100], 0x31);
    EXPECT_EQ(cooked[2047], 0x42);
}

TEST_F(DiscPatch, AGuardFailureAppliesNothingAndTurnsTheDiscPartOff)
{
    write(ModPatchTarget::disc_user, 5 * 2048 + 4, {0xEE}, {0x01});
    // Its sector also holds a valid write at a lower offset, so the test shows that guards are
    // checked before any byte of the sector is changed.
    write(ModPatchTarget::disc_user, 5 * 2048 + 9, {0x99}, {0x02});  // the disc holds 0xEE there
    write(ModPatchTarget::disc_user, 6 * 2048, {0xEE}, {0x03});
    std::vector<u8> sector(2048, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_runtime_patch_disc_sector(5, 0, sector.data(), 2048), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "kivrel: disc mod plan fp0123 rejected at LBA 5+9 (expected-byte guard failed; disc overlay "
                    "disabled)\n");
    EXPECT_EQ(sector, std::vector<u8>(2048, 0xEE)) << "neither write of the sector";
    EXPECT_TRUE(mod_runtime_state().disc_patching_disabled);

    testing::internal::CaptureStderr();
    std::vector<u8> later(2048, 0xEE);
    // The write for sector 6 matches its expected byte, so only the flag set by sector 5 can keep
    // it from being applied.
    mod_runtime_patch_disc_sector(6, 0, later.data(), 2048);
    EXPECT_EQ(later[0], 0xEE) << "every later read is stock";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the message comes once";
}

TEST_F(DiscPatch, WithDiscPatchesOffTheDriveReadsStockButTheFileReadsArePatched)
{
    write(ModPatchTarget::disc_user, 2 * 2048, {0xEE}, {0x05});
    mod_runtime_state().disc_patches_enabled = false;
    std::vector<u8> drive(2048, 0xEE), file(2048, 0xEE);
    mod_runtime_patch_disc_sector(2, 0, drive.data(), 2048);
    EXPECT_EQ(drive[0], 0xEE);
    // The same sector and index as the drive's read above, but this function does not heed
    // disc_patches_enabled, so the write still lands.
    EXPECT_TRUE(mod_patch_committed_disc_sector(2, 0, file.data(), 2048));
    EXPECT_EQ(file[0], 0x05);
}

TEST_F(DiscPatch, SparseFieldsReplaceOnlyTheirBytes)
{
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    w.address = 4 * 2048 + 8;
    w.expected = {0xEE, 0xEE, 0xEE, 0xEE};
    // Each field is an offset from the write's address and its bytes: 1 and 3 become sector bytes
    // 9 and 11. The guard still covers all four bytes, including the two that stay. The write is
    // built by hand because the helper fills only bytes, not fields.
    w.fields = {{1, {0x51}}, {3, {0x53}}};
    mod_runtime_state().plan.writes.push_back(w);
    build_disc_index();
    std::vector<u8> sector(2048, 0xEE);
    mod_runtime_patch_disc_sector(4, 0, sector.data(), 2048);
    EXPECT_EQ(std::vector<u8>(sector.begin() + 8, sector.begin() + 12), (std::vector<u8>{0xEE, 0x51, 0xEE, 0x53}));
}

}  // namespace KV_TEST_FILE
