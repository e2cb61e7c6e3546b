// The texture-pack session: which kind a folder opens as, the switches, reloads that keep tracking, the
// renderer table, and the draw hooks from upload tracking to an image lease.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "folder_fixture.h"
#include "hd_pack_fixture.h"
#include "hd_textures/hd_session.h"
#include "support/child_run.h"

namespace {

namespace fs = std::filesystem;

// What the session asked of the renderer, in order.
std::vector<std::string> s_calls;

// The renderer table holds plain function pointers, which can carry no state of their own, so the
// recorders write to file-level lists.
void record_sync(const char* tag) { s_calls.push_back(std::string("sync ") + tag); }
void record_clear() { s_calls.push_back("clear"); }
void record_mode(int on) { s_calls.push_back(on ? "mode 1" : "mode 0"); }

// The threads the renderer table was called on.
std::vector<std::thread::id> s_call_threads;
// The lists have no lock. The tests keep to one calling thread at a time and join a finished
// thread before they read what it recorded.
void record_sync_thread(const char* tag)
{
    record_sync(tag);
    s_call_threads.push_back(std::this_thread::get_id());
}
void record_mode_thread(int on)
{
    record_mode(on);
    s_call_threads.push_back(std::this_thread::get_id());
}

constexpr u16 kPageX = 64;  // texture page 1
// The page number is in the low bits and the colour mode starts at bit 7: 1 | 256 = 257 is page 1
// in mode 2.
constexpr u16 kTexpage15 = 1 | (2 << 7);

// The session is global, so whatever a test opens, sets or owns has to be undone before the next
// one. The session is also handed a pointer into `vram`, which this fixture owns and frees.
struct SessionTest : ::testing::Test {
    TempDir dir;
    std::vector<u16> vram = std::vector<u16>(1024 * 512, 0);

    void TearDown() override
    {
        char error[256];
        // A test that pumped queued calls made its thread the owner of the session; this ends that
        // ownership before the rest is taken down.
        gpu_hd_textures_end_queued_calls();
        // An empty folder with both switches off closes the session. It comes before the table and
        // the VRAM pointer are withdrawn, so the session closes with both still in place.
        EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, error, sizeof error), 1);
        gpu_hd_textures_set_renderer_ops(nullptr);
        gpu_hd_textures_set_vram(nullptr);
        // Cleared last, because closing the session above calls the recorders again.
        s_calls.clear();
    }

    // A 64 x 64 15-bit texture at page 1, and its CRC-32 as the upload tracking computes it.
    u32 fill_texture(u16 seed)
    {
        std::vector<u16> words;
        for (u32 r = 0; r < 64; r++)
            for (u32 c = 0; c < 64; c++) {
                // The 4096 texels of one texture are all different, running from seed * 131 up in
                // steps of 1: seed 1 gives 131 to 4226. For the seeds 1 to 7 used here no word is
                // 0 or has bit 15 set.
                const u16 w = static_cast<u16>(seed * 131 + r * 64 + c);
                vram[r * 1024 + kPageX + c] = w;
                words.push_back(w);
            }
        return hd_texture_crc32_words_le(words.data(), words.size());
    }

    int configure(const std::string& folder, int replacements, int dump, std::string* message = nullptr)
    {
        // Starts with a known text, so a call that leaves the buffer alone is told apart from one
        // that writes an empty message.
        char error[256] = "unset";
        const int result = gpu_hd_textures_configure(folder.c_str(), replacements, dump, error, sizeof error);
        if (message)
            *message = error;
        return result;
    }

    // Reading the diagnostics also parks the renderer: with a table set it adds "sync hd_diag" to
    // the recorded calls.
    GpuHdTextureDiag diag()
    {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
};

TEST_F(SessionTest, EmptyFolderClearsOnlyWithBothSwitchesOff)
{
    // The generation moves on even when there was no session to close.
    const u64 before = gpu_hd_textures_generation();
    EXPECT_EQ(configure("", 0, 0), 1);
    EXPECT_EQ(g_hd_session.session, nullptr);
    EXPECT_NE(gpu_hd_textures_generation(), before);
    // With no folder, either switch alone or both together is an error, and no session is left
    // behind.
    for (const auto& [replacements, dump] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
        std::string message;
        EXPECT_EQ(configure("", replacements, dump, &message), 0);
        EXPECT_EQ(message, "Select an external texture-pack directory.");
        EXPECT_EQ(g_hd_session.session, nullptr);
    }
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    const GpuHdTextureDiag d = diag();
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
}

