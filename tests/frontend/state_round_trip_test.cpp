// Save states and rewind over the test disc's whole boot and the BIOS shell's first seconds, as a user's
// run of the program makes them: the program's own start-up in a child process of its own (the shipped
// BIOS, the test disc and a game.toml, headless), run to the boot program's hand-over. At points every
// few frames a state is taken and loaded again: at once in the same run, in a new run from the slot file,
// and by rewinding to it. From each point the run must go on exactly as the run that was never
// interrupted: the same end cycle, the same devices at every frame, the same sound. A point that differs
// is named with its frame and the first device that differs there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/cdrom_snapshot.h"
#include "core/crc32.h"
#include "core/cycles.h"
#include "core/memory.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "frontend/pump/host_pump.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/vblank.h"
#include "gpu/vram.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"
#include "startup/program_entry.h"
#include "startup/run_state.h"
#include "startup/session.h"
#include "startup/session_end.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

constexpr u32 kEvery = 30;                  // frames between points
constexpr u32 kFrameLimit = 4000;           // the boot takes under 400
constexpr u64 kShellEnd = 250ull * 677376;  // five seconds of the shell
constexpr u32 kShellEntry = 0xBFC00000;     // the entry the shell's states are named after
const char* const kHandover = "tty: kelvarion: the boot program handed over to the test disc's next program\n";

// ---- what a run leaves: one record a frame ----

// The parts of the console each frame's record holds, in the order a difference is named: the devices
// before the processor and the memories, which follow from what the devices did.
const char* const kDevices[] = {"cycle",   "interrupts", "timers", "dma",  "cdrom", "gpu",        "vram", "spu",
                                "spu_ram", "sound",      "sio",    "mdec", "cpu",   "scratchpad", "ram"};
constexpr int kDeviceCount = sizeof kDevices / sizeof kDevices[0];
constexpr int kSound = 9;

struct Frame {
    u64 cycle = 0;
    u32 part[kDeviceCount] = {};
};

// A run: its frames, split where a state was loaded (each piece begins at the first frame after a load),
// and how it ended.
struct RunTrace {
    std::vector<std::vector<Frame>> pieces;
    bool ended = false;  // the guest returned
    u64 end_cycle = 0;
    int exit_code = -1;
    std::string err;
};

// ---- the child: the program's session with a look at every frame ----

// What the child does at its frames besides recording them.
enum class Leg { Plain, TakeAndLoad, TakeToFiles, Rewind };

struct ChildPlan {
    Leg leg = Leg::Plain;
    u32 every = 0;          // frames between points
    u32 frame_limit = 0;    // frames after which the run counts as never finishing
    std::string points;     // the folder the taken states are copied into
    std::string load_file;  // a state a new run starts from
    u64 end_cycle = 0;      // a run without an end of its own (the shell's) ends at this guest cycle
};

ChildPlan plain() { return {Leg::Plain, 0, kFrameLimit, "", "", 0}; }

ChildPlan s_plan;
std::string s_cards;  // the run's writable folder
CPUState s_cpu;
u32 s_frames = 0;
u32 s_sound_crc = 0xFFFFFFFF, s_sound_frames = 0;
bool s_piece_starts = false;  // a load was asked: the next frame begins a piece
int s_pending_slot = -1;      // a save whose file is to be copied once it is written
u32 s_pending_frame = 0;
std::set<u32> s_rewound;  // the snapshot counts at which a rewind was made

void tap_sound(s16* frames, u32 count)
{
    s_sound_crc = crc32_update(s_sound_crc, frames, 4 * static_cast<size_t>(count));
    s_sound_frames += count;
}

template <typename Fill>
u32 section_crc(u32 bytes, Fill fill)
{
    std::vector<u8> b(bytes ? bytes : 1);
    fill(b.data());
    return crc32_compute(b.data(), bytes);
}

