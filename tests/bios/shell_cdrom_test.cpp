// The boot shell's CD-ROM probe against the project's controller, DMA 3 and disc tray, in lockstep with
// the interpreter. The handlers of cd_service's blocks are entered in its frame, as its tables enter
// them; whole probes call cd_service once a frame, as the frame callback does, with the frame's time
// passing between calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_drive.h"
#include "cdrom/cdrom_snapshot.h"
#include "core/bus.h"
#include "core/cycles.h"
#include "gpu/vblank.h"
#include "kernel_layout.h"
#include "psx_cycles.h"
#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/disc_fixture.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace shell;
using S = ShellLayout;

constexpr u32 kFrame = BiosMachine::kStack - 56;  // cd_service's frame
constexpr u32 kDriverBase = 0x80040000;
constexpr u32 kFrameCycles = 564480;  // an NTSC frame

u32 state(BiosMachine& m) { return m.read32(S::kCdState); }

// The controller's and DMA channel 3's registers as the driver writes them, in order: "command 0A"
// (register 1 at index 0), "param 16" (register 2 at index 0), "ack 07" (register 3 at index 1) and
// "dma 80043D90" (channel 3's address, block and control words), from store `from` on.
std::vector<std::string> controller_writes(BiosMachine& m, size_t from = 0)
{
    std::vector<std::string> out;
    u32 index = 0;
    char text[32];
    for (size_t i = from; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        const u32 a = s.address & 0x1FFFFFFF;
        const char* what = nullptr;
        if (a == 0x1F801800 && s.size == 1)
            index = s.value & 3;
        else if (a == 0x1F801801 && index == 0)
            what = "command";
        else if (a == 0x1F801802 && index == 0)
            what = "param";
        else if (a == 0x1F801803 && index == 1)
            what = "ack";
        if (what) {
            std::snprintf(text, sizeof text, "%s %02X", what, s.value & 0xFF);
            out.push_back(text);
        } else if (a == 0x1F8010B0 || a == 0x1F8010B4 || a == 0x1F8010B8) {
            std::snprintf(text, sizeof text, "dma %08X", s.value);
            out.push_back(text);
        }
    }
    return out;
}

std::vector<std::string> setloc(u8 minute, u8 second, u8 frame)
{
    std::vector<std::string> out;
    char text[16];
    for (u8 b : {minute, second, frame}) {
        std::snprintf(text, sizeof text, "param %02X", b);
        out.push_back(text);
    }
    out.push_back("command 02");
    return out;
}

// A block of cd_service entered in its frame, as the poll's and the tables' jumps enter it (s0 = s2 =
// 0x80040000, the caller's s0-s5 and ra saved); it leaves through the epilogue, popping the frame.
void run_in_service_frame(BiosMachine& m, u32 entry)
{
    for (u32 i = 0; i < 6; i++)
        m.cpu.write32(kFrame + 0x1C + 4 * i, 0x5000 + i);
    m.cpu.write32(kFrame + 0x34, BiosMachine::kReturn);
    m.cpu.gpr[kS0] = m.cpu.gpr[kS2] = kDriverBase;
    m.cpu.gpr[kSp] = kFrame;
    ASSERT_TRUE(m.call(entry, {}, 2000000));
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack) << "the frame popped";
    for (u32 i = 0; i < 6; i++)
        EXPECT_EQ(m.cpu.gpr[kS0 + i], 0x5000 + i) << "s" << i;
}

void put_bytes(BiosMachine& m, u32 at, const std::vector<u8>& bytes)
{
    for (u32 i = 0; i < bytes.size(); i++)
        m.cpu.write8(at + i, bytes[i]);
}

