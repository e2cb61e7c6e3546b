// Publication of announced modules: only a module file inside the canonical cache root is prepared; its
// digests are recorded from the descriptor it is pinned by, and that descriptor is what loads, so a file
// swapped afterwards is not what runs; commits are refused while loading is frozen and for a path loaded
// already. And the pipeline's side: announcements committed one a poll in order, a prepare retried.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "execution/verified_library.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_publish.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// A module of `p` placed in the cache without a record, as the compile script leaves it; the loader
// started on the cache.
std::string place(const TempDir& cache, const OverlayProgram& p)
{
    CodegenMachine m(p.name);
    const std::string path = overlay_place_in_cache(cache, p, m, false);
    overlay_loader_init(cache.path().c_str(), kOverlayGame, 0);
    return path;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class OverlayPublish : public testing::Test {
protected:
    void TearDown() override
    {
        overlay_loader_set_load_freeze(0);
        overlay_loader_reset();
        std::error_code ignored;
        fs::remove_all(cache.path() + "2", ignored);
        fs::remove_all(cache.path() + "x", ignored);
    }
    TempDir cache, outside;
};

TEST_F(OverlayPublish, OnlyAModuleNameInsideTheCanonicalRootPasses)
{
    const std::string module = place(cache, kOverlayRoutine);
    const std::string name = base_name(module);
    // Copies of the module where a textual check would take them for the cache's.
    const std::string sibling = cache.path() + "2", beside = cache.path() + "x";
    for (const std::string& folder : {sibling, beside, outside.path()}) {
        fs::create_directories(folder);
        fs::copy_file(module, folder + "/" + name, fs::copy_options::overwrite_existing);
    }
    fs::create_directory_symlink(outside.path(), cache.path() + "/out");
    fs::copy_file(module, fs::path(module).parent_path() / "not_a_module.so");
    const std::string dots = cache.path() + "/../" + fs::path(beside).filename().string() + "/" + name;

    struct Case {
        std::string path;
        int valid;
        const char* why;
    };
    const Case cases[] = {
        {module, 1, "the module in its cache folder"},
        {sibling + "/" + name, 0, "a sibling folder whose name begins with the root's"},
        {dots, 0, "a path through .. that begins with the root"},
        {cache.path() + "/out/" + name, 0, "a symbolic link out of the root"},
        {fs::path(module).parent_path().string() + "/not_a_module.so", 0, "not a module's name"},
        {cache.path() + "/none/" + name, 0, "nothing there"},
        {"", 0, "empty"},
    };
    for (const Case& c : cases) {
        char canonical[768] = {};
        EXPECT_EQ(published_path_valid(c.path.c_str(), canonical), c.valid) << c.why;
        PreparedOverlay* prepared = overlay_loader_prepare_published(c.path.c_str());
        EXPECT_EQ(prepared != nullptr, c.valid == 1) << c.why;
        overlay_loader_discard_prepared(prepared);
        if (c.valid) {
            EXPECT_STREQ(canonical, module.c_str());
        }
    }
    overlay_loader_reset();
    EXPECT_EQ(published_path_valid(module.c_str(), nullptr), 0) << "nothing while the loader is inactive";
}

// A module put into the cache with no announcement has no record and never loads; one prepared has its
// digests recorded from the pinned descriptor, and the bytes that were hashed are what loads, whatever
// the path holds by the commit.
TEST_F(OverlayPublish, TheRecordIsMadeAtPrepareAndThePinnedFileIsWhatLoads)
{
    const std::string module = place(cache, kOverlayRoutine);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_one_dll(module.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no recorded SHA-256"), std::string::npos);

    PreparedOverlay* prepared = overlay_loader_prepare_published(module.c_str());
    ASSERT_NE(prepared, nullptr);
    EXPECT_TRUE(verified_file_matches_record(module, nullptr)) << "the module's digest is recorded";
    EXPECT_TRUE(verified_file_matches_record(overlay_manifest_beside(module), nullptr)) << "and its manifest's";

    // Another module's bytes renamed over the path after prepare.
    const std::string swap = module + ".swap";
    fs::copy_file(kOverlayMix.module, swap);
    fs::rename(swap, module);
    EXPECT_FALSE(verified_file_matches_record(module, nullptr)) << "the file at the path is not the recorded one";
    EXPECT_EQ(overlay_loader_commit_published(prepared), 3) << "the routine's three functions, from the pinned file";
    EXPECT_EQ(overlay_loader_registered_count(), 3u);
}

TEST_F(OverlayPublish, APathCommitsOnceAndNotWhileLoadingIsFrozen)
{
    const std::string module = place(cache, kOverlayRoutine);
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(module.c_str())), 0);
    EXPECT_EQ(overlay_loader_registered_count(), 0u) << "frozen: the prepared module was freed";
    overlay_loader_set_load_freeze(0);

    EXPECT_GT(overlay_loader_commit_published(overlay_loader_prepare_published(module.c_str())), 0);
    const u32 registered = overlay_loader_registered_count();
    // The module is mapped already, so a second prepare may give nothing; either way nothing loads again.
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(module.c_str())), 0) << "loaded once";
    EXPECT_EQ(overlay_loader_registered_count(), registered);
    EXPECT_EQ(overlay_loader_commit_published(nullptr), 0);
    overlay_loader_discard_prepared(nullptr);
}