TEST_F(SessionTest, FolderKindFollowsHashesIniAndTheFolderName)
{
    // A folder named like a "Hashes.ini" pack's image folder is of that kind even without the index, so
    // an empty one is an error rather than a folder pack.
    fs::create_directories(dir.file("game-texture-replacements"));
    std::string message;
    EXPECT_EQ(configure(dir.file("game-texture-replacements"), 1, 0, &message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(g_hd_session.session, nullptr);

    // The index lies one level above the folder that is opened; finding it there is enough for
    // format 1. An empty index will do.
    hd_test::write_text(dir.file("nested/Hashes.ini"), "");
    hd_test::write(dir.file("nested/images/1A2B3C4D-00000000.png"), hd_test::png(2, 2));
    EXPECT_EQ(configure(dir.file("nested/images"), 1, 0, &message), 1) << message;
    EXPECT_EQ(diag().format, 1u);
    // A format 1 pack opened with dumping off gets no dumps folder, unlike the folder pack below,
    // which gets both of its folders at once.
    EXPECT_FALSE(fs::exists(dir.file("nested/images/dumps")));

    // A flat folder of numeric PNGs opens as that kind too; anything else is a folder pack.
    hd_test::write(dir.file("flat/1A2B3C4D-00000000.png"), hd_test::png(2, 2));
    EXPECT_EQ(configure(dir.file("flat"), 1, 0), 1);
    EXPECT_EQ(diag().format, 1u);
    EXPECT_EQ(diag().replacement_count, 1u);
    // This folder does not exist yet: opening it as a folder pack creates it.
    EXPECT_EQ(configure(dir.file("plain"), 1, 0), 1);
    EXPECT_EQ(diag().format, 2u);
    EXPECT_TRUE(fs::is_directory(dir.file("plain/replacements")));
    EXPECT_TRUE(fs::is_directory(dir.file("plain/dumps")));
}

// Opening with replacements on preloads the pack's images and says how it went; a pack without images
// has nothing to say.
TEST_F(SessionTest, ThePreloadLineIsPrintedOnlyForImages)
{
    struct Case {
        int images;
        bool line;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images);
        const std::string folder = dir.file("preload" + std::to_string(c.images));
        fs::create_directories(folder + "/replacements");
        // The single image carries the name of a valid upload key, so the pack lists it and has
        // something to preload.
        if (c.images)
            hd_test::write(folder + "/replacements/" + folder_test::name_of(folder_test::upload_key(7, 4, 4)),
                           hd_test::png(4, 4));
        // The capture spans just the open, so the line has to be printed before configure returns.
        testing::internal::CaptureStdout();
        const int result = configure(folder, 1, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out.find("kivrel: texture pack: preloaded ") != std::string::npos, c.line) << out;
        if (c.line) {
            EXPECT_NE(out.find("preloaded 1/1 images"), std::string::npos) << out;
        }
    }
}

TEST_F(SessionTest, ReplacementsFolderGetsItsSiblingDumps)
{
    // The folder opened is the replacements folder itself. The pack's root is then its parent, so
    // dumps go beside it and nothing is nested inside.
    EXPECT_EQ(configure(dir.file("pack/replacements"), 0, 1), 1);
    EXPECT_TRUE(fs::is_directory(dir.file("pack/dumps")));
    EXPECT_FALSE(fs::exists(dir.file("pack/replacements/dumps")));
    EXPECT_FALSE(fs::exists(dir.file("pack/replacements/replacements")));
    // Dumping alone makes the session active, although replacements are off.
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 0);
}

// 15-bit textures are dumped only when the pack asks for them; the log says once which kinds are dumped,
// so that a game drawing only 15-bit textures does not dump nothing without a word.
TEST_F(SessionTest, TheLogSaysOnceWhichTextureKindsAreDumped)
{
    const std::string limited = "kivrel: texture pack: dumping the 4-bit and 8-bit textures drawn; 15-bit textures "
                                "are dumped with \"DumpC16Textures: true\" in the pack's config.yaml\n";
    // Searches on from one character after each hit, so a repeated line is counted each time and
    // "once" can be told from "at least once".
    const auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(configure(dir.file("plain"), 0, 1), 1);
    // Dumping is switched off and on within the same capture: the second start must not repeat the
    // line printed by the open.
    gpu_hd_textures_set_dump_enabled(0);
    gpu_hd_textures_set_dump_enabled(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, limited), 1u) << out;

    testing::internal::CaptureStdout();
    EXPECT_EQ(configure(dir.file("nothing_dumped"), 1, 0), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("dumping"), std::string::npos) << "not while dumping is off: " << out;

    fs::create_directories(dir.file("all"));
    // Written before the open, since the line printed during the open already depends on this
    // setting.
    hd_test::write_text(dir.file("all/config.yaml"), "DumpC16Textures: true\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(configure(dir.file("all"), 0, 1), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "kivrel: texture pack: dumping the 4-bit, 8-bit and 15-bit textures drawn\n"), 1u) << out;
}

TEST_F(SessionTest, NonEmptyFolderWithBothSwitchesOffIsAnInactiveSession)
{
    EXPECT_EQ(configure(dir.file("pack"), 0, 0), 1);
    // A folder with both switches off still makes a session that knows its root; it is the empty
    // folder that closes one.
    ASSERT_NE(g_hd_session.session, nullptr);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(diag().active, 0u);
    EXPECT_EQ(diag().root, dir.file("pack"));
}

TEST_F(SessionTest, ReloadKeepsTrackingAndAnotherFolderStartsClean)
{
    gpu_hd_textures_set_vram(vram.data());
    const u32 crc = fill_texture(1);
    // Both folders hold an image for the same checksum, so the tracking lost on the change to `b`
    // is due to the folder and not to a missing match.
    hd_test::write(dir.file("a/" + hd_test::hex(crc) + "-00000000.png"), hd_test::png(256, 256));
    hd_test::write(dir.file("b/" + hd_test::hex(crc) + "-00000000.png"), hd_test::png(256, 256));
    ASSERT_EQ(configure(dir.file("a"), 1, 0), 1);
    // Tracking is kept in the session, so the upload has to come after the open.
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    ASSERT_EQ(g_hd_session.session->uploads.size(), 1u);
    const u64 generation = gpu_hd_textures_generation();

    char error[256];
    ASSERT_EQ(gpu_hd_textures_reload(error, sizeof error), 1) << error;
    // The generation changes although the folder and the tracking stay, which tells images taken
    // before the reload from later ones.
    EXPECT_NE(gpu_hd_textures_generation(), generation);
    // Two records must survive: the fragments tracked by the pack and the session's own list of
    // upload rectangles.
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(g_hd_session.session->hashes_pack), 1u);
    EXPECT_EQ(g_hd_session.session->uploads.size(), 1u);

    ASSERT_EQ(configure(dir.file("b"), 1, 0), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(g_hd_session.session->hashes_pack), 0u);
    EXPECT_TRUE(g_hd_session.session->uploads.empty());

    ASSERT_EQ(configure("", 0, 0), 1);
    EXPECT_EQ(gpu_hd_textures_reload(error, sizeof error), 0);
    EXPECT_STREQ(error, "No texture-pack session is active.");
}