// One cd_service call, with a0 = the retry limit.
void service(BiosMachine& m, u32 limit)
{
    m.cpu.gpr[kSp] = 0;
    ASSERT_TRUE(m.call(CD_SERVICE, {limit}, 4000000));
    ASSERT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// The probe as the frame callback drives it: cd_service(`limit`) once a frame (a frame's time passing
// after each call) until a call leaves cd_state at `until`, at most `frames` calls. Answers the calls made
// before that one, `frames` when none did.
u32 service_frames(BiosMachine& m, u32 limit, u32 until, u32 frames)
{
    for (u32 n = 0; n < frames; n++) {
        service(m, limit);
        if (::testing::Test::HasFatalFailure() || state(m) == until)
            return n;
        for (u32 t = 0; t < kFrameCycles; t += 2016) {
            psx_advance_cycles(2016);
            psx_devices_mmio_sync();
        }
    }
    return frames;
}

// The fixture's disc with SYSTEM.CNF;1's record copied into the root's first sector, behind its other
// records (the fixture keeps it in the second sector only).
std::string write_accepted_disc(const TempDir& dir)
{
    std::vector<u8> iso = disc_fixture::iso_user_data();
    const u32 first = disc_fixture::kRootLba * 2048, second = first + 2048;
    u32 end = first;
    while (iso[end] != 0)
        end += iso[end];
    for (u32 i = 0; i < iso[second]; i++)
        iso[end + i] = iso[second + i];
    return dir.write("accepted.iso", iso);
}

// The response bytes left unread when Setmode was written, from the controller's trace of its register
// accesses (-1 when no Setmode was written).
int response_left_at_setmode()
{
    const CdromTraceRecord* ring = nullptr;
    const u64 count = cdrom_debug_get_trace(&ring);
    int left = -1;
    for (u64 i = count > CDROM_TRACE_RECORDS ? count - CDROM_TRACE_RECORDS : 0; i < count; i++) {
        const CdromTraceRecord& r = ring[i % CDROM_TRACE_RECORDS];
        if ((r.a & 0x1FFFFFFF) != 0x1F801801 || r.index_reg != 0)
            continue;
        if (r.kind == 'R')
            left = r.response_count - r.response_read;
        else if (r.kind == 'W' && r.b == 0x0E)
            return left;
    }
    return -1;
}

// The driver's words and the kernel's A0 table (the directory search calls A0 0x18) as the boot leaves
// them, and the controller with `disc` in the drive (none when empty).
void place_driver(BiosMachine& m, const std::string& disc = "")
{
    S::place(m);
    KernelLayout::place(m);
    KernelLayout::place_a0_table(m);
    cdrom_init(disc.empty() ? m.dir.file("no disc").c_str() : disc.c_str());
}

// ---- the whole probe on the real controller ---------------------------------------------------------

// From cd_reset to state 14: the command chain with its acknowledges, GetID's second answer drained
// whole before Setmode, the descriptor's and the root's sectors by DMA 3 into the buffer; then the
// finished probe touches nothing.
TEST(ShellCdromProbe, ADiscWithTheConfigurationFileInTheRootsFirstSectorIsAccepted)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, write_accepted_disc(m.dir));
        cdrom_debug_clear_trace();
        m.cpu.write32(S::kCdErrorCount, 3);
        ASSERT_TRUE(m.call(CD_RESET));
        EXPECT_EQ(state(m), 1u);
        ASSERT_LT(service_frames(m, 60, 14, 100), 100u) << "the probe ended";
        std::vector<std::string> want = {"ack 1F", "command 0A", "ack 07",     "ack 07",     "command 0A",
                                         "ack 07", "ack 07",     "command 13", "ack 07",     "command 1A",
                                         "ack 07", "ack 07",     "param 00",   "command 0E", "ack 07"};
        const std::vector<std::string> sector = {"ack 07",       "command 06",   "ack 07",     "ack 07", "dma 80043D90",
                                                 "dma 00010200", "dma 11000000", "command 09", "ack 07", "ack 07"};
        for (const auto& part : {setloc(0x00, 0x02, 0x16), sector, setloc(0x00, 0x02, 0x20), sector})
            want.insert(want.end(), part.begin(), part.end());
        EXPECT_EQ(controller_writes(m), want);
        EXPECT_EQ(response_left_at_setmode(), 0) << "GetID's eight bytes drained";
        EXPECT_EQ(m.read32(S::kCdErrorCount), 0u) << "cleared by the Init answers";
        EXPECT_EQ(m.read32(CD_RETRY), 0u);
        EXPECT_EQ(m.read8(CD_BUFFER + 33 + 32), 1u) << "the root's first record, '.', in the buffer";
        const size_t stores = m.stores().size();
        service_frames(m, 60, 99, 3);
        EXPECT_EQ(controller_writes(m, stores), std::vector<std::string>{});
        EXPECT_EQ(state(m), 14u);
    });
}

