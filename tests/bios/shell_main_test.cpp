// The boot shell's main sequence from the console's reset, in lockstep with the interpreter: the set-up
// for either video standard, and a scripted drive taken through the attention mode and the disc's
// acceptance to the countdown and the return to the boot sequence, and the outline's GPU words on the
// frames it is drawn. The field wait, the drive and the tune are the test's rows, so that a frame costs
// only the shell's own work; the frame pictures of a plain run are shell_frames_test.cpp's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
using namespace shell;

constexpr u32 kMain = 0x80030064, kBootReturn = 0xBFC06EA8, kRegion = 0xBFC7FF52;
constexpr u32 kKernelCallStub = 0x80033B50, kSetAnimationPhase = 0x80031C10, kInitGpu = 0x80031694;
constexpr u32 kWaitVsync = 0x800315A8, kAttentionPort = 0x1F802084;
constexpr u32 kStartText = 0x80043504, kAttentionText = 0x8004352C, kAcceptedText = 0x80043588;
constexpr u32 kWaitingMode = 0x80044DA8, kCountdown = 0x80044DAC, kDiscAccepted = 0x80044DB0;
constexpr u32 kAccelZ = 0x80044DBC, kAccelY = 0x80044DC0, kAccelX = 0x80044DC4;
constexpr u32 kTweenStep = 0x80044DD4, kFrameRate = 0x80044DD8, kIntroDone = 0x80044DDC;
constexpr u32 kFrameCount = 0x80044DE0, kOutlineAge = 0x80044DE4, kOutlineCount = 0x80044DE8;
constexpr u32 kColour1 = 0x80044DCC, kColour2 = 0x80044DD0, kScreenPoints = 0x80044E04, kOutlinePoints = 0x80044E44;
constexpr u32 kGp0 = 0x1F801810;
constexpr u32 kKeptSlot = 160, kFrame = 208;  // the first system call's result, in main's frame
constexpr u32 kSrInterruptsOn = 0x1;          // SR IEc
constexpr u64 kBudget = 2000000000;

// The image with another region byte, for the video standard; the code is the shipped image's.
BiosModule with_region(char region)
{
    BiosModule m = shipped_bios();
    m.image[kRegion & 0x7FFFF] = static_cast<unsigned char>(region);
    return m;
}

// A call the shell made to one of the test's rows, with the frame count at the time.
struct Event {
    std::string what;
    u32 frame, arg;
    bool operator==(const Event& o) const { return what == o.what && frame == o.frame && arg == o.arg; }
};
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << e.what << "@" << e.frame << "(" << std::hex << e.arg << std::dec << ")";
}

// The shell from reset with the test's rows: the field wait returns at once, the drive follows
// `script` (cd_state by frame count from the frame named on), the tune's calls and the kernel-call
// stub are recorded with the frame they come in.
struct ScriptedShell {
    std::map<u32, u32> script;                        // frame count -> cd_state from then on
    u32 kept = 2;                                     // when 0 or 1: the first system call's kept value is made that
    bool real_phases = false;                         // the phases are the shell's own, so the tracks move the colours
    std::function<void(BiosMachine&)> at_field_wait;  // sees each frame's state before its drawing
    std::vector<Event> events;
    u32 main_sp = 0;

    u32 frame(BiosMachine& m) { return m.read32(kFrameCount); }
    void note(BiosMachine& m, const char* what, u32 arg) { events.push_back({what, frame(m), arg}); }