TEST_F(SessionTest, DiagnosticTextKeepsItsPointerWhileUnchanged)
{
    ASSERT_EQ(configure(dir.file("pack"), 1, 1), 1);
    const GpuHdTextureDiag first = diag();
    const GpuHdTextureDiag second = diag();
    // This compares pointers, not texts: an unchanged message must come back at the same address.
    EXPECT_EQ(first.diagnostic, second.diagnostic);
    EXPECT_EQ(second.active, 1u);
    EXPECT_EQ(second.dump, 1u);
    g_hd_session.session->last_error = "disk full";
    EXPECT_STREQ(diag().diagnostic, "disk full");
    EXPECT_STREQ(first.diagnostic, "");  // still valid: the session keeps every text it handed out
    // A hundred changes between the same two texts must leave two stored messages. Storage grows
    // with the number of different texts, not with the number of changes.
    for (int i = 0; i < 100; ++i) {
        g_hd_session.session->last_error = i % 2 ? "disk full" : "";
        diag();
    }
    EXPECT_EQ(g_hd_session.session->messages.size(), 2u) << "a text that comes back is the one kept before";
    g_hd_session.session->last_error.clear();
    // The empty text returns to the very address handed out at the start.
    EXPECT_EQ(diag().diagnostic, first.diagnostic);
}

TEST_F(SessionTest, RendererTableParksTheRenderThreadAndSwitchesTheMode)
{
    const HdTextureRendererOps ops = {record_sync, record_clear, record_mode, nullptr};
    gpu_hd_textures_set_renderer_ops(&ops);
    ASSERT_EQ(configure(dir.file("pack"), 0, 0), 1);
    // Opening with both switches off sets the mode and clears, without a sync.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"mode 0", "clear"}));

    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(1);
    gpu_hd_textures_set_dump_enabled(1);  // already on: nothing
    // The order counts: the render thread is parked first, then the cache is cleared, and the new
    // mode comes last. The second call finds dumping already on and does not even sync.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "clear", "mode 1"}));
    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(0);
    diag();
    // Switching off syncs and changes the mode but does not clear; the last entry comes from
    // reading the diagnostics.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "mode 0", "sync hd_diag"}));

    s_calls.clear();
    gpu_hd_textures_shutdown();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"mode 0", "clear"}));
    EXPECT_EQ(g_hd_session.session, nullptr);
}