// The fixture's own disc keeps SYSTEM.CNF;1 in the root's second sector, which is never read: the search
// of the first fails, and the probe starts again with Init once the delay has run.
TEST(ShellCdromProbe, ANameOnlyInTheRootsSecondSectorRestartsTheProbe)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m, disc_fixture::write_iso(m.dir));
        ASSERT_TRUE(m.call(CD_RESET));
        ASSERT_LT(service_frames(m, 60, 13, 100), 100u);
        ASSERT_LT(service_frames(m, 60, 1, 10), 10u) << "restarted";
        EXPECT_EQ(m.read32(CD_RETRY), 1u);
        const size_t stores = m.stores().size();
        service_frames(m, 60, 99, 59);
        EXPECT_EQ(controller_writes(m, stores), std::vector<std::string>{}) << "the delay";
        service_frames(m, 60, 99, 1);
        EXPECT_EQ(controller_writes(m, stores), (std::vector<std::string>{"ack 1F", "command 0A"}));
        EXPECT_EQ(m.read32(CD_RETRY), 0u);
    });
}

// With the drive empty GetID fails again and again, every failure counted; a disc then mounted through
// the lid (the tray opens it, swaps the image and closes it) is identified and accepted.
TEST(ShellCdromProbe, WithoutADiscGetIdFailsUntilADiscIsMountedThroughTheLid)
{
    expect_lockstep([](BiosMachine& m) {
        place_driver(m);
        ASSERT_TRUE(m.call(CD_RESET));
        ASSERT_LT(service_frames(m, 60, 4, 100), 100u);
        u32 frames = 0;
        while (m.read32(S::kCdErrorCount) < 10 && frames < 1000) {
            service_frames(m, 60, 99, 1);
            ASSERT_FALSE(HasFatalFailure());
            frames++;
        }
        EXPECT_EQ(m.read32(S::kCdErrorCount), 10u);
        EXPECT_GE(frames, 9u * 60) << "a GetID every 60 frames";
        EXPECT_EQ(state(m), 4u);
        const std::string disc = write_accepted_disc(m.dir);
        const char* paths[] = {disc.c_str()};
        cdrom_disc_roster_set(paths, 1, 0);
        ASSERT_EQ(cdrom_disc_select(1), 1);
        const u32 taken = service_frames(m, 60, 14, 2000);
        cdrom_disc_roster_set(nullptr, 0, 0);
        EXPECT_LT(taken, 2000u) << "the mounted disc was accepted";
    });
}

// The same through the shell's own frames, booted from the reset vector without a disc: the tenth error
// puts the shell in attention (cue 4: the player's position 4), a disc then mounted through the lid from
// the vertical blank is identified, and four seconds after the acceptance the shell returns to the boot.
struct AttentionWatch {
    std::string disc;
    u32 attention_frame = 0, errors_then = 0, mounted_frame = 0, accepted_frame = 0;
    bool cue4_heard = false;
};
AttentionWatch s_watch;

