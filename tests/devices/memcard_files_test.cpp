/*
 * Drives the memcard functions against real files in a temporary folder and compares what reaches
 * disk with expected images. The usual path is to bind the two slots with an init call, write
 * sectors into the card held in memory, flush, then read the file back and check the flush result.
 * Slots and the extension codec are process-wide state, so the fixture resets them around each
 * test. Cases that need a read-only folder or a sudden death run in a child process, which keeps
 * their effects away from the test runner.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/memcard_files.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

using Bytes = std::vector<unsigned char>;

// The reference image comes from the same formatter the card code offers, so comparing with it
// cannot reveal a wrong layout. The byte checks in MissingCardsAreCreatedFormatted pin the layout
// itself.
Bytes formatted()
{
    Bytes b(MEMCARD_IMAGE_BYTES);
    memcard_format_image(b.data());
    return b;
}

Bytes file_bytes(const std::string& path)
{
    std::string s = test_read_file(path);
    return Bytes(s.begin(), s.end());
}

Bytes sector_of(u8 value) { return Bytes(MEMCARD_FRAME_BYTES, value); }

// Counts direct children only, folders included, without descending. Tests use it to notice a
// temporary file left beside the cards.
size_t entry_count(const std::string& dir)
{
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

// Shared fixture. The codec is cleared on both sides of a test because a card's extension handling
// depends on the codec in place when it is loaded, so a leftover one would change the next test's
// flush results.
class MemcardFiles : public testing::Test {
protected:
    void SetUp() override { memcard_set_extension_codec(nullptr, nullptr); }
    // Runs before the members are destroyed, so the folder still exists while the slots are being
    // unbound.
    void TearDown() override
    {
        memcard_set_extension_codec(nullptr, nullptr);
        // Leave no slot bound to a folder that is about to disappear.
        memcard_rebind_path(0, "");
        memcard_rebind_path(1, "");
    }
    TempDir dir;
};

TEST_F(MemcardFiles, MissingCardsAreCreatedFormatted)
{
    // Neither cards nor sub exists yet, so init has to create the whole chain of folders before
    // the card files.
    std::string folder = dir.file("cards/sub");
    memcard_init(folder.c_str());
    for (int slot = 0; slot < 2; slot++) {
        std::string path = folder + "/card" + std::to_string(slot + 1) + ".mcd";
        EXPECT_TRUE(memcard_is_present(slot)) << slot;
        Bytes b = file_bytes(path);
        ASSERT_EQ(b.size(), MEMCARD_IMAGE_BYTES) << path;
        EXPECT_EQ(b, formatted());
    }
    // The layout of a formatted card.
    Bytes f = formatted();
    // Start of frame i, at byte i * 128. The pointer refers into f, which must stay alive and
    // unresized while frame is used.
    auto frame = [&](u32 i) { return f.data() + i * MEMCARD_FRAME_BYTES; };
    EXPECT_EQ(frame(0)[0], 'M');
    EXPECT_EQ(frame(0)[1], 'C');
    // The last byte fits an XOR over the frame: 'M' is 0x4D, 'C' is 0x43, and 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(frame(0)[127], 0x0E);
    for (u32 i = 1; i <= 15; i++) {
        EXPECT_EQ(frame(i)[0], 0xA0) << "directory frame " << i << " is free";
        EXPECT_EQ(frame(i)[8], 0xFF);
        EXPECT_EQ(frame(i)[9], 0xFF);
        // The same sum for a free frame: 0xA0 ^ 0xFF ^ 0xFF = 0xA0, as the two 0xFF bytes cancel
        // out.
        EXPECT_EQ(frame(i)[127], 0xA0);
    }
    for (u32 i = 16; i <= 35; i++) {
        EXPECT_EQ(frame(i)[0], 0xFF) << "broken-sector frame " << i << " lists none";
        EXPECT_EQ(frame(i)[127], 0x00);
    }
    for (u32 i = 36; i <= 62; i++)
        EXPECT_EQ(Bytes(frame(i), frame(i) + 128), Bytes(128, 0)) << i;
    // The last frame of the directory area repeats the header frame byte for byte.
    EXPECT_EQ(Bytes(frame(63), frame(63) + 128), Bytes(frame(0), frame(0) + 128));
    // 64 frames of 128 bytes end at 8192; from there on a fresh card is filled with 0xFF.
    EXPECT_EQ(Bytes(f.begin() + 8192, f.end()), Bytes(MEMCARD_IMAGE_BYTES - 8192, 0xFF));
}

TEST_F(MemcardFiles, SectorWritesReachTheFileOnFlushAndNothingElseChanges)
{
    memcard_init(dir.path().c_str());
    std::string card = dir.file("card1.mcd");
    // 0x3FF is 1023, the last valid sector. It covers bytes 130944 to 131071, so an offset error
    // would show up as a change elsewhere or a write past the end.
    ASSERT_EQ(memcard_write_sector(0, 0x3FF, sector_of(0x5A).data()), 0);
    EXPECT_EQ(file_bytes(card), formatted()) << "not yet flushed";
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_WRITTEN);
    Bytes want = formatted();
    std::fill(want.end() - 128, want.end(), 0x5A);
    EXPECT_EQ(file_bytes(card), want);
    // The two entries are card1.mcd and card2.mcd, both created by init.
    EXPECT_EQ(entry_count(dir.path()), 2u) << "no temporary file is left";

    u8 back[128];
    EXPECT_EQ(memcard_read_sector(0, 0x3FF, back), 0);
    EXPECT_EQ(Bytes(back, back + 128), sector_of(0x5A));
    // One slot past the end, a negative slot, and the first sector past the end. Reads and writes
    // must both refuse them with -1.
    struct Refused {
        int slot;
        u32 sector;
    } refused[] = {{2, 0}, {-1, 0}, {0, 1024}};
    for (const Refused& r : refused) {
        EXPECT_EQ(memcard_read_sector(r.slot, r.sector, back), -1) << r.slot << " " << r.sector;
        EXPECT_EQ(memcard_write_sector(r.slot, r.sector, back), -1) << r.slot << " " << r.sector;
    }
    EXPECT_EQ(memcard_last_flush_result(2), -1);
}

TEST_F(MemcardFiles, ShortOrUnreadableFilesStayOutAndUntouched)
{
    // Shorter than the 131072 bytes of a whole image, so it cannot be loaded as a card.
    Bytes short_card(100000, 0x11);
    std::string card1 = dir.write("card1.mcd", short_card);
    fs::create_directory(dir.file("card2.mcd"));  // something that is not a file holds the name
    testing::internal::CaptureStderr();
    memcard_init(dir.path().c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_FALSE(memcard_is_present(1));
    EXPECT_NE(log.find("card1.mcd holds 100000 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("card2.mcd: not a regular file (a folder); the card stays out"), std::string::npos) << log;

    // A FIFO is never opened for reading (that would wait for a writer) and never replaced.
    const std::string fifo = dir.file("fifo.mcd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The config holds raw pointers, so the fifo string has to outlive the init call. The second
    // slot is disabled and contributes no log line.
    const MemcardConfig on_fifo{{{fifo.c_str(), 1}, {nullptr, 0}}};
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.path().c_str(), &on_fifo);
    log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_NE(log.find("fifo.mcd: not a regular file (a FIFO); the card stays out"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Binds the slots to the default names again. Both are still unusable, so the sector write is
    // refused and the flush has nothing it may write.
    memcard_init(dir.path().c_str());
    EXPECT_EQ(memcard_write_sector(0, 1, sector_of(0).data()), -1);
    memcard_flush_all();
    EXPECT_EQ(file_bytes(card1), short_card) << "a short card is never overwritten";
    EXPECT_TRUE(fs::is_directory(dir.file("card2.mcd")));

    // A whole image without a card header is what the game sees as unformatted: it is offered to the
    // game, said so, and written only when the game writes to it.
    std::string other = dir.file("other");
    fs::create_directory(other);
    // Full size but all zero: the length decides whether a card is present, while a missing header
    // only earns a log line.
    Bytes damaged(MEMCARD_IMAGE_BYTES, 0x00);
    std::string card = other + "/card1.mcd";
    test_write_file(card, std::string(damaged.begin(), damaged.end()));
    testing::internal::CaptureStderr();
    memcard_init(other.c_str());
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no card header"), std::string::npos) << log;
    EXPECT_TRUE(memcard_is_present(0));
    // Nothing has been written to the card since it was loaded, so this flush must leave the file
    // as it was.
    memcard_flush_all();
    EXPECT_EQ(file_bytes(card), damaged);
}

TEST_F(MemcardFiles, AnExtensionAreaIsWrittenBackUnchanged)
{
    Bytes file = formatted();
    // With no codec set, these bytes past the image are carried along as they are.
    Bytes ext = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    file.insert(file.end(), ext.begin(), ext.end());
    std::string card = dir.write("card1.mcd", file);
    memcard_init(dir.path().c_str());
    ASSERT_TRUE(memcard_is_present(0));
    // Sector 64 starts at byte 8192, the first one after the directory area, well away from the
    // extension at the end.
    memcard_write_sector(0, 64, sector_of(0x33).data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_WRITTEN);
    Bytes after = file_bytes(card);
    ASSERT_EQ(after.size(), MEMCARD_IMAGE_BYTES + 10);
    EXPECT_EQ(Bytes(after.end() - 10, after.end()), ext);
    EXPECT_EQ(after[64 * 128], 0x33);
}

TEST_F(MemcardFiles, AnOversizedExtensionKeepsTheFileUnwritten)
{
    Bytes file = formatted();
    // One byte over the limit, the smallest size that must be refused.
    file.resize(MEMCARD_IMAGE_BYTES + MEMCARD_EXTENSION_MAX + 1, 0x77);
    std::string card = dir.write("card1.mcd", file);
    testing::internal::CaptureStderr();
    memcard_init(dir.path().c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("never written back"), std::string::npos) << log;
    ASSERT_TRUE(memcard_is_present(0)) << "the card itself is usable";
    // The second pass shows that the refusal lasts and that a first refused flush does not clear
    // the way for the next.
    for (int i = 0; i < 2; i++) {
        memcard_write_sector(0, 70, sector_of(0x44).data());
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED);
    }
    EXPECT_EQ(file_bytes(card), file);
    u8 back[128];
    memcard_read_sector(0, 70, back);
    EXPECT_EQ(back[0], 0x44) << "the write lives on in memory";
}

TEST_F(MemcardFiles, AFailedWriteKeepsTheOldFileAndRetriesOnTheNextFlush)
{
    memcard_init(dir.path().c_str());
    std::string card = dir.file("card1.mcd");
    memcard_write_sector(0, 100, sector_of(0x21).data());
    testing::internal::CaptureStderr();
    {
        // The limit is far below the image size, so the write cannot complete. The inner scope
        // lifts it again before the retry further down.
        FileSizeLimit limit(4096);
        memcard_flush(0);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("card not saved"), std::string::npos) << log;
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_FAILED);
    EXPECT_EQ(file_bytes(card), formatted());
    EXPECT_EQ(entry_count(dir.path()), 2u) << "the temporary file is removed";
    const char* path = nullptr;
    int present = 0, dirty = 0;
    ASSERT_EQ(memcard_debug_info(0, &path, nullptr, &present, &dirty), 0);
    EXPECT_EQ(dirty, 1) << "the card stays dirty";
    // No new sector is written first; the dirty flag alone makes this flush try again. Sector 100
    // then lands at byte 12800.
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_WRITTEN);
    EXPECT_EQ(file_bytes(card)[100 * 128], 0x21);
}

// A card folder that takes no files (a read-only installation, which start-up has named): the card found
// there plays from memory and a missing one stays out, both without a line, and nothing is written.
TEST_F(MemcardFiles, ACardInAFolderThatTakesNoFilesPlaysFromMemoryQuietly)
{
    const Bytes card = formatted();
    test_write_file(dir.file("card1.mcd"), std::string(card.begin(), card.end()));
    const ReadOnlyFolderBits bits(dir.path());
    // Slot state changed in here stays in the child. The exit code names the step that failed: 1
    // for presence, 2 for the sector write, 3 for the flush result or the read back.
    const ChildResult r = run_in_child([&] {
        if (!test_make_read_only_here(dir.path()).empty())
            return kReadOnlyUnavailableExit;
        memcard_init(dir.path().c_str());
        if (!memcard_is_present(0) || memcard_is_present(1))
            return 1;
        if (memcard_write_sector(0, 100, sector_of(0x21).data()) != 0)
            return 2;
        memcard_flush(0);
        u8 back[MEMCARD_FRAME_BYTES];
        // The flush reports failure, yet the sector still reads back as 0x21 because the card in
        // memory keeps the write.
        if (memcard_last_flush_result(0) != MEMCARD_FLUSH_FAILED || memcard_read_sector(0, 100, back) != 0 ||
            back[0] != 0x21)
            return 3;
        return 0;
    });
    if (r.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "no folder can be made read-only here";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "start-up has said that cards are not kept";
    EXPECT_EQ(file_bytes(dir.file("card1.mcd")), card);
    // Just card1.mcd: no card2.mcd was created and no temporary file stayed behind.
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

// The child writes cards of one byte value over and over; whenever it dies, the file holds one whole card.
TEST_F(MemcardFiles, AProcessKilledWhileWritingLeavesAWholeCard)
{
    memcard_init(dir.path().c_str());
    std::string card = dir.file("card1.mcd");
    // An import goes to the file at once, without a separate flush. This gives the known old
    // content that must survive.
    memcard_import_raw(0, Bytes(MEMCARD_IMAGE_BYTES, 0x01).data());

    // Killed by the kernel in the middle of the write: the file size limit ends the process at once.
    pid_t child = test_fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Death by SIGXFSZ would otherwise be allowed to leave a core file.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // The default action ends the process. If the signal were ignored, the write would merely
        // fail with an error and the child would live on.
        signal(SIGXFSZ, SIG_DFL);
        // Half of the 131072 byte image, so the limit strikes partway through the write.
        rlimit small{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &small);
        memcard_import_raw(0, Bytes(MEMCARD_IMAGE_BYTES, 0x02).data());
        // Reached only if the limit did not kill the child; a normal exit then fails the
        // WIFSIGNALED check. _exit also keeps the child from running the parent's exit handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was cut short";
    EXPECT_EQ(file_bytes(card), Bytes(MEMCARD_IMAGE_BYTES, 0x01)) << "the old card survives whole";

    // Killed from outside at whatever point the writes have reached.
    int ready[2];
    // The child uses this pipe to say that its writes are under way, so the parent need not guess
    // with a delay.
    ASSERT_EQ(pipe(ready), 0);
    child = test_fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // Runs until killed. The fill value cycles through 0x10 to 0x17, so neighbouring writes
        // differ and a mixed file can be told apart. The byte is sent after the fourth import,
        // when at least one new card has replaced the 0x01 one.
        for (unsigned n = 0;; n++) {
            memcard_import_raw(0, Bytes(MEMCARD_IMAGE_BYTES, static_cast<u8>(0x10 + n % 8)).data());
            if (n == 3)
                (void)!write(ready[1], "x", 1);
        }
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Bytes left = file_bytes(card);
    ASSERT_EQ(left.size(), MEMCARD_IMAGE_BYTES);
    // The old 0x01 card must be gone, since the child reported only after finished imports.
    EXPECT_GE(left[0], 0x10);
    EXPECT_EQ(left, Bytes(MEMCARD_IMAGE_BYTES, left[0])) << "one card, not a mix of two";
}

TEST_F(MemcardFiles, RebindingLoadsCardsFoundThereAndWritesOnlyPresentOnes)
{
    memcard_init(dir.path().c_str());
    // Different values per slot, so a card that ends up under the other slot's name would be
    // noticed.
    memcard_write_sector(0, 200, sector_of(0x66).data());
    memcard_write_sector(1, 200, sector_of(0x67).data());
    memcard_flush_all();

    // The new folder already holds a second card of its own; the first has no file there yet.
    std::string other = dir.file("other");
    fs::create_directory(other);
    Bytes existing = formatted();
    // Byte 38400, the start of sector 300, marks this card as the one from the new folder.
    existing[300 * 128] = 0x99;
    std::string existing_path = other + "/card2.mcd";
    test_write_file(existing_path, std::string(existing.begin(), existing.end()));

    // Each slot is settled on its own: slot 1 finds a file and loads it, dropping its 0x67 card,
    // while slot 0 finds none and saves what it holds.
    ASSERT_EQ(memcard_rebind_dir(other.c_str()), 0);
    EXPECT_EQ(file_bytes(existing_path), existing) << "an existing card is loaded, never overwritten";
    u8 back[128];
    ASSERT_EQ(memcard_read_sector(1, 300, back), 0);
    EXPECT_EQ(back[0], 0x99);
    Bytes moved = file_bytes(other + "/card1.mcd");
    ASSERT_EQ(moved.size(), MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(moved[200 * 128], 0x66) << "a present card is written to the new place";

    // An unbound slot is not written anywhere; an empty folder is refused.
    memcard_rebind_path(1, "");
    std::string third = dir.file("third");
    ASSERT_EQ(memcard_rebind_dir(third.c_str()), 0);
    EXPECT_TRUE(fs::exists(third + "/card1.mcd"));
    EXPECT_FALSE(fs::exists(third + "/card2.mcd"));
    EXPECT_EQ(memcard_rebind_dir(""), -1);
}

TEST_F(MemcardFiles, ExplicitPathsDisabledSlotsAndReloading)
{
    // The saves folder does not exist yet, so an explicit path also needs its parent created.
    std::string explicit_path = dir.file("saves/mine.mcd");
    MemcardConfig config{{{explicit_path.c_str(), 1}, {nullptr, 0}}};
    memcard_init_slots(dir.path().c_str(), &config);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_EQ(file_bytes(explicit_path).size(), MEMCARD_IMAGE_BYTES);
    EXPECT_FALSE(memcard_is_present(1)) << "a disabled slot stays empty";
    EXPECT_FALSE(fs::exists(dir.file("card2.mcd")));

    // Another program changes the file; reloading picks it up. A slot whose file went away empties.
    Bytes changed = formatted();
    changed[500 * 128] = 0x42;
    test_write_file(explicit_path, std::string(changed.begin(), changed.end()));
    // A null path leaves slot 0 on its explicit file, which the reload below then reads. Slot 1
    // gets a path with no file behind it.
    memcard_rebind_paths(nullptr, dir.file("gone.mcd").c_str());
    memcard_reload_bound();
    u8 back[128];
    ASSERT_EQ(memcard_read_sector(0, 500, back), 0);
    EXPECT_EQ(back[0], 0x42);
    EXPECT_FALSE(memcard_is_present(1));
    EXPECT_FALSE(fs::exists(dir.file("gone.mcd"))) << "reloading creates nothing";
}

TEST_F(MemcardFiles, ImportExportAndSummary)
{
    memcard_init(dir.path().c_str());
    Bytes image = formatted();
    image[1 * 128] = 0x51;  // a save in directory frames 1 and 2
    image[2 * 128] = 0x53;
    image[3 * 128] = 0xA1;  // deleted: not in use
    // The import returns the flush result, so success means the image is already on disk, where
    // the summary reads it.
    ASSERT_EQ(memcard_import_raw(0, image.data()), MEMCARD_FLUSH_WRITTEN);
    Bytes out(MEMCARD_IMAGE_BYTES);
    ASSERT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, image);
    EXPECT_EQ(memcard_export_raw(2, out.data()), -1);
    EXPECT_EQ(memcard_export_raw(0, nullptr), -1);
    EXPECT_EQ(memcard_import_raw(0, nullptr), -1);

    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(dir.file("card1.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    // Frames 1 and 2 count as used and the deleted frame 3 does not. The in_use array starts at 0,
    // so in_use[0] stands for directory frame 1.
    EXPECT_EQ(s.used, 2);
    EXPECT_EQ(s.total, 15);
    EXPECT_EQ(s.in_use[0], 1);
    EXPECT_EQ(s.in_use[1], 1);
    EXPECT_EQ(s.in_use[2], 0);
    EXPECT_EQ(s.size, static_cast<s64>(MEMCARD_IMAGE_BYTES));
    EXPECT_GT(s.modified, 1000000000);
    // A missing file is a valid answer, reported as success with exists at 0; the null output
    // pointer below is an error.
    ASSERT_EQ(memcard_summary_path(dir.file("none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);

    ASSERT_EQ(memcard_format_file(dir.file("fresh.mcd").c_str()), 0);
    EXPECT_EQ(file_bytes(dir.file("fresh.mcd")), formatted());
    EXPECT_EQ(memcard_format_file(""), -1);

    u8 buf[8];
    // Byte 128 is the start of directory frame 1, set to 0x51 above.
    EXPECT_EQ(memcard_debug_read_buffer(0, 128, 1, buf), 1u);
    EXPECT_EQ(buf[0], 0x51);
    // Three bytes are left before the end of the image, so a request for eight returns three;
    // starting exactly at the end returns none.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES - 3, 8, buf), 3u) << "clipped at the end";
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES, 1, buf), 0u);
}

// Counts calls to either load callback. It is a global because the callbacks are plain functions
// with no context argument, so a test resets it before counting.
int s_load_calls = 0;
int refuse_load(int, const u8*, const u8*, u32)
{
    s_load_calls++;
    return -1;
}
int accept_load(int, const u8*, const u8*, u32)
{
    s_load_calls++;
    return 0;
}
// The return value is the number of extension bytes produced, here the three that must follow the
// image in the file.
int save_three(int, const u8*, u8* out, u32)
{
    out[0] = 7, out[1] = 8, out[2] = 9;
    return 3;
}
// Claims one byte more than the buffer holds without writing any, so the caller has to check the
// count before using it.
int save_too_much(int, const u8*, u8*, u32 capacity) { return static_cast<int>(capacity) + 1; }

TEST_F(MemcardFiles, ExtensionCodecs)
{
    // The cards are loaded before the codec is set, so its load callback has not seen them and the
    // first flush is refused.
    memcard_init(dir.path().c_str());
    std::string card = dir.file("card1.mcd");
    memcard_set_extension_codec(accept_load, save_three);
    EXPECT_TRUE(memcard_extension_codec_active());
    memcard_write_sector(0, 1, sector_of(1).data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED) << "loaded before the codec came";

    s_load_calls = 0;
    memcard_reload_bound();
    // One call for each of the two bound slots.
    EXPECT_EQ(s_load_calls, 2);
    // The reload replaced the card in memory with the file's content, so the sector is written
    // again to make the card dirty.
    memcard_write_sector(0, 1, sector_of(1).data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_WRITTEN);
    Bytes b = file_bytes(card);
    ASSERT_EQ(b.size(), MEMCARD_IMAGE_BYTES + 3);
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{7, 8, 9}));

    memcard_set_extension_codec(refuse_load, save_three);
    memcard_reload_bound();
    memcard_write_sector(0, 1, sector_of(2).data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED) << "the load callback refused the card";

    memcard_set_extension_codec(accept_load, save_too_much);
    memcard_reload_bound();
    memcard_write_sector(0, 1, sector_of(3).data());
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED);
    // Neither refused flush touched the file; it still holds the image and the three bytes from
    // the one successful save.
    EXPECT_EQ(file_bytes(card), b);

    memcard_set_extension_codec(accept_load, nullptr);
    EXPECT_FALSE(memcard_extension_codec_active()) << "both or neither";
}

}  // namespace KV_TEST_FILE
