// The GPU library's VRAM rectangles on the compiled text, in lockstep with the interpreter too: the driver's fill
// (clamps, both packet forms word for word and in their store order), upload and download's first half (counts,
// the port and channel writes in order, the wait and its time-out), the check with its reports, the front ends'
// queue calls, the copy's packet and the copy and load packets. Where a test needs a GPU of its own, the port cells
// point at RAM words the test sets (the routines reach the registers only through them). The queue, the
// information query, the time-out and the hook are rows where a test looks at what reaches them.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kCheck = 0x801D4A58, kFillFront = 0x801D4B80, kFillDisplayFront = 0x801D4C14;
constexpr u32 kUploadFront = 0x801D4CB0, kDownloadFront = 0x801D4D14, kCopyFront = 0x801D4D78;
constexpr u32 kCopyPacketInit = 0x801D41FC, kLoadHeader = 0x801D425C;
constexpr u32 kFill = 0x801D6260, kUpload = 0x801D64BC, kDownload = 0x801D66F8;
// The driver's routines these reach.
constexpr u32 kIssue = 0x801D6AA8, kListStart = 0x801D6A08, kInfoQuery = 0x801D6A54, kReadStage = 0x801D6828;
// kVsync is replaced by a row wherever the transfers run, and the number of calls that reach it
// shows how often a time-out was started.
constexpr u32 kTimeOutStart = 0x801D7318, kTimeOutCheck = 0x801D734C, kVsync = 0x801DC3B4;
constexpr u32 kHook = 0x801DE318, kQueueEnable = 0x801DE31D, kLevel = 0x801DE31E;
// The fill clamps to one below these halfword limits, while the upload and the download clamp to
// the limits themselves.
constexpr u32 kWidthLimit = 0x801DE320, kHeightLimit = 0x801DE322, kCopyPacket = 0x801DE3C4;
constexpr u32 kGp0Cell = 0x801DE3EC, kGp1Cell = 0x801DE3F0, kMadrCell = 0x801DE3F4, kBcrCell = 0x801DE3F8;
constexpr u32 kChcrCell = 0x801DE3FC, kBuffer = 0x801E28C0;
constexpr u32 kTextBad = 0x801CC3B8, kTextRect = 0x801CC3C4, kTextCall = 0x801CC3D8;
constexpr u32 kNameFill = 0x801CC3DC, kNameUpload = 0x801CC3E8, kNameDownload = 0x801CC3F4, kNameCopy = 0x801CC400;
// RAM words the port cells point at, a hook of the test's own in data words that are never code, and the callers'
// rectangles and pixels.
constexpr u32 kFakeGp0 = 0x80110000, kFakeGp1 = 0x80110004, kFakeMadr = 0x80110008, kFakeBcr = 0x8011000C;
constexpr u32 kFakeChcr = 0x80110010;
constexpr u32 kTestHook = 0x801DE100, kRect = 0x80100000, kPixels = 0x80100100, kPacket = 0x80100400;
// Bit 26 of GPUSTAT, which is set when the GPU can take a command word. The waits in the upload
// and the download poll it.
constexpr u32 kReady = 0x04000000;

void limits(u16 width, u16 height)
{
    psx_write_half(kWidthLimit, width);
    psx_write_half(kHeightLimit, height);
}

// Lays the rectangle out as four halfwords at offsets 0, 2, 4 and 6. The casts keep the bits, so a
// width of -5 is stored as 0xFFFB and the routines see the sign when they load it signed.
void rect(s16 x, s16 y, s16 w, s16 h)
{
    psx_write_half(kRect, u16(x));
    psx_write_half(kRect + 2, u16(y));
    psx_write_half(kRect + 4, u16(w));
    psx_write_half(kRect + 6, u16(h));
}

// The port cells pointed at RAM words, GPUSTAT reading `gpustat`.
void fake_ports(u32 gpustat)
{
    psx_write_word(kGp0Cell, kFakeGp0);
    psx_write_word(kGp1Cell, kFakeGp1);
    psx_write_word(kMadrCell, kFakeMadr);
    psx_write_word(kBcrCell, kFakeBcr);
    psx_write_word(kChcrCell, kFakeChcr);
    // On the console, reading this port gives the status and writing it gives a command. Here both
    // are one RAM word, so once a routine has stored a command such as 0x04000002, a later status
    // read returns that command. It still has bit 26 set.
    psx_write_word(kFakeGp1, gpustat);
}