void watch_attention()
{
    constexpr u32 kFrameCount = 0x80044DE0, kWaitingMode = 0x80044DA8, kDiscAccepted = 0x80044DB0;
    const u32 frame = psx_read_word(kFrameCount);
    if (!s_watch.attention_frame && psx_read_word(kWaitingMode) == 1) {
        s_watch.attention_frame = frame;
        s_watch.errors_then = psx_read_word(S::kCdErrorCount);
    }
    if (s_watch.attention_frame && !s_watch.mounted_frame)
        s_watch.cue4_heard |= psx_read_word(POSITION) == 4;
    if (s_watch.attention_frame && !s_watch.mounted_frame && frame >= s_watch.attention_frame + 30) {
        const char* paths[] = {s_watch.disc.c_str()};
        cdrom_disc_roster_set(paths, 1, 0);
        if (cdrom_disc_select(1) == 1)
            s_watch.mounted_frame = frame;
    }
    if (!s_watch.accepted_frame && psx_read_word(kDiscAccepted) == 1)
        s_watch.accepted_frame = frame;
}

TEST(ShellCdromProbe, ABootWithoutADiscAttendsAtTheTenthErrorAndReturnsOnceADiscIsMounted)
{
    constexpr u32 kBootReturn = 0xBFC06EA8;
    BiosMachine m;
    cdrom_init(m.dir.file("no disc").c_str());
    s_watch = {};
    s_watch.disc = write_accepted_disc(m.dir);
    gpu_set_vblank_callback(watch_attention);
    m.stop_at(kBootReturn);
    const bool returned = m.run_from(0xBFC00000, 700000000);
    gpu_set_vblank_callback(nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    ASSERT_TRUE(returned);
    ASSERT_EQ(m.calls(kBootReturn).size(), 1u) << "the shell returned to the boot";
    EXPECT_EQ(m.calls(kBootReturn)[0].gpr[kV0], 0u);
    EXPECT_GE(s_watch.attention_frame, 9u * 60) << "a GetID every 60 frames";
    EXPECT_EQ(s_watch.errors_then, 10u) << "attention from the tenth error";
    EXPECT_TRUE(s_watch.cue4_heard) << "the attention tune";
    ASSERT_NE(s_watch.mounted_frame, 0u);
    EXPECT_GT(s_watch.accepted_frame, s_watch.mounted_frame) << "the mounted disc was identified";
    EXPECT_EQ(m.read32(0x80044DAC), 4u * 60 + 1) << "the countdown ran its four seconds";
}

// ---- the handlers in cd_service's frame -------------------------------------------------------------

// State 9: the volume descriptor's check and the root's Setloc in BCD (a minute of 100 and more carries
// into the top digit).
TEST(ShellCdromHandlers, TheDescriptorCheckSeeksTheRootOrRestarts)
{
    struct Case {
        const char* name;
        u8 type;
        int tamper;  // offset of a changed byte, -1 none
        u8 value;
        u32 root;
        std::vector<std::string> writes;
        u32 state, retry;
    };
    const std::vector<std::string> restart;
    const Case cases[] = {
        {"LBA 22", 1, -1, 0, 22, setloc(0x00, 0x02, 0x22), 10, 0},
        {"LBA 1000", 1, -1, 0, 1000, setloc(0x00, 0x15, 0x25), 10, 0},
        {"LBA 4350", 1, -1, 0, 4350, setloc(0x01, 0x00, 0x00), 10, 0},
        {"LBA 449850", 1, -1, 0, 449850, setloc(0xA0, 0x00, 0x00), 10, 0},
        {"type FF", 0xFF, -1, 0, 22, setloc(0x00, 0x02, 0x22), 10, 0},
        {"a bad C", 1, 1, 'c', 22, restart, 1, 1},
        {"a bad 1", 1, 5, '2', 22, restart, 1, 1},
        {"version 2", 1, 6, 2, 22, restart, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            std::vector<u8> head = {c.type, 'C', 'D', '0', '0', '1', 1};
            if (c.tamper >= 0)
                head[c.tamper] = c.value;
            put_bytes(m, CD_BUFFER, head);
            put_bytes(m, CD_BUFFER + 158,
                      {static_cast<u8>(c.root), static_cast<u8>(c.root >> 8), static_cast<u8>(c.root >> 16),
                       static_cast<u8>(c.root >> 24)});
            m.cpu.write32(S::kCdState, 9);
            const size_t stores = m.stores().size();
            run_in_service_frame(m, CD_CHECK_DESCRIPTOR);
            EXPECT_EQ(controller_writes(m, stores), c.writes);
            EXPECT_EQ(state(m), c.state);
            EXPECT_EQ(m.read32(CD_RETRY), c.retry);
        });
    }
}