// The session has no lock: a call from another thread waits until the owning thread (the emulation
// thread, at its VBlank) runs it, so the renderer table is only ever called there.
TEST_F(SessionTest, CallsFromAnotherThreadRunOnTheOwnerWhenItPumps)
{
    // Entries may be null and are then skipped. With no clear function in this table, the expected
    // list further down has no "clear" in it.
    const HdTextureRendererOps ops = {record_sync_thread, nullptr, record_mode_thread, nullptr};
    gpu_hd_textures_set_renderer_ops(&ops);
    gpu_hd_textures_run_queued_calls();  // this thread owns the session from now on

    // Plain variables written by the other thread. They are read after the join; the atomic flag
    // is the only one polled while that thread runs.
    int configured = -1;
    GpuHdTextureDiag d = {};
    std::atomic<bool> finished{false};
    std::thread other([&] {
        char error[256];
        // The folder text and the error buffer live on the calling thread's side. They stay valid
        // because the call returns only once the owner has run it.
        configured = gpu_hd_textures_configure(dir.file("pack").c_str(), 0, 1, error, sizeof error);
        gpu_hd_textures_set_dump_enabled(0);
        gpu_hd_textures_get_diag(&d);
        finished = true;
    });
    // Waits until the call is really queued. Checked earlier, a null session would prove only that
    // the other thread had not got that far.
    while (hd_session_queued_calls() == 0)
        std::this_thread::yield();
    EXPECT_EQ(g_hd_session.session, nullptr) << "the call waits for the owner";
    // The other thread makes three calls in a row and blocks in each, so one pump is not enough:
    // the owner pumps until the flag is set.
    while (!finished) {
        gpu_hd_textures_run_queued_calls();
        std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ(configured, 1);
    EXPECT_STREQ(d.root, dir.file("pack").c_str());
    EXPECT_EQ(d.dump, 0u);
    // The configure switched dumping on, hence "mode 1" first; then come the switch off and the
    // diagnostics, in the order they were made.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"mode 1", "sync hd_set_dump", "mode 0", "sync hd_diag"}));
    for (const std::thread::id id : s_call_threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // Once the owner lets go, a caller on any thread runs its own call.
    gpu_hd_textures_end_queued_calls();
    s_call_threads.clear();
    // No thread pumps any more, so if this call were still queued the join would never return.
    std::thread late([] { gpu_hd_textures_set_dump_enabled(1); });
    late.join();
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    ASSERT_FALSE(s_call_threads.empty());
    EXPECT_NE(s_call_threads.front(), std::this_thread::get_id());
    // The fixture's teardown clears the calls but not the threads, so the test clears them itself.
    s_call_threads.clear();
}

TEST_F(SessionTest, WithoutTheRendererTrackingGoesOnAndNothingBreaks)
{
    gpu_hd_textures_set_vram(vram.data());
    const u32 crc = fill_texture(2);
    hd_test::write(dir.file("pack/" + hd_test::hex(crc) + "-00000000.png"), hd_test::png(4, 4));
    ASSERT_EQ(configure(dir.file("pack"), 1, 1), 1);
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    // No renderer table is set in this test: switching dumping off and on has to work without one
    // and must not drop the tracked upload.
    gpu_hd_textures_set_dump_enabled(0);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(g_hd_session.session->hashes_pack), 1u);
    EXPECT_EQ(diag().dump, 1u);
}

// A session over a "Hashes.ini" pack holding the page-1 texture, preloaded so that draws are answered at
// once.
struct HookTest : SessionTest {
    u32 crc = 0;

    // The order matters. The image is named after the checksum of the texels, so VRAM is filled
    // first; the open preloads the image, so the file must exist by then; the upload is tracked
    // last, in the session just opened.
    void SetUp() override
    {
        gpu_hd_textures_set_vram(vram.data());
        crc = fill_texture(3);
        hd_test::write(dir.file("pack/" + hd_test::hex(crc) + "-00000000.png"), hd_test::png(256, 256));
        std::string message;
        ASSERT_EQ(configure(dir.file("pack"), 1, 0, &message), 1) << message;
        gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    }

    // The edges are inclusive: 0 to 63 covers 64 texels.
    int draw(u16 texpage, i32 left, i32 top, i32 right, i32 bottom, u32 window, GpuHdTextureImage* image)
    {
        const i32 uv[4] = {left, top, right, bottom};
        return gpu_hd_textures_acquire_draw(texpage, 0, 0, uv, window, 0, image);
    }
};

TEST_F(HookTest, DrawsAreCheckedAndFoldedByTheTextureWindow)
{
    // The mask counts in steps of 8 texels: 0x1F * 8 = 248, and 255 with those bits cleared is 7.
    // The rows are not masked, so v still runs from 0 to 63.
    constexpr u32 kMaskX = 0x1F;  // every u folds to u & 7
    // The range checks come before the folding: a right edge of 256, or a left edge of 9 beyond a
    // right edge of 8, is refused although the window would bring both into 0 to 7.
    struct Case {
        u16 texpage;
        i32 left, top, right, bottom;
        u32 window;
        int ready;
        const char* why;
    } cases[] = {
        {kTexpage15, 0, 0, 63, 63, 0, 1, "the whole upload"},
        {kTexpage15, 8, 4, 15, 7, 0, 1, "inside it"},
        {kTexpage15, 0, 0, 255, 63, kMaskX, 1, "u 0..255 folded to 0..7"},
        {kTexpage15, 0, 0, 256, 63, kMaskX, 0, "right edge 256"},
        {kTexpage15, 9, 0, 8, 63, kMaskX, 0, "left beyond right"},
        {kTexpage15, 0, -1, 7, 63, 0, 0, "negative top"},
        {1 | (3 << 7), 0, 0, 63, 63, 0, 0, "mode 3"},
        {kTexpage15, 0, 0, 64, 63, 0, 0, "beyond the upload"},
    };
    for (const Case& c : cases) {
        GpuHdTextureImage image;
        EXPECT_EQ(draw(c.texpage, c.left, c.top, c.right, c.bottom, c.window, &image), c.ready) << c.why;
        if (c.ready) {
            // The image is four times the size of the 64-texel upload. The source rectangle is
            // that of the whole upload even when the draw uses just 8 x 4 texels of it.
            EXPECT_EQ(image.width, 256) << c.why;
            EXPECT_EQ(image.src_w, 64) << c.why;
            EXPECT_EQ(image.src_h, 64) << c.why;
            EXPECT_EQ(image.src_x, 0) << c.why;
            EXPECT_EQ(image.src_y, 0) << c.why;
            EXPECT_EQ(image.kind, 1) << c.why;
            // The checksum fills the upper 32 bits of the key; the lower ones are 0 here, as is
            // the index in the file name.
            EXPECT_EQ(image.key, u64{crc} << 32) << c.why;
            EXPECT_EQ(image.revision, gpu_hd_textures_generation()) << c.why;
            EXPECT_NE(image.pixels, nullptr) << c.why;
        }
        // Called for refused draws too, so a release has to accept an image that holds no lease.
        gpu_hd_textures_release_image(&image);
        EXPECT_EQ(image.lease, nullptr);
    }
    const GpuHdTextureDiag d = diag();
    // Refused draws count as queries as well: eight queries, of which three were answered.
    EXPECT_EQ(d.draw_queries, std::size(cases));
    EXPECT_EQ(d.ready_draws, 3u);
    EXPECT_EQ(d.matched_draws, 3u);
}

TEST_F(HookTest, LaterUploadOverHalfTheTextureDropsTheReplacement)
{
    GpuHdTextureImage image;
    ASSERT_EQ(draw(kTexpage15, 0, 0, 63, 63, 0, &image), 1);
    gpu_hd_textures_release_image(&image);
    // The begin and track calls form a pair round one upload. VRAM itself is not changed here: the
    // same texels uploaded as a 32 x 64 rectangle have another checksum, for which the pack has no
    // image.
    gpu_hd_textures_begin_upload(kPageX, 0, 32, 64);
    gpu_hd_textures_track_upload(kPageX, 0, 32, 64);
    // The whole draw now spans two uploads, and the left half alone belongs to the new one;
    // neither gets an image.
    EXPECT_EQ(draw(kTexpage15, 0, 0, 63, 63, 0, &image), 0);
    EXPECT_EQ(draw(kTexpage15, 0, 0, 31, 63, 0, &image), 0);
    // The half nobody wrote over still holds the original texels, so it keeps its replacement.
    ASSERT_EQ(draw(kTexpage15, 32, 0, 63, 63, 0, &image), 1);
    gpu_hd_textures_release_image(&image);
    EXPECT_EQ(diag().applied_draws, 0u) << "only the OpenGL draw reports applied replacements";
    gpu_hd_textures_note_applied();
    EXPECT_EQ(diag().applied_draws, 1u);
}

TEST_F(HookTest, UploadsListHoldsEachRectangleOnceAndAtMost256)
{
    auto& uploads = g_hd_session.session->uploads;
    ASSERT_EQ(uploads.size(), 1u);
    // The same rectangle again must not lengthen the list.
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    EXPECT_EQ(uploads.size(), 1u);

    // The same one-word texel at 256 more places: each upload has the replacement of its checksum.
    const u32 one = hd_texture_crc32_words_le(&vram[kPageX], 1);
    hd_test::write(dir.file("pack/" + hd_test::hex(one) + "-00000000.png"), hd_test::png(2, 2));
    char error[256];
    ASSERT_EQ(gpu_hd_textures_reload(error, sizeof error), 1) << error;
    // Fetched again after the reload instead of using the reference taken before it.
    auto& kept = g_hd_session.session->uploads;
    ASSERT_EQ(kept.size(), 1u);
    // 255 places, columns 256 to 510 of row 100, fill the list: 1 + 255 = 256. The word is written
    // to VRAM first, because tracking reads the texels from there.
    for (int i = 0; i < 255; i++) {
        const int x = 256 + (i % 512), y = 100 + i / 512;
        vram[y * 1024 + x] = vram[kPageX];
        gpu_hd_textures_track_upload(x, y, 1, 1);
    }
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_EQ(kept.front(), (std::array<u16, 4>{kPageX, 0, 64, 64})) << "the oldest goes first";
    vram[200 * 1024 + 10] = vram[kPageX];
    // The 257th rectangle pushes out the page-1 texture, so the first place of the loop is now the
    // oldest.
    gpu_hd_textures_track_upload(10, 200, 1, 1);
    EXPECT_EQ(kept.size(), 256u);
    EXPECT_EQ(kept.front(), (std::array<u16, 4>{256, 100, 1, 1}));
    EXPECT_EQ(kept.back(), (std::array<u16, 4>{10, 200, 1, 1}));
}

TEST_F(HookTest, DoubtfulTrackingFallsBackToAReset)
{
    HdTexturePack* pack = g_hd_session.session->hashes_pack;
    // Each step is a lambda without captures, which is why it fits a plain function pointer.
    struct Case {
        void (*step)();
        const char* why;
    } cases[] = {
        {[] { gpu_hd_textures_track_upload(0, 0, 1024, 512); }, "a whole-VRAM upload"},
        {[] { gpu_hd_textures_begin_copy(0, 0, 512, 0, 0, 16); }, "a copy of width 0"},
        {[] { gpu_hd_textures_invalidate(0, 0, 1025, 1); }, "a write wider than VRAM"},
    };
    for (const Case& c : cases) {
        // Tracked anew in each round, since the step before has emptied the tracking.
        gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
        ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u) << c.why;
        c.step();
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u) << c.why;
    }
    // A copy elsewhere leaves the texture tracked, and the end needs no begin.
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    // Source and target start at row 256, while the texture lies in rows 0 to 63, so no fragment
    // is cut.
    gpu_hd_textures_begin_copy(0, 256, 512, 256, 16, 16);
    gpu_hd_textures_end_copy();
    gpu_hd_textures_end_copy();
    GpuHdTextureImage image;
    EXPECT_EQ(draw(kTexpage15, 0, 0, 63, 63, 0, &image), 1);
    gpu_hd_textures_release_image(&image);
}