struct PortWrite {
    u32 address, value;
    bool operator==(const PortWrite& o) const { return address == o.address && value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const PortWrite& w)
{
    return os << std::hex << "[0x" << w.address << "] := 0x" << w.value << std::dec;
}

// The stores to the fake ports, in order.
std::vector<PortWrite> port_writes(const GameMachine& m)
{
    // The five fake ports are consecutive words, so one inclusive address range picks them out.
    // The tests' own psx_write_word calls do not show up here: a wait that a row ends by writing
    // the status still counts only the routine's stores.
    std::vector<PortWrite> out;
    for (const StoreRecord& s : m.stores())
        if (s.address >= kFakeGp0 && s.address <= kFakeChcr)
            out.push_back({s.address, s.value});
    return out;
}

// Only meaningful after call_saved, which plants the values looked for here. The stack pointer and
// return address must also be back at what the machine started the call with.
void expect_saved(GameMachine& m, std::initializer_list<int> saved)
{
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
    for (int r : saved)
        EXPECT_EQ(m.cpu.gpr[r], 0x5A000000u + r) << "register " << r;
}

bool call_saved(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    // Each register gets its own number in the low bits, s0 being 0x5A000010 and s1 0x5A000011, so
    // a routine that restored two of them the wrong way round would fail as surely as one that
    // restored none.
    for (int r = kS0; r <= kS5; r++)
        m.cpu.gpr[r] = 0x5A000000u + r;
    return m.call(entry, args);
}

// ---- the fill ------------------------------------------------------------------------------------------

// The fill on a GPU whose status reads 0x1C00F225 (low 11 bits 0x225, bit 10 clear); the information query
// answers 0x00AB0000 + its index.
void fill_scenario(GameMachine& m, s16 x, s16 w, s16 h, u32 colour)
{
    // Bits above the low 11 are set as well, so a draw-mode word of 0xE1000225 proves that the
    // routine masks the status before using it.
    fake_ports(0x1C00F225);
    limits(1024, 512);
    // The answer carries the index asked for, so an answer stored in the wrong word of the packet
    // shows up: index 3 gives 0x00AB0003.
    m.replace(kInfoQuery, [](CPUState& cpu) { return 0x00AB0000u + cpu.gpr[kA0]; });
    rect(x, 7, w, h);
    ASSERT_TRUE(call_saved(m, kFill, {kRect, colour}));
}

TEST(VramFill, TheSizeIsClampedInPlaceToOneBelowEachLimit)
{
    // Negative sides become 0, and 1023 x 511 is the largest size that passes unchanged. The
    // widths that end as 0 count as multiples of 64 and take the fill command, while 1023 and 100
    // are drawn, so the register checks below hold for both packet forms.
    const struct {
        s16 w, h, want_w, want_h;
    } cases[] = {{-5, 10, 0, 10}, {1024, 600, 1023, 511}, {1023, 511, 1023, 511}, {100, -1, 100, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GameMachine m;
        fill_scenario(m, 64, c.w, c.h, 0x123456);
        EXPECT_EQ(s16(m.cpu.read16(kRect + 4)), c.want_w);
        EXPECT_EQ(s16(m.cpu.read16(kRect + 6)), c.want_h);
        EXPECT_EQ(m.cpu.read16(kRect), 64u) << "x and y as they were";
        EXPECT_EQ(m.cpu.read16(kRect + 2), 7u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "0 even for an empty rectangle";
        EXPECT_EQ(m.cpu.gpr[kA0], kBuffer);
        EXPECT_EQ(m.cpu.gpr[kT0], kRect);
        EXPECT_EQ(m.cpu.gpr[kT1], 0x123456u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x01000401u) << "as the list start leaves it";
        expect_saved(m, {kS0, kS1});
    }
}

std::vector<u32> buffer_words(GameMachine& m, u32 n)
{
    std::vector<u32> out;
    // Read after the call, so this gives the final contents. The order in which they were written
    // comes from buffer_store_order.
    for (u32 i = 0; i < n; i++)
        out.push_back(m.read32(kBuffer + 4 * i));
    return out;
}

// The buffer's words in the order they were stored.
std::vector<u32> buffer_store_order(const GameMachine& m)
{
    // The range is 52 bytes, the 13 words of the longer of the fill's two packet forms. Offsets
    // are returned, so they can be compared with the word positions directly.
    std::vector<u32> out;
    for (const StoreRecord& s : m.stores())
        if (s.address >= kBuffer && s.address < kBuffer + 52)
            out.push_back(s.address - kBuffer);
    return out;
}

TEST(VramFill, XAndTheClampedWidthOnMultiplesOf64TakeTheFillCommand)
{
    // Bit 31 of the colour sets bit 10 of the draw mode, turning 0x225 into 0x625, and the command
    // keeps the low 24 bits of the colour. 0x7F000001 has bits 24 to 30 set but not bit 31, so its
    // draw mode stays 0x225. A negative x may still be a multiple of 64.
    const struct {
        s16 x, w;
        u32 colour, draw_mode;
    } cases[] = {{64, 128, 0x80123456, 0xE1000625}, {-64, 64, 0x00123456, 0xE1000225}, {0, 64, 0x7F000001, 0xE1000225}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.w);
        GameMachine m;
        fill_scenario(m, c.x, c.w, 16, c.colour);
        // The cast keeps a negative x out of the upper half: for x = -64 the word is 0x0007FFC0.
        const u32 position = 7u << 16 | u16(c.x);
        // The first word is the list tag: five words follow, and the link 0xFFFFFF ends the list.
        const std::vector<u32> want = {0x05FFFFFF, 0xE6000000,          c.draw_mode, 0x02000000 | (c.colour & 0xFFFFFF),
                                       position,   16u << 16 | u16(c.w)};
        EXPECT_EQ(buffer_words(m, 6), want);
        // The command at offset 12 is stored before the draw mode at offset 8, so store order and
        // address order differ and are checked apart.
        EXPECT_EQ(buffer_store_order(m), (std::vector<u32>{0, 4, 12, 8, 16, 20}));
        EXPECT_TRUE(m.calls(kInfoQuery).empty());
        EXPECT_EQ(m.cpu.gpr[kA1], 0x02000000u);
        // The list start: direction to GP0, the buffer, no block count, linked-list mode; nothing waited for.
        EXPECT_EQ(port_writes(m),
                  (std::vector<PortWrite>{
                      {kFakeGp1, 0x04000002}, {kFakeMadr, kBuffer}, {kFakeBcr, 0}, {kFakeChcr, 0x01000401}}));
    }
}

TEST(VramFill, AnyOtherRectangleIsDrawnUnderAFullAreaThatIsPutBackFromTheGpusAnswers)
{
    // The last case has x 0 and width 1024, both multiples of 64, yet it is drawn. The routine
    // tests the width after clamping it, and 1023 is not a multiple of 64.
    const struct {
        s16 x, w, want_w;
    } cases[] = {{64, 100, 100}, {65, 128, 128}, {0, 1024, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.w);
        GameMachine m;
        fill_scenario(m, c.x, c.w, 16, 0x80123456);
        // Two packets in one buffer. The first tag counts eight words and links to 0x1E28E4, the
        // low 24 bits of kBuffer + 36, where the second tag stands. The first opens the drawing
        // area, zeroes the offset and draws the rectangle; the second counts three words, ends the
        // list and restores the area and offset from the queries for 3, 4 and 5.
        const std::vector<u32> want = {0x081E28E4, 0xE3000000,          0xE4FFFFFF,
                                       0xE5000000, 0xE6000000,          0xE1000625,
                                       0x60123456, 7u << 16 | u16(c.x), 16u << 16 | u16(c.want_w),
                                       0x03FFFFFF, 0xE3AB0003,          0xE4AB0004,
                                       0xE5AB0005};
        EXPECT_EQ(buffer_words(m, 13), want);
        // The mask word at offset 16 goes in right after the tag, and the second tag at 36 before
        // the size at 32. Lockstep compares the stores too, so a tidier order would not match.
        EXPECT_EQ(buffer_store_order(m), (std::vector<u32>{0, 16, 4, 8, 12, 24, 20, 28, 36, 32, 40, 44, 48}));
        const std::vector<RowCall>& queries = m.calls(kInfoQuery);
        ASSERT_EQ(queries.size(), 3u);
        // The return addresses tell the three call sites apart, which shows that each query comes
        // from its own place and not from a loop.
        const u32 returns[] = {0x801D63D8, 0x801D63EC, 0x801D6404};
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(queries[i].gpr[kA0], 3 + i);
            EXPECT_EQ(queries[i].gpr[kRa], returns[i]);
            // The command bases for the area and the offset are already in s0 and s1 when each
            // query runs, so they survive the calls. This is why the fill has to save both
            // registers.
            EXPECT_EQ(queries[i].gpr[kS0], 0xE3000000u);
            EXPECT_EQ(queries[i].gpr[kS1], 0xE5000000u);
        }
        // Each answer is stored right after its query: the first after the second packet's words.
        EXPECT_EQ(buffer_store_order(m).size(), 13u);
        EXPECT_EQ(m.cpu.gpr[kA1], 0x60123456u);
        EXPECT_EQ(m.cpu.gpr[kA2], kBuffer + 36);
        EXPECT_EQ(m.cpu.gpr[kA3], 0x03FFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        expect_saved(m, {kS0, kS1});
    }
}

TEST(VramFill, EachInformationAnswerIsStoredBeforeTheNextQuery)
{
    GameMachine m;
    // An x of 65 is no multiple of 64, so the drawn form runs and the queries happen.
    fill_scenario(m, 65, 8, 8, 0);
    size_t at[3] = {};
    for (u32 i = 0; i < 3; i++)
        at[i] = m.calls(kInfoQuery)[i].stores_before;
    // stores_before is the number of stores made when the row was reached. Index at - 1 is thus
    // the last store before a query, and index at is the first one after it.
    const std::vector<StoreRecord>& s = m.stores();
    EXPECT_EQ(s[at[0] - 1].address, kBuffer + 32) << "the rectangle's size is the last word before the queries";
    EXPECT_EQ(s[at[1] - 1].address, kBuffer + 40);
    EXPECT_EQ(s[at[2] - 1].address, kBuffer + 44);
    EXPECT_EQ(s[at[2]].address, kBuffer + 48);
}

// ---- the upload and the download's first half ------------------------------------------------------------

// The transfer stage the download runs on in, as a row that leaves through the stage's exit: the saved registers
// and ra from the 72-byte frame, v0 = 0.
void stage_row(GameMachine& m)
{
    m.replace(kReadStage, [](CPUState& cpu) {
        // The download runs on into the stage on its own frame instead of calling it, so this row
        // has to undo that frame. The old sp is kept in a local because the restores read through
        // it. s0 to s4 lie at 48 to 64 and ra at 68; without that ra the row would not return to
        // the download's caller.
        const u32 sp = cpu.gpr[kSp];
        cpu.gpr[kRa] = cpu.read32(sp + 68);
        for (int r = kS0; r <= kS4; r++)
            cpu.gpr[r] = cpu.read32(sp + 48 + 4 * (r - kS0));
        cpu.gpr[kSp] = sp + 72;
        return 0u;
    });
}

void upload_scenario(GameMachine& m, s16 w, s16 h, u32 gpustat = kReady, u32 entry = kUpload)
{
    fake_ports(gpustat);
    limits(1024, 512);
    m.replace(kVsync);
    rect(32, 16, w, h);
    // Each word carries its index, so the port writes show which words went out and in what order.
    // At most 15 words go by the CPU, the rest being whole blocks of 16, so 64 marked words are
    // enough even for the large clamped sizes.
    for (u32 i = 0; i < 64; i++)
        psx_write_word(kPixels + 4 * i, 0xC0DE0000 | i);
    ASSERT_TRUE(call_saved(m, entry, {kRect, kPixels}));
}

TEST(VramUpload, WordsBelowAWholeBlockGoByTheCpuAndTheBlocksByTheChannel)
{
    // The word count is the pixel count halved and rounded up, then split into blocks of 16 words.
    // 40 x 7 is 280 pixels, or 140 words: 8 blocks take 128 and the CPU sends the other 12. 31 x 1
    // rounds up to exactly 16 words, so the CPU sends none.
    const struct {
        s16 w, h;
        u32 cpu_words, blocks;
    } cases[] = {{3, 3, 5, 0}, {16, 2, 0, 1}, {31, 1, 0, 1}, {33, 1, 1, 1}, {40, 7, 12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GameMachine m;
        upload_scenario(m, c.w, c.h);
        // Direction off, cache clear, the load command, then the position (y 16 and x 32 give
        // 0x00100020) and the size.
        std::vector<PortWrite> want = {{kFakeGp1, 0x04000000},
                                       {kFakeGp0, 0x01000000},
                                       {kFakeGp0, 0xA0000000},
                                       {kFakeGp0, 0x00100020},
                                       {kFakeGp0, u32(c.h) << 16 | u32(c.w)}};
        for (u32 i = 0; i < c.cpu_words; i++)
            want.push_back({kFakeGp0, 0xC0DE0000 | i});
        // The CPU's words come first, so the channel starts at the first word not yet sent. For 33
        // x 1 that is kPixels + 4 with one block of 16 words. Without a whole block the channel's
        // ports and the direction are left alone.
        if (c.blocks) {
            want.push_back({kFakeGp1, 0x04000002});
            want.push_back({kFakeMadr, kPixels + 4 * c.cpu_words});
            want.push_back({kFakeBcr, c.blocks << 16 | 16});
            want.push_back({kFakeChcr, 0x01000201});
        }
        EXPECT_EQ(port_writes(m), want);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_TRUE(m.calls(kTimeOutCheck).empty()) << "the GPU took commands at once";
        EXPECT_EQ(m.calls(kVsync).size(), 1u) << "the time-out started";
        expect_saved(m, {kS0, kS1, kS2, kS3, kS4, kS5});
    }
}

TEST(VramUpload, TheSizeIsClampedToTheLimitsThemselvesAndNoPixelsSendNothing)
{
    // Unlike the fill, a width of 1024 passes whole here. A side clamped to 0 leaves no pixels,
    // and the call returns -1 before any port is touched, though the clamped size has already been
    // written back to the caller's rectangle.
    const struct {
        s16 w, h, want_w, want_h;
        u32 v0;
    } cases[] = {{2000, 2, 1024, 2, 0}, {8, 600, 8, 512, 0}, {4, -1, 4, 0, 0xFFFFFFFF}, {-3, 4, 0, 4, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        for (u32 entry : {kUpload, kDownload}) {
            GameMachine m;
            stage_row(m);
            upload_scenario(m, c.w, c.h, kReady, entry);
            EXPECT_EQ(s16(m.cpu.read16(kRect + 4)), c.want_w);
            EXPECT_EQ(s16(m.cpu.read16(kRect + 6)), c.want_h);
            if (c.v0) {
                EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
                EXPECT_TRUE(port_writes(m).empty()) << "nothing sent";
                EXPECT_TRUE(m.calls(kReadStage).empty());
                expect_saved(m, {kS0, kS1, kS2, kS3, kS4});
            } else if (entry == kUpload) {
                // The size is the fifth port write, after the direction, cache clear, load command
                // and position. It must carry the clamped sides, not the ones passed in.
                EXPECT_EQ(port_writes(m).at(4).value, u32(c.want_h) << 16 | u32(c.want_w));
            }
        }
    }
}

// A GPU that takes no command word until the wait's second check.
void waiting_scenario(GameMachine& m, u32 entry, u32& checks, bool expire)
{
    // The counter belongs to the caller and is held by reference, so it has to outlive the call.
    // The first check answers 0 with the status still not ready, which forces one more turn of the
    // wait; the second either expires or makes the GPU ready.
    m.replace(kTimeOutCheck, [&checks, expire](CPUState&) {
        if (++checks == 2) {
            if (expire)
                return 0xFFFFFFFFu;
            // The wait ends through the status word the routine polls and not through the row's
            // answer, which is 0 as before.
            psx_write_word(kFakeGp1, kReady);
        }
        return 0u;
    });
    stage_row(m);
    upload_scenario(m, 33, 1, 0, entry);
}

TEST(VramUpload, ABusyGpuIsPolledUnderTheTimeOutAndAnExpiryReturnsMinusOneWithNothingSent)
{
    for (bool expire : {false, true}) {
        SCOPED_TRACE(expire);
        GameMachine m;
        u32 checks = 0;
        waiting_scenario(m, kUpload, checks, expire);
        EXPECT_EQ(checks, 2u);
        EXPECT_EQ(m.calls(kTimeOutCheck).at(1).gpr[kRa], 0x801D65C8u);
        // The ready mask sits in s3 across the polling calls, so the row must leave that register
        // alone.
        EXPECT_EQ(m.calls(kTimeOutCheck).at(1).gpr[kS3], kReady);
        EXPECT_EQ(m.cpu.gpr[kV0], expire ? 0xFFFFFFFFu : 0u);
        // For 33 x 1 the ten writes are five for the command, one pixel word and four to start the
        // channel.
        EXPECT_EQ(port_writes(m).size(), expire ? 0u : 10u);
        expect_saved(m, {kS0, kS1, kS2, kS3, kS4, kS5});
    }
}

// The download's first half hands over to the transfer stage with the counts in the saved registers and the
// stage's frame, once the GPU takes a command word.
TEST(VramDownload, TheFirstHalfHandsTheCountsToTheTransferStage)
{
    // A ready GPU must pass without a single poll, and one that starts busy must reach the stage
    // in the same state after polling.
    for (u32 gpustat : {kReady, 0u}) {
        SCOPED_TRACE(gpustat);
        GameMachine m;
        u32 checks = 0;
        if (gpustat) {
            stage_row(m);
            upload_scenario(m, 33, 1, gpustat, kDownload);
            EXPECT_TRUE(m.calls(kTimeOutCheck).empty()) << "no poll";
        } else {
            waiting_scenario(m, kDownload, checks, false);
            EXPECT_EQ(m.calls(kTimeOutCheck).at(1).gpr[kRa], 0x801D6800u);
        }
        ASSERT_EQ(m.calls(kReadStage).size(), 1u);
        // 33 x 1 is 17 words, so the counts are one word below a block and one block. The stage
        // relies on finding these in s0 and s4, the rectangle in s1 and the pixels in s2, with the
        // 72-byte frame still in place.
        const RowCall& stage = m.calls(kReadStage)[0];
        EXPECT_EQ(stage.gpr[kS0], 1u) << "the words below a block";
        EXPECT_EQ(stage.gpr[kS1], kRect);
        EXPECT_EQ(stage.gpr[kS2], kPixels);
        EXPECT_EQ(stage.gpr[kS4], 1u) << "the blocks";
        EXPECT_EQ(stage.gpr[kSp], BiosMachine::kStack - 72);
        EXPECT_TRUE(port_writes(m).empty()) << "the stage sends the command";
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        expect_saved(m, {kS0, kS1, kS2, kS3, kS4});
    }
    // On an expired wait the download itself has to pop the frame, since the stage that would
    // otherwise do so is not entered.
    GameMachine m;
    u32 checks = 0;
    waiting_scenario(m, kDownload, checks, true);
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_TRUE(m.calls(kReadStage).empty());
    expect_saved(m, {kS0, kS1, kS2, kS3, kS4});
}

// ---- the check and the front ends ------------------------------------------------------------------------

struct Report {
    // The fifth value is on the stack at sp + 16, past the 16 bytes the calling convention
    // reserves for a0 to a3. A report that passes fewer arguments leaves stale values in the later
    // fields, so the tests look at a2, a3 and fifth only for the rectangle text.
    u32 format, a1, a2, a3, fifth, ra;
};

// The front ends with the queue a row answering 7 and the hook recording its reports.
struct FrontEnds {
    GameMachine& m;
    std::vector<Report> reports;
    FrontEnds(GameMachine& machine, u8 level) : m(machine)
    {
        limits(1024, 512);
        psx_write_byte(kLevel, level);
        psx_write_word(kHook, kTestHook);
        // The row holds this object's address, so the object must stay where it is and alive for
        // as long as a call can reach the hook. The scenarios keep it as a local and make their
        // call before it goes.
        m.replace(kTestHook, [this](CPUState& cpu) {
            reports.push_back(
                {cpu.gpr[kA0], cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3], cpu.read32(cpu.gpr[kSp] + 16), cpu.gpr[kRa]});
            // A value of its own, so that a 0x77 coming back in v0 shows that the hook's result
            // was passed on.
            return 0x77u;
        });
        m.replace(kIssue, 7);
    }
};

TEST(VramCheck, TheLevelDecidesWhatIsReportedAndTheOperationRunsAnyway)
{
    // The result in v0 tells the paths apart: 2 when the level is neither 1 nor 2, 0 when level 1
    // finds nothing wrong, and the hook's 0x77 after a report. At level 1 a rectangle may end
    // exactly on the limit, as 924 + 100 = 1024 does, but not beyond it.
    const struct {
        const char* rule;
        u8 level;
        s16 x, w;
        bool bad, call;
        u32 v0;
    } cases[] = {
        {"level 3 checks nothing", 3, 1000, 100, false, false, 2},
        {"level 0 neither", 0, 1000, 100, false, false, 2},
        {"level 1, a good rectangle: silent", 1, 0, 100, false, false, 0},
        {"level 1, x + w past the limit", 1, 1000, 100, true, false, 0x77},
        {"level 1, a width of -5", 1, 0, -5, true, false, 0x77},
        {"level 1, a negative x", 1, -1, 4, true, false, 0x77},
        {"level 1, the limit itself", 1, 924, 100, false, false, 0},
        {"level 2 reports a good call", 2, 0, 100, false, true, 0x77},
        {"level 2 reports a bad one alike", 2, 1000, 100, false, true, 0x77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        GameMachine m;
        FrontEnds f(m, c.level);
        rect(c.x, 3, c.w, 9);
        ASSERT_TRUE(call_saved(m, kCheck, {kNameUpload, kRect}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        expect_saved(m, {kS0});
        if (!c.bad && !c.call) {
            EXPECT_TRUE(f.reports.empty());
            continue;
        }
        // One message takes two calls of the hook, first the name and verdict, then the rectangle
        // with the line's end.
        ASSERT_EQ(f.reports.size(), 2u);
        EXPECT_EQ(f.reports[0].format, c.bad ? kTextBad : kTextCall);
        EXPECT_EQ(f.reports[0].a1, kNameUpload);
        EXPECT_EQ(f.reports[0].ra, 0x801D4B44u);
        EXPECT_EQ(f.reports[1].format, kTextRect);
        // The halfwords are loaded with their sign, so an x of -1 arrives as 0xFFFFFFFF and %d
        // prints it as -1.
        EXPECT_EQ(f.reports[1].a1, u32(s32(c.x)));
        EXPECT_EQ(f.reports[1].a2, 3u);
        EXPECT_EQ(f.reports[1].a3, u32(s32(c.w)));
        EXPECT_EQ(f.reports[1].fifth, 9u) << "h, the fifth value";
        EXPECT_EQ(f.reports[1].ra, 0x801D4B6Cu);
    }
    // The texts the hook is given.
    GameMachine m;
    // Together the two texts make one line, such as "VRAM upload: bad (1000,3) 100x9".
    EXPECT_EQ(guest_text(m.cpu, kTextBad), "%s: bad");
    EXPECT_EQ(guest_text(m.cpu, kTextRect), " (%d,%d) %dx%d\n");
    EXPECT_EQ(guest_text(m.cpu, kTextCall), "%s:");
    EXPECT_EQ(guest_text(m.cpu, kNameFill), "VRAM fill");
    EXPECT_EQ(guest_text(m.cpu, kNameUpload), "VRAM upload");
    EXPECT_EQ(guest_text(m.cpu, kNameDownload), "VRAM read");
    EXPECT_EQ(guest_text(m.cpu, kNameCopy), "VRAM copy");
}

struct FrontCase {
    // One front end's call and what it must pass on: a1 to a3 go in, name goes to the check, and
    // operation and second go to the queue. The two return addresses identify the call sites.
    u32 entry;
    u32 a1, a2, a3;
    u32 name, operation, second, check_ra, queue_ra;
};
// The fills pack three colour arguments into one word, each cut to 8 bits: 0x1FF, 0 and 0x180
// become 0x008000FF. The second fill also sets bit 31, which the fill turns into draw-mode bit 10,
// allowing drawing to the displayed area. The transfers pass their pixel pointer unchanged.
const FrontCase kFronts[] = {
    {kFillFront, 0x1FF, 0, 0x180, kNameFill, kFill, 0x008000FF, 0x801D4BB8, 0x801D4BF4},
    {kFillDisplayFront, 0x1FF, 0, 0x180, kNameFill, kFill, 0x808000FF, 0x801D4C4C, 0x801D4C90},
    {kUploadFront, kPixels, 0, 0, kNameUpload, kUpload, kPixels, 0x801D4CD8, 0x801D4CFC},
    {kDownloadFront, kPixels, 0, 0, kNameDownload, kDownload, kPixels, 0x801D4D3C, 0x801D4D60},
};

void front_scenario(GameMachine& m, const FrontCase& c, u8 level)
{
    FrontEnds f(m, level);
    // With the check a row, its own result of 2 must not leak out: the front end has to return the
    // queue's 7. The rectangle reaches past the limit on purpose, as 1000 + 100 is over 1024.
    m.replace(kCheck, 2);
    rect(1000, 0, 100, 8);
    ASSERT_TRUE(call_saved(m, c.entry, {kRect, c.a1, c.a2, c.a3}));
}

TEST(VramFrontEnds, EachChecksItsRectangleThenQueuesItsOperationWithTheRectangleCopied)
{
    for (const FrontCase& c : kFronts) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        GameMachine m;
        front_scenario(m, c, 1);
        ASSERT_EQ(m.calls(kCheck).size(), 1u);
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kA0], c.name);
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kA1], kRect);
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kRa], c.check_ra);
        ASSERT_EQ(m.calls(kIssue).size(), 1u);
        const RowCall& q = m.calls(kIssue)[0];
        EXPECT_EQ(q.gpr[kA0], c.operation) << "the word in the operation's slot";
        EXPECT_EQ(q.gpr[kA1], kRect);
        // The size in bytes of the data at a1, here the rectangle's four halfwords.
        EXPECT_EQ(q.gpr[kA2], 8u);
        EXPECT_EQ(q.gpr[kA3], c.second);
        EXPECT_EQ(q.gpr[kRa], c.queue_ra);
        EXPECT_EQ(m.cpu.gpr[kV0], 7u) << "the queue's result";
        expect_saved(m, {kS0, kS1, kS2, kS3});
    }
}