Frame frame_now()
{
    Frame f;
    spu_catch_up();
    f.cycle = psx_cycle_count;
    u32* p = f.part;
    *p++ = static_cast<u32>(psx_cycle_count) ^ static_cast<u32>(psx_cycle_count >> 32);
    *p++ = section_crc(INTERRUPTS_SNAPSHOT_BYTES, interrupts_snapshot_write);
    *p++ = section_crc(TIMERS_SNAPSHOT_BYTES, timers_snapshot_write);
    *p++ = section_crc(dma_snapshot_bytes(), dma_snapshot_write);
    *p++ = section_crc(cdrom_snapshot_bytes(), cdrom_snapshot_write);
    *p++ = section_crc(gpu_snapshot_bytes(), gpu_snapshot_write);
    *p++ = crc32_compute(vram, sizeof vram);
    *p++ = section_crc(spu_snapshot_bytes(), spu_snapshot_write);
    *p++ = crc32_compute(spu_get_ram_ptr(), spu_get_ram_bytes());
    *p++ = ~s_sound_crc ^ s_sound_frames;
    // The serial port's last acknowledged byte carries the port's trace sequence, a count of the host's
    // own that a load sets back to that byte: it orders trace records and nothing the console does.
    *p++ = section_crc(sio_snapshot_bytes(), [](u8* b) {
        sio_snapshot_write(b);
        std::memset(b + 533, 0, 4);
    });
    *p++ = section_crc(mdec_snapshot_bytes(), mdec_snapshot_write);
    // The context's next-PC word is the dispatcher's own, stale while compiled code runs: where the guest
    // is shows in everything else.
    CPUState cpu = s_cpu;
    cpu.next_pc = 0;
    *p++ = crc32_compute(&cpu, 524);
    *p++ = crc32_compute(memory_get_scratchpad_ptr(), 1024);
    *p++ = crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes());
    s_sound_crc = 0xFFFFFFFF;
    s_sound_frames = 0;
    return f;
}

void print_frame(const Frame& f)
{
    std::printf("frame %llu", static_cast<unsigned long long>(f.cycle));
    for (u32 v : f.part)
        std::printf(" %08X", v);
    std::printf("\n");
}

void copy_taken_state()
{
    char path[1024];
    if (s_pending_slot < 0 || savestate_pending() || !savestate_slot_path(s_pending_slot, path, sizeof path))
        return;
    std::error_code ec;
    fs::copy_file(path, s_plan.points + "/" + std::to_string(s_pending_frame) + ".pst",
                  fs::copy_options::overwrite_existing, ec);
    s_pending_slot = -1;
}

void on_frame()
{
    if (s_piece_starts) {
        std::printf("piece\n");
        s_piece_starts = false;
    }
    if (s_plan.end_cycle && psx_cycle_count >= s_plan.end_cycle) {
        std::printf("end %llu\n", static_cast<unsigned long long>(psx_cycle_count));
        std::fflush(stdout);
        _exit(0);
    }
    print_frame(frame_now());
    s_frames++;
    if (s_frames > s_plan.frame_limit) {
        std::printf("limit\n");
        std::fflush(stdout);
        _exit(3);
    }
    switch (s_plan.leg) {
    case Leg::Plain:
        break;
    case Leg::TakeAndLoad:
        if (s_frames % s_plan.every == 0) {
            savestate_request_save(0);
            savestate_request_load(0);
            s_piece_starts = true;
        }
        break;
    case Leg::TakeToFiles:
        copy_taken_state();
        if (s_frames % s_plan.every == 0 && s_pending_slot < 0) {
            s_pending_slot = static_cast<int>((s_frames / s_plan.every) % 12);
            s_pending_frame = s_frames;
            savestate_request_save(s_pending_slot);
        }
        break;
    case Leg::Rewind: {
        psx_rewind_note_frame();  // the windowed pump's count, which a headless one leaves out
        // Each snapshot count is reached once going forward: from there the run goes back one snapshot.
        const u32 count = psx_rewind_snap_count();
        if (count >= 2 && !s_rewound.count(count)) {
            s_rewound.insert(count);
            psx_rewind_toggle();
            psx_rewind_move(-1);
            psx_rewind_accept();
            s_piece_starts = true;
        }
        break;
    }
    }
    sdl_vblank_present();
}

// The program's session as main builds and runs it, with `args` after the program's name.
int run_session(std::vector<std::string> args)
{
    args.insert(args.begin(), "Kelvarion");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    StartupRun run;
    OptionValueStore store;
    if (!start_session(run, store, static_cast<int>(args.size()), argv.data(), &s_cpu))
        return 100 + run.exit_code;
    // The shell runs without a game.toml, so without the program its states are named after: they are
    // set up here as a game's session sets them up, under an entry of the test's own.
    if (s_plan.end_cycle) {
        savestate_configure(s_cards.c_str(), memory_get_bios_checksum(), kShellEntry, "videdozu", 0);
        psx_rewind_configure(memory_get_bios_checksum(), kShellEntry);
    }
    // A new run from a state's file: the load PSX_LOAD_SLOT staged (or, for the shell, one asked for
    // here) reads the slot at the first safe point.
    char slot[1024];
    if (!s_plan.load_file.empty() && savestate_slot_path(0, slot, sizeof slot)) {
        std::error_code ec;
        fs::create_directories(fs::path(slot).parent_path(), ec);
        fs::copy_file(s_plan.load_file, slot, fs::copy_options::overwrite_existing, ec);
        if (s_plan.end_cycle)
            savestate_request_load(0);
        s_piece_starts = true;
    }
    gpu_set_vblank_callback(on_frame);
    spu_set_pcm_overlay(tap_sound);
    session_run_guest(&s_cpu);
    std::printf("end %llu\n", static_cast<unsigned long long>(psx_cycle_count));
    std::fflush(stdout);
    return session_end_normal(&s_cpu);
}