TEST_F(HookTest, ReplacementsOffOrNoSessionGiveNoImage)
{
    GpuHdTextureImage image;
    gpu_hd_textures_set_dump_enabled(1);
    // The pack still has the image and the upload is tracked again below; with replacements off
    // the draw gets nothing all the same.
    ASSERT_EQ(configure(dir.file("pack"), 0, 1), 1);
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    EXPECT_EQ(draw(kTexpage15, 0, 0, 63, 63, 0, &image), 0);
    EXPECT_EQ(image.lease, nullptr);
    ASSERT_EQ(configure("", 0, 0), 1);
    EXPECT_EQ(draw(kTexpage15, 0, 0, 63, 63, 0, &image), 0);
    // Without a session, null coordinates and even a null image are accepted and answered with 0.
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kTexpage15, 0, 0, nullptr, 0, 0, &image), 0);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kTexpage15, 0, 0, nullptr, 0, 0, nullptr), 0);
    gpu_hd_textures_release_image(nullptr);
}

TEST_F(SessionTest, FolderPackReplacesADrawOnceItsImageIsDecoded)
{
    gpu_hd_textures_set_vram(vram.data());
    fill_texture(4);
    FolderTextureKey key = {};
    // A folder pack names its images by a hash of the texels in VRAM together with sizes and mode,
    // so the name can be formed only after the texture is filled in. Mode 2 matches the mode bits
    // of kTexpage15.
    key.texture_hash = folder_texture_hash_rect(vram.data(), vram.size(), kPageX, 0, 64, 64);
    key.width = key.height = key.region_width = key.region_height = 64;
    key.mode = 2;
    char name[128];
    ASSERT_GT(folder_texture_format_name(&key, name, sizeof name), 0);
    hd_test::write(dir.file(std::string("pack/replacements/") + name + ".png"), hd_test::png(256, 256));
    // Opening with replacements on preloads the pack, so the first draw is answered.
    char error[256];
    ASSERT_EQ(gpu_hd_textures_configure(dir.file("pack").c_str(), 1, 0, error, sizeof error), 1) << error;
    EXPECT_EQ(diag().format, 2u);
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    const i32 uv[4] = {0, 0, 63, 63};
    GpuHdTextureImage image;
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kTexpage15, 0, 0, uv, 0, 0, &image), 1) << "preloaded";
    // Kind 2 is an image from a folder pack; the "Hashes.ini" pack above gives kind 1.
    EXPECT_EQ(image.kind, 2);
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.src_w, 64);
    EXPECT_EQ(image.src_h, 64);
    EXPECT_NE(image.pixels, nullptr);
    gpu_hd_textures_release_image(&image);

    // Half the texture uploaded anew: the replacement no longer covers the draw.
    gpu_hd_textures_begin_upload(kPageX, 0, 32, 64);
    gpu_hd_textures_track_upload(kPageX, 0, 32, 64);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kTexpage15, 0, 0, uv, 0, 0, &image), 0);
}

}  // namespace

namespace {

// Residency beside a save state, on the hook fixture's session: its one tracked upload matches the pack.
struct ResidencyTest : HookTest {
    // The saved block belongs to the caller and is released with free, so the bytes are copied
    // into a vector first.
    std::vector<u8> save()
    {
        void* blob = nullptr;
        size_t length = 0;
        EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &length), 1);
        std::vector<u8> bytes(static_cast<u8*>(blob), static_cast<u8*>(blob) + length);
        std::free(blob);
        return bytes;
    }

    u64 tracked() const { return hd_texture_pack_tracking_upload_count(g_hd_session.session->hashes_pack); }

    int drawn()
    {
        GpuHdTextureImage image;
        const int ready = draw(kTexpage15, 0, 0, 63, 63, 0, &image);
        gpu_hd_textures_release_image(&image);
        return ready;
    }
};

TEST_F(ResidencyTest, ASavedRecordBringsTheResidentReplacementsBack)
{
    const std::vector<u8> record = save();
    // The first 16 bytes are the header: the magic at 0, the version at 4, a check of VRAM at 8
    // and one of the pack at 12. The tracking image follows.
    ASSERT_GE(record.size(), 16u);
    EXPECT_EQ(std::memcmp(record.data(), "PHDR", 4), 0);
    EXPECT_EQ(record[4], 2);
    // Empties the tracking first, so that the draw answered at the end can come only from the
    // loaded record.
    gpu_hd_textures_reset_tracking();
    ASSERT_EQ(drawn(), 0) << "nothing tracked, nothing replaced";
    ASSERT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 1);
    EXPECT_EQ(tracked(), 1u);
    EXPECT_EQ(drawn(), 1);
}