    void attach(BiosMachine& m)
    {
        m.replace(rom(CD_RESET), [&m](CPUState&) {
            m.cpu.write32(S::kCdState, 1);
            return 0u;
        });
        m.replace(rom(CD_SERVICE), [this, &m](CPUState& cpu) {
            if (kept < 2 && main_sp == 0) {
                main_sp = cpu.gpr[kSp];  // the service is called from main's own frame
                m.cpu.write32(main_sp + kKeptSlot, kept);
            }
            if (cpu.gpr[kA0] != m.read32(kFrameRate))
                note(m, "cd_service with a0 other than the rate", cpu.gpr[kA0]);
            auto it = script.upper_bound(frame(m));
            if (it != script.begin())
                m.cpu.write32(S::kCdState, std::prev(it)->second);
            return 0u;
        });
        m.replace(rom(kWaitVsync), [this, &m](CPUState& cpu) {
            if (cpu.gpr[kA0] != 1 || cpu.gpr[kA1] != FRAME_SERVICE_CALLBACK)
                note(m, "wait_vsync with other arguments", cpu.gpr[kA0]);
            if (at_field_wait)
                at_field_wait(m);
            return 0u;
        });
        m.replace(rom(kKernelCallStub), [this, &m](CPUState& cpu) {
            note(m, "print", cpu.gpr[kA0]);
            return 0u;
        });
        if (!real_phases)
            m.replace(rom(kSetAnimationPhase), [this, &m](CPUState& cpu) {
                note(m, "phase", cpu.gpr[kA0]);
                return 0u;
            });
        const std::pair<u32, const char*> tune[] = {{MUSIC_START, "music_start"},  {MUSIC_STOP, "music_stop"},
                                                    {MUSIC_CUE_POSITION3, "cue3"}, {MUSIC_CUE_POSITION4, "cue4"},
                                                    {MUSIC_ARM_POSITION2, "arm2"}, {MUSIC_RECUE_POSITION2, "recue2"}};
        for (const auto& t : tune) {
            const char* what = t.second;
            m.replace(rom(t.first), [this, &m, what](CPUState&) {
                note(m, what, 0);
                return 0u;
            });
        }
        m.stop_at(kBootReturn);
    }
};

TEST(ShellMain, TheSetUpTakesTheVideoStandardFromTheRegionByte)
{
    struct Case {
        char region;
        u32 rate, tween_step, display_mode;
    };
    // 'E' alone is PAL; any other byte, a lower-case 'e' too (and the shipped 'A', the other test's), is
    // 60 Hz NTSC.
    const Case cases[] = {{'E', 50, 0x147AE1, 0x0800002F}, {'e', 60, 0x111111, 0x08000027}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        const BiosModule module = with_region(c.region);
        expect_lockstep(
            [&c](BiosMachine& m) {
                m.stop_at(rom(kWaitVsync));
                ASSERT_TRUE(m.run_from(0xBFC00000, kBudget));
                ASSERT_EQ(m.calls(rom(kWaitVsync)).size(), 1u) << "the first frame reaches the field wait";
                EXPECT_EQ(m.read32(kFrameRate), c.rate);
                EXPECT_EQ(m.read32(kTweenStep), c.tween_step);
                bool mode_seen = false, display_on = false;
                for (const StoreRecord& st : m.stores()) {
                    mode_seen |= st.address == 0x1F801814 && st.value == c.display_mode;
                    display_on |= mode_seen && st.address == 0x1F801814 && st.value == 0x03000000;
                }
                EXPECT_TRUE(mode_seen) << "the display set-up for the standard";
                EXPECT_TRUE(display_on) << "the display enabled after the set-up";
                EXPECT_EQ(m.read32(kFrameCount), 1u);
            },
            module);
    }
}

// The drive: probing, then in trouble (attention), then well again, then the disc identified while
// the intro still runs.
ScriptedShell drive_through_attention_to_acceptance(u32 kept)
{
    ScriptedShell s;
    s.script = {{1, 1}, {10, 0}, {20, 3}, {30, 14}};
    s.kept = kept;
    return s;
}

