// A console kept busy through the bus, frame after frame, by a "guest" whose whole state lives in the
// machine: a frame counter in RAM, a CD-ROM read stream copying sector bytes into RAM, an SPU voice whose
// pitch follows RAM, VRAM fills whose place and colour follow RAM and the root counters. Whatever the
// console holds decides what the next frames do, so a state that loads back exactly replays exactly.
#pragma once

#include <vector>

#include "psx_cpu.h"
#include "psx_types.h"
#include "support/temp_dir.h"

// What each frame left: hashes of VRAM, of the SPU output it produced, and of main RAM.
struct ConsoleTrace {
    std::vector<u32> vram, spu, ram;
    bool operator==(const ConsoleTrace& o) const { return vram == o.vram && spu == o.spu && ram == o.ram; }
};

class BusyConsole {
public:
    // A fresh console with the fixture disc mounted, a read stream started and a voice playing.
    void boot(const TempDir& dir);
    void run_frame();
    ConsoleTrace run(int frames);
    // After a state load: the resynchronisation the loaders do before the guest resumes.
    void resync_after_load();
    // The same steps with the SPU's output ring emptied, as a loaded SPU section starts it: a loaded
    // moment plays out as the live one does after these steps.
    void post_load_steps();

    CPUState cpu;
};

// Whole-machine fingerprint for "nothing changed": memories, CPU context, time, interrupt controller and
// the device sections.
std::vector<u8> console_fingerprint(const CPUState& cpu);
