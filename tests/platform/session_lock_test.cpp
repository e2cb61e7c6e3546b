// One program a writable folder: the lock a session holds refuses a second process on the folder, goes with
// the holder however it ends, and passes to the program that continues the session (started again in the
// holder's place, or handed the session), so that a restart is never refused by its own session.
#include "platform/session_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_run.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

const char* result_name(SessionLockResult r)
{
    return r == SessionLockResult::taken ? "taken" : r == SessionLockResult::held_elsewhere ? "held" : "not-taken";
}

// What another process gets when it asks for the folder's lock now (it gives the lock up as it ends).
std::string asked_from_another_process(const std::string& folder)
{
    const ChildResult r = run_in_child([&] {
        platform_session_lock_release();  // a lock this test process holds is not the asker's
        std::printf("lock=%s\n", result_name(platform_session_lock_take(folder)));
        return 0;
    });
    return child_reported_values(r.out)["lock"];
}

bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 600 * kSanitizedWaitScale; i++) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The test's folder: the test makes it, and hands it to the children it starts (which make none of their own).
constexpr const char* kFolderVariable = "KV_TEST_SESSION_FOLDER";
struct SharedFolder {
    SharedFolder()
    {
        const char* given = std::getenv(kFolderVariable);
        if (!given)
            own.emplace();
        path = given ? given : own->path();
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string env() const { return std::string(kFolderVariable) + "=" + path; }
    std::optional<TempDir> own;
    std::string path;
};

// This test program again for the current test, as the argument vector a start in this one's place takes.
std::vector<std::string> this_test_again()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return {fs::read_symlink("/proc/self/exe").string(),
            std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
}

}  // namespace

// The holder's lock refuses another process on the same folder, not one on another folder; once the holder
// is killed the kernel has dropped it, and the folder can be taken again.
TEST(SessionLock, ASecondProcessIsRefusedUntilTheHolderEnds)
{
    TempDir folder, other;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = test_fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const SessionLockResult r = platform_session_lock_take(folder.path());
        const char byte = r == SessionLockResult::taken ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(byte, 'y') << "the first process takes the folder's lock";
    EXPECT_EQ(asked_from_another_process(folder.path()), "held");
    EXPECT_EQ(asked_from_another_process(other.path()), "taken") << "another folder has a lock of its own";
    EXPECT_TRUE(fs::exists(folder.file(kSessionLockFileName)));

    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(asked_from_another_process(folder.path()), "taken") << "a killed holder leaves no lock";
}

// Taking the lock again in the holding process keeps it; a take of another folder gives the first up.
TEST(SessionLock, TheHolderMayTakeItAgainAndMoveToAnotherFolder)
{
    TempDir first, second;
    ASSERT_EQ(platform_session_lock_take(first.path()), SessionLockResult::taken);
    ASSERT_EQ(platform_session_lock_take(first.path()), SessionLockResult::taken);
    EXPECT_EQ(asked_from_another_process(first.path()), "held");
    ASSERT_EQ(platform_session_lock_take(second.path()), SessionLockResult::taken);
    EXPECT_EQ(asked_from_another_process(first.path()), "taken");
    EXPECT_EQ(asked_from_another_process(second.path()), "held");
    platform_session_lock_release();
    EXPECT_EQ(platform_session_lock_fd(), -1);
    EXPECT_EQ(asked_from_another_process(second.path()), "taken");
}

// The program started again in the holder's place (the same process, a new image) still holds the lock
// before it asks for it, and is given it: another process asking between the two is refused.
TEST(SessionLock, ARelaunchKeepsTheLockThroughTheNewStart)
{
    const SharedFolder folder;
    const std::string relaunched = folder.file("relaunched"), go = folder.file("go");
    if (test_child_role("holder")) {
        if (platform_session_lock_take(folder.path) != SessionLockResult::taken)
            _exit(3);
        setenv("KV_TEST_CHILD", "relaunched", 1);
        std::vector<std::string> args = this_test_again();
        std::vector<char*> argv = {args[0].data(), args[1].data()};
        platform_relaunch_self(static_cast<int>(argv.size()), argv.data());
        _exit(4);
    }
    if (test_child_role("relaunched")) {
        test_write_file(relaunched, "");
        if (!wait_for_file(go))
            _exit(5);
        std::fprintf(stderr, "relaunched lock=%s\n",
                     result_name(platform_session_lock_take(folder.path, std::getenv(kSessionLockVariable))));
        _exit(0);
    }
    std::string between;
    const ChildResult r = run_test_child_until("holder", "relaunched lock=",
                                               [&] {
                                                   if (wait_for_file(relaunched))
                                                       between = asked_from_another_process(folder.path);
                                                   test_write_file(go, "");
                                               },
                                               "", {folder.env()});
    EXPECT_EQ(between, "held") << "the new start holds the lock before it takes it again\n" << r.err;
    EXPECT_NE(r.err.find("relaunched lock=taken\n"), std::string::npos) << r.err;
}

