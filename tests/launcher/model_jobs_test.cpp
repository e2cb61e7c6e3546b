// The launcher's background job through callbacks of the test's own that report progress and wait on a
// gate the test opens: progress while it runs, the result when it ends, the chained build, the failure
// texts and the wizard reopened after a failed set-up build.
#include "launcher/model_jobs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/model_bios.h"
#include "platform/host_paths.h"
#include "support/exe_side.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// A one-shot gate: the callback waits until the test opens it; the test waits until the callback has
// reported its progress.
struct Gate {
    // The mutex guards both flags, and one condition variable serves both waits. Neither flag goes
    // back to false, so a gate serves one job, and a wait that comes after its flag was set
    // returns at once.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false, reported = false;

    // The predicate is checked before sleeping and after each wake-up, so a gate opened before the
    // callback gets here is not missed and a spurious wake-up does not let it through.
    void wait_open()
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return open; });
    }
    void wait_reported()
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return reported; });
    }
    // Taking a pointer to member lets one function raise either flag, as in set(&Gate::reported)
    // from the job thread and set(&Gate::open) from the test. The flag changes under the lock, so
    // a waiter cannot find it false and then go to sleep after the notification has passed.
    void set(bool Gate::*flag)
    {
        std::lock_guard<std::mutex> l(lock);
        this->*flag = true;
        // Both kinds of waiter sleep on the same condition variable, so all are woken and each
        // rechecks its own flag.
        changed.notify_all();
    }
};

// The callbacks are plain functions, so what a test steers or counts lives at namespace scope. A
// null gate lets the generator run straight through. The Gate itself is on the test's stack, so
// the job has to be joined before the test returns.
Gate* s_gate = nullptr;
std::string s_output, s_build_output;
int s_generate_calls = 0, s_rebuild_calls = 0;
bool s_rebuild_ok = true;

// Stands in for a generator that succeeds: it reports one step of progress, holds at the gate if
// there is one, then hands back the image path and returns 1.
int gated_generate(const char* input, char* output, int capacity, char*, int, TrenloLauncherCProgressFn progress,
                   void* context)
{
    ++s_generate_calls;
    // Progress goes out before the gate is told of it, so once wait_reported returns, the report
    // has already been delivered and the next poll can show it.
    progress(context, 0.5f, "Half way");
    if (s_gate) {
        s_gate->set(&Gate::reported);
        s_gate->wait_open();
    }
    // With s_output empty the input path is returned, as if the chosen image needed no new file. A
    // test that sets s_output can see the launcher switch to another image.
    std::snprintf(output, static_cast<size_t>(capacity), "%s", s_output.empty() ? input : s_output.c_str());
    return 1;
}

// Writes the message on failure and the output path on success, leaving the other buffer
// untouched, so a test sees which one the launcher took its text from.
int test_rebuild(const char*, char* output, int capacity, char* message, int message_capacity,
                 TrenloLauncherCProgressFn, void*)
{
    ++s_rebuild_calls;
    if (!s_rebuild_ok) {
        std::snprintf(message, static_cast<size_t>(message_capacity), "linker failed");
        return 0;
    }
    std::snprintf(output, static_cast<size_t>(capacity), "%s", s_build_output.c_str());
    return 1;
}

// Fails without writing a message, which leaves the launcher to supply its own error text.
int failing_toolchain(int, const char*, char*, int, TrenloLauncherCProgressFn, void*) { return 0; }

bool s_bios_prepare_ok = true;
std::string s_bios_prepared;
// The path is recorded before the outcome is decided, so prepare_first_verify counts it as
// prepared after a failed run too.
int test_bios_prepare(const char* path, char* message, int capacity, TrenloLauncherCProgressFn, void*)
{
    s_bios_prepared = path;
    if (!s_bios_prepare_ok)
        std::snprintf(message, static_cast<size_t>(capacity), "no profile matches");
    return s_bios_prepare_ok ? 1 : 0;
}