// With the check the image's: x 1000 and w 100 under the limit 1024 at level 1 reports, then still queues.
TEST(VramFrontEnds, ABadRectangleIsReportedAndStillQueued)
{
    GameMachine m;
    FrontEnds f(m, 1);
    rect(1000, 0, 100, 8);
    ASSERT_TRUE(call_saved(m, kFillFront, {kRect, 1, 2, 3}));
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.reports[0].format, kTextBad);
    EXPECT_EQ(f.reports[0].a1, kNameFill);
    EXPECT_EQ(f.reports[1].a1, 1000u);
    EXPECT_EQ(m.calls(kIssue).size(), 1u);
    // Clamping is the operation's work, and the queue row does not run it, so the width must still
    // be 100.
    EXPECT_EQ(m.cpu.read16(kRect + 4), 100u) << "the front end leaves the rectangle alone";
}

void copy_scenario(GameMachine& m, s16 w, s16 h, u32 x, u32 y)
{
    FrontEnds f(m, 0);
    m.replace(kCheck, 2);
    rect(5, 6, w, h);
    ASSERT_TRUE(call_saved(m, kCopyFront, {kRect, x, y}));
}

TEST(VramCopy, TheCopyFillsItsPacketAndQueuesTheListStartUnlessASideIsZero)
{
    // The destination keeps the low 16 bits of each coordinate, so x 0xFFFFFFFF and y 2 give
    // 0x0002FFFF. The copy tests its sides for zero only: a width of -5 is queued, with the size
    // word 0x0008FFFB.
    const struct {
        s16 w, h;
        u32 x, y, destination;
        bool queued;
    } cases[] = {{16, 8, 0xFFFFFFFF, 2, 0x0002FFFF, true},
                 {-5, 8, 40, 50, 0x00320028, true},
                 {0, 8, 1, 1, 0, false},
                 {16, 0, 1, 1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GameMachine m;
        copy_scenario(m, c.w, c.h, c.x, c.y);
        // The tag and command are part of the image's data and the front end does not write them.
        // It fills the three words behind them, and the tag's count of 4 covers the command and
        // those three.
        EXPECT_EQ(m.read32(kCopyPacket), 0x04FFFFFFu) << "the image's tag";
        EXPECT_EQ(m.read32(kCopyPacket + 4), 0x80000000u) << "and command";
        ASSERT_EQ(m.calls(kCheck).size(), 1u) << "checked first, whatever the sizes";
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kA0], kNameCopy);
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kA1], kRect);
        EXPECT_EQ(m.calls(kCheck)[0].gpr[kRa], 0x801D4DA8u);
        if (!c.queued) {
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
            EXPECT_TRUE(m.calls(kIssue).empty());
            // The zero test comes before the stores, so source, destination and size must still be
            // as the image has them.
            for (u32 k = 8; k < 20; k += 4)
                EXPECT_EQ(m.read32(kCopyPacket + k), 0u) << "the packet untouched";
            continue;
        }
        EXPECT_EQ(m.read32(kCopyPacket + 8), 0x00060005u) << "the source";
        EXPECT_EQ(m.read32(kCopyPacket + 12), c.destination);
        EXPECT_EQ(m.read32(kCopyPacket + 16), u32(u16(c.h)) << 16 | u16(c.w));
        ASSERT_EQ(m.calls(kIssue).size(), 1u);
        const RowCall& q = m.calls(kIssue)[0];
        // What gets queued is the list start with the packet as its list. Its 20 bytes are the tag
        // and the four words it counts.
        EXPECT_EQ(q.gpr[kA0], kListStart);
        EXPECT_EQ(q.gpr[kA1], kCopyPacket);
        EXPECT_EQ(q.gpr[kA2], 20u);
        EXPECT_EQ(q.gpr[kA3], 0u);
        EXPECT_EQ(q.gpr[kRa], 0x801D4E20u);
        EXPECT_EQ(m.cpu.gpr[kV0], 7u);
        expect_saved(m, {kS0, kS1, kS2});
    }
}

