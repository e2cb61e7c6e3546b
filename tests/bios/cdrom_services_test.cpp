// The BIOS's CD-ROM services: the sector read, the volume reader and path lookup, the "cdrom" device,
// the change of directory, the interrupt records, the Kanji lookup and the file layer's directory
// search and format. Most tests script the drive as the kernel's services present it (the seek, status
// and read starters and the event test are rows that answer from a disc image in memory) and run in
// lockstep with the interpreter; the end-to-end tests at the bottom read a disc through the project's
// controller, its DMA and the kernel's driver. A0 0xA1, the system-error report, is a row recording its
// class and code, and the print's stub a row recording the messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/disc_fixture.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
using disc_fixture::ListedPlace;
using disc_fixture::ListedTree;

// The routines.
constexpr u32 kTeardown = 0xBFC02DEC, kEventsSetup = 0xBFC02E70, kStart = 0xBFC02FB8, kStatus = 0xBFC03000;
constexpr u32 kDeviceAdd = 0xBFC030BC, kAppend = 0xBFC030D0, kLookup = 0xBFC0310C, kVolume = 0xBFC03404;
constexpr u32 kOpen = 0xBFC035B4, kRead = 0xBFC036E0, kNext = 0xBFC037F0, kFirst = 0xBFC038FC;
constexpr u32 kChdir = 0xBFC03A30, kSectorRead = 0xBFC03A78, kResponse = 0xBFC03CEC, kAckSet = 0xBFC03D0C;
constexpr u32 kQueue = 0xBFC03D28, kUnqueue = 0xBFC03DA0, kKanjiNumber = 0xBFC03DE0, kKanjiAddress = 0xBFC03E70;
constexpr u32 kSearchFirst = 0xBFC03F00, kSearchNext = 0xBFC03FB0, kFormat = 0xBFC03FD4;
constexpr u32 kDescriptor = 0xBFC0A020, kKanjiRanges = 0xBFC0A1B8;

// The state in kernel RAM.
constexpr u32 kHandleDma = 0x4BE4, kHandleDone = 0x4BE0, kHandleReady = 0x4BDC, kHandleFault = 0x4BD8;
constexpr u32 kHandleError = 0x4BD4;
// The spacing of these addresses gives the buffer sizes: the working path runs from 0x5208 to
// 0x5288, so it holds 128 bytes, a terminator included, and whatever overruns it lands in the
// search pattern.
constexpr u32 kWorkingPath = 0x5208, kPattern = 0x5288, kSearchedDir = 0x52A0, kLastFound = 0x52A8;
// The listing spans 0x566C - 0x52AC = 960 bytes, forty entries of 24. The path table spans 0x5E30
// - 0x5674 = 1980 bytes, forty-five entries of 44. Both are followed at once by a word of state,
// so one entry too many would overwrite a count.
constexpr u32 kListing = 0x52AC, kListingCount = 0x566C, kListedDir = 0x5670, kPathTable = 0x5674;
constexpr u32 kPathCount = 0x5E30, kSignature = 0x5E34, kCurrentDir = 0x5E38, kSectorBuffer = 0x8598;
// The current directory starts at 0x5E38 and the DMA record at 0x5EB8, which leaves 128 bytes for
// the path. Each interrupt record takes 16 bytes.
constexpr u32 kIrqRecord = 0x5EC8, kDmaIrqRecord = 0x5EB8, kAckFlags = 0x5ED8;

// The file layer's.
constexpr u32 kFiles = 0x6238, kFileSize = 44, kErrorWord = 0x4BF0, kSearchRecord = 0x4BF4;
constexpr u32 kFileOpen = 0xBFC046C0, kFileStartup = 0xBFC04080, kAbortWithMessage = 0xBFC04348;
constexpr u32 kPrint = 0xBFC06990;  // the print's stub, a row to see the messages

// The rows of the scripted drive and the other services, at addresses no code uses.
constexpr u32 kRowSeek = 0x80023000, kRowStatus = 0x80023010, kRowReadStart = 0x80023020;
constexpr u32 kRowTest = 0x80023030, kRowReport = 0x80023040, kRowControllerStart = 0x80023050;
constexpr u32 kRowA97 = 0x80023060, kRowCopy = 0x80023070, kRowFlush = 0x80023080, kRowInit = 0x80023090;
constexpr u32 kRowFormat = 0x800230A0, kRowUndeliver = 0x800230B0;
constexpr u32 kBuffer = 0x80100000, kText = 0x80030000, kDirent = 0x80031000, kRecord = 0x80032000;

// The handles the tests store for the event set-up's.
constexpr u32 kDone = 0xF1000011, kError = 0xF1000015, kFault = 0xF1000014;

// A listing entry keeps the file's first sector at +4, its size at +8 and its identifier from +12.
// That leaves 12 bytes for the identifier, so a longer one runs into the entry after it.
u32 entry_at(u32 n) { return kListing + 24 * n; }
// A path-table entry keeps the directory's number at +0, its parent's number at +4, its first
// sector at +8 and its name from +12, which leaves 31 characters and a terminator. Numbers count
// from 1 while n counts from 0.
u32 path_entry(u32 n) { return kPathTable + 44 * n; }