// Every image needs preparing until it has been prepared once.
int prepare_first_verify(const char* path, TrenloLauncherCBiosVerify* out)
{
    // An empty path is reported as usable and in no need of preparation. That is the state the
    // failed case of the BIOS test ends in, where the path is empty and bios_ok is still expected
    // to be true.
    out->usable = !*path || s_bios_prepared == path;
    out->needs_prepare = *path && s_bios_prepared != path;
    return 1;
}
int toolchain_missing() { return 0; }

// Gives each test its own temporary working, executable and output folders and a game description
// whose generate and rebuild callbacks are the ones above. The callback state outlives a test, so
// SetUp resets it; the BIOS variables are set by the one test that uses them.
struct LauncherJobs : testing::Test {
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("work"));
        std::filesystem::create_directories(dir.file("exe"));
        std::filesystem::create_directories(dir.file("out"));
        platform_set_executable_folder_override(dir.file("exe"));
        // The three bytes just make the file exist, since none of the callbacks here reads the
        // image.
        disc = dir.write("game.cue", {1, 2, 3});
        // The build lands in a folder that is neither the working nor the executable one, so files
        // found in "out" were put there because of the build's path.
        s_build_output = dir.file("out/Kelvarion");
        info.platform_name = "PLAYSTATION";
        info.build_tools_host = 1;
        info.generate = gated_generate;
        info.rebuild = test_rebuild;
        s_generate_calls = s_rebuild_calls = 0;
        s_rebuild_ok = true;
        s_output.clear();
        s_gate = nullptr;
    }
    // The job thread is joined before the folder override is cleared and before the fixture's
    // members go, because a running job may still depend on them.
    void TearDown() override
    {
        s_gate = nullptr;
        launcher_jobs_join();
        platform_set_executable_folder_override("");
    }
    // Init receives the address of info, so a test fills in its offers and callbacks before
    // calling this.
    std::unique_ptr<LauncherModel> build()
    {
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &info, disc.c_str());
        return model;
    }
    // Waits for the job thread to end, then takes its result as the window's next frame would.
    void finish(LauncherModel* m)
    {
        // The join has to come first: a poll made while the thread still runs shows progress and
        // leaves job_running set, as the gated test checks.
        launcher_jobs_join();
        launcher_model_poll_prepare_disc(m);
    }

    TempDir dir;
    std::string disc;
    // Value-initialised, so an offer a test does not set is off and a callback it does not set is
    // null.
    TrenloLauncherCGameInfo info{};
};

TEST_F(LauncherJobs, PollingWithoutAJobDoesNothing)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    // A poll during a job moves the spinner and rewrites the status, so these two marker values
    // would change if the poll did anything.
    m->job_spinner = 0.25f;
    std::strcpy(m->status_text, "kept");
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_spinner, 0.25f);
    EXPECT_STREQ(m->status_text, "kept");
}

TEST_F(LauncherJobs, ProgressArrivesWhileItRunsAndASecondStartIsRefused)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    Gate gate;
    s_gate = &gate;
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->status_text, "Preparing disc image…");
    // Without this wait the poll could come before the callback's report and still find the first
    // status text.
    gate.wait_reported();
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_STREQ(m->status_text, "Half way");
    // One poll has been made since the start, and it moved the spinner by one step.
    EXPECT_FLOAT_EQ(m->job_spinner, 0.02f);
    EXPECT_TRUE(m->job_running) << "the job has not ended";

    // The gate still holds the first job, so both starts meet a running one. The rebuild count of
    // 0 here and the generate count of 1 at the end show that neither was run or queued.
    launcher_model_start_rebuild(m.get());
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    EXPECT_EQ(s_rebuild_calls, 0);

    // Has to come before finish, whose join would otherwise wait for a callback that is itself
    // waiting for the gate.
    gate.set(&Gate::open);
    finish(m.get());
    EXPECT_FALSE(m->job_running);
    // Progress goes to -1 once the job is over, which keeps "no job" apart from a job at 0.
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_EQ(s_generate_calls, 1);
    EXPECT_STREQ(m->status_text, "Disc ready.");
    EXPECT_TRUE(m->build_succeeded);
}

