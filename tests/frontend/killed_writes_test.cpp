// A writer of settings.toml, a memory card and a save-state slot killed with SIGKILL at random moments,
// over and over: every stored file is always whole (an old version or a new one, never a part), and the
// next successful write of each file takes away the temporaries the killed writers left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "devices/memcard_files.h"
#include "frontend/states/savestate.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSlotBytes = 256 * 1024;  // large enough that a kill often lands inside the write
constexpr u32 kFrame = 200;                // a frame of save data, the same byte throughout when formatted

struct Files {
    std::string root, settings, card, slot;
};

KivrelV4::UserSettings settings_of(int n)
{
    KivrelV4::UserSettings s;
    s.has_window_width = true;
    s.window_width = 640 + n;
    s.has_language = true;
    s.language = "de";
    return s;
}

void bind(const Files& f)
{
    const MemcardConfig cards{{{f.card.c_str(), 1}, {nullptr, 0}}};
    memcard_init_slots(f.root.c_str(), &cards);
    savestate_configure((f.root + "/states").c_str(), 0xB105C4EC, 0x80010000, "scph1001", 0);
}

// Version `n` of each of the three files.
void write_all(const Files& f, int n)
{
    KivrelV4::save_user_settings(f.settings, settings_of(n));
    std::vector<u8> sector(MEMCARD_FRAME_BYTES, static_cast<u8>(n));
    memcard_write_sector(0, kFrame, sector.data());
    memcard_flush(0);
    const std::vector<u8> slot(kSlotBytes, static_cast<u8>(n));
    savestate_write_slot(1, slot.data(), slot.size());
}

bool uniform(const std::vector<unsigned char>& bytes, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; i++)
        if (bytes[i] != bytes[from])
            return false;
    return true;
}

std::vector<unsigned char> bytes_of(const std::string& path)
{
    const std::string text = test_read_file(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Whether what is stored is one whole version of each file (or nothing yet).
void expect_whole(const Files& f, int round)
{
    if (fs::exists(f.settings)) {
        const KivrelV4::UserSettings read = KivrelV4::load_user_settings(f.settings);
        ASSERT_FALSE(read.toml_syntax_error) << "round " << round;
        ASSERT_TRUE(read.has_window_width && read.has_language) << "round " << round;
        const std::string reference = f.root + "/reference.toml";
        ASSERT_TRUE(KivrelV4::save_user_settings(reference, settings_of(read.window_width - 640)));
        EXPECT_EQ(test_read_file(f.settings), test_read_file(reference)) << "round " << round;
    }
    if (fs::exists(f.card)) {
        const std::vector<unsigned char> card = bytes_of(f.card);
        ASSERT_EQ(card.size(), size_t{MEMCARD_IMAGE_BYTES}) << "round " << round;
        EXPECT_EQ(card[0], 'M');
        EXPECT_EQ(card[1], 'C');
        EXPECT_TRUE(uniform(card, kFrame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES)) << "round " << round;
    }
    if (fs::exists(f.slot)) {
        const std::vector<unsigned char> slot = bytes_of(f.slot);
        ASSERT_EQ(slot.size(), kSlotBytes) << "round " << round;
        EXPECT_TRUE(uniform(slot, 0, slot.size())) << "round " << round;
    }
}

size_t temporaries(const std::string& root)
{
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        n += e.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
}

}  // namespace

TEST(KilledWrites, RandomKillsNeverLeaveAPartialFileAndTheNextWriteClearsTheirTemporaries)
{
    TempDir dir;
    Files f{dir.path(), dir.file("settings.toml"), dir.file("card1.mcd"), ""};
    bind(f);
    char slot[SAVESTATE_PATH_MAX];
    ASSERT_EQ(savestate_slot_path(1, slot, sizeof slot), 1);
    f.slot = slot;

    std::mt19937 random(50);
    size_t left_behind = 0;
    for (int round = 0; round < 40; round++) {
        // The writer says when its first versions are stored, and the kill falls at a random moment after
        // that: on a loaded machine (or in a sanitizer build) a kill timed from the fork alone can land
        // before the writer has begun, and the loop would show nothing.
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t pid = test_fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(started[0]);
            bind(f);
            for (int n = 1;; n++) {
                write_all(f, (round * 7 + n) % 200);
                if (n == 1) {
                    const char mark = 'w';
                    (void)!write(started[1], &mark, 1);
                    close(started[1]);
                }
            }
        }
        close(started[1]);
        char mark = 0;
        const ssize_t got = read(started[0], &mark, 1);
        close(started[0]);
        if (got != 1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_EQ(got, 1) << "the writer stored its first versions";
        usleep(std::uniform_int_distribution<int>(1000, 30000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ran until killed";
        expect_whole(f, round);
        left_behind = std::max(left_behind, temporaries(f.root));
    }
    EXPECT_GT(left_behind, 0u) << "no kill landed inside a write: the loop shows nothing";

    bind(f);
    write_all(f, 201);
    EXPECT_EQ(temporaries(f.root), 0u) << "the next write of each file removes the temporaries of killed writers";
    expect_whole(f, 40);
    EXPECT_EQ(KivrelV4::load_user_settings(f.settings).window_width, 841);
    EXPECT_EQ(bytes_of(f.slot)[0], 201);
    EXPECT_EQ(bytes_of(f.card)[kFrame * MEMCARD_FRAME_BYTES], 201);
}