// Stops at the terminator or after `limit` bytes, whichever comes first. A caller passes its own
// limit where the guest's text may have no terminator inside its buffer.
std::string read_text(BiosMachine& m, u32 at, size_t limit = 256)
{
    std::string s;
    for (size_t i = 0; i < limit; i++) {
        const u8 c = m.read8(at + static_cast<u32>(i));
        if (!c)
            break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Gives the codes in the order they were reported. Every call also checks the class of each
// report, so a test that only compares codes still fails on a report of another class.
std::vector<u32> report_codes(BiosMachine& m)
{
    std::vector<u32> codes;
    for (const RowCall& c : m.calls(kRowReport)) {
        EXPECT_EQ(c.gpr[kA0], 0x44u) << "the disc error class";
        codes.push_back(c.gpr[kA1]);
    }
    return codes;
}

// The drive as the kernel's services show it, scripted by the test on a disc image in memory: the seek
// starter (A0 0x78) takes the BCD position, the read starter (A0 0x7E) copies the sectors at once, the
// status starter (A0 0x7C) gives `status`, and the event test (B0 0x0B) reports how the last command
// ended. The kernel's low memory, the byte copy and A0 0xA1 are laid out too.
struct ScriptedDrive {
    // The values are plain characters so that a case can write a run of outcomes as a string:
    // "eed" is two errors followed by a completion.
    enum Outcome : char { kDoneEvent = 'd', kErrorEvent = 'e', kFaultEvent = 'f', kBoth = 'b' };

    BiosMachine& m;
    std::vector<u8> disc;
    // Each counter is the number of coming calls to turn down before one is accepted. 0xFFFFFFFF
    // outlasts the routines' own retry limit and so stands for a drive that refuses every time.
    u32 seek_refusals = 0, read_refusals = 0, status_refusals = 0;
    std::deque<char> seek_outcomes, read_outcomes, status_outcomes;  // empty: the command finished
    u8 status = 0x02;
    // Refused seeks are recorded too, so the list is as long as seek_calls, while sector_reads
    // leaves refused reads out.
    std::vector<std::array<u8, 3>> positions;  // of every seek call
    std::vector<u32> sector_reads;             // the first sector of every accepted read
    u32 seek_calls = 0, read_calls = 0;

    // `events` is handed on to the kernel layout. The default of none is enough where the test's
    // own event row answers; the start-up test asks for eight.
    explicit ScriptedDrive(BiosMachine& machine, std::vector<u8> image = {}, u32 events = 0)
        : m(machine), disc(std::move(image))
    {
        // The rows capture this object's address, so it must neither move nor be destroyed while
        // the machine can still call them.
        m.serve(kRowSeek, [this](CPUState& cpu) { return seek(cpu); });
        m.serve(kRowReadStart, [this](CPUState& cpu) { return read_start(cpu); });
        m.serve(kRowStatus, [this](CPUState& cpu) { return status_start(cpu); });
        m.serve(kRowTest, [this](CPUState& cpu) { return test(cpu.gpr[kA0]); });
        m.stand_in(kRowReport);
        L::place(m, events);
        L::place_a0_table(m);
        // These slots are written after the table has been laid out, so that the scripted rows are
        // what a call through the table reaches.
        a0_slot(0x78, kRowSeek);
        a0_slot(0x7C, kRowStatus);
        a0_slot(0x7E, kRowReadStart);
        a0_slot(0xA1, kRowReport);
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x0B, kRowTest);
        // The event set-up does not run in most tests, so its results are stored by hand. The
        // routines load these words and pass them to the event test, which recognises a handle by
        // its value.
        m.cpu.write32(kHandleDone, kDone);
        m.cpu.write32(kHandleError, kError);
        m.cpu.write32(kHandleFault, kFault);
    }
    void a0_slot(u32 n, u32 routine) { m.cpu.write32(kernel::A0_TABLE + 4 * n, routine); }

    // Set by an accepted seek and not advanced by a read. A routine that read twice without
    // seeking again would get the same sectors twice.
    u32 lba = 0;
    char pending = 0;  // how the command in flight ends, 0 for none

    // Accepts a high digit above nine: 0xA0 gives 10 * 10 + 0 = 100. The case of minute 100
    // depends on this.
    static u32 from_bcd(u8 b) { return (b >> 4) * 10 + (b & 15); }
    u32 seek(CPUState& cpu)
    {
        seek_calls++;
        const u32 a = cpu.gpr[kA0];
        // The position is noted before the refusal is decided, so a test can see what a refused
        // seek asked for.
        positions.push_back({cpu.read8(a), cpu.read8(a + 1), cpu.read8(a + 2)});
        // The first test keeps a counter of zero from being decremented and wrapping to
        // 0xFFFFFFFF, which would refuse everything from then on.
        if (seek_refusals && seek_refusals-- > 0)
            return 0;
        const auto& p = positions.back();
        // Undoes the routine's conversion, where sector 0 sits two seconds (150 frames) into the
        // disc. Position 00:02:16 gives (0 * 60 + 2) * 75 + 16 - 150 = 16.
        lba = (from_bcd(p[0]) * 60 + from_bcd(p[1])) * 75 + from_bcd(p[2]) - 150;
        pending = take(seek_outcomes);
        return 1;
    }
    u32 read_start(CPUState& cpu)
    {
        read_calls++;
        if (read_refusals && read_refusals-- > 0)
            return 0;
        EXPECT_EQ(cpu.gpr[kA2], 0x80u) << "the data-only mode";
        // The outcome is taken only once the read is accepted, so refusals do not use up the
        // script. A read that will end in an error still counts as accepted and appears in
        // sector_reads.
        pending = take(read_outcomes);
        sector_reads.push_back(lba);
        // With an error or a fault the buffer is left alone, so a routine that wrongly reported
        // success would show stale contents.
        if (pending == kDoneEvent || pending == kBoth)
            for (u32 i = 0; i < cpu.gpr[kA0] * 2048; i++) {
                // Sectors past the end of the image read as zeros, which lets a test ask for
                // sector 449850 with an image of only 20 sectors.
                const size_t at = static_cast<size_t>(lba) * 2048 + i;
                cpu.write8(cpu.gpr[kA1] + i, at < disc.size() ? disc[at] : 0);
            }
        return 1;
    }
    u32 status_start(CPUState& cpu)
    {
        if (status_refusals && status_refusals-- > 0)
            return 0;
        pending = take(status_outcomes);
        // The status byte is stored at the address in a0 only when the command completes; after an
        // error the guest's byte keeps its old value.
        if (pending == kDoneEvent)
            cpu.write8(cpu.gpr[kA0], status);
        return 1;
    }
    u32 test(u32 handle)
    {
        // At most one event is delivered per command, because firing clears `pending`. With kBoth,
        // whichever of the two handles is tested first takes the outcome, and the other then
        // answers no; this is how a test can tell the order of the guest's checks.
        const bool fired = (handle == kDone && (pending == kDoneEvent || pending == kBoth)) ||
                           (handle == kError && (pending == kErrorEvent || pending == kBoth)) ||
                           (handle == kFault && pending == kFaultEvent);
        if (fired)
            pending = 0;
        return fired;
    }
    // A script need only cover the commands that matter to it, since an exhausted queue means
    // success. A lone 'e' therefore describes one failure followed by a retry that works.
    static char take(std::deque<char>& q)
    {
        if (q.empty())
            return kDoneEvent;
        const char c = q.front();
        q.pop_front();
        return c;
    }

    // A second text at the same address replaces the first. A test that needs two strings in place
    // at once must give one of them another address.
    u32 text(const std::string& s, u32 at = kText)
    {
        L::write_text(m, at, s);
        return at;
    }
    // A call of a CD-ROM routine that must return; v0.
    u32 call(u32 routine, std::initializer_list<u32> args = {}, u64 budget = 0)
    {
        // A routine that does not return marks the test as failed but does not stop it, so the
        // value given back is then just whatever v0 holds.
        EXPECT_TRUE(m.call(routine, args, budget)) << "0x" << std::hex << routine << " returned";
        return m.cpu.gpr[kV0];
    }
    // `first` is the listing index where the search begins. The result is the index of the match
    // in the listed directory, or 0xFFFFFFFF.
    u32 lookup(const std::string& path, u32 first = 0) { return call(kLookup, {first, text(path)}); }
};

// ---- the sector read --------------------------------------------------------------------------------

TEST(CdSectorRead, TheSectorNumberBecomesTheBcdPositionAndTheSectorsArrive)
{
    struct Case {
        u32 lba;
        std::array<u8, 3> position;
    };
    // The position is the sector number plus 150, split into minutes, seconds and frames at 75
    // frames a second. Sector 16 gives 166 = 2 * 75 + 16, hence 00:02:16; sector 4350 gives 4500 =
    // 60 * 75, hence exactly one minute.
    const Case cases[] = {
        {0, {0x00, 0x02, 0x00}},
        {16, {0x00, 0x02, 0x16}},
        {4350, {0x01, 0x00, 0x00}},
        {449850, {0xA0, 0x00, 0x00}},  // minute 100 is not BCD; nothing checks it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        expect_lockstep([&c](BiosMachine& m) {
            std::vector<u8> disc(20 * 2048);
            // The sector number has to be added because 2048 * 7 is a multiple of 256. Without it
            // every sector would hold the same bytes and a read from the wrong sector would pass.
            for (size_t i = 0; i < disc.size(); i++)
                disc[i] = static_cast<u8>(i * 7 + i / 2048);
            ScriptedDrive d(m, disc);
            EXPECT_EQ(d.call(kSectorRead, {2, c.lba, kBuffer}), 2u);
            ASSERT_EQ(d.positions.size(), 1u);
            EXPECT_EQ(d.positions[0], c.position);
            EXPECT_EQ(d.sector_reads, std::vector<u32>{c.lba});
            EXPECT_TRUE(report_codes(m).empty());
            if (c.lba == 16) {
                // A stride of 511 looks at nine bytes, from offset 0 to 4088, at shifting places
                // in both sectors.
                for (u32 i = 0; i < 4096; i += 511)
                    EXPECT_EQ(m.read8(kBuffer + i), disc[16 * 2048 + i]);
            }
        });
    }
}

TEST(CdSectorRead, FailuresAreReportedAndRetriedAsTheDriveAnswers)
{
    struct Case {
        const char* what;
        std::string read_outcomes, seek_outcomes;
        u32 read_refusals;
        u32 result, seeks, reads;
        std::vector<u32> codes;
    };
    // Each failed read reports 22, and giving up after the tenth adds a single 12.
    const std::vector<u32> ten_errors_then_12 = {22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 12};
    // The seek and read counts tell two kinds of retry apart. After a read error the routine
    // starts again from the seek, so "eed" costs three of each. After a refused read start it only
    // asks again, so 99,998 refusals cost one seek and 99,999 reads. A fault or a failed seek is
    // not retried at all.
    const Case cases[] = {
        {"two read errors, then the sectors", "eed", "", 0, 3, 3, 3, {22, 22}},
        {"ten read errors", "eeeeeeeeee", "", 0, 0xFFFFFFFF, 10, 10, ten_errors_then_12},
        {"the unrecoverable condition", "f", "", 0, 0xFFFFFFFF, 1, 1, {23}},
        {"an error during the seek", "", "e", 0, 0xFFFFFFFF, 1, 0, {12}},
        {"completion and error together: completion is tested first", "b", "", 0, 3, 1, 1, {}},
        {"reads refused 99,998 times, then accepted", "", "", 99998, 3, 1, 99999, {}},
        {"every read refused", "", "", 0xFFFFFFFF, 0xFFFFFFFF, 1, 99999, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            ScriptedDrive d(m, std::vector<u8>(40 * 2048, 0x5A));
            d.read_outcomes.assign(c.read_outcomes.begin(), c.read_outcomes.end());
            d.seek_outcomes.assign(c.seek_outcomes.begin(), c.seek_outcomes.end());
            d.read_refusals = c.read_refusals;
            EXPECT_EQ(d.call(kSectorRead, {3, 20, kBuffer}), c.result);
            EXPECT_EQ(d.seek_calls, c.seeks);
            EXPECT_EQ(d.read_calls, c.reads);
            EXPECT_EQ(report_codes(m), c.codes);
            // Sector 20 is 170 frames in, 2 * 75 + 20. A retry must seek again to this same place
            // and not to one further on.
            for (const auto& p : d.positions)
                EXPECT_EQ(p, (std::array<u8, 3>{0x00, 0x02, 0x20})) << "every seek to the same place";
        });
    }
}

TEST(CdSectorRead, ADriveRefusingEverySeekIsAskedNinetyNineThousandNineHundredNinetyNineTimes)
{
    expect_lockstep([](BiosMachine& m) {
        ScriptedDrive d(m);
        // A refused seek start ends in code 11, unlike a seek that was accepted and then failed,
        // which gives 12.
        d.seek_refusals = 0xFFFFFFFF;
        EXPECT_EQ(d.call(kSectorRead, {1, 16, kBuffer}), 0xFFFFFFFFu);
        EXPECT_EQ(d.seek_calls, 99999u);
        EXPECT_EQ(d.read_calls, 0u);
        EXPECT_EQ(report_codes(m), std::vector<u32>{11});
    });
}

// ---- the volume reader and the path lookup -----------------------------------------------------------

std::vector<u8> pattern_bytes(u32 size, u32 seed)
{
    std::vector<u8> b(size);
    // As 2048 * 5 is a multiple of 256, the term i >> 11 is what makes one sector of a file differ
    // from the next. The seed's multiplier makes files of neighbouring seeds differ from each
    // other.
    for (u32 i = 0; i < size; i++)
        b[i] = static_cast<u8>(seed * 37 + i * 5 + (i >> 11));
    return b;
}

// A disc of the tree, its places kept.
struct ListedDisc {
    std::vector<u8> image;
    std::map<std::string, ListedPlace> places;
    // The image and the places come from one build, so the sectors a test expects always agree
    // with the disc it reads.
    explicit ListedDisc(const ListedTree& tree) { image = disc_fixture::build_listed_iso(tree, &places); }
    // Paths here use '/' and carry no version, unlike the guest's form with '\\' and ";1". A path
    // the tree does not hold throws instead of giving a sector of 0.
    u32 lba(const std::string& path) const { return places.at(path).lba; }
};

// Files get seeds 1, 2, 3 and so on in the order given, so that no two of a small tree have the
// same contents. All have the same size; a test that needs another adds its file to the tree
// afterwards.
ListedTree tree_of(std::vector<std::string> dirs, std::vector<std::string> files, u32 size = 100)
{
    ListedTree t;
    t.directories = std::move(dirs);
    u32 seed = 1;
    for (const std::string& f : files)
        t.files.push_back({f, pattern_bytes(size, seed++)});
    return t;
}