TEST_F(ResidencyTest, RecordsThatDoNotFitThisPackOrVramAreRefusedWhole)
{
    const std::vector<u8> record = save();
    // Works on a copy, so each case differs from the good record in a single byte.
    const auto changed = [&](size_t at, u8 value) {
        std::vector<u8> copy = record;
        copy[at] = value;
        return copy;
    };
    struct Case {
        std::vector<u8> bytes;
        const char* why;
    } cases[] = {
        {{}, "empty"},
        {std::vector<u8>(record.begin(), record.begin() + 15), "shorter than the header"},
        {std::vector<u8>(record.begin(), record.end() - 1), "a truncated tracking image"},
        {changed(0, 'X'), "another magic"},
        {changed(4, 1), "version 1"},
        {changed(4, 3), "version 3"},
        {changed(8, static_cast<u8>(record[8] ^ 1)), "saved with other VRAM"},
        {changed(12, static_cast<u8>(record[12] ^ 1)), "saved with another pack"},
    };
    // Starting from empty tracking, a count above 0 would show that a refused record was partly
    // loaded.
    gpu_hd_textures_reset_tracking();
    for (const Case& c : cases) {
        EXPECT_EQ(gpu_hd_textures_residency_load(c.bytes.data(), c.bytes.size()), 0) << c.why;
        EXPECT_EQ(tracked(), 0u) << c.why << ": a refused record changes nothing";
    }
    // Exactly a header: judged by the tracking check on an empty image, as any payload is.
    const std::vector<u8> header(record.begin(), record.begin() + 16);
    // The pointer is one past the header and the length is 0, so nothing is read through it. The
    // load must agree with the check, whatever the check says of an empty image.
    EXPECT_EQ(gpu_hd_textures_residency_load(header.data(), header.size()),
              hd_texture_pack_tracking_state_check(header.data() + 16, 0));
}

TEST_F(ResidencyTest, AChangedVramWordOrKeySetRefusesTheRecord)
{
    const std::vector<u8> record = save();
    vram[300 * 1024 + 900] ^= 1;  // far from the texture, but VRAM is no longer what was saved
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 0);
    // The second XOR restores the word, so the refusal below is due to the pack alone.
    vram[300 * 1024 + 900] ^= 1;

    // The same folder with one more replacement: another key set, another identity.
    hd_test::write(dir.file("pack/0BADF00D-00000000.png"), hd_test::png(4, 4));
    ASSERT_EQ(configure(dir.file("pack"), 1, 0), 1);
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 0);
}

TEST_F(ResidencyTest, WithoutAHashesPackOrVramNothingIsSavedOrLoaded)
{
    const std::vector<u8> record = save();
    // Values that no failure would return, so null and 0 afterwards prove that the call reset both
    // outputs.
    void* blob = reinterpret_cast<void*>(1);
    size_t length = 1;
    gpu_hd_textures_set_vram(nullptr);
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &length), 0);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(gpu_hd_textures_residency_load(record.data(), record.size()), 0);
    gpu_hd_textures_set_vram(vram.data());
    ASSERT_EQ(configure(dir.file("folder"), 1, 0), 1);  // a folder pack keeps no residency
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &length), 0);
}

TEST_F(ResidencyTest, RestageTracksTheListedUploadsVramStillHolds)
{
    ASSERT_EQ(g_hd_session.session->uploads.size(), 1u);
    // Restage drops the tracking and then reads each listed rectangle from VRAM again, so the
    // count stays 1 and does not grow to 2.
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 1u);
    EXPECT_EQ(drawn(), 1) << "the upload was read back from VRAM";

    // VRAM replaced wholesale with other texels: the entry is skipped, and kept for a later restage.
    const u16 before = vram[kPageX];
    // One changed texel out of 4096 is enough, as the checksum covers the whole rectangle.
    vram[kPageX] ^= 0x7FFF;
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 0u);
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(g_hd_session.session->uploads.size(), 1u);
    vram[kPageX] = before;
    gpu_hd_textures_restage();
    EXPECT_EQ(drawn(), 1);

    // With an empty list, restage only resets.
    g_hd_session.session->uploads.clear();
    gpu_hd_textures_restage();
    EXPECT_EQ(tracked(), 0u);
}

}  // namespace

namespace {

// A folder pack for the page-1 texture uploaded as two halves of 32 x 64: the tests choose which halves
// have replacements, so that a draw of the whole texture is covered in part or by several parts.
struct CompositionTest : SessionTest {
    // No pack is opened here. The tests write their images first and then call `open_pack`,
    // because the open is what preloads them.
    void SetUp() override
    {
        gpu_hd_textures_set_vram(vram.data());
        fill_texture(5);
    }

    // The name depends on the texels in VRAM, so it holds only while they are unchanged. Half 0
    // starts at column 64, half 1 at column 96.
    std::string half_name(int half) const
    {
        FolderTextureKey key = {};
        key.texture_hash = folder_texture_hash_rect(vram.data(), vram.size(), kPageX + 32 * half, 0, 32, 64);
        key.width = key.region_width = 32;
        key.height = key.region_height = 64;
        key.mode = 2;
        char name[128];
        EXPECT_EQ(folder_texture_format_name(&key, name, sizeof name), 1);
        return dir.file(std::string("pack/replacements/") + name + ".png");
    }

    // The two uploads are tracked separately, so a draw of all 64 columns meets two parts. The
    // texels are in VRAM already.
    void open_pack()
    {
        std::string message;
        ASSERT_EQ(configure(dir.file("pack"), 1, 0, &message), 1) << message;
        gpu_hd_textures_track_upload(kPageX, 0, 32, 64);
        gpu_hd_textures_track_upload(kPageX + 32, 0, 32, 64);
    }

    int draw(GpuHdTextureImage* image)
    {
        const i32 uv[4] = {0, 0, 63, 63};
        return gpu_hd_textures_acquire_draw(kTexpage15, 0, 0, uv, 0, 0, image);
    }