// ---- the parent ----

RunTrace parse_run(const ChildResult& r)
{
    RunTrace trace;
    trace.exit_code = r.exit_code;
    trace.err = r.err;
    trace.pieces.emplace_back();
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "frame") {
            Frame f;
            words >> f.cycle;
            for (u32& v : f.part)
                words >> std::hex >> v >> std::dec;
            trace.pieces.back().push_back(f);
        } else if (word == "piece") {
            trace.pieces.emplace_back();
        } else if (word == "end") {
            words >> trace.end_cycle;
            trace.ended = true;
        }
    }
    return trace;
}

// Each test runs in a fresh run of this program (test_in_fresh_process), and its sessions in children
// forked from there: a fork of a process that ran other tests would start its session with what they
// left, such as rewind's settings, which the program resolves once.
class StateRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        test_write_file(dir.file("game.toml"), "[game]\nname = \"Test Disc\"\nexe = \"SCES_904.18\"\n"
                                               "load_address = \"801C8000\"\nentry_pc = \"801CCBB8\"\n"
                                               "text_size = \"18800\"\nstack_base = \"801FFFF0\"\n"
                                               "[recompiler]\nseeds = \"seeds.toml\"\n");
        fs::create_directories(dir.file("points"));
    }

    // A run of the test disc in a child of its own, in a fresh folder for its cards and slots. Headless:
    // the windowed pump's only part in what the console does is rewind's frame count, which the child's
    // frame look makes in its place.
    RunTrace run(const ChildPlan& plan, std::vector<std::string> env = {})
    {
        const bool shell = plan.end_cycle != 0;
        const std::string cards = dir.file("cards" + std::to_string(runs++));
        fs::create_directories(cards);
        env.insert(env.begin(), {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
        if (std::find(env.begin(), env.end(), "PSX_REWIND=1") == env.end())
            env.push_back("PSX_REWIND=0");
        if (!plan.load_file.empty() && !shell)
            env.push_back("PSX_LOAD_SLOT=0");
        ChildResult r = run_in_child(
            [&] {
                s_plan = plan;
                s_cards = cards;
                std::vector<std::string> args = {"--headless", "--memcard-dir", cards};
                if (!shell)
                    args.insert(args.end(), {"--game", dir.file("game.toml"), "--disc", KV_TEST_DISC_CUE});
                return run_session(args);
            },
            dir.path(), env);
        return parse_run(r);
    }

    TempDir dir;
    int runs = 0;
};

std::string frame_text(size_t index, const Frame& want, const Frame& got)
{
    for (int d = 0; d < kDeviceCount; d++)
        if (want.part[d] != got.part[d])
            return "frame " + std::to_string(index) + ", first differing device " + kDevices[d];
    return "frame " + std::to_string(index) + " equal";
}

// Every piece of `got` must be the frames of `plain` from the piece's first cycle on.
void expect_same_as(const RunTrace& plain, const RunTrace& got, const std::string& what)
{
    ASSERT_FALSE(plain.pieces.empty());
    const std::vector<Frame>& base = plain.pieces[0];
    for (size_t p = 0; p < got.pieces.size(); p++) {
        const std::vector<Frame>& piece = got.pieces[p];
        if (piece.empty())
            continue;
        size_t at = 0;
        while (at < base.size() && base[at].cycle < piece[0].cycle)
            at++;
        bool same = true;
        for (size_t i = 0; i < piece.size() && same; i++) {
            // The first frame after a load has only the sound mixed since the loaded moment; the
            // moment's frame before it, and the abandoned frame the load left, lie on two timelines.
            Frame want = at + i < base.size() ? base[at + i] : Frame{};
            if (i == 0 && p > 0)
                want.part[kSound] = piece[i].part[kSound];
            if (at + i >= base.size() || std::memcmp(&want, &piece[i], sizeof(Frame)) != 0) {
                ADD_FAILURE() << what << ": the point before piece " << p << " (the plain run's frame " << at
                              << ") differs at "
                              << (at + i < base.size() ? frame_text(at + i, base[at + i], piece[i])
                                                       : "a frame past the plain run's end");
                same = false;
            }
        }
    }
    EXPECT_TRUE(got.ended) << what << ": the run never finished\n"
                           << got.err.substr(got.err.size() > 3000 ? got.err.size() - 3000 : 0);
    EXPECT_EQ(got.end_cycle, plain.end_cycle) << what;
    EXPECT_EQ(got.err.find(kHandover) != std::string::npos, plain.err.find(kHandover) != std::string::npos)
        << what << ": the boot program handed over as in the uninterrupted run";
    EXPECT_EQ(got.exit_code, 0) << what;
}

// The check needs an uninterrupted run to compare with that is the same every time: the same disc from
// power-on gives the same console at every frame and the same end.
TEST_F(StateRoundTrip, TheSameBootTwiceIsTheSameAtEveryFrame)
{
    if (!test_in_fresh_process())
        return;
    const RunTrace first = run(plain());
    ASSERT_TRUE(first.ended) << first.err;
    EXPECT_GT(first.pieces[0].size(), 300u) << "the boot's frames";
    EXPECT_NE(first.err.find(kHandover), std::string::npos) << first.err;
    expect_same_as(first, run(plain()), "the same boot again");
}

// A state taken every few frames and loaded at once goes on as the run that never stopped; taking one
// alone changes nothing.
TEST_F(StateRoundTrip, AStateLoadedInTheSameRunGoesOnAsBefore)
{
    if (!test_in_fresh_process())
        return;
    const RunTrace base = run(plain());
    ASSERT_TRUE(base.ended) << base.err;
    const RunTrace loaded = run({Leg::TakeAndLoad, kEvery, kFrameLimit, "", "", 0});
    EXPECT_GT(loaded.pieces.size(), 10u) << "a load every few frames";
    expect_same_as(base, loaded, "take and load");
    expect_same_as(base, run({Leg::TakeToFiles, kEvery, kFrameLimit, dir.file("points"), "", 0}), "taking states");
}

// Rewound to each snapshot once, the picture screen's among them, the boot goes on from each as the run
// that never went back, to the hand-over.
TEST_F(StateRoundTrip, ARewindToEachSnapshotGoesOnAsBefore)
{
    if (!test_in_fresh_process())
        return;
    const RunTrace base = run(plain());
    ASSERT_TRUE(base.ended) << base.err;
    const RunTrace rewound = run({Leg::Rewind, 0, kFrameLimit, "", "", 0}, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=12"});
    EXPECT_GT(rewound.pieces.size(), 25u) << "one rewind a snapshot";
    expect_same_as(base, rewound, "rewind");
}

// Each state's file, loaded in a new run of the program, goes on as the run it was taken in.
TEST_F(StateRoundTrip, AStateLoadedFromItsFileInANewRunGoesOnAsBefore)
{
    if (!test_in_fresh_process())
        return;
    const RunTrace base = run(plain());
    ASSERT_TRUE(base.ended) << base.err;
    const std::string points = dir.file("points");
    run({Leg::TakeToFiles, kEvery, kFrameLimit, points, "", 0});
    const std::map<std::string, std::string> files = test_folder_files(points, ".pst");
    EXPECT_GE(files.size(), 10u);
    for (const auto& [name, bytes] : files)
        expect_same_as(base, run({Leg::Plain, 0, kFrameLimit, "", points + "/" + name, 0}),
                       "a new run from the state of frame " + name);
}

// The BIOS's own start without a disc, its shell's first seconds: every kind of load goes on as the run
// that was never interrupted, to the same cycle.
TEST_F(StateRoundTrip, TheShellsFirstSecondsRoundTrip)
{
    if (!test_in_fresh_process())
        return;
    const ChildPlan shell{Leg::Plain, 0, kFrameLimit, "", "", kShellEnd};
    const RunTrace base = run(shell);
    ASSERT_TRUE(base.ended) << base.err;
    EXPECT_GT(base.pieces[0].size(), 200u);
    const RunTrace loaded = run({Leg::TakeAndLoad, kEvery, kFrameLimit, "", "", kShellEnd});
    EXPECT_GT(loaded.pieces.size(), 6u) << "a load every few frames";
    expect_same_as(base, loaded, "shell: take and load");
    const RunTrace rewound =
        run({Leg::Rewind, 0, kFrameLimit, "", "", kShellEnd}, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=12"});
    EXPECT_GT(rewound.pieces.size(), 15u) << "one rewind a snapshot";
    expect_same_as(base, rewound, "shell: rewind");
    const std::string points = dir.file("points");
    run({Leg::TakeToFiles, kEvery * 3, kFrameLimit, points, "", kShellEnd});
    const std::map<std::string, std::string> files = test_folder_files(points, ".pst");
    EXPECT_GE(files.size(), 2u);
    for (const auto& [name, bytes] : files)
        expect_same_as(base, run({Leg::Plain, 0, kFrameLimit, "", points + "/" + name, kShellEnd}),
                       "shell: a new run from the state of frame " + name);
}

}  // namespace KV_TEST_FILE