TEST(CdVolume, TheDescriptorIsCheckedAndTheWholeTypeLPathTableCached)
{
    expect_lockstep([](BiosMachine& m) {
        const ListedDisc disc(disc_fixture::listed_tree());
        ScriptedDrive d(m, disc.image);
        // A directory number left over from an earlier disc. If the volume reader did not clear
        // it, the next lookup in that directory would trust the old disc's listing.
        m.cpu.write32(kListedDir, 2);
        EXPECT_EQ(d.call(kVolume), 1u);
        // Sector 16 is the volume descriptor and 18 the path table on these images. No directory
        // is listed until a lookup asks for one.
        EXPECT_EQ(d.sector_reads, (std::vector<u32>{16, 18}));
        EXPECT_EQ(m.read32(kPathCount), 3u);
        EXPECT_EQ(m.read32(kListedDir), 0u) << "the listing is invalid now";
        // Parents are given by path-table number: SUB's 2 is DATA's own number, and the root is
        // its own parent.
        const struct {
            const char* path;
            u32 parent;
            const char* name;
        } entries[] = {{"", 1, ""}, {"DATA", 1, "DATA"}, {"DATA/SUB", 2, "SUB"}};
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(m.read32(path_entry(i)), i + 1);
            EXPECT_EQ(m.read32(path_entry(i) + 4), entries[i].parent);
            EXPECT_EQ(m.read32(path_entry(i) + 8), disc.lba(entries[i].path));
            EXPECT_EQ(read_text(m, path_entry(i) + 12), entries[i].name);
        }
        // The signature: the volume's size with the path table's first sector folded in word by word.
        u32 signature = static_cast<u32>(disc.image.size() / 2048);
        // The words are put together low byte first, as the guest loads them. The top byte is
        // widened to unsigned before the shift because a shift by 24 could otherwise reach the
        // sign bit of an int.
        for (u32 i = 0; i < 2048; i += 4)
            signature ^= static_cast<u32>(disc.image[18 * 2048 + i]) | disc.image[18 * 2048 + i + 1] << 8 |
                         disc.image[18 * 2048 + i + 2] << 16 | static_cast<u32>(disc.image[18 * 2048 + i + 3]) << 24;
        EXPECT_EQ(m.read32(kSignature), signature);
    });
}

TEST(CdVolume, ABadIdentifierOrAFailedReadReturnsZeroAndKeepsTheCache)
{
    for (const char* what : {"identifier", "read"}) {
        SCOPED_TRACE(what);
        expect_lockstep([what](BiosMachine& m) {
            ScriptedDrive d(m, ListedDisc(disc_fixture::listed_tree()).image);
            ASSERT_EQ(d.call(kVolume), 1u);
            // The range from the path table up to and including the signature also takes in the
            // count between them, 497 words in all, so a partly updated cache cannot pass.
            std::vector<u32> cache;
            for (u32 a = kPathTable; a < kSignature + 4; a += 4)
                cache.push_back(m.read32(a));
            // The descriptor's identifier occupies bytes 1 to 5 of sector 16, so this changes only
            // its last character. The other case uses a fault and not an error, since a single
            // error would be retried and the read would then succeed.
            if (std::string(what) == "identifier")
                d.disc[16 * 2048 + 5] = '2';  // "CD002"
            else
                d.read_outcomes = {'f'};
            EXPECT_EQ(d.call(kVolume), 0u);
            std::vector<u32> after;
            for (u32 a = kPathTable; a < kSignature + 4; a += 4)
                after.push_back(m.read32(a));
            EXPECT_EQ(after, cache) << "the cache, its count and the signature kept";
        });
    }
}

TEST(CdVolume, FortySixDirectoriesCacheTheFirstFortyFive)
{
    // Forty-five directories and the root make forty-six, one more than the cache can hold.
    std::vector<std::string> dirs, files;
    for (u32 i = 0; i < 45; i++) {
        char name[8];
        snprintf(name, sizeof name, "D%02u", i);
        dirs.push_back(name);
        files.push_back(std::string(name) + "/F.BIN");
    }
    const ListedDisc disc(tree_of(dirs, files));
    expect_lockstep([&disc](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        m.cpu.write32(kPathTable + 44 * 45, 0xC0FFEE);  // the count's word, past the last entry
        ASSERT_EQ(d.call(kVolume), 1u);
        // A forty-sixth entry would begin at 0x5674 + 45 * 44 = 0x5E30, the count's own word, and
        // its parent number would fall on the signature. The reader therefore has to stop at
        // forty-five, whatever the disc holds.
        EXPECT_EQ(m.read32(kPathCount), 45u);
        EXPECT_EQ(m.read32(path_entry(44)), 45u);
        // Entry 0 is the root, so D00 is entry 1 and the last cached one is D43.
        EXPECT_EQ(read_text(m, path_entry(44) + 12), "D43");
        // The file is at index 2 because each directory's listing opens with the records for
        // itself and its parent.
        EXPECT_EQ(d.lookup("\\D43\\F.BIN;1"), 2u) << "the forty-fifth directory is found";
        EXPECT_EQ(d.lookup("\\D44\\F.BIN;1"), 0xFFFFFFFFu) << "the forty-sixth is not";
    });
}

TEST(CdLookup, SevenLevelsOfDirectoriesAreFoundAndAnEighthIsNot)
{
    const ListedDisc disc(
        tree_of({"A", "A/B", "A/B/C", "A/B/C/D", "A/B/C/D/E", "A/B/C/D/E/F", "A/B/C/D/E/F/G", "A/B/C/D/E/F/G/H"},
                {"A/B/C/D/E/F/G/SEVEN.TXT", "A/B/C/D/E/F/G/H/EIGHT.TXT"}));
    expect_lockstep([&disc](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        // G lists itself, its parent, the directory H and then the file, hence index 3. With the
        // root as number 1 and A as 2, G is number 8.
        EXPECT_EQ(d.lookup("\\A\\B\\C\\D\\E\\F\\G\\SEVEN.TXT;1"), 3u);
        EXPECT_EQ(m.read32(kListedDir), 8u) << "G, the eighth path-table entry, is listed";
        EXPECT_EQ(d.lookup("\\A\\B\\C\\D\\E\\F\\G\\H\\EIGHT.TXT;1"), 0xFFFFFFFFu);
    });
}

TEST(CdLookup, APatternMatchesWithQuestionMarksAndTheIdentifiersEnd)
{
    // The root's listing: ".", "..", DATA, SLUS_123.45;1, SYSTEM.CNF;1.
    const struct {
        // SLUS_123.45;1 has 13 characters and SYSTEM.CNF;1 has 12. A pattern of S and twelve '?'
        // fits the first exactly and reaches one past the end of the second. With ";1" as its last
        // two characters it needs a name of 13, so from index 4 on it finds nothing.
        const char* path;
        u32 first, index;
    } cases[] = {
        {"\\SYSTEM.CNF;1", 0, 4},
        {"\\S?STEM.CNF;1", 0, 4},
        {"\\S????????????", 0, 3},  // '?' also matches an identifier's end
        {"\\S????????????", 4, 4},
        {"\\S??????????;1", 4, 0xFFFFFFFF},
        {"\\SYSTEM.CNF;1??", 0, 4},
        {"\\SYSTEM.CNF", 0, 0xFFFFFFFF},  // no version, no match: open adds it
        {"\\SYSTEM.CNF;2", 0, 0xFFFFFFFF},
        {"\\SYSTEM.CNF;1", 5, 0xFFFFFFFF},  // from past its entry
        {"\\DATA", 0, 2},
        {"\\DATA\\LEVEL1.BIN;1", 0, 2},
        {"\\DATA\\SUB\\DEEP.TXT;1", 0, 2},
        {"\\NOPE\\DEEP.TXT;1", 0, 0xFFFFFFFF},
    };
    expect_lockstep([&cases](BiosMachine& m) {
        ScriptedDrive d(m, ListedDisc(disc_fixture::listed_tree()).image);
        ASSERT_EQ(d.call(kVolume), 1u);
        for (const auto& c : cases) {
            EXPECT_EQ(d.lookup(c.path, c.first), c.index) << c.path << " from " << c.first;
            // Only a successful lookup is held to storing its index; what a failed one leaves in
            // the word is not laid down here.
            if (c.index != 0xFFFFFFFF) {
                EXPECT_EQ(m.read32(kLastFound), c.index);
            }
        }
    });
}

TEST(CdLookup, LookupsInTheListedDirectoryReadNoSectorAndRelativePathsTakeTheCurrentDirectory)
{
    expect_lockstep([](BiosMachine& m) {
        const ListedDisc disc(disc_fixture::listed_tree());
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        EXPECT_EQ(d.lookup("\\DATA\\LEVEL1.BIN;1"), 2u);
        EXPECT_EQ(d.lookup("\\DATA\\SUB"), 3u);
        // The current directory is written straight to memory because the change-of-directory
        // routine reads the volume, which would add sectors to the list checked below.
        d.text("\\DATA", kCurrentDir);
        EXPECT_EQ(d.lookup("LEVEL1.BIN;1"), 2u);
        // The working path is built from the current directory, a separator and the relative path,
        // and it is this joined text that has to fit the 128 bytes.
        EXPECT_EQ(read_text(m, kWorkingPath), "\\DATA\\LEVEL1.BIN;1");
        EXPECT_EQ(d.sector_reads, (std::vector<u32>{16, 18, disc.lba("DATA")})) << "one listing of DATA";
        // The four are the directory itself, its parent, LEVEL1.BIN and SUB.
        EXPECT_EQ(m.read32(kListingCount), 4u);
        EXPECT_EQ(m.read32(entry_at(2) + 4), disc.lba("DATA/LEVEL1.BIN"));
        EXPECT_EQ(m.read32(entry_at(2) + 8), 10000u);
        EXPECT_EQ(read_text(m, entry_at(2) + 12), "LEVEL1.BIN;1");
    });
}

