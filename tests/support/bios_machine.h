// The harness of the BIOS tests: a fresh console booted with a BIOS image of the project's own and the
// code generated from it, rows that stand in for routines not written yet, and guest runs bounded by
// the cycle budget (support/guest_run.h). Lockstep runs of the same scenario compiled and interpreted
// are in support/bios_lockstep.h.
//
//   BiosMachine m;                        the shipped image (bios/videdozu.bin) and its compiled code
//   m.stand_in(0xBFC057F0);               a routine not written yet: its calls are recorded and it
//   m.stand_in(0xBFC069F4, 5);            returns at once (to ra, after an interrupt check) with v0 = 0
//                                         or the value given
//   m.serve(0xBFC04840, fn);              a stand-in whose work is done by the test: fn(cpu) may read and
//                                         write guest memory and gives v0
//   m.stop_at(0xBFC07390);                reaching the address records the call and ends the run,
//                                         whether the address has code or not
//   m.replace(0xBFC00144, 7);             a routine that has code returns at once all the same, for a
//                                         test of its caller
//   m.replace(0xBFC06990, fn);            the same, its work done by the test as for serve()
//   m.watch(0xBFC03404, fn);              a compiled routine that runs as it is, fn(cpu) called first at
//                                         each of its entries, which are recorded as a row's
//   m.enter_kernel(0x801D2354, 0xA0, 0x43);  a stub of a kernel call not written yet: the call is recorded and
//                                         the kernel's own table call made (t2 := 0xA0, t1 := 0x43, on at
//                                         0xA0), so that the kernel does the work and returns to ra
//   m.system_call(0x801D23E4, 1);         a stub of a system call: recorded, then the system call with a0 = 1,
//                                         returning to ra
//   m.run_from(0xBFC00000);               runs until nothing is pending (false when over budget)
//   m.run_for(0xBFC09108, 100000);        runs a guest meant to loop for ever that many cycles
//   m.run_bounded(0xBFC00000, 100000);    runs a guest that may end or not, at most that many cycles
//   m.call(0xBFC0019C, {a0, a1});         a guest call from kReturn: true when it returned there
//   m.calls(0xBFC057F0)                   the recorded entries of a row: registers and cycle at each
//   m.stores()                            every guest store of the runs so far, in order
//
// A stand-in for an address that has compiled code fails the test: when a routine lands, the tests
// that stood in for it run against it. Rows work at kernel addresses (0x500-0x4B9F) as anywhere else. BiosModule describes another image built by kv_bios_image
// with its generated module (a test image), for tests that need code the shipped image lacks.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "psx_bios.h"
#include "psx_cpu.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

// A BIOS image and the module the generator made of it.
struct BiosModule {
    std::vector<unsigned char> image;  // 512 KiB
    const PsxBiosImage* record;        // the kernel window and the image's facts
    const PsxBiosDispatchEntry* rows;
    u32 row_count;
    const PsxBiosKernelBody* kernel_bodies;
    u32 kernel_body_count;
    const PsxBiosPatchRange* patch_ranges;
    u32 patch_range_count;
};

// The image the build installs beside Kelvarion and its compiled back end.
const BiosModule& shipped_bios();
// Reads an image the build made (the path the test's CMake rule passes in); fails the test when it
// cannot.
std::vector<unsigned char> read_bios_image(const std::string& path);

// Whether guest code runs as the module's compiled functions or in the interpreter, which then fetches
// from the ROM too. Stand-in and stop rows serve both.
enum class BiosCode { Compiled, Interpreted };

// An entry of a stand-in or stop row.
struct RowCall {
    u32 address;  // the physical address of the row
    u32 gpr[32];
    u32 sr;
    u64 cycle;
    size_t stores_before;  // the guest stores made before it
};

// Physical guest addresses from lo up to hi (not included).
struct AddressRange {
    u32 lo, hi;
};

// One guest store, with the number of interrupt checks recorded before it (when recording).
struct StoreRecord {
    u32 address, value;
    u8 size;
    size_t checks_before;
};

// A console that the caller's code builds in place of the test ROM's boot, such as the program's own
// start-up for an end-to-end test: `build` is handed the machine's CPU context, and must load the
// module's image.
struct ConsoleBuild {
    std::function<void(CPUState*)> build;
};

class BiosMachine {
public:
    static constexpr u32 kReturn = 0xBFC7FFF0;  // the return address of call(): a stop row no routine uses
    static constexpr u32 kStack = 0x801FFF00;

