// The test disc booted end to end, the way a user's run boots it: the console built by the program's own
// start-up in this process (the shipped BIOS from the reset vector through its boot shell, the build's CUE
// in the drive, the software renderer in a window of SDL's offscreen driver, the real SPU), and no row
// standing in for any routine; the compiled text runs the entry, the start-up sequence and the frame loop
// until the loop leaves for the closing, none of it interpreted before the boot program's first store into
// its window.
// Then the program itself, started as a new user would, with the test disc and --headless, its log read
// and the run ended by SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "execution/crash_report.h"
#include "execution/dirty_ram.h"
#include "execution/freeze_watchdog.h"
#include "execution/game_text.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gpu_display.h"
#include "gpu/vblank.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "register_writes.h"
#include "startup/command_line.h"
#include "startup/program_entry.h"
#include "startup/run_state.h"
#include "startup/session_end.h"
#include "startup/session_video.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kEntry = 0x801CCBB8;      // the EXE's entry
constexpr u32 kWindowEnd = 0x801E0800;  // the text window's end
constexpr u32 kLoopEnd = 0x801CEED8;    // the closing routine, called once the frame loop has left
constexpr u32 kMainLoopDone = 0x801DE04C, kStartUpState = 0x801DE050, kFrameCounter = 0x801FAD00;
constexpr u32 kSoundStarted = 0x801DFDDC;
constexpr u32 kStatePointer = 0x801DE228, kSaveImage = 0xE30;  // the game-state block's word; its save image
constexpr u64 kBudget = 4000000000ull;

// The picture fade's level in each display buffer: the first of the top picture's sprites in the buffer's
// block of packets carries it as its colour.
constexpr u32 kSpriteBlock = 0x801F9230, kSpriteBlockBytes = 340, kSpriteColour = 4;

// The presented frame the picture check looks at: the first VBlank at which the fade's level has stood at
// 128 in both buffers since the VBlank before, so that the buffer shown was drawn at it, whichever it is.
struct FullFrame {
    bool was_full = false;
    int width = 0, height = 0;
    std::vector<u32> argb;  // the display area as the presenter converts it
};
FullFrame* s_full_frame = nullptr;

void watch_the_fade()
{
    FullFrame& f = *s_full_frame;
    if (!f.argb.empty())
        return;
    const bool full = psx_read_byte(kSpriteBlock + kSpriteColour) == 128 &&
                      psx_read_byte(kSpriteBlock + kSpriteBlockBytes + kSpriteColour) == 128;
    if (full && f.was_full) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        f.width = info.width;
        f.height = info.height;
        f.argb.resize(static_cast<size_t>(info.width) * info.height);
        for (int y = 0; y < info.height; y++)
            gpu_display_row_argb(&info, y, f.argb.data() + static_cast<size_t>(y) * info.width, info.width);
    }
    f.was_full = full;
}

// The boot program's first store into its text window, and what the interpreter had run in the window
// until then: its steps there, the runs the dispatcher handed it at window addresses, the window's words
// it marked as run, and the steps there that the run report gives. The BIOS clears the window before it
// loads the program there, so the store looked for is the first one made once the entry's word holds the
// EXE's word again.
struct FirstWindowStore {
    bool cleared = false, seen = false;
    u32 address = 0, value = 0, pc = 0;
    u64 cycle = 0;
    u64 steps = 0, dispatches = 0, report_steps = ~0ull;
    bool words_marked = false;
};

// The counters the check reads, from before the boot on.
struct WindowCounters {
    u64 steps, dispatches;
};

WindowCounters window_counters()
{
    u64 dispatches = 0;
    for (const DirtyRamPcEntry& e : g_dirty_ram_pc_table)
        if (e.pc && psx_game_address_in_text(e.pc))
            dispatches += e.dispatches;
    return {g_dirty_ram_window_insns, dispatches};
}