TEST(CdLookup, TheOldFixturesSecondSectorRecordIsNotFound)
{
    expect_lockstep([](BiosMachine& m) {
        ScriptedDrive d(m, disc_fixture::iso_user_data());
        ASSERT_EQ(d.call(kVolume), 1u);
        EXPECT_EQ(m.read32(kPathCount), 1u) << "its path table names the root alone";
        EXPECT_EQ(d.lookup("\\SLUS_123.45;1"), 3u) << "a record of the root's first sector";
        EXPECT_EQ(d.lookup("\\SYSTEM.CNF;1"), 0xFFFFFFFFu) << "the root's second sector is never listed";
        EXPECT_EQ(d.lookup("\\DATA\\LEVEL1.BIN;1"), 0xFFFFFFFFu) << "DATA is not in the path table";
    });
}

// Paths a disc can hand over (a SYSTEM.CNF's boot line) that do not fit the working path or the
// component buffer fail; nothing past those buffers changes.
TEST(CdLookup, APathOrComponentTooLongForItsBufferIsNotFoundAndWritesNothingPastIt)
{
    // With one separator before each part, the three names of 30, the one of 29 and the "X;1" add
    // up to 31 + 31 + 31 + 30 + 4 = 127. The name of 30 E's brings that to 128, which leaves no
    // room for the terminator.
    const std::string d1(30, 'A'), d2(30, 'B'), d3(30, 'C'), d4(29, 'D'), d4long(30, 'E');
    const std::string c = d1 + "/" + d2 + "/" + d3;
    // Both long paths are really on the disc, as is the file of 50 L's. A lookup of them that
    // fails does so for their length and not because nothing is there.
    const ListedDisc disc(tree_of({d1, d1 + "/" + d2, c, c + "/" + d4, c + "/" + d4long},
                                  {c + "/" + d4 + "/X", c + "/" + d4long + "/X", std::string(50, 'L')}));
    const std::string fits = "\\" + d1 + "\\" + d2 + "\\" + d3 + "\\" + d4 + "\\X;1";
    const std::string too_long = "\\" + d1 + "\\" + d2 + "\\" + d3 + "\\" + d4long + "\\X;1";
    ASSERT_EQ(fits.size(), 127u);
    expect_lockstep([&](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        EXPECT_EQ(d.lookup(fits), 2u) << "127 characters and the terminator fill the working path";
        for (u32 a = kPattern; a < kListing; a += 4)
            m.cpu.write32(a, 0xA5A5A5A5);
        // Counted after the set-up, so that only stores made from here on are examined below.
        const size_t stores = m.stores().size();
        EXPECT_EQ(d.lookup(too_long), 0xFFFFFFFFu) << "128 characters do not fit";
        // The joined path would have 31 + 1 + 96 = 128 characters. Each part is short enough by
        // itself, so the limit must be applied to the sum.
        d.text("\\" + d1, kCurrentDir);
        EXPECT_EQ(d.lookup(std::string(96, 'R')), 0xFFFFFFFFu) << "the current directory, the separator and 96";
        d.text("", kCurrentDir);
        EXPECT_EQ(d.lookup("\\" + std::string(50, 'L') + ";1"), 0xFFFFFFFFu) << "a component of 52 characters";
        EXPECT_EQ(d.lookup("\\" + std::string(43, 'L')), 0xFFFFFFFFu) << "43 fit, but name no file";
        // The index of the last match, kLastFound, lies inside the watched range. The check holds
        // only because each lookup since the mark fails; a successful one added here would store
        // its index and trip it.
        for (size_t i = stores; i < m.stores().size(); i++) {
            // The segment bits are dropped so that a store counts the same whether it went through
            // a cached, an uncached or a low address.
            const u32 a = m.stores()[i].address & 0x1FFFFFFF;
            EXPECT_FALSE(a >= kPattern && a < kListing) << "a store at 0x" << std::hex << a;
        }
    });
}

TEST(CdLookup, LongIdentifiersStayInsideTheListingAndTheirCacheEntries)
{
    // With the two leading records and the long name at index 2, F00 to F35 take indexes 3 to 38.
    // The directory of 200 L's then lands on 39, the last entry, where an unchecked copy of its
    // identifier would run on over the path table.
    std::vector<std::string> files;
    for (u32 i = 0; i < 36; i++) {
        char name[8];
        snprintf(name, sizeof name, "F%02u", i);
        files.push_back(name);
    }
    files.push_back("ABCDEFGHIJKLMNOP.BIN");  // listed third: spills into the next entry's first word
    files.push_back(std::string(200, 'Z'));
    // The root: ".", "..", ABCD..., F00-F35, the 200-byte L (the listing's fortieth and last entry), M, Z.
    const ListedDisc disc(tree_of({std::string(200, 'L'), "M"}, files));
    expect_lockstep([&disc](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        EXPECT_EQ(m.read32(kPathCount), 3u);
        EXPECT_EQ(read_text(m, path_entry(1) + 12), std::string(31, 'L')) << "cut at 31 bytes";
        EXPECT_EQ(m.read32(path_entry(2)), 3u);
        EXPECT_EQ(m.read32(path_entry(2) + 4), 1u);
        EXPECT_EQ(read_text(m, path_entry(2) + 12), "M") << "the next entry intact";
        std::vector<u32> cache;
        // Only the three entries in use are compared, taken before the lookup that fills the
        // listing.
        for (u32 a = kPathTable; a < kPathTable + 3 * 44; a += 4)
            cache.push_back(m.read32(a));
        EXPECT_EQ(d.lookup("\\F00;1"), 3u);
        // The disc has more root records than this. Listing stops when its forty entries are full,
        // and what comes after them cannot be found by a lookup.
        EXPECT_EQ(m.read32(kListingCount), 40u);
        EXPECT_EQ(m.read32(kListedDir), 1u);
        // The last entry's identifier reaches the listing's end; the count and the listed directory, stored
        // after the listing, cover its tail.
        EXPECT_EQ(read_text(m, entry_at(39) + 12, kListingCount - (entry_at(39) + 12)), std::string(12, 'L'));
        std::vector<u32> after;
        for (u32 a = kPathTable; a < kPathTable + 3 * 44; a += 4)
            after.push_back(m.read32(a));
        EXPECT_EQ(after, cache) << "the path-table cache after the listing is untouched";
        // The identifier's first 12 characters, A to L, fill its own entry. The next four fall on
        // entry 3's first word, low byte first, so M (0x4D) is the lowest. F00 is still found
        // because the listing's use of that entry starts at +4.
        EXPECT_EQ(m.read32(entry_at(3)), 0x504F4E4Du) << "MNOP spills into the next entry's first word";
    });
}

// ---- the device -----------------------------------------------------------------------------------------

TEST(CdDevice, ReadsMoveWholeSectorsClipTheCountAndRefuseWhatIsNotAtASector)
{
    ListedTree tree = tree_of({}, {"A3000.BIN"}, 3000);
    tree.files.push_back({"B4096.BIN", pattern_bytes(4096, 9)});
    const ListedDisc disc(tree);
    expect_lockstep([&disc](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        // The device leaves its error code at +0x18 of the file record. The other words checked
        // here are the disc's signature at +0x04, the position at +0x10, the size at +0x20 and the
        // first sector at +0x24.
        auto error = [&m] { return m.read32(kRecord + 0x18); };
        const u32 a = disc.lba("A3000.BIN"), b = disc.lba("B4096.BIN");
        ASSERT_EQ(d.call(kOpen, {kRecord, d.text("\\A3000.BIN;1")}), 0u);
        EXPECT_EQ(m.read32(kRecord + 0x24), a);
        EXPECT_EQ(m.read32(kRecord + 0x20), 3000u);
        EXPECT_EQ(m.read32(kRecord + 0x04), m.read32(kSignature));
        // The returned count is clipped to the file, but the transfer is not: two full sectors
        // arrive. A caller's buffer must have room for its count as asked, not merely for the
        // file's size.
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 4096}), 3000u) << "clipped at the end";
        EXPECT_EQ(m.read32(kRecord + 0x10), 3000u);
        for (u32 i = 0; i < 4096; i += 97)
            ASSERT_EQ(m.read8(kBuffer + i), disc.image[a * 2048 + i]) << "whole sectors, byte " << i;
        // The position is now 3000, which is 952 bytes into a sector, so no further read is
        // possible on this record.
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 2048}), 0xFFFFFFFFu);
        EXPECT_EQ(error(), 22u) << "the position is no sector's";

        ASSERT_EQ(d.call(kOpen, {kRecord, d.text("\\B4096.BIN;1")}), 0u);
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 1000}), 0xFFFFFFFFu);
        EXPECT_EQ(error(), 22u) << "a count of no whole sectors";
        // The refused read left the position at 0, so this one starts at the file's first sector.
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 4096}), 4096u);
        EXPECT_EQ(d.sector_reads.back(), b);
        // Position 4096 is on a sector boundary, yet the read is an error and not a count of 0: it
        // is the comparison with the size that refuses it.
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 2048}), 0xFFFFFFFFu);
        EXPECT_EQ(error(), 22u) << "at the size";
    });
}