    explicit BiosMachine(const BiosModule& module = shipped_bios(), BiosCode code = BiosCode::Compiled);
    // The console as `how` builds it, with the module's compiled code; rows and records as for any machine.
    explicit BiosMachine(const ConsoleBuild& how, const BiosModule& module = shipped_bios());
    virtual ~BiosMachine();

    // A stand-in names the test line that asked for it (file, line) when its address has code.
    void stand_in(u32 address, u32 v0 = 0, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    void serve(u32 address, std::function<u32(CPUState&)> work, const char* file = __builtin_FILE(),
               int line = __builtin_LINE());
    void stop_at(u32 address);
    void replace(u32 address, u32 v0 = 0);
    void replace(u32 address, std::function<u32(CPUState&)> work);
    void watch(u32 address, std::function<void(CPUState&)> work);
    void enter_kernel(u32 address, u32 table, u32 number, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE());
    void system_call(u32 address, u32 a0, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    bool run_from(u32 pc, u64 budget = 0);
    // Puts the rows in force without running, for a test that calls a compiled function itself.
    void prepare();
    bool run_for(u32 pc, u64 cycles);
    bool run_bounded(u32 pc, u64 cycles);  // true when it ended within them
    // a0-a3 from `args`, sp := kStack when it is 0, ra := kReturn; on a booted console these registers
    // become the current thread's saved context, which the run resumes.
    bool call(u32 entry, std::initializer_list<u32> args = {}, u64 budget = 0);

    const std::vector<RowCall>& calls(u32 address) const;
    // The rows entered, in order.
    const std::vector<u32>& row_order() const { return m_order; }
    const std::vector<StoreRecord>& stores() const { return m_stores; }
    // Forgets the rows entered and the stores recorded so far, for a test that starts many runs on one machine.
    void clear_records();
    // Whether the last run was abandoned at the end of its cycles (run_for).
    bool abandoned() const { return m_abandoned; }
    // Notes the number of recorded interrupt checks with every store from now on.
    void count_checks_with_stores(bool on) { m_count_checks = on; }
    // Records from now on only the stores whose address lies in one of `ranges` (at most four; every
    // store again with none), for a caller that looks at a few of the millions a boot makes: the others
    // take the bus's fast path into RAM at the cost of one comparison a range, and at no cost at all where
    // every range lies in the kernel's low RAM or outside RAM, whose stores the bus shows the machine.
    void keep_stores_in(const std::vector<AddressRange>& ranges);

    u32 read32(u32 address) { return cpu.read32(address); }
    u8 read8(u32 address) { return cpu.read8(address); }
    // Places the RAM kernel as the reset path copies it: the image's words from ROM offset 0x1E4D4 at
    // RAM 0x500-0x4B9F, through the bus.
    void place_kernel();

    TempDir dir;
    CPUState cpu;

protected:
    struct Row {
        int kind;
        u32 v0;  // the stand-in's result, or the index of its work in m_work
    };
    // A machine that keeps some rows elsewhere (the game text's, in its tables) takes them here: the
    // rows it claims are left out of the BIOS back end, and it is handed them when the first run starts.
    virtual bool claims_row(u32 /*key*/) const { return false; }
    virtual void activate_claimed(const std::map<u32, Row>& /*rows*/) {}
    // Whether a compiled routine stands at the address (a stand-in there fails the test).
    virtual bool compiled_at(u32 address) const;
    // What a row does when guest control enters it: records the entry and stops or returns.
    static void enter_row(CPUState* cpu, u32 key);

private:
    friend struct BiosMachineRows;
    void record_stores();
    void add_row(u32 address, int kind, u32 v0);
    void check_not_compiled(u32 address, const char* file, int line);
    void activate();

    const BiosModule& m_module;
    BiosCode m_code;
    TestBackend m_backend;
    std::vector<std::function<u32(CPUState&)>> m_work;
    std::vector<std::function<void(CPUState&)>> m_watch_work;
    std::map<u32, void (*)(CPUState*)> m_watched;  // the compiled routine of each watch row
    std::map<u32, Row> m_pending;                  // the rows asked for; in force from the first run on
    std::map<u32, Row> m_rows;
    std::vector<PsxBiosKernelBody> m_kernel_bodies;  // the module's, and the rows' in the kernel window
    std::map<u32, std::vector<RowCall>> m_calls;
    std::vector<u32> m_order;
    std::vector<StoreRecord> m_stores;
    bool m_count_checks = false;
    AddressRange m_kept[4] = {};
    u32 m_kept_count = 0;      // 0: every store is recorded
    bool m_bus_watch = false;  // the ranges' stores are seen through the bus (keep_stores_in)
    bool m_abandoned = false;
};