TEST(ShellMain, AScriptedDriveIsAttendedToAcceptedAndTheShellReturnsFourSecondsAfterTheIntro)
{
    for (u32 kept : {0u, 1u}) {
        SCOPED_TRACE(kept);
        expect_lockstep([kept](BiosMachine& m) {
            ScriptedShell s = drive_through_attention_to_acceptance(kept);
            s.attach(m);
            ASSERT_TRUE(m.run_from(0xBFC00000, kBudget));
            ASSERT_EQ(m.calls(kBootReturn).size(), 1u) << "the shell returns to the boot sequence";
            const RowCall& back = m.calls(kBootReturn)[0];
            EXPECT_EQ(back.gpr[kV0], 0u);

            // 60 frames of intro (intro_done from the pass that counted frame 61), then the countdown:
            // its n = 0 on the next pass, phases 3 and 4 one and two seconds on, the end at n = 240.
            const std::vector<Event> want = {
                {"print", 0, kStartText}, {"phase", 0, 0},       {"music_start", 0, 0}, {"cue4", 10, 0},
                {"phase", 10, 2},         {"arm2", 20, 0},       {"phase", 20, 0},      {"print", 30, kAcceptedText},
                {"phase", 61, 1},         {"recue2", 62, 0},     {"cue3", 121, 0},      {"phase", 121, 3},
                {"phase", 181, 4},        {"music_stop", 301, 0}};
            EXPECT_EQ(s.events, want);
            EXPECT_EQ(m.calls(rom(CD_SERVICE)).size(), 301u) << "one drive step a frame";
            EXPECT_EQ(m.calls(rom(kWaitVsync)).size(), 301u);
            EXPECT_EQ(m.read32(kCountdown), 241u);
            EXPECT_EQ(m.read32(kDiscAccepted), 1u);
            EXPECT_EQ(m.read32(kIntroDone), 1u);
            EXPECT_EQ(m.read32(kWaitingMode), 0u);
            for (u32 a : {kAccelZ, kAccelY, kAccelX})
                EXPECT_EQ(m.read32(a), 2503u) << "the cube speeds up from the countdown's first frame";
            EXPECT_EQ(m.read32(kOutlineCount), 0u) << "the outline of frame 62 is over after 41 frames";
            EXPECT_EQ(m.read32(kOutlineAge), 41u);

            // The attention text's address goes to the port once, on entering the mode.
            size_t attention = 0;
            for (const StoreRecord& st : m.stores())
                attention += st.address == kAttentionPort && st.value == kAttentionText;
            EXPECT_EQ(attention, 1u);

            // The second system call (interrupts back on) is made only for a kept 0; the boot
            // sequence gets the registers it saved.
            EXPECT_EQ(back.sr & kSrInterruptsOn, kept == 0 ? kSrInterruptsOn : 0u) << std::hex << back.sr;
            EXPECT_EQ(back.gpr[kSp], s.main_sp + kFrame) << "the frame is released";
        });
    }
}

// ---- the outline --------------------------------------------------------------------------------

struct Point {
    s32 x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// What a frame's drawing starts from, seen at its field wait, and the GP0 words it then sends.
struct FrameState {
    u32 frame, age, count;
    u8 colour1[3], colour2[3];
    std::vector<Point> screen, outline;
    size_t stores;
    std::vector<u32> gp0;
};

std::vector<Point> points_at(BiosMachine& m, u32 address, u32 n)
{
    std::vector<Point> out;
    for (u32 i = 0; i < n && i < 8; i++)
        out.push_back({static_cast<s32>(m.read32(address + 8 * i)), static_cast<s32>(m.read32(address + 8 * i + 4))});
    return out;
}

// Bits 24-55 of the signed product: the shell's Q24 multiply.
s32 q24(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>((static_cast<s64>(a) * b) >> 24)); }

// One vertex word: whole pixels from the screen's centre, the x field wrapping.
u32 vertex_word(Point p)
{
    return static_cast<u32>((p.y >> 17) + 240) << 16 | (static_cast<u32>((p.x >> 17) + 320) & 0xFFFF);
}

// The words of the outline at age a: the poly-line command in colour 1 blended towards colour 2 by
// 768a / (2 x rate) (unclamped, the wrapped sum's low byte), the points scaled by 1 + 0.75 q with
// q = 3a / (2 x rate), the first point again, the terminator.
std::vector<u32> outline_words(const FrameState& f, u32 rate)
{
    const u32 w = 768 * f.age / (2 * rate);
    u32 command = 0x48000000;
    for (int i = 0; i < 3; i++)
        command |= (((f.colour1[i] * (256 - w) + f.colour2[i] * w) >> 8) & 0xFF) << (8 * i);
    const s32 q = static_cast<s32>((3 * f.age << 24) / (2 * rate));
    const s32 scale = 0x1000000 - q + q24(q, 0x1C00000);
    std::vector<u32> words = {command};
    for (const Point& p : f.outline)
        words.push_back(vertex_word({q24(p.x, scale), q24(p.y, scale)}));
    words.push_back(words[1]);
    words.push_back(0x50005000);
    return words;
}