TEST(CdDevice, AReadOnAnotherDiscOrAfterTheLidOpenedOnNoVolumeFailsWith16)
{
    const ListedDisc first(disc_fixture::listed_tree());
    const ListedDisc second(tree_of({}, {"SYSTEM.CNF", "OTHER.BIN"}));
    expect_lockstep([&](BiosMachine& m) {
        ScriptedDrive d(m, first.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        ASSERT_EQ(d.call(kOpen, {kRecord, d.text("\\SYSTEM.CNF;1")}), 0u);
        // The image changes while the status still reads 0x02, so the lid bit gives no hint of the
        // swap. The signature the record took at its open belongs to the first disc.
        d.disc = second.image;
        EXPECT_EQ(d.call(kRead, {kRecord, kBuffer, 2048}), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kRecord + 0x18), 16u) << "the disc was swapped";
        d.status = 0x12;  // the lid was opened
        // Spoils the first character of the descriptor's identifier, so the volume read that
        // follows the lid's opening fails. A stale cache of the first disc must not satisfy the
        // open.
        d.disc[16 * 2048 + 1] = 'X';
        EXPECT_EQ(d.call(kOpen, {kRecord, d.text("\\SYSTEM.CNF;1")}), 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(kRecord + 0x18), 16u) << "no volume after the lid opened";
        d.disc = second.image;
        EXPECT_EQ(d.call(kOpen, {kRecord, d.text("\\OTHER.BIN;1")}), 0u) << "the new disc's volume is read";
        EXPECT_EQ(m.read32(kRecord + 0x24), second.lba("OTHER.BIN"));
    });
}

TEST(CdDevice, NamesAreUpperCasedGivenTheirVersionAndBoundedByTheirBuffer)
{
    // As a guest path the first becomes "\\AAAAAAAA\\BBBBBBBB\\CCCCC\\FILE.BIN;1", which is 9 + 9
    // + 6 + 9 + 2 = 35 characters. One more C makes 36.
    const std::string fits = "AAAAAAAA/BBBBBBBB/CCCCC", too_long = "AAAAAAAA/BBBBBBBB/CCCCCC";
    const ListedDisc disc(tree_of({"AAAAAAAA", "AAAAAAAA/BBBBBBBB", fits, too_long},
                                  {"SYSTEM.CNF", fits + "/FILE.BIN", too_long + "/FILE.BIN"}));
    expect_lockstep([&](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        ASSERT_EQ(d.call(kVolume), 1u);
        struct Case {
            std::string name;
            u32 result, extent;
        };
        const u32 cnf = disc.lba("SYSTEM.CNF"), file = disc.lba(fits + "/FILE.BIN");
        const Case cases[] = {
            {"system.cnf", 0, cnf},
            {"\\SYSTEM.CNF;1", 0, cnf},
            {"\\sYsTeM.cNf", 0, cnf},
            {"\\aaaaaaaa\\BBBBBBBB\\CCCCC\\FILE.BIN;1", 0, file},         // 35 characters and the terminator fill it
            {"\\AAAAAAAA\\BBBBBBBB\\CCCCC\\FILE.BIN", 0, file},           // the same once the version is added
            {"\\AAAAAAAA\\BBBBBBBB\\CCCCCC\\FILE.BIN", 0xFFFFFFFF, 0},    // the version would not fit
            {"\\AAAAAAAA\\BBBBBBBB\\CCCCCC\\FILE.BIN;1", 0xFFFFFFFF, 0},  // nor the name
            {std::string(100, 'x'), 0xFFFFFFFF, 0},
        };
        for (const Case& c : cases) {
            // Cleared before each case, so that the sector left by an earlier successful open
            // cannot be taken for this one's.
            m.cpu.write32(kRecord + 0x24, 0);
            // A routine must give s0 back as it found it. A long name written past a buffer on the
            // stack could reach the place where s0 is saved, and the marker would then come back
            // changed.
            m.cpu.gpr[kS0] = 0x5EED5EED;
            EXPECT_EQ(d.call(kOpen, {kRecord, d.text(c.name)}), c.result) << c.name;
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5EED5EEDu) << "the saved registers intact";
            if (c.result == 0) {
                EXPECT_EQ(m.read32(kRecord + 0x24), c.extent) << c.name;
            } else {
                EXPECT_EQ(m.read32(kRecord + 0x18), 2u) << c.name;
            }
        }
    });
}

TEST(CdDevice, FirstAndNextFileWalkTheListingFromItsSecondEntry)
{
    const ListedDisc disc(disc_fixture::listed_tree());
    expect_lockstep([&disc](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        auto name = [&m] { return read_text(m, kDirent); };
        // An empty pattern and a lone '*' must have the same effect: the whole pattern becomes
        // '?', which also matches the end of a name and so accepts names of differing length.
        for (const char* pattern : {"", "*"}) {
            const u32 v0 = d.call(kFirst, {kRecord, d.text(pattern), kDirent});
            // The result is a guest address and not a count: the identifier starts at +12 of the
            // entry, and its single character and terminator add 2. Callers elsewhere only need it
            // to be non-zero.
            EXPECT_EQ(v0, entry_at(1) + 12 + 2) << "past the identifier's terminator";
            EXPECT_EQ(name(), "\x01") << "the parent's record, index 1";
            EXPECT_EQ(read_text(m, kPattern), std::string(20, '?'));
        }
        EXPECT_NE(d.call(kNext, {kRecord, kDirent}), 0u);
        EXPECT_EQ(name(), "DATA");
        EXPECT_EQ(m.read32(kDirent + 0x20), disc.lba("DATA"));
        EXPECT_NE(d.call(kNext, {kRecord, kDirent}), 0u);
        EXPECT_EQ(name(), "SLUS_123.45;1");
        EXPECT_EQ(m.read32(kDirent + 0x18), 5000u);
        EXPECT_NE(d.call(kNext, {kRecord, kDirent}), 0u);
        EXPECT_EQ(name(), "SYSTEM.CNF;1");
        EXPECT_EQ(d.call(kNext, {kRecord, kDirent}), 0u) << "the end of the listing";

        EXPECT_NE(d.call(kFirst, {kRecord, d.text("sy*"), kDirent}), 0u);
        EXPECT_EQ(name(), "SYSTEM.CNF;1");
        // A '*' is replaced by '?' up to the pattern's 20 characters, here 2 + 18. Anything after
        // a '*' therefore has no place in the pattern.
        EXPECT_EQ(read_text(m, kPattern), "SY" + std::string(18, '?'));
        EXPECT_NE(d.call(kFirst, {kRecord, d.text("\\data\\level1.bin;1??zzzzz"), kDirent}), 0u);
        // The directory part counts towards the 20: "\\DATA\\" takes 6, "LEVEL1.BIN;1" takes 12
        // and the two '?' fill the rest.
        EXPECT_EQ(read_text(m, kPattern), "\\DATA\\LEVEL1.BIN;1??") << "cut at 20 characters";
        EXPECT_EQ(name(), "LEVEL1.BIN;1");
    });
}

TEST(CdDevice, ASearchEndsWhenTheDiscChangesOrTheListingIsReplaced)
{
    const ListedDisc disc(disc_fixture::listed_tree());
    const ListedDisc other(tree_of({}, {"A.BIN", "B.BIN"}));
    expect_lockstep([&](BiosMachine& m) {
        ScriptedDrive d(m, disc.image);
        // No volume has been read before this point; the first search gets the disc's volume by
        // itself.
        ASSERT_NE(d.call(kFirst, {kRecord, d.text("*"), kDirent}), 0u);
        // There is only one listing, shared by opens and searches. This lookup replaces the root's
        // entries with those of DATA, and going on by index alone would return DATA's files as if
        // they were the root's.
        ASSERT_EQ(d.lookup("\\DATA\\LEVEL1.BIN;1"), 2u);
        EXPECT_EQ(d.call(kNext, {kRecord, kDirent}), 0u) << "the open's lookup listed another directory";
        ASSERT_NE(d.call(kFirst, {kRecord, d.text("*"), kDirent}), 0u);
        const u32 signature = m.read32(kSignature);
        d.disc = other.image;
        d.status = 0x12;
        EXPECT_EQ(d.call(kNext, {kRecord, kDirent}), 0u) << "another disc";
        EXPECT_EQ(m.read32(kSignature), signature) << "the search's disc is kept";
    });
}

TEST(CdChdir, TheDirectoryIsStoredUpperCasedWhenItFitsAndTheVolumeRead)
{
    expect_lockstep([](BiosMachine& m) {
        ScriptedDrive d(m, ListedDisc(disc_fixture::listed_tree()).image);
        // The directory is not looked up: the disc has no SUB1 in its root and the call still
        // succeeds. Only letters a to z change case, so the byte 0xE9 is stored as it is.
        EXPECT_EQ(d.call(kChdir, {0, d.text("\\sub1\xE9")}), 1u);
        EXPECT_EQ(read_text(m, kCurrentDir), "\\SUB1\xE9");
        // These 127 characters and the terminator fill the buffer exactly. One more byte would
        // fall on the DMA interrupt record at 0x5EB8.
        const std::string fits = "\\" + std::string(126, 'd');
        EXPECT_EQ(d.call(kChdir, {0, d.text(fits)}), 1u);
        EXPECT_EQ(read_text(m, kCurrentDir), "\\" + std::string(126, 'D'));
        // The count of reads is kept to show that the length is checked before the drive is
        // touched.
        const size_t reads = d.sector_reads.size();
        EXPECT_EQ(d.call(kChdir, {0, d.text(fits + "e")}), 0u) << "128 characters do not fit";
        EXPECT_EQ(read_text(m, kCurrentDir), "\\" + std::string(126, 'D')) << "the old one kept";
        EXPECT_EQ(d.sector_reads.size(), reads) << "and the volume not read";
        EXPECT_EQ(d.call(kChdir, {0, d.text("")}), 1u);
        EXPECT_EQ(read_text(m, kCurrentDir), "");
    });
}

// ---- the events, the start-up and the drive status -------------------------------------------------------

constexpr u32 kHandles[] = {kHandleDma, kHandleDone, kHandleReady, kHandleFault, kHandleError};