// A detached start (a rebuilt program, another edition) is handed the lock: it takes the folder while the
// program that started it still runs.
TEST(SessionLock, ADetachedSuccessorIsHandedTheLock)
{
    const SharedFolder folder;
    const std::string done = folder.file("done");
    if (test_child_role("predecessor")) {
        if (platform_session_lock_take(folder.path) != SessionLockResult::taken)
            _exit(3);
        setenv("KV_TEST_CHILD", "successor", 1);
        setenv("KV_TEST_CHILD_OF", std::to_string(static_cast<long>(getpid())).c_str(), 1);
        const std::vector<std::string> args = this_test_again();
        if (platform_spawn_detached(args[0], args) < 0)
            _exit(4);
        _exit(wait_for_file(done) ? 0 : 5);
    }
    if (test_child_role("successor")) {
        std::fprintf(stderr, "successor lock=%s\n",
                     result_name(platform_session_lock_take(folder.path, std::getenv(kSessionLockVariable))));
        test_write_file(done, "");
        _exit(0);
    }
    const ChildResult r = run_test_child_until("predecessor", "successor lock=", {}, "", {folder.env()});
    EXPECT_NE(r.err.find("successor lock=taken\n"), std::string::npos) << r.err;
}

// A start is told which descriptor holds the lock it continues; a name inherited from further up, whose
// descriptor is another file now, is passed over: the lock is taken anew and the other file left alone.
TEST(SessionLock, AStaleNameOfTheHandedDescriptorIsPassedOver)
{
    TempDir folder;
    test_write_file(folder.file(kSessionLockFileName), "");
    const ChildResult r = run_in_child([&] {
        platform_session_lock_release();
        const int other = open(folder.file("other").c_str(), O_RDWR | O_CREAT, 0600);
        if (other < 0)
            return 2;
        const SessionLockResult taken = platform_session_lock_take(folder.path(), std::to_string(other).c_str());
        const bool other_open = fcntl(other, F_GETFD) >= 0;
        std::printf("lock=%s\nseparate=%d\nother_open=%d\n", result_name(taken), platform_session_lock_fd() != other,
                    other_open);
        return 0;
    });
    auto values = child_reported_values(r.out);
    EXPECT_EQ(values["lock"], "taken") << r.err;
    EXPECT_EQ(values["separate"], "1");
    EXPECT_EQ(values["other_open"], "1");
    EXPECT_EQ(asked_from_another_process(folder.path()), "taken") << "the child's lock went with it";
}

// A folder that takes no files: without a lock file there is nothing to lock (and nothing the run writes
// there); a lock file left from before still serves, opened for reading.
TEST(SessionLock, AReadOnlyFolderLocksOnlyWithALockFileInIt)
{
    TempDir bare, with_file;
    test_write_file(with_file.file(kSessionLockFileName), "");
    const ReadOnlyFolderBits bare_bits(bare.path()), with_file_bits(with_file.path());
    const ChildResult r = run_in_child([&] {
        for (const std::string& folder : {bare.path(), with_file.path()})
            if (!test_make_read_only_here(folder).empty())
                return kReadOnlyUnavailableExit;
        std::printf("bare=%s\n", result_name(platform_session_lock_take(bare.path())));
        std::printf("with_file=%s\n", result_name(platform_session_lock_take(with_file.path())));
        return 0;
    });
    if (r.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "no folder can be made read-only here";
    auto values = child_reported_values(r.out);
    EXPECT_EQ(values["bare"], "not-taken");
    EXPECT_EQ(values["with_file"], "taken");
}

}  // namespace KV_TEST_FILE