// The run report's count of steps interpreted in the window, as the report of a run ended now gives it.
u64 reported_window_steps()
{
    static std::vector<char> s_report(8u << 20);
    const size_t n = psx_crash_trace_format("window check", nullptr, s_report.data(), s_report.size());
    const std::string text(s_report.data(), n);
    const std::string key = "\"interp_window_insns\":";
    const size_t at = text.find(key);
    return at == std::string::npos ? ~0ull : std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

// The harness's store callbacks, which record every store, and the test's own in front of them, which
// note the first store into the text window.
void (*s_record32)(u32, u32), (*s_record16)(u32, u16), (*s_record8)(u32, u8);
FirstWindowStore* s_first_store = nullptr;
WindowCounters s_counters_before;

void note_window_store(u32 address, u32 value)
{
    FirstWindowStore& f = *s_first_store;
    if (f.seen || !psx_game_address_in_text(address))
        return;
    const u32 entry = psx_load_le32(boot_program_exe().data() + 2048 + (kEntry - GameMachine::kLoad));
    const bool loaded = psx_read_word(kEntry) == entry;
    if (!f.cleared) {
        f.cleared = !loaded;
        return;
    }
    if (!loaded)
        return;
    const WindowCounters now = window_counters();
    f = {.cleared = true,
         .seen = true,
         .address = address,
         .value = value,
         .pc = g_debug_last_store_pc,
         .cycle = psx_get_cycle_count(),
         .steps = now.steps - s_counters_before.steps,
         .dispatches = now.dispatches - s_counters_before.dispatches,
         .report_steps = reported_window_steps(),
         .words_marked = words_interpreted(GameMachine::kLoad, kWindowEnd)};
}
void watch_store32(u32 address, u32 value)
{
    note_window_store(address, value);
    s_record32(address, value);
}
void watch_store16(u32 address, u16 value)
{
    note_window_store(address, value);
    s_record16(address, value);
}
void watch_store8(u32 address, u8 value)
{
    note_window_store(address, value);
    s_record8(address, value);
}

struct Boot {
    bool reached = false, fatal = false;
    FirstWindowStore first_store;
    u64 window_steps = 0, report_window_steps = 0;  // at the loop's end, since the boot began
    std::vector<StoreRecord> stores;
    std::vector<Write> spu;                  // the SPU register stores, in order
    std::vector<u8> text;                    // RAM over the EXE's text at the loop's end
    std::vector<u32> refused, stale;         // rows native_ok refuses; rows whose answer is not what RAM says
    std::vector<u32> interpreted_in_native;  // interpreted words inside the ranges of rows still native
    std::vector<u32> interpreted_refused;    // and of rows refused
    std::vector<u32> kernel_changed;         // the first changed word of each compiled kernel body that has one
    u32 state_block = 0;
    std::vector<u8> save_header;  // the first bytes of the save image in the game-state block
    FullFrame full_frame;
};

// The first word of [start, end) that RAM no longer holds as the BIOS image's kernel copy has it, or 0;
// the image's patch ranges, words the kernel's own card set-up may rewrite, are left out.
u32 first_kernel_change(GameMachine& m, const BiosModule& bios, u32 start, u32 end)
{
    for (u32 a = start; a < end; a += 4) {
        bool patchable = false;
        for (u32 i = 0; i < bios.patch_range_count; i++)
            patchable |= a >= bios.patch_ranges[i].start && a < bios.patch_ranges[i].end;
        if (patchable)
            continue;
        const u32 rom = bios.record->kbless_rom_off + (a - bios.record->kbless_ram_lo);
        if (psx_load_le32(bios.image.data() + rom) != m.read32(a))
            return a;
    }
    return 0;
}

bool range_intact(const PsxGameTextTables& t, const PsxGameDispatchEntry& row, const std::vector<u8>& exe)
{
    for (u32 r = row.first_range; r < row.first_range + row.range_count; r++)
        for (u32 a = t.ranges[r].start; a < t.ranges[r].start + t.ranges[r].length; a += 4)
            if (psx_load_le32(exe.data() + 2048 + (a - GameMachine::kLoad)) != psx_read_word(a))
                return false;
    return true;
}

// The front end's frame at each VBlank, after the picture check's look at it.
void watch_the_fade_then_present()
{
    watch_the_fade();
    sdl_vblank_present();
}

// The session a user's windowed run of the disc of `cue` builds, made by the program's own start-up in
// this process: the shipped BIOS, the software renderer in a window of SDL's offscreen video driver and
// the real SPU, with audio on SDL's dummy driver. The files the start-up reads and writes beside its
// executable are put aside for the run.
struct ProgramSession {
    ProgramSession()
        : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game("game.toml"), input("input.ini"),
          keybinds("keybinds.ini")
    {
    }
    ~ProgramSession()
    {
        if (!built)
            return;
        shutdown_runtime();
        session_host_teardown();
        freeze_heartbeat_stop();
    }
    void build(CPUState* cpu, const std::string& cue)
    {
        for (const char* name :
             {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE"})
            unsetenv(name);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        args = {"Kelvarion", "--disc", cue, "--no-launcher", "--renderer", "software", "--memcard-dir", cards.path()};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        built = start_session(run, store, static_cast<int>(args.size()), argv.data(), cpu);
        ASSERT_TRUE(built) << "the start-up failed with code " << run.exit_code;
        // The pacer's sleeps hold each frame to the console's rate and change nothing the checks see:
        // unpaced, as a mod may ask, the boot takes its host time and no more.
        psx_mod_set_native_vblank_rate(0);
    }
    SavedExeSideFile bios_cfg, disc_cfg, settings, game, input, keybinds;
    TempDir cards;
    std::vector<std::string> args;
    std::vector<char*> argv;
    StartupRun run;
    OptionValueStore store;
    bool built = false;
};

// Boots the disc of the CUE sheet `cue` from the reset vector to the frame loop's end.
Boot boot_disc(const std::string& cue)
{
    Boot b;
    ProgramSession session;
    GameMachine m(ConsoleBuild{[&](CPUState* cpu) { session.build(cpu, cue); }});
    if (!session.built)
        return b;
    s_full_frame = &b.full_frame;
    gpu_set_vblank_callback(watch_the_fade_then_present);
    m.stop_at(GameMachine::kFatalStop);
    m.stop_at(kLoopEnd);
    s_first_store = &b.first_store;
    s_counters_before = window_counters();
    const u64 reported_before = reported_window_steps();
    s_record32 = std::exchange(m.cpu.write32, watch_store32);
    s_record16 = std::exchange(m.cpu.write16, watch_store16);
    s_record8 = std::exchange(m.cpu.write8, watch_store8);
    m.run_from(0xBFC00000, kBudget);
    m.cpu.write32 = s_record32;
    m.cpu.write16 = s_record16;
    m.cpu.write8 = s_record8;
    gpu_set_vblank_callback(nullptr);
    b.window_steps = g_dirty_ram_window_insns - s_counters_before.steps;
    b.report_window_steps = reported_window_steps() - reported_before;
    if (b.first_store.seen)
        b.first_store.report_steps -= reported_before;
    b.reached = m.calls(kLoopEnd).size() == 1;
    b.fatal = !m.calls(GameMachine::kFatalStop).empty();
    b.stores = m.stores();
    for (const Write& w : register_writes(m))
        if (w.address >= 0x1F801C00)
            b.spu.push_back(w);
    const BiosModule& bios = shipped_bios();
    for (u32 i = 0; i < bios.kernel_body_count; i++) {
        const PsxBiosKernelBody& body = bios.kernel_bodies[i];
        if (const u32 a = first_kernel_change(m, bios, body.body_start, body.body_end))
            b.kernel_changed.push_back(a);
    }
    b.state_block = m.read32(kStatePointer);
    for (u32 i = 0; i < 4; i++)
        b.save_header.push_back(m.read8(b.state_block + kSaveImage + i));
    const std::vector<u8>& exe = boot_program_exe();
    for (u32 a = GameMachine::kLoad; a < GameMachine::kLoad + exe.size() - 2048; a++)
        b.text.push_back(m.read8(a));
    const PsxGameTextTables& t = m.tables();
    for (u32 i = 0; i < t.dispatch_count; i++) {
        const PsxGameDispatchEntry& row = t.dispatch[i];
        const bool ok = psx_game_text_native_ok(row.address) != 0;
        if (!ok)
            b.refused.push_back(row.address);
        if (ok != range_intact(t, row, exe))
            b.stale.push_back(row.address);
        for (u32 r = row.first_range; r < row.first_range + row.range_count; r++)
            if (words_interpreted(t.ranges[r].start, t.ranges[r].start + t.ranges[r].length)) {
                (ok ? b.interpreted_in_native : b.interpreted_refused).push_back(row.address);
                break;
            }
    }
    return b;
}

const Boot& boot()
{
    static const Boot s_boot = boot_disc(KV_TEST_DISC_CUE);
    return s_boot;
}

std::string hex_list(const std::vector<u32>& v)
{
    std::string s;
    char text[16];
    for (u32 a : v) {
        std::snprintf(text, sizeof text, " 0x%08X", a);
        s += text;
    }
    return s.empty() ? " none" : s;
}

// The values stored to one word, in order.
std::vector<u32> stored(const Boot& b, u32 address)
{
    std::vector<u32> out;
    for (const StoreRecord& s : b.stores)
        if (s.address == address && s.size == 4)
            out.push_back(s.value);
    return out;
}

// The start-up sequence steps through its states and the frame loop counts its frames until it leaves.
void expect_start_up_and_frames(const Boot& b)
{
    const std::vector<u32> states = stored(b, kStartUpState);
    ASSERT_FALSE(states.empty());
    // Each handler adds its callee's result (0 or 1) to the state, but the one at 0x801CEB44 that jumps to
    // the walk at 13.
    u32 last = 0;
    std::string seen;
    for (u32 s : states) {
        EXPECT_TRUE(s == last || s == last + 1 || (last == 10 && s == 13)) << "the state " << last << " then " << s;
        if (s != last)
            seen += " " + std::to_string(s);
        last = s;
    }
    std::printf("start-up states:%s\n", seen.c_str());
    EXPECT_EQ(seen, " 1 2 3 4 5 6 7 8 9 10 13");
    EXPECT_EQ(stored(b, kMainLoopDone), std::vector<u32>{1}) << "the walk at 13 ends the loop";
    // The set-up clears the counter; each frame's apply then counts one.
    std::vector<u32> frames = stored(b, kFrameCounter);
    while (!frames.empty() && frames.front() == 0)
        frames.erase(frames.begin());
    ASSERT_GE(frames.size(), 2u) << "the frame counter advanced";
    for (size_t i = 0; i < frames.size(); i++)
        ASSERT_EQ(frames[i], i + 1) << "frame " << i;
    std::printf("frames to the loop's end: %zu\n", frames.size());
}

// Compiled code runs only on its own words: at the loop's end the rows the text guard refuses are exactly
// those whose ranges cover a word RAM no longer holds as the EXE has it (the call sites the BIOS's patch
// services rewrite among them), and no word of a row still native ran in the interpreter.
void expect_native_rows(const Boot& b)
{
    EXPECT_TRUE(b.stale.empty()) << "rows whose answer disagrees with RAM:" << hex_list(b.stale);
    EXPECT_TRUE(b.interpreted_in_native.empty())
        << "native rows with interpreted words:" << hex_list(b.interpreted_in_native);
    EXPECT_FALSE(b.refused.empty()) << "the patch services rewrote the libraries' call sites";
    std::printf("rows refused at the loop's end:%s\n", hex_list(b.refused).c_str());
}

// Compiled text runs alone until the boot first writes a word of its window: up to that store the
// interpreter has run no step at a window address, been handed no run there and marked no window word as
// run, and the run report says so too; afterwards the report counts what the interpreter ran there.
void expect_native_until_first_window_store(const Boot& b)
{
    const FirstWindowStore& f = b.first_store;
    ASSERT_TRUE(f.seen) << "the boot wrote into the text window";
    std::printf("first window store: 0x%08X := 0x%08X by 0x%08X at cycle %llu\n", f.address, f.value, f.pc,
                static_cast<unsigned long long>(f.cycle));
    EXPECT_EQ(f.steps, 0u) << "steps interpreted at window addresses before it";
    EXPECT_EQ(f.dispatches, 0u) << "interpreted runs the dispatcher started at window addresses before it";
    EXPECT_FALSE(f.words_marked) << "window words the interpreter marked as run before it";
    EXPECT_EQ(f.report_steps, 0u) << "the run report's steps in the window before it";
    EXPECT_EQ(b.report_window_steps, b.window_steps) << "the run report's steps in the window at the loop's end";
    std::printf("steps interpreted in the window to the loop's end: %llu\n",
                static_cast<unsigned long long>(b.window_steps));
}

// The program's writes keep to its own memory: every compiled kernel body still holds the BIOS image's
// words (but for the patch ranges), and the saved-game load built its save image in the game-state block the image points at, not
// at the foot of RAM.
void expect_kernel_intact(const Boot& b)
{
    EXPECT_TRUE(b.kernel_changed.empty()) << "kernel bodies changed, at:" << hex_list(b.kernel_changed);
    EXPECT_GE(b.state_block, 0x80010000u) << "the game-state block lies above the kernel";
    EXPECT_EQ(b.save_header, (std::vector<u8>{0x53, 0x43, 0x11, 0x01})) << "the save image's built header";
}

// The sound library's start-up, as the SPU's registers see it: main volumes and the control word cleared,
// the transfer control 4, every key off, no echo, the control word at last 0xC000, and each of the 24
// voices set to volumes 0, pitch 0x3FFF, start 0x200 and no envelope; then the library's started flag.
void expect_sound_start_up(const Boot& b)
{
    const std::vector<Write> order = {{0x1F801D80, 0}, {0x1F801D82, 0},      {0x1F801DAA, 0},
                                      {0x1F801DAC, 4}, {0x1F801D8C, 0xFFFF}, {0x1F801D8E, 0xFFFF},
                                      {0x1F801D98, 0}, {0x1F801D9A, 0},      {0x1F801DAA, 0xC000}};
    size_t at = 0, first = b.spu.size();
    for (size_t i = 0; i < b.spu.size() && at < order.size(); i++)
        if (b.spu[i] == order[at]) {
            first = at == 0 ? i : first;
            at++;
        }
    ASSERT_EQ(at, order.size()) << "the start-up writes in order; the first missing " << order[at];
    for (u32 v = 0; v < 24; v++) {
        const u16 want[6] = {0, 0, 0x3FFF, 0x200, 0, 0};
        for (u32 k = 0; k < 6; k++) {
            const Write w = {0x1F801C00 + 16 * v + 2 * k, want[k]};
            bool found = false;
            for (size_t i = first; i < b.spu.size() && !found; i++)
                found = b.spu[i] == w;
            EXPECT_TRUE(found) << "voice " << v << ": " << w;
        }
    }
    EXPECT_EQ(stored(b, kSoundStarted), std::vector<u32>{1}) << "the started flag";
}

// The first picture at full brightness is shown as the disc's reference has it, pixel for pixel.
void expect_picture_0(const Boot& b)
{
    ASSERT_FALSE(b.full_frame.argb.empty()) << "the picture fade reached 128";
    const std::string file = test_read_file(KV_TEST_DISC_PICTURE_0);
    std::vector<u32> want(file.size() / 4);
    for (size_t i = 0; i < want.size(); i++)
        want[i] = psx_load_le32(reinterpret_cast<const u8*>(file.data()) + 4 * i);
    EXPECT_TRUE(
        argb_frame_matches("picture_0", b.full_frame.argb, b.full_frame.width, b.full_frame.height, want, 640, 240));
}

// One boot serves the checks: it is the longest guest run of the tests.
TEST(BootEndToEnd, TheTestDiscBootsToTheFrameLoopsEndNatively)
{
    const Boot& b = boot();
    ASSERT_TRUE(b.reached) << "the frame loop left for the closing";
    EXPECT_FALSE(b.fatal) << "the BIOS did not stop";
    {
        SCOPED_TRACE("the start-up sequence and the frames");
        expect_start_up_and_frames(b);
    }
    {
        SCOPED_TRACE("the text until the first store into its window");
        expect_native_until_first_window_store(b);
    }
    {
        SCOPED_TRACE("the native rows");
        expect_native_rows(b);
    }
    {
        SCOPED_TRACE("the picture");
        expect_picture_0(b);
    }
    {
        SCOPED_TRACE("the kernel's words");
        expect_kernel_intact(b);
    }
    {
        SCOPED_TRACE("the sound library's start-up");
        expect_sound_start_up(b);
    }
}

// The program as a user starts it with the disc of `cue`, headless, its log read until the BIOS loads the
// disc's program (at most two minutes of host time), then ended by SIGTERM.
struct Headless {
    std::string out, err;
    bool ended_early = false;  // it ended before it was ended
    int status = 0;
};
const char* const kLoading = "tty: loading cdrom:\\SCES_904.18;1\n";

Headless run_headless(const std::string& cue)
{
    Headless h;
    TempDir dir;
    const std::string out_path = dir.file("stdout"), err_path = dir.file("stderr");
    const std::string cards = dir.path();
    const pid_t pid = test_start_program(KV_PROGRAM, {KV_PROGRAM, "--disc", cue, "--headless", "--memcard-dir", cards},
                                         cards, out_path, err_path);
    if (pid < 0) {
        ADD_FAILURE() << "the program was not started";
        return h;
    }
    for (int i = 0; i < 1200 && test_read_file(err_path).find(kLoading) == std::string::npos; i++) {
        if (waitpid(pid, &h.status, WNOHANG) == pid) {
            h.ended_early = true;
            break;
        }
        usleep(100000);
    }
    if (!h.ended_early) {
        kill(pid, SIGTERM);
        waitpid(pid, &h.status, 0);
    }
    h.out = test_read_file(out_path);
    h.err = test_read_file(err_path);
    return h;
}

std::string log_tail(const std::string& log) { return log.substr(log.size() > 2000 ? log.size() - 2000 : 0); }

// The guard armed over the compiled text, the shell's acceptance of the disc, the BIOS's load of its
// program and a clean end on SIGTERM.
void expect_headless_boot(const Headless& h)
{
    EXPECT_FALSE(h.ended_early) << "the run went on until it was ended: " << log_tail(h.err);
    EXPECT_NE(h.out.find("kivrel: text image guard armed (0x801C8000..0x801E0800, compiled text)\n"), std::string::npos)
        << h.out;
    EXPECT_NE(h.err.find(kLoading), std::string::npos) << "the shell accepted the disc and the BIOS loaded the program";
    ASSERT_TRUE(WIFEXITED(h.status)) << "status " << h.status;
    EXPECT_EQ(WEXITSTATUS(h.status), 0) << log_tail(h.err);
}

// The program as a user starts it: the disc's program found equal to the compiled text.
TEST(BootEndToEnd, TheProgramBootsTheTestDiscHeadlessAndEndsOnSigterm)
{
    const Headless h = run_headless(KV_TEST_DISC_CUE);
    expect_headless_boot(h);
    EXPECT_NE(h.out.find("kivrel: the booted program (disc SCES_904.18) matches the compiled text\n"),
              std::string::npos)
        << h.out;
}

// The offset-table walker's word after its count's load, which has no effect: on the changed disc an addu
// into r0 in place of the shift into r0, just as without effect.
constexpr u32 kWalk = 0x801CE974, kWalkWord = 0x801CE998, kOtherNop = 0x00000021;

// The test disc again, its program changed in that one word, written with the build's disc script and
// files into `dir`; returns its CUE sheet.
std::string changed_disc(const TempDir& dir)
{
    std::vector<u8> exe = boot_program_exe();
    const size_t at = 2048 + (kWalkWord - GameMachine::kLoad);
    EXPECT_EQ(psx_load_le32(exe.data() + at), 0u) << "the word is the shift into r0";
    for (int i = 0; i < 4; i++)
        exe[at + i] = static_cast<u8>(kOtherNop >> (8 * i));
    const std::string exe_path = dir.file("SCES_904.18"), cue = dir.file("changed.cue");
    test_write_file(exe_path, std::string(exe.begin(), exe.end()));
    std::string command = std::string(KV_PYTHON) + " " + KV_TEST_DISC_TOOL + " --cue " + cue + " --bin " +
                          dir.file("changed.bin") + " --boot SCES_904.18=" + exe_path;
    for (const auto& [option, list] : {std::pair{" --file ", std::string(KV_TEST_DISC_FILES)},
                                       std::pair{" --xa ", std::string(KV_TEST_DISC_XA_FILES)}})
        for (size_t from = 0; from < list.size();) {
            const size_t bar = std::min(list.find('|', from), list.size());
            command += option + list.substr(from, bar - from);
            from = bar + 1;
        }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return cue;
}

// A disc whose program differs from the compiled text in one word of a start-up routine: the rows over
// that word run in the interpreter, the boot reaches the loop's end with the same picture, and the
// program says at start-up that the booted program differs.
TEST(BootEndToEnd, ADiscWithOneWordChangedRunsItsRowInterpretedToTheSamePicture)
{
    TempDir dir;
    const std::string cue = changed_disc(dir);
    const Boot b = boot_disc(cue);
    ASSERT_TRUE(b.reached) << "the frame loop left for the closing";
    EXPECT_TRUE(b.stale.empty()) << "rows whose answer disagrees with RAM:" << hex_list(b.stale);
    const auto has = [](const std::vector<u32>& rows, u32 row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_TRUE(has(b.refused, kWalk)) << "the walker is refused; refused:" << hex_list(b.refused);
    EXPECT_TRUE(has(b.interpreted_refused, kWalk))
        << "and ran interpreted; such rows:" << hex_list(b.interpreted_refused);
    EXPECT_TRUE(b.interpreted_in_native.empty()) << hex_list(b.interpreted_in_native);
    expect_native_until_first_window_store(b);
    EXPECT_GT(b.window_steps, 0u) << "the walker's steps were counted in the window";
    expect_picture_0(b);
    const Headless h = run_headless(cue);
    expect_headless_boot(h);
    EXPECT_NE(h.out.find("kivrel: the booted program (disc SCES_904.18) differs from the compiled text"),
              std::string::npos)
        << h.out;
}

}  // namespace KV_TEST_FILE