TEST(CdEvents, TheSetUpOpensAndEnablesTheFiveEventsAndTheTearDownClosesThem)
{
    expect_lockstep([](BiosMachine& m) {
        m.stand_in(L::a0_row(0xA3));
        L::place(m, 8);
        L::place_a0_table(m);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0xA3, L::a0_row(0xA3));
        // Starts as text so that the emptying can be seen. Only the first byte has to become zero.
        m.cpu.write32(kCurrentDir, 0x4C4C4C4C);
        ASSERT_TRUE(m.call(kEventsSetup));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read8(kCurrentDir), 0u) << "the current directory emptied";
        // In the order of kHandles, which is also the order of opening: DMA, done, ready, fault,
        // error. The handle 0xF1000000 + i thus belongs to both specifier i and event block i.
        const u32 specifiers[] = {0x10, 0x20, 0x40, 0x80, 0x8000};
        for (u32 i = 0; i < 5; i++) {
            EXPECT_EQ(m.read32(kHandles[i]), 0xF1000000 + i);
            const u32 e = L::event(i);
            EXPECT_EQ(m.read32(e + kernel::EVENT_CLASS), 0xF0000003u);
            EXPECT_EQ(m.read32(e + kernel::EVENT_SPECIFIER), specifiers[i]);
            EXPECT_EQ(m.read32(e + kernel::EVENT_MODE), 0x2000u);
            EXPECT_EQ(m.read32(e + kernel::EVENT_STATUS), kernel::EVENT_ENABLED);
        }
        EXPECT_EQ(m.read32(L::kSlots), kDmaIrqRecord) << "the records queued through A0 0xA2";
        EXPECT_EQ(m.read32(kDmaIrqRecord), kIrqRecord);

        ASSERT_TRUE(m.call(kTeardown));
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(m.read32(L::event(i) + kernel::EVENT_STATUS), 0u) << "closed";
        ASSERT_EQ(m.calls(L::a0_row(0xA3)).size(), 1u) << "the records' removal last";
        // Bit 0 of the status register is the interrupt enable. The tear-down does not turn it on
        // again, so that is left to whoever called it.
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u) << "interrupts stay off";
    });
}

// A0 function 0x72, which a program calls to take over the CD-ROM's interrupt from the kernel: the
// driver's events closed and its interrupt records taken out of the chain, as the tear-down does.
TEST(CdEvents, A0Function0x72RemovesTheDriversEventsAndInterruptRecords)
{
    expect_lockstep([](BiosMachine& m) {
        // Unlike the test before, A0 0xA3 is not replaced by a row here, so the records really
        // leave the chain and its head can be checked.
        L::place(m, 8);
        L::place_a0_table(m);
        ASSERT_TRUE(m.call(kEventsSetup));
        ASSERT_EQ(m.read32(L::kSlots), kDmaIrqRecord) << "the driver in place";
        // A call through the vector takes its function number in t1.
        m.cpu.gpr[kT1] = 0x72;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR));
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(m.read32(L::event(i) + kernel::EVENT_STATUS), 0u) << "event " << i << " closed";
        EXPECT_EQ(m.read32(L::kSlots), 0u) << "both records out of the chain";
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 0u) << "interrupts left off for the caller to turn on";
    });
}

TEST(CdStatus, TheStatusByteOrADiscErrorAfterNineRefusalsOrTheErrorEvent)
{
    struct Case {
        const char* what;
        u32 refusals;
        std::string outcomes;
        u32 result;
        std::vector<u32> codes;
    };
    // The byte is sign-extended, so 0x82 comes back as 0xFFFFFF82. The ninth refusal is the last
    // attempt and reports 31; a command that was accepted but ended in an error reports 32.
    const Case cases[] = {
        {"the status", 0, "", 0xFFFFFF82, {}},
        {"eight refusals, then the status", 8, "", 0xFFFFFF82, {}},
        {"nine refusals", 9, "", 0xFFFFFFFF, {31}},
        {"the error event", 0, "e", 0xFFFFFFFF, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            ScriptedDrive d(m);
            d.status = 0x82;
            d.status_refusals = c.refusals;
            d.status_outcomes.assign(c.outcomes.begin(), c.outcomes.end());
            EXPECT_EQ(d.call(kStatus), c.result);
            EXPECT_EQ(report_codes(m), c.codes);
        });
    }
}

TEST(CdStart, TheStartUpRetriesTheControllerAndEndsWithTheVolumeRead)
{
    expect_lockstep([](BiosMachine& m) {
        ScriptedDrive d(m, ListedDisc(disc_fixture::listed_tree()).image, 8);
        u32 starts = 0;
        // Refuses twice and accepts the third time, which makes the start-up go round its retry
        // loop.
        m.serve(kRowControllerStart, [&starts](CPUState&) { return ++starts >= 3 ? 1u : 0u; });
        d.a0_slot(0x95, kRowControllerStart);
        // The event set-up's handles are the scripted drive's own.
        u32 opened = 0;
        // The set-up overwrites the handles stored by the scripted drive. This row must hand them
        // out in the set-up's opening order, or the event test would not recognise them and the
        // volume read would wait for an event that does not come.
        m.serve(L::a0_row(0x108), [&opened](CPUState&) {
            const u32 handles[] = {0xF1000010, kDone, 0xF1000012, kFault, kError};
            return handles[opened++ % 5];
        });
        m.stand_in(L::a0_row(0x10C));
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x08, L::a0_row(0x108));
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x0C, L::a0_row(0x10C));
        EXPECT_EQ(d.call(kStart, {}, 20000000), 1u);
        EXPECT_EQ(starts, 3u);
        EXPECT_EQ(m.read32(kPathCount), 3u) << "the volume read";
        EXPECT_EQ(m.calls(L::a0_row(0x10C)).size(), 5u) << "five events enabled";
    });
}

TEST(CdDeviceAdd, TheDescriptorIsAddedWithItsNameFlagsAndBlockSize)
{
    expect_lockstep([](BiosMachine& m) {
        m.serve(kRowCopy, [](CPUState& cpu) {
            for (u32 i = 0; i < cpu.gpr[kA2]; i++)
                cpu.write8(cpu.gpr[kA0] + i, cpu.read8(cpu.gpr[kA1] + i));
            return cpu.gpr[kA0];
        });
        m.stand_in(kRowFlush);
        L::place(m);
        L::place_a0_table(m);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x2A, kRowCopy);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x44, kRowFlush);
        ASSERT_TRUE(m.call(kDeviceAdd));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        const u32 slot = 0x5F18;
        EXPECT_EQ(read_text(m, m.read32(slot)), "cdrom");
        EXPECT_EQ(m.read32(slot + 4), 0x10u);
        EXPECT_EQ(m.read32(slot + 8), 2048u);
        EXPECT_EQ(read_text(m, m.read32(slot + 12)), "CD-ROM");
        // The whole descriptor is copied to RAM, 20 words, so the entry in the device table can be
        // compared with the ROM word for word.
        for (u32 i = 0; i < 80; i += 4)
            EXPECT_EQ(m.read32(slot + i), m.read32(kDescriptor + i)) << "word " << i;
    });
}

// ---- the directory search and format --------------------------------------------------------------------

u32 file_record(u32 handle) { return kFiles + kFileSize * handle; }

// The file layer started on the scripted drive (its standard streams left out) with the CD-ROM device
// added through A0 0x96, as the start-up adds it.
struct FileLayerOnDrive : ScriptedDrive {
    explicit FileLayerOnDrive(BiosMachine& machine, std::vector<u8> image) : ScriptedDrive(machine, std::move(image))
    {
        m.serve(kRowCopy, [](CPUState& cpu) {
            for (u32 i = 0; i < cpu.gpr[kA2]; i++)
                cpu.write8(cpu.gpr[kA0] + i, cpu.read8(cpu.gpr[kA1] + i));
            return cpu.gpr[kA0];
        });
        for (u32 row : {kRowFlush, kRowA97})
            m.stand_in(row);
        // Replacing these routines and filling the slots has to come before the file layer's
        // start-up below, which may already call them.
        m.replace(kPrint);
        m.replace(0xBFC04B84);  // the standard streams' set-up
        a0_slot(0x2A, kRowCopy);
        a0_slot(0x44, kRowFlush);
        a0_slot(0x97, kRowA97);
        EXPECT_TRUE(m.call(kFileStartup, {1}));
        // An empty image holds only zeros, so the volume read would return 0 and fail the check.
        // Tests that need no disc pass one.
        if (!disc.empty()) {
            EXPECT_EQ(call(kVolume), 1u);
        }
    }
};