// A second prepare of a module that is loaded is refused; the descriptor it was tried through is closed
// and its number reused for the next module, which must load as itself and not be taken for the first.
TEST_F(OverlayPublish, AModulePublishedAfterARefusedSecondCopyLoadsAsItself)
{
    const std::string routine = place(cache, kOverlayRoutine);
    const std::string mix = place(cache, kOverlayMix);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(routine.c_str())), 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_loader_prepare_published(routine.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the same shared object is loaded already"),
              std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_GT(overlay_loader_commit_published(overlay_loader_prepare_published(mix.c_str())), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(overlay_loader_path_loaded(mix.c_str())) << err;
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load(kOverlayMix.name, &image, &error)) << error;
    EXPECT_GE(overlay_cand_first_at(image.symbol("op_add") & PSX_PHYS_MASK), 0) << "its functions are candidates";
}

TEST_F(OverlayPublish, AFolderOthersCanWriteIsRefused)
{
    const std::string module = place(cache, kOverlayRoutine);
    const std::string folder = fs::path(module).parent_path().string();
    chmod(folder.c_str(), 0770);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_loader_prepare_published(module.c_str()), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("group- or world-writable"), std::string::npos) << err;
    EXPECT_NE(err.find(module), std::string::npos) << "the message names the path";
    EXPECT_FALSE(fs::exists(module + ".sha256")) << "nothing recorded";
    chmod(folder.c_str(), 0700);
}

int s_prepare_failures_left = 0;
PreparedOverlay* failing_prepare(const char* path)
{
    if (s_prepare_failures_left > 0) {
        s_prepare_failures_left--;
        return nullptr;
    }
    return overlay_loader_prepare_published(path);
}

class AutocompilePublish : public OverlayPublish {
protected:
    void SetUp() override { autocompile_reset(); }
    void TearDown() override
    {
        autocompile_reset();
        g_autocompile_prepare = overlay_loader_prepare_published;
        OverlayPublish::TearDown();
    }

    // A fake compile command that announces `paths` and reports success.
    void run_announcing(const std::vector<std::string>& paths)
    {
        std::string body;
        for (const std::string& p : paths)
            body += "echo 'PSX_SHARD_PUBLISHED " + p + "'\n";
        body += "echo 'PSX_SHARD_RESULT ok=" + std::to_string(paths.size()) + " failed=0 skipped=0'\n";
        test_write_file(outside.file("fake.sh"), body);
        testing::internal::CaptureStdout();
        autocompile_configure(("sh " + outside.file("fake.sh")).c_str(), outside.path().c_str());
        testing::internal::GetCapturedStdout();
        autocompile_set_cache_paths(cache.path().c_str(), outside.file("captures.json").c_str());
        ASSERT_EQ(autocompile_request(), 1);
    }

