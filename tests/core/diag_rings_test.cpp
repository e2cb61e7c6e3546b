// The diagnostic rings: the event ring's dumps, the guest cycle profile's sampling and CSV, the card read
// summary's fill-once rule, the one-shot card data-write trace and the bounds the debug histories' switch
// sets.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cycles.h"
#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "psx_cycles.h"
#include "support/machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Each test works in its own temporary folder, because the dumps take bare names and land in the
// working folder. The rings and the histories' switch are shared by the whole process, so they are
// reset around each test.
class DiagRings : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        here = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        event_ring_clear();
        card_read_summary_reset();
        card_data_writes_reset();
    }
    void TearDown() override
    {
        // Done while dir still exists, since the members are destroyed only after TearDown.
        EXPECT_EQ(chdir(here.c_str()), 0);
        s_frame_count = 0;
        // The switch comes before the install, which takes the profile's length from it.
        debug_histories_set(true);
        guest_cycle_profile_install();  // the profile's length for the histories' default
        // and no sampling, as a program starts before a CPU is registered
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
    }
    TempDir dir;
    CPUState cpu;
    std::string here;
};

// The search resumes one character after a match, so overlapping matches would count too; the
// words searched for here cannot overlap themselves.
size_t count_of(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

TEST_F(DiagRings, FileDumpHoldsTheNewestEventsOldestFirst)
{
    // A null name stands for event_ring.json, and an empty ring still writes a file with an empty
    // list.
    EXPECT_EQ(event_ring_dump_file(nullptr), 0);
    EXPECT_EQ(test_read_file(dir.file("event_ring.json")), "[]\n");
    for (u32 i = 0; i < 70000; i++)
        event_ring_record_aux(1, 0, i);
    // The ring keeps 65536 events, so 70000 records push out the first 4464, numbered 0 to 4463.
    // The last aux is 69999, or 0x1116F.
    EXPECT_EQ(event_ring_dump_file("events.json"), 65536);
    const std::string text = test_read_file(dir.file("events.json"));
    EXPECT_EQ(count_of(text, "\"seq\":"), 65536u);
    EXPECT_EQ(text.find("{\"seq\":4464,"), 1u) << "the oldest kept event comes first";
    EXPECT_NE(text.find("\"aux\":\"0x0001116F\"}]\n"), std::string::npos) << "the newest last";
}

TEST_F(DiagRings, DumpNamesMustBeBareAndNeverALink)
{
    event_ring_record(3, 0);
    ASSERT_EQ(symlink("/tmp/elsewhere.json", "link.json"), 0);
    // The empty name is refused, while a null one selects the default.
    for (const char* name : {"../up.json", "/tmp/abs.json", "sub/x.json", "..", "link.json", ""})
        EXPECT_EQ(event_ring_dump_file(name), -1) << name;
    u64 rows = 7;
    // The CSV writer reports a refusal with 0, where the event dump returns -1. The 7 is a marker
    // that shows the count was left untouched.
    EXPECT_EQ(guest_cycle_profile_write_csv("link.json", 0, 100, &rows, nullptr), 0);
    EXPECT_EQ(rows, 7u) << "a refused write reports nothing";
    struct stat st;
    EXPECT_NE(lstat("/tmp/elsewhere.json", &st), 0) << "nothing was written through the link";
}

TEST_F(DiagRings, NamedOutputsGoToTheOutputFolderOnceSet)
{
    ASSERT_EQ(mkdir("out", 0700), 0);
    diag_rings_set_output_folder(dir.file("out").c_str());
    // Both results are stored and the folder is unset before anything is checked, since TearDown
    // does not unset it and later tests would write there.
    const int in_folder = event_ring_dump_file("events.json");
    const int refused = event_ring_dump_file("../events.json");
    diag_rings_set_output_folder(nullptr);
    // Here 0 is the number of events written, as SetUp emptied the ring.
    EXPECT_EQ(in_folder, 0);
    EXPECT_EQ(refused, -1) << "the name stays bare inside the folder";
    EXPECT_EQ(test_read_file(dir.file("out/events.json")), "[]\n");
    struct stat st;
    EXPECT_NE(stat(dir.file("events.json").c_str(), &st), 0) << "nothing in the working folder";
    EXPECT_EQ(event_ring_dump_file("events.json"), 0) << "without a folder the working folder again";
    EXPECT_EQ(stat(dir.file("events.json").c_str(), &st), 0);
}

TEST_F(DiagRings, EventTextNamesKindModeAndStopsShortOfTheBuffer)
{
    event_ring_record_aux(11, 4, 0xBEEF);
    // The dump stops once fewer than 600 bytes remain, so in 700 bytes an event can start only
    // within about the first 100. One event takes the text past that point, which is why the
    // second call yields one although five were asked for.
    char small[700];
    EXPECT_GT(event_ring_dump_json(small, sizeof small, 5), 0);
    const std::string one = small;
    EXPECT_NE(one.find("\"kind\":\"NONE\",\"mode\":\"STATIC\""), std::string::npos) << one;
    EXPECT_NE(one.find("\"detail\":4,\"aux\":\"0x0000BEEF\""), std::string::npos);
    for (int i = 0; i < 300; i++)
        event_ring_record(2, 0);
    event_ring_dump_json(small, sizeof small, 5);
    EXPECT_EQ(count_of(small, "\"seq\":"), 1u) << "after one event the text is within 600 bytes of the end";
    std::vector<char> big(1 << 20);
    // A count of 0 yields 256 events, neither none nor the whole ring, while the total still
    // reports all 1 + 300 records.
    event_ring_dump_json(big.data(), static_cast<int>(big.size()), 0);
    EXPECT_EQ(count_of(big.data(), "\"seq\":"), 256u);
    // With start 0, rfind can match only at the beginning, so this tests a prefix.
    EXPECT_EQ(std::string(big.data()).rfind("{\"total\":301,\"events\":[", 0), 0u);
    EXPECT_STREQ(event_ring_mode_name(9), "UNKNOWN");
    EXPECT_STREQ(event_ring_kind_name(10), "DEQ");
}

TEST_F(DiagRings, ProfileSamplesByPeriodAndTheCsvKeepsItsFrames)
{
    ScopedEnv env("PSX_GCP_PERIOD", "0x100");
    // The install reads the period from the environment and accepts hexadecimal: 0x100 is 256
    // cycles.
    EXPECT_EQ(guest_cycle_profile_install(), 256u);
    const u64 before = guest_cycle_profile_total();
    // Frames 8, 9, 13 and 14 lie outside the range asked for below, so the CSV has rows to leave
    // out. Each frame runs 1024 cycles, four periods of 256.
    for (u32 frame = 8; frame < 15; frame++) {
        s_frame_count = frame;
        psx_advance_cycles_slow(1024);
        psx_devices_service_to_now();
    }
    EXPECT_GE(guest_cycle_profile_total() - before, 6u) << "a sample every frame";
    GuestCycleSample g;
    // Samples are numbered by the running total, so total - 1 is the newest and total itself does
    // not exist yet.
    ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_total() - 1, &g), 1);
    EXPECT_EQ(guest_cycle_profile_get(guest_cycle_profile_total(), &g), 0);
    u64 rows = 0, weight = 0;
    ASSERT_EQ(guest_cycle_profile_write_csv("gcp.csv", 10, 12, &rows, &weight), 1);
    const std::string csv = test_read_file(dir.file("gcp.csv"));
    EXPECT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u);
    EXPECT_EQ(count_of(csv, "\n") - 1, rows);
    EXPECT_GE(rows, 3u);
    // Both ends of the range belong to it: frames 10 to 12 hold 3 * 4 = 12 periods, with one
    // period of tolerance either way.
    EXPECT_GE(weight, 11u) << "three frames of four periods each";
    EXPECT_LE(weight, 13u);
    // Here at is the newline before a row, and the loop ends on the newline that closes the text.
    // The frame is the third field; two characters are enough for 10 to 12.
    for (size_t at = csv.find('\n'); at + 1 < csv.size(); at = csv.find('\n', at + 1)) {
        const std::string line = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
        const std::string frame = line.substr(line.find(',', line.find(',') + 1) + 1, 2);
        EXPECT_TRUE(frame == "10" || frame == "11" || frame == "12") << line;
    }
}

