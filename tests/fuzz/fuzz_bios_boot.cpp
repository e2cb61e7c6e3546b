// A disc from the fuzzer (fuzz_disc_image.h) booted by the shipped BIOS from the reset vector: the
// BIOS's own readers take its volume descriptor, path table and directory records, SYSTEM.CNF's lines
// and the PS-X EXE header, load the program they name and start it, all through the project's CD-ROM
// controller reading the image. The boot shell returns at once and the fatal-stop loop ends the run;
// otherwise the run is cut at kBootBudget cycles. Whatever the guest does, the host must not crash,
// read out of bounds or hang.
//
// Each input gets a fresh console: memory, CPU, devices, GPU, drive and cards (none inserted) start
// from power-on, so nothing of one boot leaks into the next.
//
// Host coverage alone cannot tell a boot that started the program from one that stopped at SYSTEM.CNF,
// since the BIOS runs as generated code built without coverage; so what the guest did feeds libFuzzer
// as well: the kernel and I/O words it stored to, the bytes it printed and the rows it reached.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "devices/memcard_files.h"
#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"
#include "gpu/gpu_regs.h"
#include "support/bios_machine.h"

namespace {

constexpr u32 kShellRow = 0xBFC0A500, kStopLoop = 0xBFC08390, kCharPort = 0x1F802080;
constexpr u64 kBootBudget = 60000000;
constexpr size_t kFeatures = 1 << 14;

__attribute__((used, section("__libfuzzer_extra_counters"))) u8 s_guest_features[kFeatures];

void note(u32 kind, u32 value)
{
    const u32 h = (value * 2654435761u) ^ (kind * 0x9E3779B9u);
    u8& c = s_guest_features[(h ^ (h >> 15)) % kFeatures];
    if (c < 255)
        c++;
}

void note_guest(const BiosMachine& m)
{
    for (const StoreRecord& st : m.stores()) {
        const u32 phys = st.address & 0x1FFFFFFF;
        if (phys == kCharPort)
            note(1, st.value & 0xFF);
        else if (phys < 0x10000 || (phys >= 0x1F800000 && phys < 0x1F803000))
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

}  // namespace

extern "C" void __real__Z13platform_exiti(int code);
extern "C" void __wrap__Z13platform_exiti(int code)
{
    if (s_in_boot)
        std::longjmp(s_halted, 1);
    __real__Z13platform_exiti(code);
}

// A jump to an address with no code stops a plain run at once, for its developer to see; a fuzzed
// program jumps anywhere, so the harness takes the program's survive-and-log form of that stop.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(data, size);
    const std::string path =
        fuzz_scratch_write(disc.raw ? "boot.bin" : "boot.iso", disc.image.data(), disc.image.size());
    BiosMachine m;
    gpu_init();
    const MemcardConfig no_cards{{{nullptr, 0}, {nullptr, 0}}};
    memcard_init_slots(nullptr, &no_cards);
    cdrom_init(path.c_str());
    m.replace(kShellRow);
    m.stop_at(kStopLoop);
    s_in_boot = true;
    if (setjmp(s_halted) == 0)
        m.run_bounded(0xBFC00000, kBootBudget);
    s_in_boot = false;
    note_guest(m);
    return 0;
}