TEST_F(LauncherJobs, AGenerateChainsIntoTheRebuildWithoutGoingIdle)
{
    ScopedCwd cwd(dir.file("work"));
    info.rebuild_after_generate = 1;
    // A path different from the chosen disc, so the check on rom_path can tell the generated image
    // from the input.
    s_output = dir.write("prepared.cue", {9});
    const auto m = build();
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    // Joins the generate thread alone. The poll that follows takes its result and starts the
    // rebuild on a new thread, which the later finish joins and polls in turn.
    launcher_jobs_join();
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_TRUE(m->job_running) << "the rebuild starts in the same poll";
    EXPECT_STREQ(m->rom_path, s_output.c_str()) << "the generated image became the disc";
    finish(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_EQ(s_rebuild_calls, 1);
    EXPECT_STREQ(m->status_text, "Build complete.");
    EXPECT_STREQ(m->build_output_path, s_build_output.c_str());
    EXPECT_STREQ(m->error_text, "");
    EXPECT_EQ(test_read_file(dir.file("out/disc.cfg")), s_output + "\n") << "the set-up files go beside the build";
}

int refusing_generate(const char*, char*, int, char* message, int capacity, TrenloLauncherCProgressFn, void*)
{
    std::snprintf(message, static_cast<size_t>(capacity), "Disc verification failed: the disc is truncated");
    return 0;
}

// The generator's refusal of the disc is the disc's verdict: the page never says "verified" above it.
TEST_F(LauncherJobs, AGenerateThatRefusesTheDiscMakesItsVerdictFailed)
{
    ScopedCwd cwd(dir.file("work"));
    info.generate = refusing_generate;
    const auto m = build();
    // Starts as a passed verdict, so the 3 at the end can come from nothing but the refused
    // generate.
    m->disc_verdict = 1;
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    finish(m.get());
    EXPECT_STREQ(m->error_text, "Disc verification failed: the disc is truncated");
    EXPECT_EQ(m->disc_verdict, 3);
}

TEST_F(LauncherJobs, AFailedSetupRebuildReopensTheWizardAtTheMediaStep)
{
    ScopedCwd cwd(dir.file("work"));
    info.build_required = 1;
    s_rebuild_ok = false;
    const auto m = build();
    // The wizard starts closed and at step 0, so both the reopening and the move to step 1 are the
    // work of the failed build.
    m->setup_active = false;
    m->setup_step = 0;
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->status_text, "Building game…");
    finish(m.get());
    EXPECT_STREQ(m->error_text, "linker failed");
    // The progress text is cleared on failure, so "Building game…" does not stay beside the error.
    EXPECT_STREQ(m->status_text, "");
    EXPECT_TRUE(m->setup_active);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_FALSE(m->build_succeeded);
}

TEST_F(LauncherJobs, AFailedToolchainJobWithoutAMessageSaysSo)
{
    ScopedCwd cwd(dir.file("work"));
    info.toolchain_available = 1;
    info.toolchain_pack_offered = 1;
    info.toolchain_is_ready = toolchain_missing;
    info.toolchain_ensure = failing_toolchain;
    const auto m = build();
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, "Installing build tools…");
    EXPECT_STREQ(m->status_text, "Downloading portable cmake/clang…");
    finish(m.get());
    EXPECT_STREQ(m->error_text, "Toolchain install failed.");
    // The title is cleared when the job ends, even though it failed.
    EXPECT_STREQ(m->job_title, "");
    EXPECT_FALSE(m->toolchain_ready);

    // Without automatic download and without a zip there is nothing to install from.
    m->toolchain_auto_download = false;
    // This start is turned down before any thread exists, so the error can be read at once without
    // finish.
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
}

