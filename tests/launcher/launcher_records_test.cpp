// The records the launcher and the game exchange are read by both sides at fixed offsets: a field that
// moves breaks the other side silently, so each is checked by the bytes it occupies.
#include "launcher/launcher_records.h"
#include "launcher/relaunch_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace KV_TEST_FILE {

// Reads a T from the bytes at offset with memcpy, so neither alignment nor the declared type of
// the field matters. The caller must keep offset plus sizeof(T) within the record.
template <typename Record, typename T>
T read_at(const Record& r, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&r) + offset, sizeof value);
    return value;
}

// Walks the whole object representation, so padding bytes count as well as the fields.
template <typename Record>
bool all_zero(const Record& r)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(LauncherRecords, AZeroedGameInfoReadsBackAbsentEverywhere)
{
    TrenloLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(info.title, nullptr);
    EXPECT_EQ(info.max_players, 0);
    EXPECT_EQ(info.mod_provider, nullptr);
    EXPECT_EQ(info.build_tools_host, 0);
    EXPECT_EQ(info.discs, nullptr);
    EXPECT_EQ(info.disc_count, 0);
    EXPECT_EQ(info.netplay_activity, nullptr);
    EXPECT_EQ(info.linear_filter_hidden, 0);
    const TrenloLauncherCGameInfo value_init{};
    EXPECT_TRUE(all_zero(value_init)) << "a value-initialised record is the zero-filled one";

    // A field written through its name lands on its bytes.
    int marker = 0;
    // Only the address of marker matters, as a pointer value that is easy to recognise; nothing is
    // read through it as a provider.
    info.mod_provider = reinterpret_cast<const TrenloLauncherCModProvider*>(&marker);
    info.build_tools_host = 0x1234;
    info.max_players = 7;
    info.linear_filter_hidden = -3;
    // Each field was given a different value, so two fields that changed places would be noticed
    // as well as one that moved.
    EXPECT_EQ((read_at<TrenloLauncherCGameInfo, const void*>(info, 488)), &marker);
    EXPECT_EQ((read_at<TrenloLauncherCGameInfo, i32>(info, 676)), 0x1234);
    EXPECT_EQ((read_at<TrenloLauncherCGameInfo, i32>(info, 60)), 7);
    EXPECT_EQ((read_at<TrenloLauncherCGameInfo, i32>(info, 1196)), -3);
}

TEST(LauncherRecords, AZeroedSettingsRecordReadsBackFieldByField)
{
    TrenloLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(s.fast_forward_speed, 0);
    EXPECT_EQ(s.rewind_interval, 0);
    EXPECT_EQ(s.rewind_depth, 0);
    EXPECT_EQ(s.bios_path[0], '\0');
    EXPECT_EQ(s.mouse_sensitivity, 0.0f);
    EXPECT_EQ(s.fast_forward_toggle, 0);

    s.fast_forward_speed = 25;
    s.rewind_interval = 30;
    s.disc_number = 2;
    s.fast_forward_toggle = 1;
    // The name is checked by its first byte, which fixes where the array starts: renderer_name[0]
    // is at 11048.
    std::strcpy(s.renderer_name, "gl");
    EXPECT_EQ((read_at<TrenloLauncherCSettings, i32>(s, 9288)), 25);
    EXPECT_EQ((read_at<TrenloLauncherCSettings, i32>(s, 9360)), 30);
    EXPECT_EQ((read_at<TrenloLauncherCSettings, i32>(s, 11032)), 2);
    EXPECT_EQ((read_at<TrenloLauncherCSettings, i32>(s, 11180)), 1);
    EXPECT_EQ(reinterpret_cast<const char*>(&s)[11048], 'g');
}

TEST(LauncherRecords, TheSmallRecordsKeepTheirBytes)
{
    TrenloLauncherCDiscVerify v{};
    EXPECT_TRUE(all_zero(v));
    v.regional_handoff = 1;
    v.message[0] = 'x';
    EXPECT_EQ((read_at<TrenloLauncherCDiscVerify, i32>(v, 272)), 1);
    EXPECT_EQ(reinterpret_cast<const char*>(&v)[105], 'x');

    TrenloLauncherCBiosVerify b{};
    b.not_needed = 1;
    EXPECT_EQ((read_at<TrenloLauncherCBiosVerify, i32>(b, 172)), 1);

    TrenloLauncherCMemcard card{};
    // The last index used here fixes the start of the array: element 14 sits at byte 22, so
    // element 0 sits at byte 8, with one byte for each element.
    card.block_used[14] = 1;
    EXPECT_EQ(reinterpret_cast<const u8*>(&card)[22], 1);

    TrenloLauncherCDisc disc{};
    const char* path = "disc2.cue";
    disc.path = path;
    EXPECT_EQ((read_at<TrenloLauncherCDisc, const char*>(disc, 16)), path);
}

// The relaunch path is there only once a job recorded one, and comes back cut to the caller's buffer.
TEST(LauncherRelaunchPath, AnswersTheRecordedPathOnly)
{
    // The starting text shows whether a refused call wrote to the buffer.
    char buffer[16] = "unchanged";
    trenlo_launcher_record_relaunch_exe(nullptr);
    EXPECT_EQ(trenlo_launcher_relaunch_exe(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "unchanged");
    trenlo_launcher_record_relaunch_exe("/game/build/trenlo_deferred_rebuild.sh");
    // A path is recorded by now, so these two refusals come from the null buffer and the zero size
    // alone.
    EXPECT_EQ(trenlo_launcher_relaunch_exe(nullptr, 16), 0);
    EXPECT_EQ(trenlo_launcher_relaunch_exe(buffer, 0), 0);
    // Shortening the path still counts as success. The buffer of 16 takes the first 15 characters
    // and the terminator, so the text ends at "tre".
    ASSERT_EQ(trenlo_launcher_relaunch_exe(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/game/build/tre");
    trenlo_launcher_record_relaunch_exe("");
    EXPECT_EQ(trenlo_launcher_relaunch_exe(buffer, sizeof buffer), 0);
}

TEST(LauncherRecords, ThePasswordCheckSeesEveryDigitAndItsPlace)
{
    const u8 digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    const u8 check = launcher_password_check(digits);
    for (int i = 0; i < 12; ++i) {
        u8 changed[12];
        std::memcpy(changed, digits, sizeof changed);
        // Moves the digit to another one within 1 to 8: a 1 becomes 2, and an 8 wraps round to 1.
        // The result always differs from the original, so each round changes exactly one place.
        changed[i] = static_cast<u8>(changed[i] == 8 ? 1 : changed[i] + 1);
        EXPECT_NE(launcher_password_check(changed), check) << "digit " << i;
    }
    u8 swapped[12];
    std::memcpy(swapped, digits, sizeof swapped);
    // The first two digits are 1 and 2, so the swap really changes the sequence while its sum
    // stays the same. A check that only added the digits would miss it.
    std::swap(swapped[0], swapped[1]);
    EXPECT_NE(launcher_password_check(swapped), check) << "two digits swapped";
}

}  // namespace KV_TEST_FILE