// A directory record of `length` bytes (even, 34 and up) holding `name`.
std::vector<u8> record_of(const std::string& name, u32 length = 0)
{
    std::vector<u8> r = disc_fixture::dir_record(name, 30, 100, false);
    if (length) {
        r.resize(length, 0);
        r[0] = static_cast<u8>(length);
    }
    return r;
}

// State 13: the root's records from the start of the buffer; names of 9 and 12 characters are compared
// with the two names of their length, others never; the search ends at a zero length or the buffer's end.
TEST(ShellCdromHandlers, TheDirectorySearchFindsEitherNameInTheFirstSectorOnly)
{
    struct Case {
        const char* name;
        std::vector<std::string> names;  // the records, in order
        bool past_the_end;               // the sector filled, a record with SYSTEM.CNF;1 behind it
        u32 state, retry;
    };
    const std::string dot(1, '\0'), dotdot(1, '\1');
    const Case cases[] = {
        {"the configuration file among others", {dot, dotdot, "SLUS_123.45;1", "SYSTEM.CNF;1", "DATA"}, false, 14, 0},
        {"the boot's default executable", {dot, dotdot, "PSX.EXE;1", "SYSTEM.CNX;1"}, false, 14, 0},
        {"the last record", {dot, dotdot, "SYSTEM.CNF;1"}, false, 14, 0},
        {"10 and 11 characters, a near name", {dot, "SYSTEM.CNF", "SYSTEM.CNF;", "PSX.EXE;2"}, false, 1, 1},
        {"only behind the sector's end", {}, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            u32 at = CD_BUFFER;
            for (const std::string& n : c.names) {
                const std::vector<u8> r = record_of(n);
                put_bytes(m, at, r);
                at += static_cast<u32>(r.size());
            }
            if (c.past_the_end) {
                for (u32 i = 0; i < 32; i++)
                    put_bytes(m, CD_BUFFER + 64 * i, record_of(std::string(30, 'F'), 64));
                put_bytes(m, CD_BUFFER + 2048, record_of("SYSTEM.CNF;1"));
            }
            m.cpu.write32(S::kCdState, 13);
            run_in_service_frame(m, CD_SEARCH_DIRECTORY);
            EXPECT_EQ(state(m), c.state);
            EXPECT_EQ(m.read32(CD_RETRY), c.retry);
        });
    }
}

// The error interrupt counts; the count's 21st error restarts the probe, the 22nd does not; every one
// arms the retry delay.
TEST(ShellCdromHandlers, TheTwentyFirstErrorRestartsTheProbe)
{
    struct Case {
        u32 errors_before, state_after;
    };
    for (const Case& c : {Case{0, 6}, Case{20, 1}, Case{21, 6}}) {
        SCOPED_TRACE(c.errors_before);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            m.cpu.write32(S::kCdState, 6);
            m.cpu.write32(S::kCdErrorCount, c.errors_before);
            run_in_service_frame(m, CD_ON_ERROR);
            EXPECT_EQ(m.read32(S::kCdErrorCount), c.errors_before + 1);
            EXPECT_EQ(state(m), c.state_after);
            EXPECT_EQ(m.read32(CD_RETRY), 1u);
        });
    }
}