// The outline captured one frame after the intro from the hull of the corners the frame before
// projected, then drawn for 41 frames as a closed poly-line: the command with its blended colour when
// the GPU takes one, k + 1 vertex words and the terminator, right after the screen clear. At 50 frames
// a second the last weight is 307, past colour 2.
TEST(ShellMain, TheOutlineIsTheLastFramesHullDrawnGrowingAndFadingForFortyOneFrames)
{
    for (char region : {'A', 'E'}) {
        SCOPED_TRACE(region);
        const u32 rate = region == 'E' ? 50 : 60;
        expect_lockstep(
            [rate](BiosMachine& m) {
                std::vector<FrameState> frames;
                ScriptedShell s;
                s.script = {{30, 14}};  // accepted in the intro: the run ends four seconds after it
                s.real_phases = true;
                s.at_field_wait = [&frames](BiosMachine& m) {
                    FrameState f{m.read32(kFrameCount),
                                 m.read32(kOutlineAge),
                                 m.read32(kOutlineCount),
                                 {},
                                 {},
                                 points_at(m, kScreenPoints, 8),
                                 points_at(m, kOutlinePoints, m.read32(kOutlineCount)),
                                 m.stores().size(),
                                 {}};
                    for (u32 i = 0; i < 3; i++) {
                        f.colour1[i] = m.read8(kColour1 + i);
                        f.colour2[i] = m.read8(kColour2 + i);
                    }
                    frames.push_back(f);
                };
                s.attach(m);
                ASSERT_TRUE(m.run_from(0xBFC00000, kBudget));
                ASSERT_EQ(m.calls(kBootReturn).size(), 1u);
                for (size_t i = 0; i < frames.size(); i++) {
                    const size_t end = i + 1 < frames.size() ? frames[i + 1].stores : m.stores().size();
                    for (size_t k = frames[i].stores; k < end; k++)
                        if (m.stores()[k].address == kGp0)
                            frames[i].gp0.push_back(m.stores()[k].value);
                }

                size_t drawn = 0;
                bool faded = false;
                for (size_t i = 0; i < frames.size(); i++) {
                    const FrameState& f = frames[i];
                    SCOPED_TRACE(f.frame);
                    ASSERT_GE(f.gp0.size(), 3u);
                    EXPECT_EQ(f.gp0[0] >> 24, 0x02u) << "the clear comes first";
                    const std::vector<u32> after_clear(f.gp0.begin() + 3, f.gp0.end());
                    if (f.count == 0) {
                        EXPECT_TRUE(after_clear.empty() || after_clear[0] >> 24 == 0x28) << "no outline";
                        continue;
                    }
                    if (drawn == 0) {
                        // Captured on this frame, from the hull of the corners of the frame before.
                        EXPECT_EQ(f.frame, rate + 2);
                        EXPECT_EQ(f.age, 0u);
                        ASSERT_GE(f.count, 3u);
                        ASSERT_GT(i, 0u);
                        const std::vector<Point>& before = frames[i - 1].screen;
                        for (const Point& p : f.outline)
                            EXPECT_NE(std::find(before.begin(), before.end(), p), before.end())
                                << "a hull point is a corner of the frame before";
                        const Point pivot = *std::min_element(before.begin(), before.end(), [](Point a, Point b) {
                            return a.y != b.y ? a.y < b.y : a.x < b.x;
                        });
                        EXPECT_EQ(f.outline[0], pivot) << "the hull starts at the corner of least y";
                    }
                    EXPECT_EQ(f.age, drawn) << "the age counts the frames drawn";
                    const std::vector<u32> want = outline_words(f, rate);
                    ASSERT_GE(after_clear.size(), want.size());
                    EXPECT_EQ(std::vector<u32>(after_clear.begin(), after_clear.begin() + want.size()), want);
                    faded |= !std::equal(f.colour1, f.colour1 + 3, f.colour2);
                    drawn++;
                }
                EXPECT_EQ(drawn, 41u) << "ages 0 to 40";
                EXPECT_TRUE(faded) << "the outline's two colours differ on some frame";
            },
            with_region(region));
    }
}

}  // namespace KV_TEST_FILE
