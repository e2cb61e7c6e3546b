// The mod commit before a launch, through a fake provider whose slots the test sets case by case: the return
// codes of Play and of the idle preparation, the failure texts, the worker's results, and the job's
// destruction while its worker still runs.
#include "launcher/mod_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "launcher/launcher_model.h"

namespace KV_TEST_FILE {

// One-shot events between the test and the worker are latches of one.
using Event = std::latch;

// THROWS_STD_EMPTY is kept apart from THROWS_STD because an exception with an empty text must
// still give the user a message: the expected one is the general "The mod operation failed." and
// not an empty string.
enum Throws { THROWS_NOTHING, THROWS_STD, THROWS_STD_EMPTY, THROWS_OTHER };

// Reaches the slots as the provider's user pointer, so it has to outlive the provider and a worker
// still inside a slot. The counters are plain ints: the tests read what the worker writes after a
// join, or while a latch holds the worker still.
struct Fake {
    // Non-zero means committed and 0 means refused; a refusal is what leads to the question for
    // the error text.
    int commit_result = 1;
    Throws commit_throws = THROWS_NOTHING;
    const char* error = nullptr;
    // Three outcomes: 1 answers ready at once, 0 means the work has to be queued as a commit on
    // the worker, and another value such as 4 or 5 is a failure.
    int prepare_result = 0;
    Throws prepare_throws = THROWS_NOTHING;
    Throws token_throws = THROWS_NOTHING;
    // Stands for the current selection. The number itself has no meaning; tests move it from 7 to
    // 8, 9 or 99 to make the selection look changed.
    u64 token = 7;
    int commits = 0, prepares = 0, error_calls = 0;
    std::string committed_path;
    Event* commit_entered = nullptr;  // raised when the commit starts
    Event* commit_release = nullptr;  // the commit waits for it
};

// The int thrown for THROWS_OTHER does not derive from std::exception, so just a catch-all handler
// can stop it, and there is no text to take from it. "disk full" is the text the case tables
// expect back unchanged.
void raise(Throws kind)
{
    switch (kind) {
    case THROWS_STD:
        throw std::runtime_error("disk full");
    case THROWS_STD_EMPTY:
        throw std::runtime_error("");
    case THROWS_OTHER:
        throw 42;
    case THROWS_NOTHING:
        break;
    }
}

// The count and the path are written before the latches are touched, so a test that has waited for
// commit_entered may read both while the commit is still blocked. The throw comes before the
// return, which makes commit_result irrelevant in a throwing case.
i32 fake_commit(void* user, const char* path)
{
    Fake& f = *static_cast<Fake*>(user);
    ++f.commits;
    // A null path is recorded as a visible word, so that a test can tell it from the empty path.
    f.committed_path = path ? path : "(null)";
    // A latch of one may be counted down once; a second commit with the same latch would take it
    // below zero, which is undefined. A fake with this event set is therefore good for a single
    // commit.
    if (f.commit_entered)
        f.commit_entered->count_down();
    if (f.commit_release)
        f.commit_release->wait();
    raise(f.commit_throws);
    return f.commit_result;
}

// Counting the calls lets a test prove when the worker asked for its reason, not just which text
// came out.
const char* fake_error(void* user)
{
    Fake& f = *static_cast<Fake*>(user);
    ++f.error_calls;
    return f.error;
}

i32 fake_prepare(void* user, const char* path, const char* effective, i32)
{
    Fake& f = *static_cast<Fake*>(user);
    ++f.prepares;
    // Both path arguments are expected to carry the same text; EXPECT_STREQ compares the
    // characters, so they may be different pointers.
    EXPECT_STREQ(path, effective);
    raise(f.prepare_throws);
    return f.prepare_result;
}

// Throws on its own switch, separate from the preparation, because reading the token is a second
// place where a provider can fail.
u64 fake_token(void* user)
{
    Fake& f = *static_cast<Fake*>(user);
    raise(f.token_throws);
    return f.token;
}

// The provider keeps the address of the fake, so the fake must be declared before whatever uses
// the provider. With background false the preparation slots stay null from the value
// initialisation, and a commit then runs on the calling thread.
TrenloLauncherCModProvider provider_of(Fake& fake, bool background)
{
    TrenloLauncherCModProvider p{};
    p.user = &fake;
    p.commit = fake_commit;
    p.error = fake_error;
    if (background) {
        p.background_prepare = 1;
        p.prepare_request = fake_prepare;
        p.plan_revision = fake_token;
    }
    return p;
}

// Runs the queued worker to its end as the window loop does: start, wait for its event, join.
void run_worker(LauncherModPreparation& prep)
{
    prep.start();
    // Joining a thread that is not joinable throws std::system_error, hence the check.
    if (prep.thread.joinable())
        prep.thread.join();
    // After the join the worker has ended, so finish() has to report it. A failing ASSERT leaves
    // just this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(prep.finish());
}

// The throwing rows give commit_result 1, which would mean success, so the expected failure can
// come from nothing but the exception.
TEST(LauncherModLaunch, ACommitOnTheInterfaceThreadAnswersReadyOrFailsWithTheProvidersText)
{
    struct Case {
        const char* name;
        bool resume;
        bool background;
        int commit_result;
        Throws throws;
        const char* error;
        int expect;
        const char* message;
    } cases[] = {
        {"committed", false, false, 1, THROWS_NOTHING, nullptr, LAUNCHER_MOD_READY, ""},
        {"refused, no text", false, false, 0, THROWS_NOTHING, nullptr, LAUNCHER_MOD_FAILED,
         "The mod operation failed."},
        {"refused, empty text", false, false, 0, THROWS_NOTHING, "", LAUNCHER_MOD_FAILED, "The mod operation failed."},
        {"refused with a reason", false, false, 0, THROWS_NOTHING, "Missing file: a.bin", LAUNCHER_MOD_FAILED,
         "Missing file: a.bin"},
        // Resuming a running game commits at once even when the provider prepares in the background.
        {"resume commits now", true, true, 0, THROWS_NOTHING, "busy", LAUNCHER_MOD_FAILED, "busy"},
        {"a throwing commit is a failure", false, false, 1, THROWS_OTHER, nullptr, LAUNCHER_MOD_FAILED,
         "The mod operation raised an exception."},
        {"a standard exception keeps its text", false, false, 1, THROWS_STD, nullptr, LAUNCHER_MOD_FAILED, "disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        fake.commit_result = c.commit_result;
        fake.commit_throws = c.throws;
        fake.error = c.error;
        TrenloLauncherCModProvider p = provider_of(fake, c.background);
        LauncherModPreparation prep;
        EXPECT_EQ(prep.launch(&p, c.resume, "/games/disc.cue"), c.expect);
        EXPECT_EQ(fake.commits, 1);
        // Matters for the resume row, the one with the background slots filled: a resume must go
        // past the preparation and commit directly.
        EXPECT_EQ(fake.prepares, 0);
        EXPECT_EQ(fake.committed_path, "/games/disc.cue");
        EXPECT_STREQ(prep.prep_message, c.message);
        // On this route the failure is held in prep_message, while the worker writes job_message;
        // failure_text() has to find it in either case.
        EXPECT_STREQ(prep.failure_text(), c.message);
        EXPECT_FALSE(prep.busy);
    }
}

// A missing provider or commit slot counts as ready and not as a failure, so a game without mods
// can start.
TEST(LauncherModLaunch, NothingToCommitIsReadyAtOnceAndAnAbsentPathCommitsTheEmptyOne)
{
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(nullptr, false, "/g.cue"), LAUNCHER_MOD_READY);
    Fake fake;
    TrenloLauncherCModProvider no_commit = provider_of(fake, false);
    no_commit.commit = nullptr;
    EXPECT_EQ(prep.launch(&no_commit, false, "/g.cue"), LAUNCHER_MOD_READY);
    EXPECT_EQ(fake.commits, 0);

    TrenloLauncherCModProvider p = provider_of(fake, false);
    EXPECT_EQ(prep.launch(&p, false, nullptr), LAUNCHER_MOD_READY);
    // The fake would have recorded "(null)" for a null pointer, so the empty string proves that
    // the path was replaced before the call.
    EXPECT_EQ(fake.committed_path, "");
}

// From start() to the release the checks are EXPECTs on purpose of order: an early return there
// would destroy the job while its commit still waits for a release that could no longer come.
TEST(LauncherModLaunch, PlayWhileACommitRunsAnswersQueuedAndChangesNothing)
{
    Fake fake;
    Event entered{1}, release{1};
    fake.commit_entered = &entered;
    fake.commit_release = &release;
    TrenloLauncherCModProvider p = provider_of(fake, true);
    // Declared after the fake, the latches and the provider, and so destroyed before them; the
    // worker may use all of them until it ends.
    LauncherModPreparation prep;
    // prepare_result is 0 here, so the provider is asked to prepare once, declines to finish at
    // once, and the commit is queued.
    ASSERT_EQ(prep.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    EXPECT_TRUE(prep.launch_after);
    prep.start();
    // Fixes the moment: from here the commit is running and cannot end until the release below.
    entered.wait();

    // A marker that an accepted Play would clear, so finding it later shows that the refused calls
    // stopped before touching the state.
    std::strcpy(prep.prep_message, "kept");
    prep.failed = true;
    // The three entry points answer a busy job differently: Play says queued, the idle preparation
    // says nothing to do, and a direct queue() fails.
    EXPECT_EQ(prep.launch(&p, false, "/b.cue"), LAUNCHER_MOD_QUEUED);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b.cue"), LAUNCHER_MOD_NOTHING);
    EXPECT_EQ(prep.queue(&p, "/b.cue", false), LAUNCHER_MOD_FAILED);
    EXPECT_TRUE(prep.launch_after);
    EXPECT_STREQ(prep.prep_message, "kept");
    EXPECT_EQ(prep.rom_path, "/a.cue");
    EXPECT_EQ(prep.last_path, "/a.cue");
    EXPECT_FALSE(prep.finish());  // still running
    EXPECT_EQ(fake.prepares, 1);

    // Must come before the join, since the worker waits for this latch and the join waits for the
    // worker.
    release.count_down();
    prep.thread.join();
    ASSERT_TRUE(prep.finish());
    EXPECT_TRUE(prep.succeeded);
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(fake.committed_path, "/a.cue");
}

// Remembered are the provider, the path and the token; a difference in one of them is enough to
// prepare again.
TEST(LauncherModPrepare, TheIdlePreparationRunsOnlyForAChangedSelectionPathOrProvider)
{
    Fake fake;
    fake.prepare_result = 1;
    TrenloLauncherCModProvider p = provider_of(fake, true);
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_READY);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_NOTHING);
    fake.token = 8;
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_READY);
    EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b.cue"), LAUNCHER_MOD_READY);
    // The copy has the same slots and the same user pointer, so what differs is its address: the
    // provider is recognised by pointer and not by content.
    TrenloLauncherCModProvider other = p;
    EXPECT_EQ(prep.prepare_if_changed(&other, false, "/b.cue"), LAUNCHER_MOD_READY);
    // Five calls, four preparations: the first, the token going from 7 to 8, the path going to
    // /b.cue, and the other provider. The repeated call adds none.
    EXPECT_EQ(fake.prepares, 4);
    EXPECT_EQ(fake.commits, 0);

    // What the provider cannot prepare at once is committed on the worker, and the game does not start after.
    fake.prepare_result = 0;
    fake.token = 9;
    ASSERT_EQ(prep.prepare_if_changed(&p, false, "/b.cue"), LAUNCHER_MOD_QUEUED);
    EXPECT_FALSE(prep.launch_after);
    run_worker(prep);
    EXPECT_TRUE(prep.succeeded);
    EXPECT_EQ(fake.committed_path, "/b.cue");
}