// ---- cd_service ------------------------------------------------------------------------------------

// The retry delay counts calls up to the limit and acts on the call that reaches it: Init again through
// cd_reset for states 1 and 2, GetTN for 3, GetID for 4, nothing for the others; a limit of 0 and the
// finished probe leave it pending.
TEST(ShellCdromService, TheRetryActsOnTheCallThatReachesTheLimit)
{
    struct Case {
        u32 state, limit;
        bool acts;
        std::vector<std::string> writes;
        u32 state_after;
    };
    const Case cases[] = {
        {1, 60, true, {"ack 1F", "command 0A"}, 1},
        {2, 60, true, {"ack 1F", "command 0A"}, 1},
        {3, 60, true, {"command 13"}, 3},
        {4, 60, true, {"command 1A"}, 4},
        {6, 60, true, {}, 6},
        {3, 0, false, {}, 3},
        {14, 60, false, {}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << ", limit " << c.limit);
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m, disc_fixture::write_iso(m.dir));
            m.cpu.write32(S::kCdState, c.state);
            m.cpu.write32(CD_RETRY, 1);
            const size_t stores = m.stores().size();
            for (u32 n = 0; n < 59; n++)
                service(m, c.limit);
            EXPECT_EQ(controller_writes(m, stores), std::vector<std::string>{}) << "59 calls";
            EXPECT_EQ(m.read32(CD_RETRY), c.acts ? 60u : 1u);
            service(m, c.limit);
            EXPECT_EQ(controller_writes(m, stores), c.writes);
            EXPECT_EQ(m.read32(CD_RETRY), c.acts ? 0u : 1u);
            EXPECT_EQ(state(m), c.state_after);
        });
    }
}

// The poll acknowledges the type bits with 7 and bits 3-4 with exactly those that were set, before any
// handler runs; an acknowledge in state 0 then reads nothing.
TEST(ShellCdromService, ThePollAcknowledgesTheTypeAndTheOtherFlagBitsApart)
{
    struct Case {
        u8 flags;
        std::vector<std::string> writes;
    };
    const Case cases[] = {{0x1B, {"ack 07", "ack 18"}}, {0x03, {"ack 07"}}, {0x08, {"ack 08"}}, {0x00, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        expect_lockstep([&c](BiosMachine& m) {
            place_driver(m);
            g_cdrom.irq_flag = c.flags;
            cdrom_post_deadline();  // set by hand: the drive posts its next event as after its own change
            const size_t stores = m.stores().size();
            service(m, 60);
            EXPECT_EQ(controller_writes(m, stores), c.writes);
            EXPECT_EQ(g_cdrom.irq_flag & 0x1F, 0);
            EXPECT_EQ(state(m), 0u);
        });
    }
}

// States 8 and 12 wait for channel 3; idle, its flag is acknowledged alone (the enables kept) and the
// state moves on to the check of the sector.
TEST(ShellCdromService, TheTransferStatesMoveOnOnceChannelThreeIsIdle)
{
    for (u32 s : {8u, 12u}) {
        SCOPED_TRACE(s);
        expect_lockstep([s](BiosMachine& m) {
            place_driver(m);
            m.cpu.write32(0x1F8010F4, 0x00880000);
            m.cpu.write32(S::kCdState, s);
            const size_t stores = m.stores().size();
            service(m, 60);
            EXPECT_EQ(state(m), s + 1);
            std::vector<u32> dicr;
            for (size_t i = stores; i < m.stores().size(); i++)
                if ((m.stores()[i].address & 0x1FFFFFFF) == 0x1F8010F4)
                    dicr.push_back(m.stores()[i].value);
            EXPECT_EQ(dicr, std::vector<u32>{0x88880000u});
        });
    }
}

}  // namespace KV_TEST_FILE