    // The base layer's colour for a VRAM word, each 5-bit channel widened to 8 bits.
    static std::array<u8, 4> widened(u16 word)
    {
        // Adding 15, about half of 31, rounds to the nearest value: 1 gives 270 / 31 = 8, 16 gives
        // 4095 / 31 = 132, and 31 gives 255.
        const auto c = [](u32 v) { return static_cast<u8>((v * 255 + 15) / 31); };
        // The channels run from the low bits up. A word of 0 is fully transparent, bit 15 makes a
        // texel half transparent, and other texels are opaque.
        return {c(word & 31), c((word >> 5) & 31), c((word >> 10) & 31),
                static_cast<u8>(word == 0         ? 0
                                : (word & 0x8000) ? 128
                                                  : 255)};
    }
};

TEST_F(CompositionTest, APartCoveringHalfTheDrawLeavesVramTexelsInTheOtherHalf)
{
    hd_test::write(half_name(0), hd_test::png(64, 128, 3, 0xC8));  // the left half at twice its size
    open_pack();
    GpuHdTextureImage image;
    ASSERT_EQ(draw(&image), 1);
    // Kind 4 is a composition: an image built for this draw from replacement parts over VRAM
    // texels.
    EXPECT_EQ(image.kind, 4);
    EXPECT_EQ(image.width, 128) << "twice the draw's 64 texels, as the part is twice its source";
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(image.src_w, 64);
    EXPECT_NE(image.key & (u64{1} << 63), 0u);
    // The stride counts bytes and a pixel takes four of them.
    const auto at = [&](int x, int y) {
        const u8* p = image.pixels + static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) * 4;
        return std::array<u8, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(10, 20), (std::array<u8, 4>{0xC8, 0xC8, 0xC8, 255})) << "the part";
    EXPECT_EQ(at(63, 127), (std::array<u8, 4>{0xC8, 0xC8, 0xC8, 255}));
    // Each VRAM texel fills a block of 2 x 2 pixels: pixel 101,37 shows column 50, row 18 of the
    // texture. Column 64 is the first one right of the part.
    for (const auto& [x, y] : {std::pair{64, 0}, {101, 37}, {127, 127}})
        EXPECT_EQ(at(x, y), widened(vram[(y / 2) * 1024 + kPageX + x / 2])) << x << ", " << y;
    gpu_hd_textures_release_image(&image);
}

TEST_F(CompositionTest, TheSameDrawReusesItsCompositionAndSeveralPartsMakeOne)
{
    hd_test::write(half_name(0), hd_test::png(32, 64, 3, 0x20));
    hd_test::write(half_name(1), hd_test::png(32, 64, 3, 0xE0));
    open_pack();
    GpuHdTextureImage first, second;
    ASSERT_EQ(draw(&first), 1);
    // The first lease is still held here; the second draw has to share its pixels, not build a
    // copy.
    ASSERT_EQ(draw(&second), 1);
    EXPECT_EQ(first.key, second.key);
    EXPECT_EQ(first.pixels, second.pixels);
    // Row 10, column 5 lies in the left part and column 40 in the right one. At this size a row is
    // 64 pixels of four bytes.
    EXPECT_EQ(first.pixels[(10 * 64 + 5) * 4], 0x20);
    EXPECT_EQ(first.pixels[(10 * 64 + 40) * 4], 0xE0);
    GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u);
    // Counted for the one build; the draw that reused it adds nothing.
    EXPECT_EQ(d.composition_pixels, 64u * 64u);

    // A tracking reset releases the cache; the leases keep their pixels.
    gpu_hd_textures_reset_tracking();
    EXPECT_TRUE(g_hd_session.session->compositions.empty());
    // Read after the cache was emptied: the lease alone keeps the pixels alive until it is
    // released.
    EXPECT_EQ(first.pixels[(10 * 64 + 40) * 4], 0xE0);
    gpu_hd_textures_release_image(&first);
    gpu_hd_textures_release_image(&second);
}

TEST_F(CompositionTest, APartThatNeverDecodesLeavesACompositionOfTheRest)
{
    hd_test::write(half_name(0), hd_test::png(32, 64, 3, 0x20));
    hd_test::write(half_name(1), {1, 2, 3});  // not an image: it fails, and stays failed
    open_pack();
    GpuHdTextureImage image;
    ASSERT_EQ(draw(&image), 1);
    EXPECT_EQ(image.kind, 4);
    ASSERT_EQ(g_hd_session.session->compositions.size(), 1u);
    // The mask has one bit for each part, and the test does not rely on which part comes first, so
    // both 1 and 2 are accepted.
    const u64 mask = g_hd_session.session->compositions[0]->decoded_mask;
    EXPECT_TRUE(mask == 1u || mask == 2u) << "only the decoded part took part: " << mask;
    const u8* p = image.pixels + (10 * 64 + 40) * 4;
    EXPECT_EQ((std::array<u8, 4>{p[0], p[1], p[2], p[3]}), widened(vram[10 * 1024 + kPageX + 40]))
        << "VRAM texels where the other part would be";
    EXPECT_EQ(image.pixels[(10 * 64 + 5) * 4], 0x20);
    gpu_hd_textures_release_image(&image);
    // Looked up under the full mask of 3, this draw would miss and build again; the count of 1
    // shows that it does not.
    ASSERT_EQ(draw(&image), 1);
    gpu_hd_textures_release_image(&image);
    EXPECT_EQ(diag().composition_builds, 1u) << "found again under the smaller mask";
}