// With the queue-enable flag 0 every operation runs at once: the fill clamps the caller's own rectangle.
TEST(VramFrontEnds, WithTheQueueOffTheOperationsRunAtOnceOnTheCallersRectangle)
{
    GameMachine m;
    m.replace(kVsync);
    // This test uses the emulated GPU and leaves the port cells as they are, so the pixels can be
    // read back from VRAM.
    gpu_scene_reset();
    limits(1024, 512);
    psx_write_byte(kQueueEnable, 0);
    rect(0, 0, 2000, 4);
    ASSERT_TRUE(m.call(kFillFront, {kRect, 0xF8, 0, 0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.read16(kRect + 4), 1023u) << "clamped in place";
    rect(0, 8, 2, 1);
    // The low halfword is the left pixel, so 0x001F lands at x 0 and 0x7FFF at x 1.
    psx_write_word(kPixels, 0x7FFF001F);
    ASSERT_TRUE(m.call(kUploadFront, {kRect, kPixels}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    const std::vector<u16> row = vram_region(0, 8, 2, 1);
    EXPECT_EQ(row, (std::vector<u16>{0x001F, 0x7FFF})) << "uploaded at once";
}

// ---- the copy and load packets ----------------------------------------------------------------------------

TEST(VramPackets, TheCopyPacketWritesAllItsWordsAndALengthOf0WhenASideIs0)
{
    // A length of 0 makes the GPU's list walk send nothing for this packet and go on along its
    // link, so an empty copy can stay in a list. The other words are written all the same. A width
    // of -4 is not 0 and gets the full length, and x 0x12345 is cut to 0x2345.
    const struct {
        s16 w, h;
        u32 x, length;
    } cases[] = {{16, 8, 0x12345, 5}, {0, 8, 3, 0}, {16, 0, 3, 0}, {-4, 2, 3, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GameMachine m;
        rect(5, 6, c.w, c.h);
        // The tag already links to something, as it may when the packet is in a list. The routine
        // must replace only the top byte.
        psx_write_word(kPacket, 0x00ABCDEF);
        ASSERT_TRUE(m.call(kCopyPacketInit, {kPacket, kRect, c.x, 9}));
        EXPECT_EQ(m.read32(kPacket), c.length << 24 | 0xABCDEF) << "the link kept";
        EXPECT_EQ(m.read32(kPacket + 4), 0x01000000u);
        EXPECT_EQ(m.read32(kPacket + 8), 0x80000000u);
        EXPECT_EQ(m.read32(kPacket + 12), 0x00060005u);
        EXPECT_EQ(m.read32(kPacket + 16), 9u << 16 | (c.x & 0xFFFF));
        EXPECT_EQ(m.read32(kPacket + 20), u32(u16(c.h)) << 16 | u16(c.w));
        EXPECT_EQ(m.cpu.gpr[kV0], m.read32(kPacket + 20));
        EXPECT_EQ(m.cpu.gpr[kV1], c.x & 0xFFFF);
        EXPECT_EQ(m.cpu.gpr[kA0], 0x00060005u);
        EXPECT_EQ(m.cpu.gpr[kT0], kPacket);
    }
}

struct LoadCase {
    s16 w, h;
    u32 length;
    s32 closing;  // the closing word's offset, -1: none
};
// The length is the pixel words plus four: command, position, size and closing word. 4 x 5 is 20
// pixels or 10 words, so the length is 14 and the closing word is at 4 * 14 = 56. 4 x 6 is the
// largest fit, with 12 words and length 16. 5 x 5 needs 13 words and gets length 0, as does the
// negative product of -2 x 3.
const LoadCase kLoads[] = {{4, 5, 14, 56}, {3, 3, 9, 36}, {0, 7, 4, 16}, {5, 5, 0, -1}, {-2, 3, 0, -1}, {4, 6, 16, 64}};

void load_scenario(GameMachine& m, const LoadCase& c)
{
    rect(100, 200, c.w, c.h);
    // Every word carries its index, so the check can tell an untouched word from a written one at
    // each offset. The tag then gets an old length of 0x0F, which must go, and a link, which must
    // stay.
    for (u32 i = 0; i < 24; i++)
        psx_write_word(kPacket + 4 * i, 0x55000000 | i);
    psx_write_word(kPacket, 0x0F123456);
    ASSERT_TRUE(m.call(kLoadHeader, {kPacket, kRect}));
}

// Thirteen words or more do not fit the packet: where the closing word would land on the tag and link the list to
// address 0, the tag keeps its link.
TEST(VramPackets, TheLoadHeaderClosesAfterItsPixelWordsAndKeepsTheTagWhenTheyDoNotFit)
{
    for (const LoadCase& c : kLoads) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        GameMachine m;
        load_scenario(m, c);
        EXPECT_EQ(m.read32(kPacket), c.length << 24 | 0x123456);
        EXPECT_EQ(m.read32(kPacket + 4), 0xA0000000u);
        EXPECT_EQ(m.read32(kPacket + 8), 200u << 16 | 100u);
        EXPECT_EQ(m.read32(kPacket + 12), u32(u16(c.h)) << 16 | u16(c.w));
        // Apart from the closing word, nothing past the three command words may change, because
        // the pixel space is left for the caller to fill.
        for (u32 off = 16; off < 96; off += 4) {
            const u32 want = s32(off) == c.closing ? 0x01000000 : 0x55000000 | (off / 4);
            EXPECT_EQ(m.read32(kPacket + off), want) << "offset " << off;
        }
        // v0 is the closing word's address. With length 0 that is the packet itself, which is the
        // store onto the tag that has to be left out.
        EXPECT_EQ(m.cpu.gpr[kV0], kPacket + 4 * c.length);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x01000000u);
        // The product is signed: -2 x 3 leaves 0xFFFFFFFA.
        EXPECT_EQ(m.cpu.gpr[kA2], u32(s32(c.w) * c.h));
    }
}

// ---- lockstep ---------------------------------------------------------------------------------------------

TEST(GpuVram, CompiledAndInterpretedAgreeInLockstep)
{
    // 64 and -64 take the fill command and 65 the drawn form, with the height clamped from 600 to
    // 511 in all three.
    for (s16 x : {64, 65, -64})
        expect_game_lockstep([x](GameMachine& m) { fill_scenario(m, x, 128, 600, 0x80123456); });
    expect_game_lockstep([](GameMachine& m) { fill_scenario(m, 0, -5, -1, 0); });
    // With two lines these are 3, 16, 33 and, after the clamp to 1024, 1024 words: CPU only, one
    // block, two blocks and a word, and 64 blocks.
    for (s16 w : {3, 16, 33, 2000})
        for (u32 entry : {kUpload, kDownload})
            expect_game_lockstep([w, entry](GameMachine& m) {
                stage_row(m);
                upload_scenario(m, w, 2, kReady, entry);
            });
    expect_game_lockstep([](GameMachine& m) { upload_scenario(m, 4, -1); });
    for (u32 entry : {kUpload, kDownload})
        for (bool expire : {false, true})
            expect_game_lockstep([entry, expire](GameMachine& m) {
                // Static, because the scenario's row keeps a reference to the counter after the
                // lambda's own locals are gone. It is reset at the start of each run: left at 2,
                // the next check would count to 3, the row would never make the GPU ready or
                // expire, and the wait would not end.
                static u32 checks;
                checks = 0;
                waiting_scenario(m, entry, checks, expire);
            });
    for (u8 level : {1, 2, 3})
        expect_game_lockstep([level](GameMachine& m) {
            // One object serves both calls, the first rectangle past the limit and the second
            // within it, so at level 1 the run covers the reporting and the silent path.
            FrontEnds f(m, level);
            rect(1000, 3, 100, 9);
            m.call(kCheck, {kNameFill, kRect});
            rect(0, 0, 8, 8);
            m.call(kCheck, {kNameFill, kRect});
        });
    for (const FrontCase& c : kFronts)
        expect_game_lockstep([&c](GameMachine& m) { front_scenario(m, c, 2); });
    expect_game_lockstep([](GameMachine& m) { copy_scenario(m, 16, 8, 0xFFFFFFFF, 2); });
    expect_game_lockstep([](GameMachine& m) { copy_scenario(m, 0, 8, 1, 1); });
    expect_game_lockstep([](GameMachine& m) {
        // A width of 0 covers the branch that gives the copy packet a length of 0.
        rect(5, 6, 0, 3);
        m.call(kCopyPacketInit, {kPacket, kRect, 0x12345, 9});
    });
    for (const LoadCase& c : kLoads)
        expect_game_lockstep([&c](GameMachine& m) { load_scenario(m, c); });
}

}  // namespace KV_TEST_FILE