TEST(CdSearch, TheSearchRecordStaysMarkedInUseSoThatAnOpenTakesAnother)
{
    expect_lockstep([](BiosMachine& m) {
        FileLayerOnDrive f(m, ListedDisc(disc_fixture::listed_tree()).image);
        // Zero means that no search has a record yet, so the first search must allocate one; it
        // takes the first free record, number 0.
        m.cpu.write32(kSearchRecord, 0);
        EXPECT_NE(f.call(kSearchFirst, {f.text("cdrom:\\*"), kDirent}), 0u);
        EXPECT_EQ(read_text(m, kDirent), "\x01");
        EXPECT_EQ(m.read32(kSearchRecord), file_record(0));
        EXPECT_NE(m.read32(file_record(0)), 0u) << "marked in use";
        EXPECT_EQ(m.read32(file_record(0) + 0x1C), 0x5F18u) << "bound to the CD-ROM device";

        EXPECT_NE(f.call(kSearchNext, {kDirent}), 0u);
        EXPECT_EQ(read_text(m, kDirent), "DATA") << "the search goes on in its record";

        // If the search gave its record back after each call, this open would be given handle 0
        // and would overwrite the search's state.
        EXPECT_EQ(f.call(kFileOpen, {f.text("cdrom:\\SYSTEM.CNF;1", kText + 0x100), 1}), 1u) << "handle 1, not 0";
        const u32 extent = m.read32(file_record(1) + 0x24);
        EXPECT_NE(f.call(kSearchFirst, {f.text("cdrom:\\DATA\\*"), kDirent}), 0u);
        EXPECT_EQ(m.read32(kSearchRecord), file_record(0)) << "the search restarts in its record";
        EXPECT_EQ(m.read32(file_record(1) + 0x24), extent) << "the open file untouched";
        EXPECT_EQ(m.read32(file_record(1) + 0x1C), 0x5F18u);

        // The unknown device is noticed without giving up the record held, so a later search can
        // still use it.
        EXPECT_EQ(f.call(kSearchFirst, {f.text("nodev:*"), kDirent}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 19u);
        EXPECT_EQ(m.read32(kSearchRecord), file_record(0)) << "kept";
        EXPECT_NE(m.read32(file_record(0)), 0u) << "and still marked";
        // Records 0 and 1 are held by the search and the first open, which makes 2 the next free
        // handle.
        EXPECT_EQ(f.call(kFileOpen, {f.text("cdrom:\\SLUS_123.45;1", kText + 0x100), 1}), 2u);
    });
}

TEST(CdSearch, FormatUsesARecordForTheCallOnlyAndReportsTheDevicesCode)
{
    expect_lockstep([](BiosMachine& m) {
        // The row stores 0x77 in the record on success as well. The check that the error word
        // stays 0 for unit 3 thus shows that the code is copied only after a failure.
        m.serve(kRowFormat, [](CPUState& cpu) {
            cpu.write32(cpu.gpr[kA0] + 0x18, 0x77);
            return cpu.read32(cpu.gpr[kA0] + 0x04) == 3 ? 0u : 5u;  // unit 3 formats
        });
        m.stand_in(kRowInit);
        FileLayerOnDrive f(m, {});
        // A device of the test's whose format succeeds on unit 3 only.
        const u32 descriptor = kText + 0x400;
        // Every word first points at a harmless row, so that whichever device function the file
        // layer calls lands somewhere valid. The name, the flags and the format routine are then
        // set over it.
        for (u32 i = 0; i < 80; i += 4)
            m.cpu.write32(descriptor + i, kRowInit);
        m.cpu.write32(descriptor, f.text("tdev", kText + 0x500));
        m.cpu.write32(descriptor + 4, 0);
        m.cpu.write32(descriptor + 0x3C, kRowFormat);
        ASSERT_TRUE(m.call(0xBFC045E0, {descriptor}));
        m.cpu.write32(kErrorWord, 0);
        // The two results run opposite ways: the device gives 0 for success, which the format
        // service turns into 1. The device's 5 for unit 1 becomes 0.
        EXPECT_EQ(f.call(kFormat, {f.text("tdev3:")}), 1u);
        EXPECT_EQ(m.read32(kErrorWord), 0u) << "untouched";
        EXPECT_EQ(f.call(kFormat, {f.text("tdev1:")}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 0x77u) << "the device's code";
        EXPECT_EQ(f.call(kFormat, {f.text("cdrom:")}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 22u) << "the CD-ROM does not format";
        EXPECT_EQ(f.call(kFormat, {f.text("nodev:")}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 19u);
        // A record's first word is zero while it is free. Failed calls must release theirs too, or
        // sixteen failures would leave none for an open.
        for (u32 h = 0; h < 16; h++)
            EXPECT_EQ(m.read32(file_record(h)), 0u) << "record " << h << " free again";
    });
}

TEST(CdSearch, WithEveryRecordTakenFormatAndAFirstSearchGiveZeroAndError24)
{
    expect_lockstep([](BiosMachine& m) {
        // The allocation reports a full table through the abort routine, which is made to return
        // here so that the code after it can be seen at work.
        m.replace(kAbortWithMessage);  // the allocation's abort path comes back
        FileLayerOnDrive f(m, ListedDisc(disc_fixture::listed_tree()).image);
        // Any non-zero first word marks a record as taken. This is done after the start-up, which
        // sets the records up.
        for (u32 h = 0; h < 16; h++)
            m.cpu.write32(file_record(h), 3);
        EXPECT_EQ(f.call(kFormat, {f.text("cdrom:")}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 24u);
        m.cpu.write32(kErrorWord, 0);
        EXPECT_EQ(f.call(kSearchFirst, {f.text("cdrom:*"), kDirent}), 0u);
        EXPECT_EQ(m.read32(kErrorWord), 24u);
        // A first search that gets no record must not leave a pointer behind, since the next
        // search would reuse it.
        EXPECT_EQ(m.read32(kSearchRecord), 0u);
        EXPECT_EQ(m.calls(kAbortWithMessage).size(), 2u);
    });
}

// ---- the interrupt records ---------------------------------------------------------------------------

TEST(CdInterrupts, TheRecordsAreFilledQueuedAtPriorityZeroAndTakenOutAgain)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        // The words start with values that tell their offset, so that one left unwritten can be
        // told from one written as zero.
        for (u32 a : {kIrqRecord, kDmaIrqRecord})
            for (u32 i = 0; i < 16; i += 4)
                m.cpu.write32(a + i, 0xEEEE0000 + i);
        ASSERT_TRUE(m.call(kQueue));
        EXPECT_EQ(m.read32(kIrqRecord + 4), 0xA14u);
        EXPECT_EQ(m.read32(kIrqRecord + 8), 0xA8Cu);
        EXPECT_EQ(m.read32(kDmaIrqRecord + 4), 0xA50u);
        EXPECT_EQ(m.read32(kDmaIrqRecord + 8), 0x978u);
        EXPECT_EQ(m.read32(kIrqRecord + 12), 0xEEEE000Cu) << "the fourth word is not written";
        // The chain at slot 0: the DMA record, pushed last, first.
        EXPECT_EQ(m.read32(L::kSlots), kDmaIrqRecord);
        // Each record's first word links to the next one, and zero ends the chain.
        EXPECT_EQ(m.read32(kDmaIrqRecord), kIrqRecord);
        EXPECT_EQ(m.read32(kIrqRecord), 0u);
        ASSERT_TRUE(m.call(kUnqueue));
        EXPECT_EQ(m.read32(L::kSlots), 0u) << "both taken out";
        EXPECT_EQ(m.read32(kIrqRecord + 4), 0xA14u) << "the records stay as they are";
    });
}

TEST(CdInterrupts, TheAcknowledgeFlagAndTheResponseBytes)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        // There are two flag words, picked by a0 and set to a1, and the old value is returned.
        // Different starting values show which one was read and that the other was not touched.
        m.cpu.write32(kAckFlags, 0x11);
        m.cpu.write32(kAckFlags + 4, 0x22);
        ASSERT_TRUE(m.call(kAckSet, {1, 1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x22u);
        EXPECT_EQ(m.read32(kAckFlags + 4), 1u);
        EXPECT_EQ(m.read32(kAckFlags), 0x11u);
        m.cpu.write8(0x5EED, 1);
        m.cpu.write8(0x5EEC, 0x80);
        const size_t before = m.stores().size();
        // The byte at 0x5EED goes to the address in a0 and the one at 0x5EEC to that in a1. An odd
        // address for the second shows that single bytes are stored.
        ASSERT_TRUE(m.call(kResponse, {kBuffer + 8, kBuffer + 3}));
        EXPECT_EQ(m.read8(kBuffer + 8), 1u);
        EXPECT_EQ(m.read8(kBuffer + 3), 0x80u);
        ASSERT_EQ(m.stores().size(), before + 2);
        EXPECT_EQ(m.stores()[before].address & 0x1FFFFFFF, (kBuffer + 8) & 0x1FFFFFFF) << "a0's byte first";
    });
}

// ---- the Kanji lookup -------------------------------------------------------------------------------

// The two-byte codes the system's Shift-JIS character map assigns.
std::set<u32> shift_jis_codes()
{
    std::set<u32> codes;
    // A missing charmap or a failed command gives an empty set and no error here, so a caller has
    // to check for that before it compares anything.
    FILE* f = popen("gzip -dc /usr/share/i18n/charmaps/SHIFT_JIS.gz 2>/dev/null", "r");
    if (!f)
        return codes;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned lead, trail;
        // Lines with a single /x byte match only one of the two fields and are left out, as are
        // header lines. A line ending in /x88/x9f gives 0x889F. The set keeps the codes in
        // ascending order, which finding the runs depends on.
        if (line[0] == '<' && sscanf(line, "%*s /x%2x/x%2x", &lead, &trail) == 2)
            codes.insert(lead << 8 | trail);
    }
    pclose(f);
    return codes;
}

TEST(CdKanji, TheRangeTableNumbersTheAssignedCodesOfEachAreaFromZero)
{
    const std::set<u32> codes = shift_jis_codes();
    ASSERT_FALSE(codes.empty()) << "the SHIFT_JIS charmap of the locales package (scripts/setup.sh installs it)";
    BiosMachine m;
    // The runs of consecutive assigned codes of both areas, each with the number of its first glyph.
    std::vector<std::pair<u32, u32>> runs;
    for (const auto& [lo, hi] : {std::pair<u32, u32>{0x8140, 0x84BE}, {0x889F, 0x9872}}) {
        u32 number = 0, previous = 0;
        for (u32 code : codes) {
            if (code < lo || code > hi)
                continue;
            // `previous` starts at 0 for each area, so the first code always opens a run. Codes
            // 0x8140 to 0x817E are numbers 0 to 62; 0x817F is not assigned, so 0x8180 opens the
            // next run with number 63.
            if (code != previous + 1)
                runs.push_back({code, number});
            previous = code;
            number++;
        }
        EXPECT_EQ(number, lo == 0x8140 ? 524u : 2965u) << "the area's glyphs";
    }
    // Goes one entry past the runs on purpose, to check the closing entry 0xFFFF with number 0.
    for (size_t i = 0; i <= runs.size(); i++) {
        // The code is in the low half and the number in the high half, so the run from 0x8180 is
        // stored as 0x003F8180.
        const u32 word = m.read32(kKanjiRanges + 4 * static_cast<u32>(i));
        const std::pair<u32, u32> want = i < runs.size() ? runs[i] : std::pair<u32, u32>{0xFFFF, 0};
        EXPECT_EQ(word & 0xFFFF, want.first) << "entry " << i;
        EXPECT_EQ(word >> 16, want.second) << "entry " << i;
    }
}