// While a part still decodes, the draw gets a composition of the ready part under that smaller mask;
// once both are ready the next draw builds the whole one, and the draw after that finds it.
TEST_F(CompositionTest, APartStillDecodingLeavesACompositionUntilItIsReady)
{
    hd_test::write(half_name(0), hd_test::png(32, 64, 3, 0x20));
    hd_test::write(half_name(1), hd_test::png(32, 64, 3, 0xE0));
    open_pack();
    FolderTexturePack* pack = g_hd_session.session->folder_pack;
    u64 right = 0;
    // Entries are numbered from 1, so 0 can stand for "not found".
    for (size_t i = 0; i < pack->entries.size(); ++i)
        if (pack->entries[i].path == half_name(1))
            right = i + 1;
    ASSERT_NE(right, 0u);
    // The right half's preloaded image dropped, so that it is decoded again on demand behind a worker
    // that is held.
    folder_test::HeldWorker held(pack);
    {
        // The cache is shared with the worker thread, so it is changed under the worker's mutex.
        // The block ends before the draw, so the draw does not run with the mutex held.
        std::lock_guard<std::mutex> guard(held.w.mutex);
        ASSERT_TRUE(held.w.decode_cache.at(right).pinned);
        held.w.decode_cache.erase(right);
        // The erased image was pinned, so the count of pinned images has to go down with it.
        --held.w.pinned_count;
    }
    GpuHdTextureImage image;
    ASSERT_EQ(draw(&image), 1);
    EXPECT_EQ(image.kind, 4);
    ASSERT_EQ(g_hd_session.session->compositions.size(), 1u);
    const u64 partial = g_hd_session.session->compositions[0]->decoded_mask;
    EXPECT_TRUE(partial == 1u || partial == 2u) << "the left part alone: " << partial;
    const u8* p = image.pixels + (10 * 64 + 40) * 4;
    EXPECT_EQ((std::array<u8, 4>{p[0], p[1], p[2], p[3]}), widened(vram[10 * 1024 + kPageX + 40]));
    gpu_hd_textures_release_image(&image);

    held.release();
    int ready = 0;
    // Waits up to about two minutes of 1 ms steps, longer in sanitizer runs. The loop also ends on
    // a result other than 0 and 1, which the check after it reports as a failure.
    for (int i = 0; i < 120000 * kSanitizedWaitScale && ready == 0; ++i) {
        ready = folder_texture_pack_request_decode(pack, right);
        if (ready == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ready, 1);
    ASSERT_EQ(draw(&image), 1);
    EXPECT_EQ(image.pixels[(10 * 64 + 40) * 4], 0xE0) << "the right part is in";
    EXPECT_EQ(image.pixels[(10 * 64 + 5) * 4], 0x20);
    gpu_hd_textures_release_image(&image);
    GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 2u);
    ASSERT_EQ(g_hd_session.session->compositions.size(), 2u);
    // One composition has the single bit of the left part, the other both bits. The OR does not
    // depend on their order in the cache.
    EXPECT_EQ(g_hd_session.session->compositions[0]->decoded_mask | g_hd_session.session->compositions[1]->decoded_mask,
              3u)
        << "the whole mask beside the smaller one";
    // Taken before the last draw, so that draw's own hit is what is measured.
    const u64 hits = d.composition_hits;
    ASSERT_EQ(draw(&image), 1);
    gpu_hd_textures_release_image(&image);
    d = diag();
    EXPECT_EQ(d.composition_builds, 2u) << "the whole composition is found";
    EXPECT_EQ(d.composition_hits, hits + 1);
}

TEST_F(CompositionTest, ACompositionWiderThan8192PixelsIsNotBuilt)
{
    hd_test::write(half_name(0), hd_test::png(8192, 64, 3, 0x20));  // 256 times its 32 texels
    open_pack();
    GpuHdTextureImage image;
    // The part sets the scale: 256 times the draw's 64 texels would be 16384 pixels. The draw is
    // refused outright, not composed at a smaller scale.
    EXPECT_EQ(draw(&image), 0);
    EXPECT_EQ(diag().composition_builds, 0u);
}

}  // namespace

namespace {

// Dumping through the session: a write that fails stops dumping with its reason; switching dumping on
// again clears the failure everywhere it is kept, so the next dump is written.
TEST_F(SessionTest, AFailedDumpIsClearedBySwitchingDumpingOnAgain)
{
    gpu_hd_textures_set_vram(vram.data());
    fill_texture(6);
    // The texture is a 15-bit one, so without this setting it would not be dumped and no write
    // could fail.
    hd_test::write_text(dir.file("pack/config.yaml"), "DumpC16Textures: true\n");
    ASSERT_EQ(configure(dir.file("pack"), 0, 1), 1);
    // The open created this folder. A file of the same name takes its place, so the directory
    // cannot be created when the dump is written.
    fs::remove_all(dir.file("pack/dumps"));
    hd_test::write_text(dir.file("pack/dumps"), "in the way");
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    const i32 uv[4] = {0, 0, 63, 63};
    // The draw queues the dump; the failure is seen at the flush below.
    gpu_hd_textures_observe_draw(kTexpage15, 0, 0, uv, 0, 0);

    gpu_hd_textures_set_dump_enabled(0);  // the flush fails: dumping stays on, failed
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    // The switch still reads as on, while the diagnostics report dumping as off because it has
    // failed.
    EXPECT_EQ(diag().dump, 0u);
    EXPECT_NE(std::string(diag().diagnostic).find("cannot create texture dump directory: "), std::string::npos)
        << diag().diagnostic;

    // The cause is removed first; switching on then clears the failure.
    fs::remove(dir.file("pack/dumps"));
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(diag().dump, 1u);
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    gpu_hd_textures_observe_draw(kTexpage15, 0, 0, uv, 0, 1);
    // Switching off flushes the queue, so the files can be counted straight after it.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.file("pack/dumps")))
        files += e.path().extension() == ".png";
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(diag().dumped_textures, 2u) << "jobs queued: the one that failed and the one written";
}

TEST_F(SessionTest, NothingIsDumpedWhileGeneratedFramesAreDrawn)
{
    gpu_hd_textures_set_vram(vram.data());
    fill_texture(7);
    hd_test::write_text(dir.file("pack/config.yaml"), "DumpC16Textures: true\n");
    ASSERT_EQ(configure(dir.file("pack"), 0, 1), 1);
    gpu_hd_textures_track_upload(kPageX, 0, 64, 64);
    const i32 uv[4] = {0, 0, 63, 63};
    gpu_hd_textures_suppress_dumps(1);
    gpu_hd_textures_observe_draw(kTexpage15, 0, 0, uv, 0, 0);
    gpu_hd_textures_suppress_dumps(0);
    // The flush makes the count of 0 final: a dump still waiting in the queue would have been
    // written by now.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(diag().dumped_textures, 0u);
    EXPECT_EQ(diag().draw_queries, 1u) << "offered, and not recorded";
}

}  // namespace