    // Waits (within a bound only a hung thread reaches) until a prepared module waits for the poll.
    bool wait_ready()
    {
        for (int i = 0; i < 20000; i++) {
            {
                std::lock_guard<std::mutex> hold(g_autocompile.section);
                if (g_autocompile.ready_count == 1)
                    return true;
            }
            usleep(1000);
        }
        return false;
    }

    void poll_to_end()
    {
        for (int i = 0; i < 120000 * kSanitizedWaitScale && autocompile_busy(); i++) {
            autocompile_poll_main();
            usleep(1000);
        }
        ASSERT_FALSE(autocompile_busy());
    }
};

// Run in a process of its own, as the next one is.
TEST_F(AutocompilePublish, ThreeAnnouncementsCommitOnThreeSuccessivePollsInOrder)
{
    const ChildResult r = run_in_child([&] {
        std::vector<std::string> paths;
        for (const OverlayProgram* p : {&kOverlayRoutine, &kOverlayMix, &kOverlayIrq})
            paths.push_back(place(cache, *p));
        run_announcing(paths);
        for (size_t k = 0; k < paths.size(); k++) {
            std::printf("ready%zu=%d\n", k, wait_ready() ? 1 : 0);
            autocompile_poll_main();
            std::string loaded;
            for (const std::string& path : paths)
                loaded += overlay_loader_path_loaded(path.c_str()) ? "1" : "0";
            std::printf("loaded%zu=%s\n", k, loaded.c_str());
        }
        poll_to_end();
        std::printf("fails=%u\nhighwater=%u\nprepared=%u\n", g_autocompile.fails, g_autocompile.ready_highwater,
                    g_autocompile.prepare_count);
        std::fflush(stdout);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto values = child_reported_values(r.out);
    const char* const loaded[] = {"100", "110", "111"};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(values.at("ready" + std::to_string(k)), "1") << "module " << k << " was prepared";
        EXPECT_EQ(values.at("loaded" + std::to_string(k)), loaded[k]) << "after poll " << k;
    }
    EXPECT_EQ(values.at("fails"), "0");
    EXPECT_EQ(values.at("highwater"), "1") << "one prepared module ahead of the poll at most";
    EXPECT_EQ(values.at("prepared"), "3");
}

// Run in a process of its own: the modules earlier tests loaded stay mapped in this one.
TEST_F(AutocompilePublish, APrepareThatFailsTwiceAndThenSucceedsCountsTwoRetries)
{
    const ChildResult r = run_in_child([&] {
        const std::string module = place(cache, kOverlayRoutine);
        s_prepare_failures_left = 2;
        g_autocompile_prepare = failing_prepare;
        run_announcing({module});
        poll_to_end();
        std::printf("retry=%u\nfail=%u\nloaded=%d\nfails=%u\n", g_autocompile.prepare_retry, g_autocompile.prepare_fail,
                    overlay_loader_path_loaded(module.c_str()), g_autocompile.fails);
        // Three failures give it up: the run fails, and the module is not loaded again.
        s_prepare_failures_left = 3;
        g_autocompile.retry_not_before_ms = 0;
        run_announcing({module});
        poll_to_end();
        std::printf("giveup=%u\nfails2=%u\n", g_autocompile.prepare_giveup, g_autocompile.fails);
        std::fflush(stdout);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto values = child_reported_values(r.out);
    EXPECT_EQ(values.at("retry"), "2") << r.out;
    EXPECT_EQ(values.at("fail"), "0") << "prepared on the third try";
    EXPECT_EQ(values.at("loaded"), "1");
    EXPECT_EQ(values.at("fails"), "0") << "a run whose module was prepared in the end is clean";
    EXPECT_EQ(values.at("giveup"), "1");
    EXPECT_EQ(values.at("fails2"), "1");
}

}  // namespace KV_TEST_FILE