TEST(CdKanji, EveryAssignedCodeGetsItsOwnGlyphAndOthersOutsideTheAreasNone)
{
    const std::set<u32> codes = shift_jis_codes();
    ASSERT_FALSE(codes.empty());
    BiosMachine m;
    std::set<u32> glyphs;
    u32 in_areas = 0;
    for (u32 code : codes) {
        const bool first = code >= 0x8140 && code <= 0x84BE, second = code >= 0x889F && code <= 0x9872;
        if (!first && !second)
            continue;
        in_areas++;
        // The upper half is filled with other bits to show that only the low 16 count.
        ASSERT_TRUE(m.call(kKanjiAddress, {0xABCD0000 | code})) << std::hex << code;
        const u32 a = m.cpu.gpr[kV0];
        // A glyph takes 30 bytes. The second area's font follows the first directly: 524 * 30 =
        // 0x3D68, and 0xBFC66000 + 0x3D68 = 0xBFC69D68.
        const u32 base = first ? 0xBFC66000 : 0xBFC69D68, glyphs_in_area = first ? 524 : 2965;
        EXPECT_TRUE(a >= base && a < base + 30 * glyphs_in_area && (a - base) % 30 == 0)
            << std::hex << code << " -> " << a;
        glyphs.insert(a);
    }
    // Together with the range check above and the totals, this means that every glyph place in
    // both areas is used exactly once.
    EXPECT_EQ(glyphs.size(), in_areas) << "no two codes share a glyph";
    EXPECT_EQ(in_areas, 524u + 2965u);
}

TEST(CdKanji, TheAreasBoundsAndTheNumberOutsideThem)
{
    expect_lockstep([](BiosMachine& m) {
        struct Case {
            u32 code, address;
        };
        const Case cases[] = {
            {0x8140, 0xBFC66000},  {0x84BE, 0xBFC66000 + 30 * 523},
            {0x889F, 0xBFC69D68},  {0x9872, 0xBFC69D68 + 30 * 2964},
            {0x1889F, 0xBFC69D68}, {0x84BF, 0xFFFFFFFF},
            {0x889E, 0xFFFFFFFF},  {0x9873, 0xFFFFFFFF},
            {0x813F, 0xFFFFFFFF},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(m.call(kKanjiAddress, {c.code}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.address) << std::hex << c.code;
        }
        // The number lookup answers 0 for a code outside both areas, which is also the number the
        // range table gives an area's first glyph. The refusal has to be read from the address
        // lookup, which gives 0xFFFFFFFF.
        for (u32 code : {0x813Fu, 0x9873u}) {
            ASSERT_TRUE(m.call(kKanjiNumber, {code}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u) << std::hex << code;
        }
    });
}

// ---- end to end: the controller, its DMA and the kernel's driver -----------------------------------------

// The console as the boot leaves it for the file layer and the CD-ROM: the kernel laid out with room for
// events, the exception vector, the listed disc in the drive (or none), and rows for what other
// listings will do or the test watches: A0 0x2A, 0x44, 0x97 and 0xA1, the print and B0 0x20 (which takes a
// delivered event of the class and specifier back to enabled, as the kernel's driver expects).
enum class Tray { ListedDisc, Empty };

struct Console {
    BiosMachine m;

    // The disc is written here, into the machine's own folder: a caller cannot name that folder before
    // the machine exists, and a disc written anywhere else is shared with every other test process.
    explicit Console(Tray tray)
    {
        m.serve(kRowCopy, copy);
        for (u32 row : {kRowFlush, kRowA97, kRowReport})
            m.stand_in(row);
        m.replace(kPrint);
        m.serve(kRowUndeliver, L::undeliver_events);
        L::place(m, 16);
        L::place_a0_table(m);
        for (const auto& [n, row] :
             std::map<u32, u32>{{0x2A, kRowCopy}, {0x44, kRowFlush}, {0x97, kRowA97}, {0xA1, kRowReport}})
            m.cpu.write32(kernel::A0_TABLE + 4 * n, row);
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x20, kRowUndeliver);
        // Four instructions: load the upper half of k0 with zero, add the handler's address, jump
        // to it, and a no-op in the delay slot. The add sign-extends its operand, so this form
        // works only for an entry address below 0x8000.
        const u32 vector[] = {0x3C1A0000, 0x275A0000 | kernel::EXCEPTION_ENTRY, 0x03400008, 0};
        for (u32 i = 0; i < 4; i++)
            m.cpu.write32(kernel::EXCEPTION_VECTOR + 4 * i, vector[i]);
        m.cpu.cop0[PSX_COP0_SR] = 0x40000401;  // RAM vectors, the interrupt line unmasked
        // For the empty tray the path names a file that was not written, so there is no image to
        // open.
        const std::string disc =
            tray == Tray::ListedDisc ? disc_fixture::write_listed_iso(m.dir) : m.dir.file("no disc");
        cdrom_init(disc.c_str());
    }
    static u32 copy(CPUState& cpu)
    {
        for (u32 i = 0; i < cpu.gpr[kA2]; i++)
            cpu.write8(cpu.gpr[kA0] + i, cpu.read8(cpu.gpr[kA1] + i));
        return cpu.gpr[kA0];
    }
    // A guest's call through a vector: B0 0x32 is vector(0xB0, 0x32, {...}).
    u32 vector(u32 table, u32 number, std::initializer_list<u32> args = {})
    {
        // The number goes into t1, where the dispatcher at the vector expects it. The budget is
        // large because the seeks and reads take real guest time here, unlike with the scripted
        // drive.
        m.cpu.gpr[kT1] = number;
        EXPECT_TRUE(m.call(table, args, 400000000)) << std::hex << table << " function " << number;
        return m.cpu.gpr[kV0];
    }
    u32 text(const std::string& s, u32 at = kText) { return L::write_text(m, at, s), at; }
    // The file layer, then the CD-ROM, as the boot starts them.
    bool start()
    {
        vector(0xC0, 0x12, {0});
        EXPECT_TRUE(m.call(kStart, {}, 400000000));
        return m.cpu.gpr[kV0] == 1;
    }
    std::vector<u8> guest_bytes(u32 at, u32 n)
    {
        std::vector<u8> b(n);
        for (u32 i = 0; i < n; i++)
            b[i] = m.read8(at + i);
        return b;
    }
};

TEST(CdEndToEnd, AGuestOpensReadsAndClosesSystemCnfThroughTheControllerAndTheDriver)
{
    Console c(Tray::ListedDisc);
    ASSERT_TRUE(c.start());
    const std::vector<u8> cnf = disc_fixture::file_bytes("SYSTEM.CNF");
    // The second name has no separator, no version and lower-case letters, so it reaches the same
    // file only if all three are dealt with on the way.
    for (const char* name : {"cdrom:\\SYSTEM.CNF;1", "cdrom:system.cnf"}) {
        SCOPED_TRACE(name);
        const u32 handle = c.vector(0xB0, 0x32, {c.text(name), 1});
        ASSERT_LT(handle, 16u);
        // The filler runs 16 bytes past one sector, so that a transfer of a second sector would be
        // noticed.
        for (u32 i = 0; i < 2048 + 16; i++)
            c.m.cpu.write8(kBuffer + i, 0xA5);
        EXPECT_EQ(c.vector(0xB0, 0x34, {handle, kBuffer, 2048}), cnf.size()) << "the count clipped to the file";
        EXPECT_EQ(c.guest_bytes(kBuffer, static_cast<u32>(cnf.size())), cnf);
        EXPECT_EQ(c.m.read8(kBuffer + 2048), 0xA5u) << "one sector";
        EXPECT_EQ(c.vector(0xB0, 0x36, {handle}), handle);
    }
    EXPECT_TRUE(report_codes(c.m).empty()) << "no disc error";
}

TEST(CdEndToEnd, ALargeFileInASubdirectoryReadsInWholeSectors)
{
    Console c(Tray::ListedDisc);
    ASSERT_TRUE(c.start());
    std::map<std::string, ListedPlace> places;
    const std::vector<u8> disc = disc_fixture::build_listed_iso(disc_fixture::listed_tree(), &places);
    const u32 handle = c.vector(0xB0, 0x32, {c.text("cdrom:\\DATA\\LEVEL1.BIN;1"), 1});
    ASSERT_LT(handle, 16u);
    // A whole number of sectors leaves the position at 4096, where the next read may start. A
    // first read of, say, 5000 bytes would have been refused.
    EXPECT_EQ(c.vector(0xB0, 0x34, {handle, kBuffer, 4096}), 4096u);
    // Only 5904 bytes are left of the 8192 asked for; they take three more sectors.
    EXPECT_EQ(c.vector(0xB0, 0x34, {handle, kBuffer + 4096, 8192}), 10000u - 4096) << "clipped at the end";
    const u32 lba = places.at("DATA/LEVEL1.BIN").lba;
    // 10000 bytes need five sectors, as four hold only 8192. The comparison goes on to the end of
    // the fifth, 240 bytes past the file.
    const std::vector<u8> sectors(disc.begin() + lba * 2048, disc.begin() + (lba + 5) * 2048);
    EXPECT_EQ(c.guest_bytes(kBuffer, 5 * 2048), sectors) << "five whole sectors, the last past the file's end";
    // The position is 10000, which is 4 * 2048 + 1808.
    EXPECT_EQ(c.vector(0xB0, 0x34, {handle, kBuffer, 2048}), 0xFFFFFFFFu) << "the position is inside no sector";
    EXPECT_EQ(c.vector(0xB0, 0x36, {handle}), handle);
}

TEST(CdEndToEnd, WithNoDiscTheStartUpReturnsZero)
{
    Console c(Tray::Empty);
    EXPECT_FALSE(c.start());
    // One report only: a failed seek is not retried, and without a volume the start-up goes no
    // further on the disc.
    EXPECT_EQ(report_codes(c.m), std::vector<u32>{12}) << "the volume descriptor's seek failed";
}

}  // namespace KV_TEST_FILE
