/*
 * Checks that a console's state survives a trip through a save-state image, and that a faulty
 * image is refused with a message and no change to the console. The fixture boots a busy console,
 * save() turns it into bytes, and Image splits those bytes into a header and sections, so a test
 * can edit one part and join them again. The result goes through load() or expect_refused(), which
 * fingerprints the console on both sides of the load. VRAM tracking and the VRAM mirror are global
 * to the process, so set-up resets them before every boot.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom_drive.h"
#include "core/clock_scale.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "core/mod_arenas.h"
#include "devices/interrupts.h"
#include "execution/bios_hle.h"
#include "execution/fntrace.h"
#include "execution/interrupt_check.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/states/savestate_image.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/busy_console.h"
#include "support/child_run.h"
#include "support/console_snapshot.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace {

using Bytes = std::vector<u8>;
// Both numbers go into the header, at bytes 8 and 12, and are compared again on load, so a save
// and its load must be given the same pair.
constexpr u32 kBios = 0x12345678, kEntry = 0x80010000;

// An image taken apart into its sections and put back together, to make images of every kind.
struct Image {
    // Nine little-endian words: magic at 0, version at 4, BIOS at 8, entry at 12, codegen hash at
    // 16, ABI tag at 20, codegen version at 24, section count at 28 and memory layout tag at 32.
    Bytes header;
    struct Section {
        u32 id, encoding;
        Bytes payload;
    };
    std::vector<Section> sections;

    // Needs at least 36 bytes and section lengths that stay inside the image, since neither is
    // checked here. It is meant for images that save() has just made; damaged ones are built by
    // editing afterwards.
    explicit Image(const Bytes& b) : header(b.begin(), b.begin() + 36)
    {
        // Each section is a 16-byte head (id, encoding, payload length, one more word) followed by
        // its payload. A payload of 100 bytes at offset 36 therefore puts the next head at 36 + 16
        // + 100 = 152.
        size_t at = 36;
        while (at + 16 <= b.size()) {
            Section s{psx_load_le32(&b[at]), psx_load_le32(&b[at + 4]), {}};
            const size_t len = psx_load_le32(&b[at + 8]);
            s.payload.assign(b.begin() + at + 16, b.begin() + at + 16 + len);
            sections.push_back(s);
            at += 16 + len;
        }
    }
    // Gives the first section with this id, or null. The pointer goes into the vector, so adding
    // or dropping sections can leave it dangling; look the section up again after such a change.
    Section* find(u32 id)
    {
        for (Section& s : sections)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    void drop(u32 id)
    {
        for (size_t i = 0; i < sections.size(); i++)
            if (sections[i].id == id)
                sections.erase(sections.begin() + static_cast<long>(i));
    }
    // A count written at offset 28 does not last, because bytes() overwrites that word.
    void set_header(u32 offset, u32 value) { psx_store_le32(&header[offset], value); }
    // Joins the parts with a section count and payload lengths taken from the vectors, so
    // resizing, adding or dropping a section still gives a well-framed image. A test that wants a
    // false count or length has to patch the returned bytes instead.
    Bytes bytes() const
    {
        Bytes b = header;
        psx_store_le32(&b[28], static_cast<u32>(sections.size()));
        for (const Section& s : sections) {
            // The fourth word of the head stays zero; the constructor does not keep whatever value
            // it had.
            u8 head[16] = {};
            psx_store_le32(head, s.id);
            psx_store_le32(head + 4, s.encoding);
            psx_store_le32(head + 8, static_cast<u32>(s.payload.size()));
            b.insert(b.end(), head, head + 16);
            b.insert(b.end(), s.payload.begin(), s.payload.end());
        }
        return b;
    }
};

class SaveStateImage : public testing::Test {
protected:
    void SetUp() override
    {
        // A mirror or dirty rows left by an earlier test would make the first raw save of this one
        // incremental, so both are cleared before the console boots.
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        console.boot(dir);
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }

    // The raw form leaves large sections uncompressed, so tests can edit their fields at fixed
    // offsets. The save call allocates the buffer and the caller releases it with free(), hence
    // the copy into a vector.
    Bytes save(bool raw = false)
    {
        void* out = nullptr;
        size_t len = 0;
        const int ok = raw ? boot_state_save_buffer_raw(&console.cpu, kBios, kEntry, &out, &len)
                           : boot_state_save_buffer(&console.cpu, kBios, kEntry, &out, &len);
        EXPECT_EQ(ok, 1);
        Bytes b(static_cast<u8*>(out), static_cast<u8*>(out) + len);
        std::free(out);
        return b;
    }
    int load(const Bytes& b) { return boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &console.cpu); }

    // A load that must be refused with `message` on stderr and must leave the console exactly as it was.
    void expect_refused(const Bytes& b, const std::string& message, const char* why)
    {
        // The fingerprint is taken before the load, so a partly applied image shows up even when
        // the return value and the message are right.
        const std::vector<u8> before = console_fingerprint(console.cpu);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(b), 0) << why;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(message), std::string::npos) << why << ": " << err;
        const std::vector<u8> after = console_fingerprint(console.cpu);
        ASSERT_EQ(after.size(), before.size()) << why;
        // Finding the first differing byte makes a failure point at the part that changed, where
        // comparing whole vectors would only say that they differ.
        size_t first = 0;
        while (first < after.size() && after[first] == before[first])
            first++;
        EXPECT_EQ(first, after.size()) << why << ": the console changed, first at byte " << first << " of "
                                       << after.size();
    }

    TempDir dir;
    BusyConsole console;
};

TEST_F(SaveStateImage, LoadingAStateReplaysTheFramesAfterItExactly)
{
    enum Form { kCompressed, kRaw, kFile };
    for (Form form : {kCompressed, kRaw, kFile}) {
        SCOPED_TRACE(form);
        // Each form starts from a fresh boot, so that one form's run and load cannot influence the
        // next.
        console.boot(dir);
        console.run(25);
        Bytes image;
        const std::string path = dir.file("state.pst");
        if (form == kFile)
            ASSERT_EQ(boot_state_save(&console.cpu, kBios, kEntry, path.c_str()), 1);
        else
            image = save(form == kRaw);
        // This trace is the reference: the 20 steps that follow the save when nothing is loaded.
        const ConsoleTrace first = console.run(20);

        console.run(7);  // somewhere else entirely
        if (form == kFile)
            ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &console.cpu), 1);
        else
            ASSERT_EQ(load(image), 1);
        // Has to come between the load and the next run, so that the replay starts from the
        // restored moment.
        console.resync_after_load();
        const ConsoleTrace again = console.run(20);
        EXPECT_TRUE(again.vram == first.vram) << "VRAM hashes differ";
        EXPECT_TRUE(again.spu == first.spu) << "SPU output hashes differ";
        EXPECT_TRUE(again.ram == first.ram) << "RAM hashes differ";
        // Two constant traces would match even if the load did nothing, so the reference run
        // itself must show changing video, sound and memory.
        EXPECT_NE(first.vram.front(), first.vram.back()) << "the scene must change VRAM";
        EXPECT_NE(first.spu.front(), first.spu.back()) << "the scene must make sound";
        EXPECT_NE(first.ram.front(), first.ram.back());
    }
}

TEST_F(SaveStateImage, TheHeaderNamesTheFormatAndTheSectionsFollowInTheirOrder)
{
    Image img(save(true));
    // Stored low byte first, 0x50535842 becomes the bytes 42 58 53 50, which read as BXSP in the
    // file; the next check pins that byte order.
    EXPECT_EQ(psx_load_le32(&img.header[0]), 0x50535842u);
    EXPECT_EQ(std::memcmp(img.header.data(), "BXSP", 4), 0);
    EXPECT_EQ(psx_load_le32(&img.header[4]), 9u);
    EXPECT_EQ(psx_load_le32(&img.header[8]), kBios);
    EXPECT_EQ(psx_load_le32(&img.header[12]), kEntry);
    EXPECT_EQ(psx_load_le32(&img.header[16]), 0x1BF58ED4u);
    EXPECT_EQ(psx_load_le32(&img.header[20]), 34u);
    EXPECT_EQ(psx_load_le32(&img.header[24]), 18u);
    EXPECT_EQ(psx_load_le32(&img.header[28]), 20u);
    EXPECT_EQ(psx_load_le32(&img.header[32]), 0xEFC26E8Eu) << "2 MiB of RAM, no mod memory";
    std::vector<u32> ids;
    for (const Image::Section& s : img.sections)
        ids.push_back(s.id);
    // The order is part of the format and does not rise strictly: 14 follows 16, and 20 follows
    // 21. The list has 20 entries, matching the count at offset 28. Section 17 joins it once mod
    // memory is allocated, and 19, which carries the guest clock scale, is absent here.
    EXPECT_EQ(ids, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 22}));
    EXPECT_EQ(img.find(2)->payload.size(), memory_get_ram_bytes());
    // VRAM is 1024 by 512 pixels of two bytes, which makes 1048576 bytes.
    EXPECT_EQ(img.find(8)->payload.size(), 1048576u);

    Image packed(save(false));
    EXPECT_EQ(packed.find(2)->encoding, 1u) << "large sections are compressed";
    // A compressed payload starts with its uncompressed length in four bytes, and the zlib stream
    // follows.
    EXPECT_EQ(psx_load_le32(packed.find(2)->payload.data()), memory_get_ram_bytes());
    EXPECT_EQ(packed.find(6)->encoding, 0u) << "sections under 256 bytes stay raw";
}

TEST_F(SaveStateImage, VersionsSevenToNineLoadAndSectionEighteenIsRequiredFromNine)
{
    const Bytes good = save(true);
    for (u32 version : {7u, 8u}) {
        Image img(good);
        img.set_header(4, version);
        // Dropping the section also lowers the stored count, so the older version is the one thing
        // that excuses its absence.
        img.drop(18);
        EXPECT_EQ(load(img.bytes()), 1) << "version " << version << " without the game-started flag";
    }
    Image nine(good);
    nine.drop(18);
    expect_refused(nine.bytes(), "section 18 missing", "version 9 without section 18");

    Image future(good);
    future.set_header(4, 10);
    expect_refused(future.bytes(), "boot_state: reject — version=10(want 7..9)", "a future version");
}

TEST_F(SaveStateImage, BrokenImagesAreRefusedAndChangeNothing)
{
    console.run(3);
    const Bytes good = save(false);
    const std::string file = dir.file("short.pst");

    // The header still promises the full number of sections while the data stops early. Just the
    // start of the message is matched, because the section the cut falls in depends on how well
    // the data compresses.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    expect_refused(cut, "boot_state: reject — section", "an image cut in the middle");
    expect_refused(Bytes(good.begin(), good.begin() + 20), "boot_state: reject — missing_or_truncated", "20 bytes");

    Image wrong_size(save(true));
    // The framing stays correct, since the head will also say 1000, so the refusal comes from the
    // size expected for this section and not from a broken layout.
    wrong_size.find(3)->payload.resize(1000);
    expect_refused(wrong_size.bytes(), "boot_state: reject — section 3 of 1000 bytes is not valid", "bad size");

    Image oversize(good);
    Bytes oversized = oversize.bytes();
    const size_t first_head = 36;
    // The length word is the third of the first head, at byte 36 + 8 = 44. It is patched in the
    // joined bytes because bytes() would write the true length back.
    psx_store_le32(&oversized[first_head + 8], 0xFFFFFF);
    expect_refused(oversized, "boot_state: reject — section 1 claims", "a length past the end");

    Image corrupt(good);
    Image::Section* ram_section = corrupt.find(2);
    ASSERT_EQ(ram_section->encoding, 1u);
    // Bytes 0 to 3 hold the raw length and 4 to 5 the zlib header, so flipping bits from byte 10
    // on damages the compressed data and leaves both of those intact.
    for (size_t i = 10; i < 40; i++)
        ram_section->payload[i] ^= 0xA5;
    expect_refused(corrupt.bytes(), "boot_state: reject — section 2 does not decompress", "a broken zlib stream");

    Image lying(good);
    // The stream itself stays valid but yields four bytes fewer than the prefix now promises.
    psx_store_le32(lying.find(2)->payload.data(), memory_get_ram_bytes() + 4);
    expect_refused(lying.bytes(), "boot_state: reject — section 2 does not decompress (wrong length)",
                   "a stored length that the stream does not give");

    Image encoding(good);
    encoding.find(3)->encoding = 2;
    expect_refused(encoding.bytes(), "unknown encoding 2", "an unknown encoding");

    Image two_flags(good);
    // The repeated section is valid by itself; what must be refused is its second appearance.
    two_flags.sections.push_back(*two_flags.find(18));
    expect_refused(two_flags.bytes(), "section 18", "a second game-started flag");

    // The file path has its own size check, which the buffer tests do not reach: four bytes with
    // the right magic, and then a file that does not exist.
    test_write_file(file, "BXSP");
    const std::vector<u8> before = console_fingerprint(console.cpu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(file.c_str(), kBios, kEntry, &console.cpu), 0);
    EXPECT_EQ(boot_state_load(dir.file("none.pst").c_str(), kBios, kEntry, &console.cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject — bad size 4 for"), std::string::npos) << err;
    EXPECT_NE(err.find("boot_state: reject — missing"), std::string::npos) << err;
    EXPECT_TRUE(console_fingerprint(console.cpu) == before);
}

TEST_F(SaveStateImage, ASectionThatFailsPartWayPutsTheEarlierStateBack)
{
    console.run(4);
    Image img(save(true));
    console.run(6);  // the console moves on; the image is of an earlier moment
    // Section 9 has a valid length, so the image passes every check and the RAM, VRAM and CPU sections
    // before it are applied; its voice 2 names a sample bank that does not exist.
    psx_store_le32(img.find(9)->payload.data() + 512 + 2 * 114 + 12, 40);
    expect_refused(img.bytes(), "section 9 could not be applied; the state from before the load is put back",
                   "a failing SPU section");
    // Matching fingerprints do not prove that the console can still execute after the state was
    // put back, so it runs three more steps.
    const ConsoleTrace on = console.run(3);
    EXPECT_EQ(on.ram.size(), 3u) << "the console runs on";
}

TEST_F(SaveStateImage, TheHeaderCheckGivesEveryReason)
{
    const Bytes good = save(true);
    char why[256];
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios, kEntry, why, sizeof why), 1);
    EXPECT_STREQ(why, "");
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), 1, 2, why, sizeof why), 0);
    EXPECT_STREQ(why, "bios=12345678(want 00000001),entry=80010000(want 00000002)");
    // A caller that wants just the verdict may pass no buffer for the reasons.
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), 1, 2, nullptr, 0), 0);
    // One byte short of the 36-byte header is reported the same way as a null pointer.
    EXPECT_EQ(boot_state_check_buffer(good.data(), 35, kBios, kEntry, why, sizeof why), 0);
    EXPECT_STREQ(why, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(nullptr, 100, kBios, kEntry, why, sizeof why), 0);
    EXPECT_STREQ(why, "missing_or_truncated");

    Image eight_mib(good);
    // The tag for 8 MiB differs from the 2 MiB tag by this XOR, giving 0xD78F2CDC. The check
    // recognises it and names both sizes; the unknown tag 0x1234 further down gets the general
    // reason.
    eight_mib.set_header(32, 0xEFC26E8E ^ 0x384D4252);
    eight_mib.set_header(4, 3);  // further mismatches after the RAM size are not reported
    const Bytes b = eight_mib.bytes();
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), 0, 0, why, sizeof why), 0);
    EXPECT_STREQ(why, "main_ram=8MiB(want 2MiB)");
    eight_mib.set_header(32, 0x1234);
    const Bytes c = eight_mib.bytes();
    EXPECT_EQ(boot_state_check_buffer(c.data(), c.size(), kBios, kEntry, why, sizeof why), 0);
    EXPECT_STREQ(why, "enhancement_memory_layout_or_execution_profile");

    // The four fields are set out of order, yet the reasons come out in header order: magic at 0,
    // hash at 16, ABI tag at 20, codegen version at 24.
    Image odd(good);
    odd.set_header(0, 0x11111111);
    odd.set_header(20, 35);
    odd.set_header(24, 19);
    odd.set_header(16, 5);
    const Bytes d = odd.bytes();
    EXPECT_EQ(boot_state_check_buffer(d.data(), d.size(), kBios, kEntry, why, sizeof why), 0);
    EXPECT_STREQ(why, "magic=11111111(want 50535842),codegen_hash=00000005(want 1BF58ED4),abi_tag=35(want 34),"
                      "codegen_ver=19(want 18)");
    // Twelve bytes hold eleven characters and the terminating zero, so the text ends inside the
    // magic number.
    char tiny[12];
    EXPECT_EQ(boot_state_check_buffer(d.data(), d.size(), kBios, kEntry, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "magic=11111") << "the reasons are cut to fit the buffer";

    Bytes bare(good.begin(), good.begin() + 36);
    // A header alone passes the header check, which does not look at the section count; the load
    // is what refuses an image with none.
    psx_store_le32(&bare[28], 0);
    EXPECT_EQ(boot_state_check_buffer(bare.data(), bare.size(), kBios, kEntry, why, sizeof why), 1);
    expect_refused(bare, "section count 0", "no sections");
}

TEST_F(SaveStateImage, UnknownSectionsAreSkippedAndOlderFormsOfKnownOnesLoad)
{
    console.run(2);
    Image img(save(true));
    // Placed between sections 3 and 4, it shows that reading goes on correctly after an unknown
    // section and not just when one comes last.
    img.sections.insert(img.sections.begin() + 3, Image::Section{30, 0, Bytes(77, 0xEE)});
    EXPECT_EQ(load(img.bytes()), 1) << "a section of a later version is skipped";

    // A value other than zero is set first, so the zero read afterwards must come from the load.
    interrupts_set_cycles_since_vblank(1234);
    img.find(4)->payload.resize(8);
    ASSERT_EQ(load(img.bytes()), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u) << "the short interrupt section has no VBlank position";
}

// What the run depends on beyond the devices' registers comes back with the state and outlives the
// resynchronisation every load runs: the cooldown after the last handler and the memory-card transfer's
// progress (which holds VBlank back), so that a pending interrupt is taken where the uninterrupted run
// takes it, and whether the boot's shell was skipped already. An image without them resumes with no
// cooldown, as such images did.
TEST_F(SaveStateImage, TheRunStateBeyondTheDevicesTravelsWithTheImage)
{
    console.run(3);
    psx_irq_delivery_cooldown_set(0x1800);
    interrupts_sio_progress_set(70000, 0);
    psx_bios_hle_set_shell_skipped(0);
    Image img(save(true));
    ASSERT_NE(img.find(22), nullptr);

    // Every value is changed to something other than what was saved, so the checks below can pass
    // only if the load brings the saved ones back.
    psx_irq_delivery_cooldown_set(0);
    interrupts_sio_progress_set(5, 1);
    psx_bios_hle_set_shell_skipped(1);
    ASSERT_EQ(load(img.bytes()), 1);
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_irq_delivery_cooldown_left(), 0x1800u);
    EXPECT_EQ(psx_bios_hle_shell_skipped(), 0) << "a state from before the skip skips the shell again";
    // Both start out different from the expected results, so a getter that wrote nothing would
    // fail the test.
    u32 since = 0, unseen = 1;
    interrupts_sio_progress_get(&since, &unseen);
    EXPECT_EQ(since, 70000u);
    EXPECT_EQ(unseen, 0u);

    // Section 22 is optional on load. The cooldown is set again first, to prove that loading
    // without the section clears it instead of leaving the current value.
    img.drop(22);
    psx_irq_delivery_cooldown_set(0x1800);
    ASSERT_EQ(load(img.bytes()), 1);
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_irq_delivery_cooldown_left(), 0u);
    interrupts_sio_progress_get(&since, &unseen);
    EXPECT_EQ(since, 0u);

    Image bad(save(true));
    psx_store_le32(bad.find(22)->payload.data() + 8, 2);
    expect_refused(bad.bytes(), "section 22 of 16 bytes is not valid", "the progress flag is 0 or 1");
}

TEST_F(SaveStateImage, RawSavesCopyOnlyTheVramRowsThatChanged)
{
    gpu_vram_dirty_set_tracking(1);
    // With no mirror yet, the first raw save has to copy all 512 rows. This happens even though
    // tracking is already on.
    Image first(save(true));
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);

    // The rectangle covers rows 100 to 102, so exactly three rows are copied into the mirror. The
    // comparison below then shows that the remaining rows in it were still right.
    gr_fill_rect(10, 100, 50, 3, 0x1234);
    Image second(save(true));
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 3u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    const Bytes& pixels = second.find(8)->payload;
    EXPECT_EQ(std::memcmp(pixels.data(), vram, sizeof vram), 0) << "the mirror equals VRAM";

    Image packed(save(false));
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u) << "file images read VRAM whole";

    // A load refreshes the mirror, so the next raw save goes on incrementally from the loaded VRAM.
    ASSERT_EQ(load(first.bytes()), 1);
    gr_fill_rect(0, 7, 4, 1, 0x0001);
    Image third(save(true));
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(std::memcmp(third.find(8)->payload.data(), vram, sizeof vram), 0);
    // Without a mirror there is nothing to update, so the next raw save reads VRAM whole again.
    boot_state_vram_mirror_reset();
    save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
}

TEST_F(SaveStateImage, AFailedFileSaveKeepsTheOldFile)
{
    const std::string path = dir.file("slot.pst");
    ASSERT_EQ(boot_state_save(&console.cpu, kBios, kEntry, path.c_str()), 1);
    const std::string old = test_read_file(path);
    console.run(2);
    testing::internal::CaptureStderr();
    {
        // The limit holds for this block alone, so the write fails after 4096 bytes and the files
        // can be read back normally afterwards.
        FileSizeLimit limit(4096);
        EXPECT_EQ(boot_state_save(&console.cpu, kBios, kEntry, path.c_str()), 0);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_read_file(path), old);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().extension() != ".cue" && e.path().extension() != ".bin" && e.path().filename() != "bios.bin";
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST_F(SaveStateImage, TheCpuSectionsCarryTimingAndACanonicalLzcr)
{
    CPUState& cpu = console.cpu;
    cpu.cop2[30] = 0x0000F000;  // LZCS: 16 leading zeros
    cpu.cop2[31] = 7;           // a stale LZCR
    // Ready times are absolute cycles on the console but are stored as the wait that is left, 300
    // and 12 here, because the cycle counter has another value by the time of the load.
    cpu.gte_ready_cycle = psx_cycle_count + 300;
    cpu.muldiv_ready_cycle = psx_cycle_count + 12;
    cpu.load_countdown[5] = 2;
    cpu.load_pending_reg = 5;
    cpu.load_pending_count = 1;
    Image img(save(true));
    // The word index is 35 + 32 + 31 = 98, so LZCR sits at byte 392. The saved 16 is computed from
    // LZCS, not copied from the stale 7.
    EXPECT_EQ(psx_load_le32(img.find(1)->payload.data() + 4 * (35 + 32 + 31)), 16u);
    const Bytes& timing = img.find(20)->payload;
    EXPECT_EQ(psx_load_le32(timing.data()), 300u);
    EXPECT_EQ(psx_load_le32(timing.data() + 4), 12u);
    // The 33 one-byte countdowns start at byte 8, so register 5 is at byte 13 and they end at byte
    // 40. The pending load register is at byte 43.
    EXPECT_EQ(timing[8 + 5], 2);
    EXPECT_EQ(timing[43], 5);

    console.run(2);  // time moves on; the waits are kept relative to the load
    cpu.load_countdown[5] = 0;
    g_boot_state_cpu_timing_restored = 0;
    ASSERT_EQ(load(img.bytes()), 1);
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 1);
    EXPECT_EQ(cpu.gte_ready_cycle - psx_cycle_count, 300u);
    EXPECT_EQ(cpu.muldiv_ready_cycle - psx_cycle_count, 12u);
    EXPECT_EQ(cpu.load_countdown[5], 2);
    EXPECT_EQ(cpu.load_pending_count, 1u);
    console.resync_after_load();
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0) << "the resynchronisation keeps the restored timing once";
    EXPECT_EQ(cpu.load_countdown[5], 2);

    // LZCR counts the leading bits equal to the sign bit: 0 and 0xFFFFFFFF give 32, 0x80000000
    // gives 1, 0xFFF00000 gives 12 and 1 gives 31.
    for (u32 lzcs : {0u, 0xFFFFFFFFu, 0x80000000u, 0xFFF00000u, 1u}) {
        cpu.cop2[30] = lzcs;
        Image one(save(true));
        const u32 want = lzcs == 0 || lzcs == 0xFFFFFFFF ? 32 : lzcs == 0x80000000u ? 1 : lzcs == 1 ? 31 : 12;
        EXPECT_EQ(psx_load_le32(one.find(1)->payload.data() + 4 * 98), want) << std::hex << lzcs;
    }
}

TEST_F(SaveStateImage, ModMemoryInUseMustTravelInTheImage)
{
    // Mod arenas are never reset, so this runs in a fresh process of its own.
    if (!test_in_fresh_process())
        return;
    // Saved before the allocation, this image carries the layout tag of a console without mod
    // memory, so it no longer fits once an arena is in use.
    const Bytes before_mods = save(true);
    ASSERT_NE(psx_mod_memory_alloc(64, 4), 0u);
    Image img(save(true));
    EXPECT_EQ(psx_load_le32(&img.header[28]), 21u);
    EXPECT_NE(img.find(17), nullptr);
    EXPECT_NE(psx_load_le32(&img.header[32]), 0xEFC26E8Eu) << "the layout tag follows the arenas";
    EXPECT_EQ(load(img.bytes()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(before_mods), 0) << "another memory layout";
    // The header still matches the current layout here, so the refusal must come from the check
    // for required sections.
    img.drop(17);
    EXPECT_EQ(load(img.bytes()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("enhancement_memory_layout_or_execution_profile"), std::string::npos) << err;
    EXPECT_NE(err.find("section 17 missing"), std::string::npos) << err;
}

}  // namespace

// Bytes that index arrays or size buffers are checked before they are used: the CPU timing section's load
// registers index the 33 countdowns, the drive's read position becomes a sector number. Either refused
// leaves the console as it was.
TEST_F(SaveStateImage, FieldsThatIndexOrSizeAreRangeChecked)
{
    console.run(2);
    // Minute 3, second 7, frame 11 is 13500 + 525 + 11 = 14036 frames; taking off the 150 frames
    // before sector 0 gives 13886. The image stores the three parts separately, which the checks
    // below confirm.
    cdrom_set_read_position(3 * 4500 + 7 * 75 + 11 - 150);
    const Image img(save(true));
    for (u32 offset : {41u, 42u, 43u}) {
        Image timing = img;
        // The countdown array has indexes 0 to 32, so 33 is the first value outside it. Offsets 41
        // to 43 are the bytes directly after the array.
        timing.find(20)->payload[offset] = 33;
        expect_refused(timing.bytes(), "boot_state: reject — section 20 of 48 bytes is not valid", "a load register");
    }

    // The read position lies after the two sector buffers of the base block.
    constexpr size_t kReadMinute = 127 + 2 * CDROM_SLOT_BYTES;
    Image far = img;
    u8* position = far.find(11)->payload.data() + kReadMinute;
    ASSERT_EQ(psx_load_le32(position), 3u);
    ASSERT_EQ(psx_load_le32(position + 4), 7u);
    ASSERT_EQ(psx_load_le32(position + 8), 11u);
    // Multiplied by 4500 frames a minute, this value no longer fits a 32-bit sector number. It is
    // found while the section is applied, so the earlier sections have to be rolled back.
    psx_store_le32(position, 0x7FFFFFF0);
    expect_refused(far.bytes(), "boot_state: reject — section 11 could not be applied",
                   "a read position past any disc");
    EXPECT_EQ(load(img.bytes()), 1) << "the image as saved loads";
}

// Sections of a later version are skipped without being inflated, and what one image inflates to is
// capped as a whole, however many sections it repeats.
TEST_F(SaveStateImage, UnknownSectionsAreNotInflatedAndInflationIsCapped)
{
    console.run(2);
    const Image img(save(false));

    // A zlib stream that inflates to 64 MiB, stored as the format stores it: the raw length, then the stream.
    const uLong big = BOOT_STATE_MAX_BYTES;
    Bytes zeros(big, 0);
    // compressBound gives an upper limit for the buffer. compress2 then stores the true length in
    // packed_len, and the vector is trimmed to it so that no padding follows the stream.
    uLongf packed_len = compressBound(big);
    Bytes packed(4 + packed_len);
    ASSERT_EQ(compress2(packed.data() + 4, &packed_len, zeros.data(), big, 1), Z_OK);
    packed.resize(4 + packed_len);
    psx_store_le32(packed.data(), static_cast<u32>(big));

    Image later = img;
    // Inflating these 24 sections would produce 24 * 64 = 1536 MiB, far over the cap, so the load
    // can succeed only by skipping them.
    for (u32 i = 0; i < 24; i++)
        later.sections.push_back(Image::Section{40 + i, 1, packed});
    ASSERT_LT(later.bytes().size(), size_t{BOOT_STATE_MAX_BYTES});
    EXPECT_EQ(load(later.bytes()), 1);
    EXPECT_LT(boot_state_last_load_inflated_bytes(), u64{BOOT_STATE_MAX_INFLATED_BYTES});
    EXPECT_LT(boot_state_last_load_inflated_bytes(), 4u * memory_get_ram_bytes()) << "only the known sections";

    // The same stream under a known id is refused before it is inflated on top of the others.
    Image known = img;
    known.sections.push_back(Image::Section{14, 1, packed});
    expect_refused(known.bytes(), "boot_state: reject — section 14 would inflate", "an oversize bitmap");

    // Known sections repeated until their total passes the cap.
    Image repeated = img;
    // Copied by value, because push_back may move the vector's storage while the copies are added.
    // At 2 MiB each, 40 copies make 80 MiB and pass the 64 MiB cap.
    const Image::Section ram = *repeated.find(2);
    for (u32 i = 0; i < 40; i++)
        repeated.sections.push_back(ram);
    expect_refused(repeated.bytes(), "would inflate the image past 67108864 bytes", "repeated RAM sections");
    EXPECT_LE(boot_state_last_load_inflated_bytes(), u64{BOOT_STATE_MAX_INFLATED_BYTES});
}

// The console held in memory stands in for loading an image again where runs start many times from one
// moment (the save-state fuzz target): putting it back undoes all that a load of another moment set,
// the game-started flag and the guest clock scale with the memories and devices.
TEST_F(SaveStateImage, AConsoleSnapshotUndoesALoadOfAnotherMoment)
{
    console.run(2);
    // Adds the clock scale and the game-started flag to the fingerprint, so that the comparison
    // covers them too.
    const auto state = [this] {
        Bytes b = console_fingerprint(console.cpu);
        u32 scale[3];
        psx_guest_cycle_scale_snapshot(scale);
        b.insert(b.end(), reinterpret_cast<u8*>(scale), reinterpret_cast<u8*>(scale) + sizeof scale);
        b.push_back(static_cast<u8>(fntrace_is_game_started()));
        return b;
    };
    const ConsoleSnapshot at = console_snapshot_take(console.cpu);
    const Bytes before = state();
    ASSERT_EQ(fntrace_is_game_started(), 0);

    console.run(3);
    Image other(save(true));
    // The flag and the clock scale are edited into the image, so this load changes both as well as
    // the memories. Section 19 is appended because the saved image has none.
    other.find(18)->payload[0] = 1;
    Bytes scale(12, 0);
    psx_store_le32(&scale[0], 3);  // part of a scaled cycle owed, with the gate open
    psx_store_le32(&scale[4], 1);
    other.sections.push_back({19, 0, scale});
    ASSERT_EQ(load(other.bytes()), 1);
    ASSERT_EQ(fntrace_is_game_started(), 1);
    // Guards the final comparison: if the load had changed nothing, restoring would prove nothing.
    ASSERT_NE(state(), before);

    ASSERT_TRUE(console_snapshot_restore(at, &console.cpu));
    EXPECT_EQ(state(), before);
}

TEST_F(SaveStateImage, TheGameStartWritesTheArmedCaptureOnce)
{
    // The hooks must be registered before the entry is recorded, as the capture is written from
    // inside fntrace_record() when the game starts.
    frontend_register_console_hooks();
    const std::string path = dir.file("boot.pst");
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    fntrace_set_game_range(kEntry);
    fntrace_record(&console.cpu, 0x80020000);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the boot is still running";
    fntrace_record(&console.cpu, kEntry);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the game's entry wrote the capture";
    EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &console.cpu), 1);

    // Disarmed after the first start: a second start (a reset into the game again) writes nothing.
    std::filesystem::remove(path);
    // Setting the range again lets the entry count as a new start, so a missing file shows that
    // the capture was disarmed.
    fntrace_set_game_range(kEntry);
    fntrace_record(&console.cpu, kEntry);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The range is global to the process and would otherwise still be set for later tests.
    fntrace_set_game_range(0);
}

}  // namespace KV_TEST_FILE