// Each row takes away a single condition and leaves the others met, so a missing check shows up
// under its own name.
TEST(LauncherModPrepare, NoIdlePreparationWhenResumingWithoutAPathOrWithoutTheSlots)
{
    struct Case {
        const char* name;
        bool resume;
        const char* path;
        void (*strip)(TrenloLauncherCModProvider&);
    } cases[] = {
        {"resume", true, "/a.cue", nullptr},
        {"empty path", false, "", nullptr},
        {"no path", false, nullptr, nullptr},
        {"not offered", false, "/a.cue", [](TrenloLauncherCModProvider& p) { p.background_prepare = 0; }},
        {"no prepare slot", false, "/a.cue", [](TrenloLauncherCModProvider& p) { p.prepare_request = nullptr; }},
        {"no token slot", false, "/a.cue", [](TrenloLauncherCModProvider& p) { p.plan_revision = nullptr; }},
        {"no commit slot", false, "/a.cue", [](TrenloLauncherCModProvider& p) { p.commit = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        TrenloLauncherCModProvider p = provider_of(fake, true);
        // A null strip leaves the provider complete; in those rows the resume flag or the path is
        // what forbids the preparation.
        if (c.strip)
            c.strip(p);
        LauncherModPreparation prep;
        EXPECT_EQ(prep.prepare_if_changed(&p, c.resume, c.path), LAUNCHER_MOD_NOTHING);
        EXPECT_EQ(fake.prepares, 0);
        // A call turned away here must not be remembered as a prepared selection.
        EXPECT_FALSE(prep.has_state);
    }
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(nullptr, false, "/a.cue"), LAUNCHER_MOD_NOTHING);
}

// In the rows that throw, prepare_result stays 0, which would otherwise answer queued, so a
// swallowed exception would be noticed.
TEST(LauncherModPrepare, AFailedPreparationIsNotRetriedForTheSameProviderAndPath)
{
    struct Case {
        const char* name;
        int prepare_result;
        Throws prepare_throws;
        Throws token_throws;
        const char* error;
        const char* message;
    } cases[] = {
        {"refused", 5, THROWS_NOTHING, THROWS_NOTHING, "Bad plan", "Bad plan"},
        {"refused without text", 5, THROWS_NOTHING, THROWS_NOTHING, nullptr, "The mod operation failed."},
        {"prepare throws", 0, THROWS_OTHER, THROWS_NOTHING, nullptr,
         "The mod preparation callback raised an exception."},
        {"prepare throws a standard exception", 0, THROWS_STD, THROWS_NOTHING, nullptr, "disk full"},
        {"prepare throws an empty one", 0, THROWS_STD_EMPTY, THROWS_NOTHING, nullptr, "The mod operation failed."},
        {"token throws", 0, THROWS_NOTHING, THROWS_OTHER, nullptr, "The mod preparation callback raised an exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        fake.prepare_result = c.prepare_result;
        fake.prepare_throws = c.prepare_throws;
        fake.token_throws = c.token_throws;
        fake.error = c.error;
        TrenloLauncherCModProvider p = provider_of(fake, true);
        LauncherModPreparation prep;
        EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_FAILED);
        EXPECT_STREQ(prep.prep_message, c.message);
        EXPECT_TRUE(prep.failed);
        EXPECT_TRUE(prep.has_state);

        // A new selection on the same disc is not prepared again...
        fake.token = 99;
        // With the token readable again, the answer below comes from the remembered failure and
        // not from a second throw.
        fake.token_throws = THROWS_NOTHING;
        // Compared with the count so far and not with a fixed number, because a row whose token
        // throws need not have reached the preparation.
        const int prepares = fake.prepares;
        EXPECT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_NOTHING);
        EXPECT_EQ(fake.prepares, prepares);
        // ...another disc is.
        fake.prepare_result = 1;
        fake.prepare_throws = THROWS_NOTHING;
        EXPECT_EQ(prep.prepare_if_changed(&p, false, "/b.cue"), LAUNCHER_MOD_READY);
        EXPECT_EQ(fake.prepares, prepares + 1);
        EXPECT_FALSE(prep.failed);
        EXPECT_EQ(fake.commits, 0);
    }
}