TEST_F(DiagRings, ReadSummaryFillsOnceAndRestartsAfterReset)
{
    const u8 data[16] = {1, 2, 3};
    // One record more than the 32 places. The sector equals the index, so sector 31 in the last
    // row shows that the newest record was dropped, not the oldest.
    for (u16 s = 0; s < 33; s++)
        card_read_summary_record(0, 0x52, s, 0x11, 128, data);
    u32 count = 0;
    const CardReadSummary* r = card_read_summary_get(&count);
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(r[31].sector, 31) << "the 33rd is dropped";
    EXPECT_EQ(r[2].data[2], 3);
    // The destination is supplied after the read was recorded and reaches the last row kept.
    card_read_summary_set_dest(0x80100000);
    EXPECT_EQ(r[31].dest, 0x80100000u);
    card_read_summary_reset();
    // Null data is accepted, and the numbering starts at 0 again.
    card_read_summary_record(1, 0x52, 7, 0, 0, nullptr);
    r = card_read_summary_get(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(r[0].seq, 0u);
    EXPECT_EQ(r[0].slot, 1);
}

TEST_F(DiagRings, CardByteTraceRecordsTheFirstMatchingStoreOnly)
{
    // The first argument is the byte to watch for; 10 and 5 are stored with the hit as its state
    // and data_idx.
    card_data_writes_arm(0x9A, 10, 5, 1);
    EXPECT_EQ(card_data_writes_check(0x1000, 0x1234, 4), 0) << "another byte";
    // The low byte of 0x129A matches, and the row keeps the whole value and its size.
    EXPECT_EQ(card_data_writes_check(0x1002, 0x129A, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x1004, 0x9A, 1), 0) << "disarmed until the next byte";
    card_data_writes_arm(0x9A, 11, 6, 1);
    EXPECT_EQ(card_data_writes_check(0x1004, 0x9A, 1), 1);
    const CardDataWrite* w = nullptr;
    u64 total = 0;
    u32 head = 0;
    ASSERT_EQ(card_data_writes_get(&w, &total, &head), 2u);
    EXPECT_EQ(head, 2u);
    EXPECT_EQ(w[0].address, 0x1002u);
    EXPECT_EQ(w[0].size, 2);
    EXPECT_EQ(w[0].value, 0x129Au);
    EXPECT_EQ(w[0].state, 10);
    EXPECT_EQ(w[1].data_idx, 6);
}

// Without a debug server the event ring records nothing and the profile keeps the freeze watchdog's two
// seconds and no more; a debug server's session keeps the profile's whole length from its switch on.
TEST_F(DiagRings, HistoriesOffKeepNoEventsAndAShortProfile)
{
    debug_histories_set(false);
    for (u32 i = 0; i < 1000; i++)
        event_ring_record_aux(1, 0, i);
    EXPECT_EQ(event_ring_total(), 0u);
    EXPECT_EQ(event_ring_dump_file("off.json"), 0);

    guest_cycle_profile_install();
    EXPECT_EQ(guest_cycle_profile_capacity(), kGuestCycleProfileWatchEntries);
    // An install does not reset the total, so the counts below are relative to this start.
    const u64 start = guest_cycle_profile_total();
    // Stores 100 more samples than fit, with i as the cycle: cycles 0 to 99 are overwritten and
    // the oldest one left has cycle 100.
    for (u32 i = 0; i < kGuestCycleProfileWatchEntries + 100; i++)
        gcp_record(i, 1);
    const u64 total = guest_cycle_profile_total();
    EXPECT_EQ(total - start, kGuestCycleProfileWatchEntries + 100u);
    EXPECT_EQ(guest_cycle_profile_oldest(), total - kGuestCycleProfileWatchEntries) << "filled to its bound";
    GuestCycleSample g;
    EXPECT_EQ(guest_cycle_profile_get(guest_cycle_profile_oldest() - 1, &g), 0);
    ASSERT_EQ(guest_cycle_profile_get(guest_cycle_profile_oldest(), &g), 1);
    EXPECT_EQ(g.cycle, 100u);

    debug_histories_set(true);
    guest_cycle_profile_install();
    EXPECT_EQ(guest_cycle_profile_capacity(), kGuestCycleProfileEntries);
    // The numbering goes on across the change of length, and the next sample gets the number
    // total.
    EXPECT_EQ(guest_cycle_profile_oldest(), total) << "samples kept at the short length are not handed out";
    gcp_record(7, 1);
    ASSERT_EQ(guest_cycle_profile_get(total, &g), 1);
    EXPECT_EQ(g.cycle, 7u);
    event_ring_record(2, 0);
    EXPECT_EQ(event_ring_total(), 1u);
}

// Pages of `block` that are backed by memory.
size_t resident_pages(const void* block, size_t bytes)
{
    // The block must start on a page boundary, or mincore fails, and its length must be whole
    // pages, or the division drops the tail.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(bytes / page);
    EXPECT_EQ(mincore(const_cast<void*>(block), bytes, in.data()), 0);
    size_t n = 0;
    // Only the lowest bit of an entry tells whether the page is resident.
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

// A debug server's session gets its registered rings backed at once, so that its memory does not grow
// while they fill; their contents are kept, since other threads may be recording into them.
TEST_F(DiagRings, TurningTheHistoriesOnBacksARegisteredRingAndKeepsItsContents)
{
    // Static, because the ring stays registered when the test ends and TearDown turns the
    // histories on again. It is zero-initialised, so its pages need no memory until they are
    // touched, and the alignment puts its start on a page boundary.
    alignas(65536) static unsigned char ring[64 * 65536];
    ASSERT_TRUE(debug_history_register(ring, sizeof ring));
    debug_histories_set(false);
    EXPECT_EQ(resident_pages(ring, sizeof ring), 0u) << "a ring nobody wrote is not backed";
    // Backs a single page before the switch, so the checks below can tell backing the rest from
    // clearing what is there.
    ring[sizeof ring - 1] = 0x5A;
    debug_histories_set(true);
    EXPECT_EQ(resident_pages(ring, sizeof ring), sizeof ring / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(ring[sizeof ring - 1], 0x5A);
    EXPECT_EQ(ring[0], 0);
}

}  // namespace