TEST_F(LauncherJobs, AnAcceptedBiosIsPreparedAndKeptOnlyWhenThePreparationSucceeds)
{
    ScopedCwd cwd(dir.file("work"));
    info.uses_bios = 1;
    info.bios_verify = prepare_first_verify;
    info.bios_prepare = test_bios_prepare;
    const std::string retail = dir.write("retail.bin", {1});
    const std::string other = dir.write("other.bin", {2});
    struct Case {
        const char* what;
        bool ok;
        const char *bios, *status, *error;
        bool wizard;
    };
    const Case cases[] = {
        // Set-up asked for the preparation: its wizard comes back either way to finish or to choose again.
        {"prepared", true, retail.c_str(), "BIOS ready.", "", true},
        {"failed", false, "", "", "no profile matches", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_bios_prepare_ok = c.ok;
        // Forgetting the prepared path makes the verify callback ask for preparation again,
        // without which the second case would have no confirmation to accept.
        s_bios_prepared.clear();
        const auto m = build();
        m->setup_active = false;
        // The verify callback answers that this image needs preparing, so the request stops at a
        // confirmation. Accepting it starts the job, and the path stays uncommitted until the
        // result is polled.
        launcher_model_request_bios_path(m.get(), (c.ok ? retail : other).c_str());
        ASSERT_TRUE(m->bios_confirm_pending);
        // Marks the preparation as one that set-up asked for, which is why the closed wizard is
        // expected back after success and failure alike. The flag has to be used up by then.
        m->bios_kick_pending = true;
        launcher_model_bios_confirm_accept(m.get());
        ASSERT_TRUE(m->job_running);
        EXPECT_STREQ(m->job_title, "Prepare this BIOS");
        EXPECT_STREQ(m->status_text, "Compiling your BIOS for this build…");
        EXPECT_TRUE(m->bios_uncommitted);
        finish(m.get());
        // Success keeps the retail path, while failure leaves the setting empty, so a BIOS that
        // could not be prepared is not remembered.
        EXPECT_STREQ(m->settings.bios_path, c.bios);
        EXPECT_FALSE(m->bios_uncommitted);
        EXPECT_STREQ(m->status_text, c.status);
        EXPECT_STREQ(m->error_text, c.error);
        EXPECT_EQ(m->bios_ok, true);
        EXPECT_EQ(m->setup_active, c.wizard);
        EXPECT_FALSE(m->bios_kick_pending);
    }
}

TEST_F(LauncherJobs, ABuildThatAsksForARestartRelaunches)
{
    ScopedCwd cwd(dir.file("work"));
    info.restart_after_build = 1;
    const auto m = build();
    launcher_model_start_rebuild(m.get());
    finish(m.get());
    EXPECT_STREQ(m->status_text, "Build complete — restarting…");
    EXPECT_EQ(m->action, LAUNCHER_ACTION_RELAUNCH);
    EXPECT_TRUE(m->build_succeeded);

    // A set-up file that cannot be written beside the build is still reported after the success.
    std::filesystem::remove(dir.file("out/rom.cfg"));
    // A folder with the file's name makes writing rom.cfg fail without touching permissions.
    // Whatever the first build left under that name is removed beforehand, since a folder cannot
    // be created over a file.
    std::filesystem::create_directories(dir.file("out/rom.cfg"));
    // Keeps the expected complaint out of the test log. The matching GetCapturedStderr call ends
    // the capture, and its text is dropped because the check is on error_text.
    testing::internal::CaptureStderr();
    launcher_model_start_rebuild(m.get());
    finish(m.get());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(m->error_text).find("could not save rom.cfg in " + dir.file("out")), std::string::npos)
        << m->error_text;
    // The build itself went well, so the failed save adds an error text without taking back the
    // success.
    EXPECT_TRUE(m->build_succeeded);
}

int toolchain_present() { return 1; }

