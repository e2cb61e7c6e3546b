// The RAM kernel's low memory laid out for a test of its routines, as the boot will lay it out: the
// kernel's image in RAM, the table directory (slots, process block, event blocks; no thread table, so
// that a run starts where the test says and not in the current thread), the current thread, the call
// vectors and a return buffer of the test's own whose ra is a stop row.
#pragma once

#include <string>

#include "kernel_addresses.h"
#include "support/bios_machine.h"

struct KernelLayout {
    static constexpr u32 kSlots = 0x80010000;    // four chains, 8 bytes a slot
    static constexpr u32 kProcess = 0x80010040;  // the process block
    static constexpr u32 kThread0 = 0x80010100;  // the current thread
    static constexpr u32 kThread1 = 0x800101C0;
    static constexpr u32 kEvents = 0x80010400;    // event blocks, 28 bytes apart
    static constexpr u32 kRecords = 0x80010800;   // handler records, 16 bytes apart
    static constexpr u32 kBuffer = 0x80010900;    // the return buffer
    static constexpr u32 kBufferRa = 0x80020000;  // the buffer's ra: a stop row
    static constexpr u32 kBufferSp = 0x801F0000, kBufferFp = 0x801E0000, kBufferGp = 0x80006000;
    static constexpr u32 kIdle = 0x80050000;  // a loop the interrupts come into

    // Lays everything out in `m` with `events` event blocks (all zero).
    static void place(BiosMachine& m, u32 events = 0);
    // The serial driver's set-up: the layout, every A0 service the driver calls a recording row (A0
    // function n's at a0_row(n)), and the root counters' fast-acknowledge setter one while it has no code.
    static void place_serial_driver(BiosMachine& m);
    static u32 a0_row(u32 n) { return 0x80022000 + 0x10 * n; }
    // The serial driver's set-up as the boot leaves it for interrupts: the exception vector, the default
    // return buffer (whose ra ends the exception) and the loop at kIdle.
    static void place_for_interrupts(BiosMachine& m);
    // Whether the shipped image compiles the kernel routine at `entry`.
    static bool kernel_compiled(u32 entry);
    // Copies the A0 table's template from the kernel's image to the table, as the boot does.
    static void place_a0_table(BiosMachine& m);
    // Points B0 0x3D, the character writer, at a row that appends each character (a0) to `printed`.
    static void record_b0_characters(BiosMachine& m, std::string& printed);
    // Writes `text` with its NUL at `address`; returns the next word boundary after it.
    static u32 write_text(BiosMachine& m, u32 address, const std::string& text);
    static u32 record(u32 n) { return kRecords + 16 * n; }
    static u32 event(u32 n) { return kEvents + 28 * n; }
    // Writes a handler record {next, handler, verifier, 0}.
    static void write_record(BiosMachine& m, u32 n, u32 next, u32 handler, u32 verifier);
    // Writes an event block {class, status, specifier, mode, handler}.
    static void write_event(BiosMachine& m, u32 n, u32 cls, u32 status, u32 specifier, u32 mode, u32 handler = 0);
    // B0 0x20's work while it has no routine, for serve(): the delivered events of class a0 and specifier
    // a1 in the table the directory names go back to enabled, as the kernel's CD-ROM driver expects.
    static u32 undeliver_events(CPUState& cpu);
    // The word of general register n in a thread control block.
    static u32 reg_word(u32 thread, u32 n) { return thread + 8 + 4 * n; }
};
