// A disc from the fuzzer (fuzz_disc_image.h) booted by the shipped BIOS: the BIOS's own readers take
// its volume descriptor, path table and directory records, SYSTEM.CNF's lines and the PS-X EXE header,
// load the program they name and start it, all through the project's CD-ROM controller reading the
// image. The boot shell returns at once and a stop loop of the BIOS ends the run; otherwise the run is cut
// at kBootBudget cycles. Whatever the guest does, the host must not crash, read out of bounds or hang.
//
// Everything up to the disc check after the shell (the volume reader, which the drive's start-up ends in)
// is the same for every disc, so one boot from the reset vector, with the disc an empty input makes in the
// drive, saves the whole console as that check is entered; every input then starts from that moment: memory, CPU, devices, GPU, drive and cards (none inserted) put back as they
// were there, its own disc mounted under the drive, so nothing of one boot leaks into the next and an
// input runs the same alone as among others. The drive runs at the instant speed a player can choose,
// which the BIOS's readers see only as sooner answers, and the idle skip a player can turn on passes the
// drive's pauses after each read, which the BIOS's sector read spends polling its events (the same
// stores and the same cycles as spinning them); a run ends where the guest stops for good (any of the
// image's stop loops entered) or when the boot's need is spent.
//
// Host coverage alone cannot tell a boot that started the program from one that stopped at SYSTEM.CNF,
// since the BIOS runs as generated code built without coverage; so what the guest did feeds libFuzzer
// as well: the kernel and I/O words it stored to, the bytes it printed and the rows it reached.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "devices/memcard_files.h"
#include "execution/scheduler.h"
#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"
#include "gpu/gpu_regs.h"
#include "support/bios_machine.h"
#include "support/console_snapshot.h"

namespace KV_TEST_FILE {

constexpr u32 kShellRow = 0xBFC0A500, kDiscCheck = 0xBFC03404, kCharPort = 0x1F802080;
// From the disc check on, with the instant drive, a boot of the seeds' discs has read its program and
// seen it end within kBootNeed cycles (the longest, a program in a folder, takes 15.98 million, two
// thirds of them the drive's pauses after each read, which no speed setting shortens and the idle skip
// passes in a few jumps, so that they cost little host time); the budget leaves
// a started program 1 million more, and a drive that never answers holds an input no longer. The first
// boot, from the reset vector that saves the console, adds the kernel's set-up and the drive's start-up.
constexpr u64 kBootNeed = 16000000, kBootBudget = kBootNeed + 1000000, kResetToShell = 15000000;
// The instant drive at its highest rate of sectors a frame.
constexpr i32 kInstantDrive = 0, kInstantRate = 4096;
constexpr size_t kFeatures = 1 << 14;

__attribute__((used, section("__libfuzzer_extra_counters"))) u8 s_guest_features[kFeatures];

// The guest's features go to libFuzzer through the counters alone: the comparisons of these loops over
// every guest store would only flood it with hints about addresses, and cost a good part of each run. (The
// suite's own build, which replays the corpus without coverage, has nothing to leave out.)
#ifdef __clang__
#define KV_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define KV_NO_COVERAGE
#endif
KV_NO_COVERAGE void note(u32 kind, u32 value)
{
    const u32 h = (value * 2654435761u) ^ (kind * 0x9E3779B9u);
    u8& c = s_guest_features[(h ^ (h >> 15)) % kFeatures];
    if (c < 255)
        c++;
}

KV_NO_COVERAGE void note_guest(const BiosMachine& m)
{
    for (const StoreRecord& st : m.stores()) {
        const u32 phys = st.address & 0x1FFFFFFF;
        if (phys == kCharPort)
            note(1, st.value & 0xFF);
        else
            note(2, phys >> 2);
    }
    for (u32 row : m.row_order())
        note(3, row);
    note(4, m.abandoned() ? 1 : 0);
}

// The fatal halt ends a run by design where the guest does what is not emulated further (an undefined
// GTE command, a trap): its report is written and the process exits. Here it ends one input; the link
// wraps the exit it ends in.
std::jmp_buf s_halted;
bool s_in_boot = false;

extern "C" void __real__Z13platform_exiti(int code);
extern "C" void __wrap__Z13platform_exiti(int code)
{
    if (s_in_boot)
        std::longjmp(s_halted, 1);
    __real__Z13platform_exiti(code);
}

// A jump to an address with no code stops a plain run at once, for its developer to see; a fuzzed
// program jumps anywhere, so the harness takes the program's survive-and-log form of that stop. The
// idle skip is the player's switch, read once.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    setenv("PSX_IDLE_SKIP", "1", 1);
    return 0;
}

// The one console of the run and the moment the disc check is entered.
struct Console {
    BiosMachine m;
    ConsoleSnapshot at_disc_check;
    bool saved = false;
};

Console& console()
{
    static Console* c = [] {
        Console* made = new Console;
        gpu_init();
        const MemcardConfig no_cards{{{nullptr, 0}, {nullptr, 0}}};
        memcard_init_slots(nullptr, &no_cards);
        made->m.replace(kShellRow);
        made->m.watch(kDiscCheck, [made](CPUState& cpu) {
            if (!made->saved) {
                made->at_disc_check = console_snapshot_take(cpu);
                made->saved = true;
            }
        });
        const PsxBiosImage& image = *shipped_bios().record;
        for (u32 i = 0; i < image.stop_loop_count; i++)
            made->m.stop_at(image.stop_loops[i]);
        // The stores the features are made of: the kernel's low RAM, the scratchpad and I/O (the
        // character port among them).
        made->m.keep_stores_in({{0, 0x10000}, {0x1F800000, 0x1F803000}});
        const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(nullptr, 0);
        const std::string path =
            fuzz_scratch_write(disc.raw ? "shell.bin" : "shell.iso", disc.image.data(), disc.image.size());
        cdrom_init(path.c_str());
        s_in_boot = true;
        if (setjmp(s_halted) == 0)
            made->m.run_bounded(0xBFC00000, kResetToShell + kBootBudget);
        s_in_boot = false;
        if (!made->saved)
            std::abort();  // the boot never reached the disc check: nothing to start the inputs from
        return made;
    }();
    return *c;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    Console& c = console();  // saved first, so that its boot's disc is not this input's
    const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(data, size);
    const std::string path =
        fuzz_scratch_write(disc.raw ? "boot.bin" : "boot.iso", disc.image.data(), disc.image.size());
    c.m.clear_records();
    // The drive's state as the saved boot left it at the disc check, this input's image under it.
    cdrom_init(path.c_str());
    if (!console_snapshot_restore(c.at_disc_check, &c.m.cpu))
        std::abort();
    cdrom_set_speed(kInstantDrive);
    cdrom_set_instant_rate(kInstantRate);
    // The booted console resumes its current thread from the thread's saved context: the check's entry.
    const u32 thread = psx_sched_current_tcb(&c.m.cpu);
    if (psx_tcb_valid(&c.m.cpu, thread))
        psx_save_context_to_tcb(&c.m.cpu, thread, kDiscCheck);
    s_in_boot = true;
    if (setjmp(s_halted) == 0)
        c.m.run_bounded(kDiscCheck, kBootBudget);
    s_in_boot = false;
    note_guest(c.m);
    return 0;
}

}  // namespace KV_TEST_FILE