TEST(LauncherModPrepare, PlayAfterAFailedPreparationTriesAgain)
{
    Fake fake;
    fake.prepare_result = 4;
    TrenloLauncherCModProvider p = provider_of(fake, true);
    LauncherModPreparation prep;
    ASSERT_EQ(prep.prepare_if_changed(&p, false, "/a.cue"), LAUNCHER_MOD_FAILED);
    fake.prepare_result = 0;
    // Play ignores the remembered failure: it calls the preparation a second time, now gets 0, and
    // queues the commit with the old failure and its message cleared.
    ASSERT_EQ(prep.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    EXPECT_TRUE(prep.launch_after);
    EXPECT_FALSE(prep.failed);
    EXPECT_STREQ(prep.prep_message, "");
    EXPECT_EQ(fake.prepares, 2);

    // Without the preparation slots Play queues the commit itself.
    Fake plain;
    TrenloLauncherCModProvider q = provider_of(plain, true);
    q.prepare_request = nullptr;
    LauncherModPreparation second;
    EXPECT_EQ(second.launch(&q, false, "/c.cue"), LAUNCHER_MOD_QUEUED);
    EXPECT_EQ(plain.prepares, 0);
    EXPECT_EQ(second.rom_path, "/c.cue");
}

// The "unused" text in the committed row checks that a success does not pick up the provider's
// error.
TEST(LauncherModWorker, TheWorkersCommitFillsTheResultAndItsFailureText)
{
    struct Case {
        const char* name;
        int commit_result;
        Throws throws;
        const char* error;
        bool succeeded;
        const char* message;
    } cases[] = {
        {"committed", 1, THROWS_NOTHING, "unused", true, ""},
        {"refused with a reason", 0, THROWS_NOTHING, "No space left", false, "No space left"},
        {"refused, no text", 0, THROWS_NOTHING, nullptr, false, "The mod operation failed."},
        {"refused, empty text", 0, THROWS_NOTHING, "", false, "The mod operation failed."},
        {"non-standard exception", 1, THROWS_OTHER, nullptr, false, "The mod operation raised an exception."},
        {"standard exception", 1, THROWS_STD, nullptr, false, "disk full"},
        {"standard exception without text", 1, THROWS_STD_EMPTY, nullptr, false, "The mod operation failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        fake.commit_result = c.commit_result;
        fake.commit_throws = c.throws;
        fake.error = c.error;
        TrenloLauncherCModProvider p = provider_of(fake, true);
        LauncherModPreparation prep;
        ASSERT_EQ(prep.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
        // launch() just queues the commit; the thread begins with start(), so nothing has been
        // committed at this point.
        EXPECT_TRUE(prep.start_pending);
        run_worker(prep);
        EXPECT_FALSE(prep.busy);
        EXPECT_EQ(prep.succeeded, c.succeeded);
        EXPECT_STREQ(prep.job_message, c.message);
        EXPECT_STREQ(prep.failure_text(), c.message);
        EXPECT_EQ(fake.commits, 1);
    }
}

TEST(LauncherModWorker, ALongErrorTextIsCutAtTheMessageSize)
{
    // Longer than the message buffer, and held in a named string because the fake keeps just the
    // pointer.
    std::string long_text(3000, 'x');
    Fake fake;
    fake.commit_result = 0;
    fake.error = long_text.c_str();
    TrenloLauncherCModProvider p = provider_of(fake, true);
    // Without this slot launch() goes straight to the queue.
    p.prepare_request = nullptr;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    run_worker(prep);
    // One less than the size, as the last place belongs to the terminating zero.
    EXPECT_EQ(std::strlen(prep.job_message), k_launcher_mod_message - 1);
}

// Destroying the preparation while its worker still commits must wait for the worker: it writes its result
// into the object until it ends. The derived destructor runs first, while the job is still whole, and opens
// the commit; the base destructor must then hold until the worker thread has ended.
int s_worker_threads_ended = 0;
// The count goes up as the thread's own objects are destroyed, which happens before a join on that
// thread returns. A plain int is therefore enough when it is read after the join.
struct WorkerEnd {
    ~WorkerEnd() { ++s_worker_threads_ended; }
};

i32 commit_until_released(void* user, const char* path)
{
    thread_local WorkerEnd end;  // destroyed as the worker thread ends
    (void)end;
    return fake_commit(user, path);
}

// Both pointers must be set before the object can be destroyed, as the destructor follows them
// without a check.
struct Watched : LauncherModPreparation {
    Event* release = nullptr;
    bool* destruction_began = nullptr;
    ~Watched()
    {
        *destruction_began = true;
        // Without this release the base destructor would wait forever for a worker blocked in its
        // commit.
        release->count_down();
    }
};

// The commit is refused so that the worker still has work after the release: it must fetch the
// reason and write it into the job that is being destroyed.
TEST(LauncherModWorker, DestroyingTheJobWaitsForItsRunningWorker)
{
    Fake fake;
    Event entered{1}, release{1};
    fake.commit_entered = &entered;
    fake.commit_release = &release;
    fake.commit_result = 0;
    fake.error = "late reason";
    TrenloLauncherCModProvider p = provider_of(fake, true);
    p.prepare_request = nullptr;
    p.commit = commit_until_released;

    bool destruction_began = false;
    auto job = std::make_unique<Watched>();
    // Set before the ASSERT below, whose early return would already run the destructor.
    job->release = &release;
    job->destruction_began = &destruction_began;
    ASSERT_EQ(job->launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    job->start();
    entered.wait();  // the worker is inside the commit, blocked
    s_worker_threads_ended = 0;
    // Zero while the commit is blocked, so the single call counted later can only have happened
    // after the release.
    EXPECT_EQ(fake.error_calls, 0);

    job.reset();

    EXPECT_TRUE(destruction_began);
    // The worker went on after the release, asked for its reason, wrote it and ended before the object went.
    EXPECT_EQ(fake.error_calls, 1);
    // Read right after reset() with no further waiting: a destructor that let the thread run on
    // could leave this at 0.
    EXPECT_EQ(s_worker_threads_ended, 1);
}

TEST(LauncherModWorker, AJobThatWasNeverStartedOrHasEndedIsDestroyedAtOnce)
{
    Fake fake;
    TrenloLauncherCModProvider p = provider_of(fake, true);
    p.prepare_request = nullptr;
    {
        // Destroyed at the end of the inner block with its commit queued but no thread started;
        // the commit is dropped, not run.
        LauncherModPreparation queued;
        ASSERT_EQ(queued.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    }
    EXPECT_EQ(fake.commits, 0);
    LauncherModPreparation again;
    ASSERT_EQ(again.launch(&p, false, "/a.cue"), LAUNCHER_MOD_QUEUED);
    run_worker(again);
    // A second commit after the first one was joined starts a fresh worker.
    ASSERT_EQ(again.launch(&p, false, "/b.cue"), LAUNCHER_MOD_QUEUED);
    run_worker(again);
    EXPECT_EQ(fake.commits, 2);
    EXPECT_EQ(fake.committed_path, "/b.cue");
}

// A missing model or provider counts as success, since there is nothing to commit.
TEST(LauncherModCommitLaunch, TheCommitBeforeALaunchReportsItsFailureInTheModStatus)
{
    EXPECT_TRUE(mod_commit_launch(nullptr));
    struct Case {
        const char* name;
        bool has_provider;
        int commit_result;
        Throws throws;
        const char* error;
        bool ok;
        const char* status;
    } cases[] = {
        {"no provider", false, 0, THROWS_NOTHING, nullptr, true, "old"},
        {"committed", true, 1, THROWS_NOTHING, nullptr, true, "old"},
        {"refused", true, 0, THROWS_NOTHING, "Conflict: a and b", false, "Conflict: a and b"},
        {"refused without text", true, 0, THROWS_NOTHING, "", false, "The mod operation failed."},
        {"throws", true, 1, THROWS_OTHER, nullptr, false, "The mod operation raised an exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        fake.commit_result = c.commit_result;
        fake.commit_throws = c.throws;
        fake.error = c.error;
        TrenloLauncherCModProvider p = provider_of(fake, false);
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, nullptr, nullptr);
        model->mod_provider = c.has_provider ? &p : nullptr;
        // A marker for the success rows: a commit that works leaves the status as it was, and a
        // failure replaces it.
        std::strcpy(model->mod_status, "old");
        std::strcpy(model->patched_rom_path, "/cache/patched.bin");
        EXPECT_EQ(mod_commit_launch(model.get()), c.ok);
        EXPECT_STREQ(model->mod_status, c.status);
        // The commit must get the patched image's path from the model; without a provider the fake
        // still has its initial empty string.
        EXPECT_EQ(fake.committed_path, c.has_provider ? "/cache/patched.bin" : "");
    }
}

// Returns 1 just like the usable variant, so the verdict lies in out->usable, with the message as
// its reason.
int bios_refused(const char*, TrenloLauncherCBiosVerify* out)
{
    std::strcpy(out->message, "This BIOS is not supported.");
    out->usable = 0;
    return 1;
}

int bios_usable(const char*, TrenloLauncherCBiosVerify* out)
{
    out->usable = 1;
    return 1;
}

// The last row keeps the refusing check but needs no BIOS, so the refusal must have no effect
// there.
TEST(LauncherModCommitLaunch, TheBiosIsCheckedAgainAfterTheCommit)
{
    struct Case {
        const char* name;
        bool uses_bios;
        TrenloLauncherCBiosVerifyFn check;
        bool ok;
        const char* status;
    } cases[] = {
        {"refused BIOS", true, bios_refused, false, "This BIOS is not supported."},
        {"usable BIOS", true, bios_usable, true, ""},
        {"no BIOS check", true, nullptr, true, ""},
        {"no BIOS needed", false, bios_refused, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        TrenloLauncherCModProvider p = provider_of(fake, false);
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, nullptr, nullptr);
        model->mod_provider = &p;
        model->uses_bios = c.uses_bios;
        model->bios_verify = c.check;
        // An earlier good verdict, which must not be enough: in the first row the launch still
        // fails on the new check.
        model->bios_ok = true;
        std::strcpy(model->settings.bios_path, "/bios/scph.bin");
        EXPECT_EQ(mod_commit_launch(model.get()), c.ok);
        EXPECT_STREQ(model->mod_status, c.status);
        // The commit runs once even where the BIOS is refused, so a failed launch does not mean
        // that nothing was committed.
        EXPECT_EQ(fake.commits, 1);
    }
}

}  // namespace KV_TEST_FILE