// With no pack to be had nothing is downloaded: Next asks the host again, which checks the system's
// toolchain, and its answer is what the page shows.
TEST_F(LauncherJobs, WithoutAPackToHaveNextChecksTheSystemToolchain)
{
    ScopedCwd cwd(dir.file("work"));
    info.toolchain_available = 1;
    info.toolchain_is_ready = toolchain_missing;
    info.toolchain_ensure = failing_toolchain;
    const auto m = build();
    // toolchain_pack_offered stays 0 here, unlike in the other toolchain tests, and that turns
    // automatic download off.
    EXPECT_FALSE(m->toolchain_auto_download) << "no download is offered";
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m.get()));
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(m->job_running);
    // Mode 0 is the job without a download; the update in the next test runs as mode 2.
    EXPECT_EQ(g_prep_job.mode, 0) << "no download";
    EXPECT_STREQ(m->status_text, "Checking the system toolchain…");
    finish(m.get());
    EXPECT_FALSE(m->toolchain_ready);
}

TEST_F(LauncherJobs, AReadyToolchainIsKeptOrUpdatedAsTheUserChooses)
{
    ScopedCwd cwd(dir.file("work"));
    info.toolchain_available = 1;
    info.toolchain_pack_offered = 1;
    info.toolchain_is_ready = toolchain_present;
    info.toolchain_ensure = failing_toolchain;
    const auto m = build();
    ASSERT_TRUE(m->toolchain_ready);
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m.get()));
    m->setup_step = 0;
    launcher_model_start_ensure_toolchain(m.get());
    // With the tools ready and no update known, the call finishes on the spot: it sets the status
    // and moves the wizard on without a job.
    EXPECT_FALSE(m->job_running) << "nothing to install";
    EXPECT_STREQ(m->status_text, "Using existing portable toolchain.");
    EXPECT_EQ(m->setup_step, 1);

    // A known update is installed unless the user keeps the current tools.
    m->toolchain_update_known = true;
    m->toolchain_auto_download = false;
    // The page is blocked while an update is known, its download is off and the user has not
    // chosen to keep the current tools. Skipping the update lifts the block.
    EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
    m->setup_step = 0;
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_TRUE(m->toolchain_update_skipped);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->status_text, "Keeping current toolchain — continue with BIOS and disc.");
    EXPECT_TRUE(launcher_model_can_advance_toolchain(m.get()));

    // Takes the skip back and allows the download, so the same start call now runs an update
    // although the tools are ready.
    m->toolchain_update_skipped = false;
    m->toolchain_auto_download = true;
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(m->job_running);
    EXPECT_EQ(g_prep_job.mode, 2) << "an update";
    EXPECT_STREQ(m->job_title, "Updating build tools…");
    EXPECT_STREQ(m->status_text, "Downloading toolchain update…");
    // Next stays closed while the update job runs.
    EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
    finish(m.get());
    EXPECT_STREQ(m->error_text, "Toolchain install failed.");
}

TEST_F(LauncherJobs, AMissingCallbackFailsTheJobWithItsText)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    // Without the callback the request does not even open the confirmation.
    m->pgo_optimize = nullptr;
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_FALSE(m->pgo_confirm) << "nothing to optimise with";
    // An empty path is refused before a job starts, so the error is there without a poll.
    m->rom_path[0] = '\0';
    launcher_model_fmv_timing_confirm_accept(m.get());
    EXPECT_STREQ(m->error_text, "Select a disc image before applying FMV timing.");
    EXPECT_FALSE(m->job_running);

    std::strcpy(m->rom_path, disc.c_str());
    launcher_model_fmv_timing_confirm_accept(m.get());
    // The missing callback does not prevent the start: the job runs, fails, and its text arrives
    // through the poll like any other failure.
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, "Apply FMV Timing Opt");
    finish(m.get());
    EXPECT_STREQ(m->error_text, "No FMV timing optimize callback.");
}

}  // namespace KV_TEST_FILE
