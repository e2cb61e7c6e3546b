// The kernel's file layer, driven by a guest program (tests/guest/file_layer_guest.S) whose test devices
// log every call: start-up and the standard streams by mode, device registration, the device-prefix
// parser, open, close, seek, read and write with the error word, the abort path and the restart, on the
// compiled BIOS (file_layer_lockstep_test.cpp runs every routine against the interpreter). The routines
// later issues write are recording rows here: the print stub, the context resume, A0 0x44, 0x96, 0x97,
// 0x3A and B0 0x3D.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// The file layer's routines, tables and words.
constexpr u32 kStartup = 0xBFC04080, kWordGet = 0xBFC0414C, kWordSet = 0xBFC0415C, kRemove = 0xBFC04270;
constexpr u32 kHandle = 0xBFC04304, kAllocate = 0xBFC04374, kParse = 0xBFC043D0, kRestart = 0xBFC04538;
constexpr u32 kFlagQuery = 0xBFC0459C, kAdd = 0xBFC045E0, kByteOutput = 0xBFC04668, kOpen = 0xBFC046C0;
constexpr u32 kSeek = 0xBFC04790, kRead = 0xBFC04840, kWrite = 0xBFC04974, kClose = 0xBFC04AA8;
constexpr u32 kDevices = 0x5F18, kFiles = 0x6238, kErrorWord = 0x4BF0, kPost = 0x1F802041;
constexpr u32 kRecordSize = 44, kDeviceSize = 80;

// The routines of later issues the layer calls, and rows of the tests' own for the kernel services
// that are not written yet.
constexpr u32 kPrint = 0xBFC06990, kResume = 0xBFC066EC;
constexpr u32 kRowFlush = 0xBFC7F100, kRow96 = 0xBFC7F110, kRow97 = 0xBFC7F120, kRow3A = 0xBFC7F130;
constexpr u32 kRowPutc = 0xBFC7F140;

// Texts of the image.
constexpr u32 kTextDeviceRow = 0xBFC09704, kTextNoDevice = 0xBFC09710, kTextAbort = 0xBFC0973C;
constexpr u32 kTextNoRecord = 0xBFC09D04, kTextBadWhence = 0xBFC0976C, kTextMisaligned = 0xBFC09780;
constexpr u32 kTextStreamDevice = 0xBFC097A8;

// Device tags in the program's log.
enum Tag { kInit = 1, kDevOpen, kTransfer, kDevClose, kDirectRead, kDirectWrite, kDevRemove, kCopy, kIoctlTag };

u32 record(u32 handle) { return kFiles + kRecordSize * handle; }
u32 slot(u32 n) { return kDevices + kDeviceSize * n; }

// One call of the program's script: a routine (a vector with t1, or an address) and a0-a2.
struct Call {
    u32 target, t1, a0, a1, a2;
};
Call b0(u32 number, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return {0xB0, number, a0, a1, a2}; }
Call at(u32 routine, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) { return {routine, 0, a0, a1, a2}; }

struct Result {
    u32 v0, error;
    bool operator==(const Result& o) const { return v0 == o.v0 && error == o.error; }
};
std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "{v0 0x" << std::hex << r.v0 << ", error " << std::dec << r.error << "}";
}

struct LogEntry {
    u32 tag, a0, a1, a2, buffer, length, position, unit;
};

// The program in RAM on the kernel's low memory, the A0 table from the kernel's template, and the
// services the layer calls pointed at the program or at rows.
struct FileLayer {
    BiosMachine& m;
    GuestImage g;
    u32 next_text;

    explicit FileLayer(BiosMachine& machine) : m(machine)
    {
        std::string error;
        if (!guest_image_load("file_layer_guest", &g, &error))
            ADD_FAILURE() << error;
        KernelLayout::place(m);
        KernelLayout::place_a0_table(m);
        guest_image_place_in_ram(g);
        guest_image_mark_as_code(g);  // run by the interpreter, as code a loader brought in
        next_text = sym("scratch");
        a0_slot(0x17, sym("text_compare"));
        a0_slot(0x2A, sym("memory_copy"));
        a0_slot(0x44, kRowFlush);
        a0_slot(0x96, kRow96);
        a0_slot(0x97, kRow97);
        a0_slot(0x98, sym("install_other"));
        a0_slot(0x99, sym("install_console"));
        a0_slot(0x3A, kRow3A);
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x3D, kRowPutc);
        for (u32 row : {kRowFlush, kRow96, kRow3A, kRowPutc})
            m.stand_in(row);
        m.replace(kPrint);  // the messages are seen at the print's stub
        m.stand_in(kRow97, 0x97);
        m.stop_at(kResume);
    }
    void a0_slot(u32 n, u32 routine) { m.cpu.write32(kernel::A0_TABLE + 4 * n, routine); }
    u32 sym(const char* name) { return g.symbol(name); }
    u32 word(const char* name, u32 index = 0) { return m.read32(sym(name) + 4 * index); }
    void set_word(const char* name, u32 index, u32 value) { m.cpu.write32(sym(name) + 4 * index, value); }
    // The answer of the devices' routine of a tag, and the code a failing one leaves.
    void answer(Tag tag, u32 value) { set_word("answers", tag, value); }
    void device_error(u32 code) { set_word("device_error", 0, code); }

    // A text in the program's scratch area.
    u32 text(const std::string& s)
    {
        const u32 a = next_text;
        next_text = KernelLayout::write_text(m, a, s);
        return a;
    }

    // Runs a script through the program; one result a call.
    std::vector<Result> run(const std::vector<Call>& calls)
    {
        u32 a = sym("script");
        for (const Call& c : calls) {
            for (u32 w : {c.target, c.t1, c.a0, c.a1, c.a2})
                m.cpu.write32(a, w), a += 4;
        }
        m.cpu.write32(a, 0);
        EXPECT_TRUE(m.call(sym("run_script")));
        std::vector<Result> out;
        for (u32 i = 0; i < calls.size(); i++)
            out.push_back({word("results", 2 * i), word("results", 2 * i + 1)});
        return out;
    }
    Result one(const Call& c) { return run({c})[0]; }

    std::vector<LogEntry> log(u32 from = 0)
    {
        std::vector<LogEntry> out;
        for (u32 i = from; i < word("log_count"); i++) {
            LogEntry e;
            u32* f = &e.tag;
            for (u32 k = 0; k < 8; k++)
                f[k] = m.read32(sym("log") + 32 * i + 4 * k);
            out.push_back(e);
        }
        return out;
    }
    std::vector<u32> tags(u32 from = 0)
    {
        std::vector<u32> out;
        for (const LogEntry& e : log(from))
            out.push_back(e.tag);
        return out;
    }
    u32 log_size() { return word("log_count"); }

    // The three test devices in slots 0-2.
    void add_test_devices()
    {
        const std::vector<Result> r = run({b0(0x47, sym("direct_descriptor")), b0(0x47, sym("stream_descriptor")),
                                           b0(0x47, sym("block_descriptor"))});
        for (const Result& x : r)
            EXPECT_EQ(x.v0, 1u) << "added";
    }
    // The POST codes written so far, in order.
    std::vector<u32> post_codes()
    {
        std::vector<u32> out;
        for (const StoreRecord& s : m.stores())
            if ((s.address & 0x1FFFFFFF) == kPost && s.size == 1)
                out.push_back(s.value & 0xFF);
        return out;
    }
    // The file layer's start-up through C0 0x12.
    void start(u32 mode)
    {
        m.cpu.gpr[kT1] = 0x12;
        ASSERT_TRUE(m.call(kernel::C0_VECTOR, {mode}));
    }
};

// A scenario on the compiled BIOS; the program runs in the interpreter.
void run_scenario(const std::function<void(FileLayer&)>& scenario)
{
    BiosMachine m;
    FileLayer f(m);
    scenario(f);
}

// --- start-up and the standard streams -------------------------------------------------------------

struct StartCase {
    u32 mode;
    std::vector<u32> post;
    u32 installs_99, installs_98;
    bool streams_open;
};

TEST(FileLayer, StartUpPublishesTheTablesAndSetsUpTheStreamsByMode)
{
    const StartCase cases[] = {
        {0, {1, 3, 4, 5, 6, 2}, 1, 0, true},
        {1, {1, 3, 4, 2}, 0, 0, false},
        {2, {1, 3, 4, 5, 6, 2}, 0, 1, true},
        {0xFFFFFFFF, {1, 3, 4, 5, 6, 2}, 0, 1, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        run_scenario([&c](FileLayer& f) {
            BiosMachine& m = f.m;
            for (u32 a = kFiles; a < kFiles + 16 * kRecordSize; a += 4)
                m.cpu.write32(a, 0xEEEEEEEE);
            m.cpu.write32(0x5F14, 0x1234);
            m.cpu.write32(0x4BF4, 0x5678);
            m.cpu.write32(kernel::PATCH_SWITCH, 0);  // as the reset leaves it
            f.start(c.mode);
            EXPECT_EQ(m.read32(kernel::PATCH_SWITCH), 1u) << "unknown library call sites are passed over";
            EXPECT_EQ(m.cpu.gpr[kV0], 0x97u) << "the result of A0 0x97";
            EXPECT_EQ(m.read32(0x140), kFiles);
            EXPECT_EQ(m.read32(0x144), 0x2C0u);
            EXPECT_EQ(m.read32(0x150), kDevices);
            EXPECT_EQ(m.read32(0x154), kFiles);
            EXPECT_EQ(m.read32(0x4C6C), c.mode) << "the mode kept for the restart";
            EXPECT_EQ(m.read32(0x5F14), 0u);
            EXPECT_EQ(m.read32(0x4BF4), 0u);
            EXPECT_EQ(f.post_codes(), c.post);
            EXPECT_EQ(f.word("installs_99"), c.installs_99);
            EXPECT_EQ(f.word("installs_98"), c.installs_98);
            ASSERT_EQ(m.calls(kRow96).size(), 1u);
            ASSERT_EQ(m.calls(kRow97).size(), 1u);
            EXPECT_EQ(m.calls(kRow97)[0].gpr[kRa], BiosMachine::kReturn) << "0x97 is a tail call";
            for (u32 h = 0; h < 16; h++) {
                SCOPED_TRACE(testing::Message() << "handle " << h);
                EXPECT_EQ(m.read32(record(h) + 0x28), h);
                const bool open = c.streams_open && h < 2;
                EXPECT_EQ(m.read32(record(h)), open ? h + 1 : 0u) << "handle 0 read, 1 write";
                if (open) {
                    EXPECT_EQ(m.read32(record(h) + 0x1C), slot(0)) << "on the standard-stream device";
                } else {
                    for (u32 off = 4; off < 0x28; off += 4)
                        EXPECT_EQ(m.read32(record(h) + off), 0u) << "word 0x" << std::hex << off;
                }
            }
        });
    }
}

// A write to handle 1 reaches the standard-stream device's transfer routine and comes back with its
// count: nothing on the way waits for a console port.
TEST(FileLayer, AWriteToTheStandardOutputReturns)
{
    run_scenario([](FileLayer& f) {
        f.start(0);
        f.answer(kTransfer, 5);
        const u32 before = f.log_size();
        EXPECT_EQ(f.one(b0(0x35, 1, f.text("hello"), 5)).v0, 5u);
        const std::vector<LogEntry> log = f.log(before);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].tag, kTransfer);
        EXPECT_EQ(log[0].a0, record(1));
        EXPECT_EQ(log[0].a1, 2u) << "write";
    });
}

TEST(FileLayer, TheRestartClosesEveryHandleAndSetsTheStreamsUpAgain)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(0);
        f.add_test_devices();
        const u32 path = f.text("seq:a");
        EXPECT_EQ(f.run({b0(0x32, path, 1), b0(0x32, path, 1)}), (std::vector<Result>{{2, 9}, {3, 9}}));
        const u32 before = f.log_size();
        ASSERT_TRUE(m.call(kRestart, {0x55}));
        std::vector<u32> closed;
        for (const LogEntry& e : f.log(before))
            if (e.tag == kDevClose)
                closed.push_back(e.a0);
        EXPECT_EQ(closed, (std::vector<u32>{record(0), record(1), record(2), record(3)}));
        const std::vector<LogEntry> log = f.log(before);
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[4].tag, kDevRemove) << "then the set-up removes the standard-stream device";
        EXPECT_EQ(log[4].a0, kTextStreamDevice);
        EXPECT_EQ(f.word("installs_99"), 2u) << "with the kept mode";
        EXPECT_EQ(m.read32(record(0)), 1u);
        EXPECT_EQ(m.read32(record(1)), 2u);
        EXPECT_EQ(m.read32(record(2)), 0u);
        ASSERT_EQ(m.calls(kRow3A).size(), 1u);
        EXPECT_EQ(m.calls(kRow3A)[0].gpr[kA0], 0x55u);
        EXPECT_EQ(m.calls(kRow3A)[0].gpr[kRa], BiosMachine::kReturn);
    });
}

// --- device registration ---------------------------------------------------------------------------

TEST(FileLayer, AddingCopiesTheDescriptorThenRunsItsInit)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        const u32 d = f.sym("direct_descriptor");
        EXPECT_EQ(f.one(b0(0x47, d)).v0, 1u);
        for (u32 i = 0; i < kDeviceSize; i += 4)
            EXPECT_EQ(m.read32(slot(0) + i), m.read32(d + i)) << "word " << i;
        EXPECT_EQ(f.tags(), (std::vector<u32>{kCopy, kInit})) << "the init runs after the copy";
        EXPECT_EQ(f.log()[0].a0, slot(0));
        EXPECT_EQ(f.log()[0].a2, kDeviceSize);
        EXPECT_EQ(m.calls(kRowFlush).size(), 1u);
    });
}

TEST(FileLayer, AFullTableRefusesTheEleventhAndRemovalFreesTheFirstOfTwoNames)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        const u32 seq = f.sym("stream_descriptor"), dir = f.sym("direct_descriptor");
        std::vector<Call> adds(9, b0(0x47, seq));  // "seq" in nine slots, "dir" in slot 3
        adds.insert(adds.begin() + 3, b0(0x47, dir));
        for (const Result& r : f.run(adds))
            EXPECT_EQ(r.v0, 1u);
        std::vector<u8> table;
        for (u32 a = kDevices; a < kFiles; a++)
            table.push_back(m.read8(a));
        const u32 log_before = f.log_size();
        EXPECT_EQ(f.one(b0(0x47, dir)).v0, 0u) << "an eleventh";
        EXPECT_EQ(f.log_size(), log_before) << "no copy, no init";
        for (u32 a = kDevices; a < kFiles; a++)
            ASSERT_EQ(m.read8(a), table[a - kDevices]) << "nothing changed at 0x" << std::hex << a;

        const u32 name = f.sym("stream_name");
        EXPECT_EQ(f.one(at(kRemove, name)).v0, 1u);
        EXPECT_EQ(m.read32(slot(0)), 0u) << "the first slot of the name";
        EXPECT_NE(m.read32(slot(1)), 0u);
        const std::vector<LogEntry> log = f.log(log_before);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].tag, kDevRemove);
        EXPECT_EQ(log[0].a0, name);
        EXPECT_EQ(f.one(b0(0x47, dir)).v0, 1u) << "the freed slot is taken again";
        EXPECT_EQ(m.read32(slot(0)), f.sym("direct_name"));
        EXPECT_EQ(f.one(at(kRemove, f.text("none"))).v0, 0u);
    });
}

TEST(FileLayer, TheFlagQueryAnswersBitOneOfTheDevicesFlags)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(1);
        f.add_test_devices();
        m.cpu.write32(4, 0x2);  // what a record that never held a device reads, through the bus
        const u32 dir = f.text("dir:"), seq = f.text("seq:");
        f.run({b0(0x32, dir, 1), b0(0x32, seq, 1), b0(0x36, 1)});
        const std::vector<Result> r = f.run(
            {at(kFlagQuery, 0), at(kFlagQuery, 1), at(kFlagQuery, 5), at(kFlagQuery, 16), at(kFlagQuery, 0xFFFFFFFF)});
        EXPECT_EQ(r[0].v0, 1u) << "dir has 0x2";
        EXPECT_EQ(r[1].v0, 0u) << "seq has not, and its closed record still names it";
        EXPECT_EQ(r[2].v0, 1u) << "a never-opened record reads guest address 4";
        EXPECT_EQ(r[3].v0, 0u) << "handle 16";
        EXPECT_EQ(r[4].v0, 0u) << "handle -1";
    });
}

TEST(FileLayer, TheWordAt5F14HasItsTwoAccessors)
{
    run_scenario([](FileLayer& f) {
        EXPECT_EQ(f.run({at(kWordSet, 0xCAFEF00D), at(kWordGet)})[1].v0, 0xCAFEF00Du);
        EXPECT_EQ(f.m.read32(0x5F14), 0xCAFEF00Du);
    });
}

// --- the prefix parser -----------------------------------------------------------------------------

struct PrefixCase {
    const char* path;
    int device;  // the slot found, or -1
    u32 unit;
    int rest;  // offset of the rest in the path, or -1 for the result -1
};

TEST(FileLayer, ThePrefixParserSplitsNameUnitAndRest)
{
    const std::string long31(31, 'x');
    const std::string long32 = long31 + "y";
    const PrefixCase cases[] = {
        {"dir:abc", 0, 0, 4},
        {"  dir:abc", 0, 0, 6},    // leading spaces skipped
        {"\tdir:abc", -1, 0, -1},  // a tab is part of the name
        {"seq", 1, 0, 3},          // no colon: the whole name, the rest empty
        {"seq1", -1, 0, -1},       // and no digits taken from it
        {"dir10:x", 0, 0x10, 6},
        {"ab1c2:", -1, 0x102, -1},              // a letter among the digits counts 0
        {"blk123456789:z", 2, 0x23456789, 13},  // nine digits lose the first
        {":rest", -1, 0, -1},                   // the empty name
        {"seq :x", -1, 0, -1},                  // spaces count only at the start
    };
    run_scenario([&](FileLayer& f) {
        BiosMachine& m = f.m;
        f.add_test_devices();
        const u32 words = f.text("12345678");
        for (const PrefixCase& c : cases) {
            SCOPED_TRACE(c.path);
            const u32 path = f.text(c.path);
            m.cpu.write32(words, 0xDEAD);
            m.cpu.write32(words + 4, 0xBEEF);
            ASSERT_TRUE(m.call(kParse, {path, words, words + 4}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.rest < 0 ? 0xFFFFFFFFu : path + c.rest);
            EXPECT_EQ(m.read32(words), c.device < 0 ? 0u : slot(static_cast<u32>(c.device)));
            EXPECT_EQ(m.read32(words + 4), c.unit);
        }
        // 31 characters are looked up in full: a device of that name is found.
        const u32 name31 = f.text(long31);
        m.cpu.write32(slot(3), name31);
        const u32 p31 = f.text(long31 + ":r");
        ASSERT_TRUE(m.call(kParse, {p31, words, words + 4}));
        EXPECT_EQ(m.cpu.gpr[kV0], p31 + 32);
        EXPECT_EQ(m.read32(words), slot(3));
        // 32 do not fit the name buffer: not registered, and nothing past the buffer is written.
        const u32 p32 = f.text(long32 + ":r");
        const size_t stores = m.stores().size();
        const u32 prints = static_cast<u32>(m.calls(kPrint).size());
        ASSERT_TRUE(m.call(kParse, {p32, words, words + 4}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.read32(words), 0u);
        EXPECT_EQ(m.read32(words + 4), 0u);
        EXPECT_EQ(m.calls(kPrint).size(), prints) << "not looked up";
        const u32 frame = BiosMachine::kStack - 56;
        for (size_t i = stores; i < m.stores().size(); i++) {
            const u32 a = m.stores()[i].address | 0x80000000;
            if (a >= frame && a < BiosMachine::kStack + 16 && m.stores()[i].size == 1) {
                EXPECT_LT(a, frame + 48) << "a byte stored past the name buffer";
            }
        }
    });
}

// An unregistered name prints its report with the name, the list heading and one row per device.
TEST(FileLayer, AnUnknownNamePrintsTheDeviceList)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.add_test_devices();
        EXPECT_EQ(f.one(b0(0x32, f.text("nul:x"), 1)), (Result{0xFFFFFFFF, 19}));
        const std::vector<RowCall>& p = m.calls(kPrint);
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p[0].gpr[kA0], kTextNoDevice);
        EXPECT_EQ(p[2].gpr[kA0], kTextDeviceRow);
        EXPECT_EQ(p[2].gpr[kA1], f.sym("direct_name"));
        EXPECT_EQ(p[2].gpr[kA2], f.sym("description"));
        EXPECT_EQ(p[4].gpr[kA1], f.sym("block_name"));
    });
}

// --- the file operations ---------------------------------------------------------------------------

TEST(FileLayer, OpenCloseSeekReadAndWriteReportThroughTheErrorWord)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(1);
        f.add_test_devices();
        f.answer(kTransfer, 100);
        f.answer(kDirectRead, 7);
        f.answer(kDirectWrite, 9);
        const u32 seq = f.text("seq2:file"), dir = f.text("dir:"), buf = f.sym("scratch") + 512;
        constexpr u32 kFail = 0xFFFFFFFF;
        const std::vector<Result> r = f.run({
            b0(0x32, seq, 1),              // 0: handle 0
            b0(0x34, 0, buf, 40),          // 1: transfer path: the count moves the position
            b0(0x33, 0, 0, 3),             // 2: whence 3
            b0(0x33, 0, 0, 1),             // 3: from the current position
            b0(0x33, 0, 0xFFFFFFF6, 1),    // 4: backwards
            b0(0x33, 0, 50, 0),            // 5: from the start
            b0(0x33, 0, 7, 2),             // 6: whence 2 keeps it
            b0(0x35, 0, buf, 0),           // 7: a write of 0 still reaches the device
            b0(0x32, dir, 2),              // 8: handle 1
            b0(0x34, 1, buf, 3),           // 9: direct path
            b0(0x35, 1, buf, 4),           // 10
            b0(0x33, 1, 0, 1),             // 11: the direct path left the position alone
            b0(0x36, 1),                   // 12
            b0(0x36, 1),                   // 13: a second close
            b0(0x34, 1, buf, 1),           // 14: a closed handle
            b0(0x33, 16, 0, 0),            // 15: handle 16
            b0(0x35, 0xFFFFFFFF, buf, 1),  // 16
            b0(0x34, 0, buf, 1),           // 17: success leaves the error word
        });
        const std::vector<Result> want = {
            {0, 0},  {100, 0}, {kFail, 22}, {100, 22}, {90, 22},   {50, 22},   {50, 22},   {100, 22},  {1, 22},
            {7, 22}, {9, 22},  {0, 22},     {1, 22},   {kFail, 9}, {kFail, 9}, {kFail, 9}, {kFail, 9}, {100, 9},
        };
        ASSERT_EQ(r.size(), want.size());
        for (size_t i = 0; i < r.size(); i++)
            EXPECT_EQ(r[i], want[i]) << "call " << i;
        EXPECT_EQ(m.read32(record(0) + 0x18), 22u) << "a bad whence also in the record";
        EXPECT_EQ(m.read32(record(0) + 0x04), 2u) << "the unit";
        EXPECT_EQ(m.read32(record(0) + 0x14), 0u) << "the device's flags";
        EXPECT_EQ(m.read32(record(1) + 0x14), 0x12u);
        EXPECT_EQ(m.read32(record(0) + 0x10), 250u) << "two counts of 100 after the seek to 50";
        const std::vector<RowCall>& p = m.calls(kPrint);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].gpr[kA0], kTextBadWhence);
        EXPECT_EQ(p[0].gpr[kA2], 3u);

        std::vector<LogEntry> log;
        for (const LogEntry& e : f.log())
            if (e.tag != kInit && e.tag != kCopy)
                log.push_back(e);
        ASSERT_EQ(log.size(), 8u) << "the second close and the bad handles reach no device";
        EXPECT_EQ(log[0].tag, kDevOpen);
        EXPECT_EQ(log[0].a1, seq + 5) << "the rest of the path";
        EXPECT_EQ(log[0].a2, 1u) << "the mode";
        EXPECT_EQ(log[0].unit, 2u) << "the unit is in the record before the device opens";
        EXPECT_EQ(log[1].tag, kTransfer);
        EXPECT_EQ(log[1].a1, 1u) << "read";
        EXPECT_EQ(log[1].a2, 40u) << "the byte length";
        EXPECT_EQ(log[1].buffer, buf);
        EXPECT_EQ(log[1].length, 40u);
        EXPECT_EQ(log[1].position, 0u);
        EXPECT_EQ(log[2].tag, kTransfer);
        EXPECT_EQ(log[2].a1, 2u) << "write";
        EXPECT_EQ(log[2].length, 0u);
        EXPECT_EQ(log[3].tag, kDevOpen);
        EXPECT_EQ(log[4].tag, kDirectRead);
        EXPECT_EQ(log[4].a1, buf);
        EXPECT_EQ(log[4].a2, 3u);
        EXPECT_EQ(log[5].tag, kDirectWrite);
        EXPECT_EQ(log[5].a2, 4u);
        EXPECT_EQ(log[6].tag, kDevClose);
        EXPECT_EQ(log[6].a0, record(1));
        EXPECT_EQ(log[7].tag, kTransfer);
    });
}

TEST(FileLayer, DeviceFailuresCopyTheRecordsCodeAndFreeTheRecord)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(1);
        f.add_test_devices();
        const u32 seq = f.text("seq:"), dir = f.text("dir:"), buf = f.sym("scratch") + 512;
        f.device_error(0x2A);
        f.answer(kDevOpen, 1);
        EXPECT_EQ(f.one(b0(0x32, seq, 1)), (Result{0xFFFFFFFF, 0x2A})) << "the device's open fails";
        EXPECT_EQ(m.read32(record(0)), 0u) << "the record is free again";
        f.answer(kDevOpen, 0);
        f.answer(kTransfer, 0xFFFFFFFB);
        f.answer(kDirectRead, 0xFFFFFFFE);
        f.device_error(0x10);
        const std::vector<Result> r = f.run({
            b0(0x32, seq, 1),
            b0(0x34, 0, buf, 8),
            b0(0x33, 0, 0, 1),
            b0(0x32, dir, 1),
            b0(0x34, 1, buf, 8),
        });
        EXPECT_EQ(r[0], (Result{0, 0x2A})) << "the failed open's record is taken again";
        EXPECT_EQ(r[1], (Result{0xFFFFFFFB, 0x10})) << "a negative count is returned as it is";
        EXPECT_EQ(r[2], (Result{0, 0x10})) << "and leaves the position";
        EXPECT_EQ(r[4], (Result{0xFFFFFFFE, 0x10}));
        f.answer(kDevClose, 3);
        f.device_error(0x11);
        EXPECT_EQ(f.run({b0(0x36, 1), b0(0x36, 1)}), (std::vector<Result>{{0xFFFFFFFF, 0x11}, {0xFFFFFFFF, 9}}))
            << "a failed close frees the record all the same";
        f.answer(kTransfer, 0);
        EXPECT_EQ(f.run({b0(0x34, 0, buf, 8), b0(0x33, 0, 0, 1)}), (std::vector<Result>{{0, 9}, {0, 9}}))
            << "a count of 0 leaves the position";
    });
}

TEST(FileLayer, AnOpenWithModeZeroLeavesTheRecordFree)
{
    run_scenario([](FileLayer& f) {
        f.start(1);
        f.add_test_devices();
        const u32 seq = f.text("seq:");
        EXPECT_EQ(f.run({b0(0x32, seq, 0), b0(0x36, 0), b0(0x32, seq, 1)}),
                  (std::vector<Result>{{0, 0}, {0xFFFFFFFF, 9}, {0, 9}}));
    });
}

TEST(FileLayer, ABlockDeviceTakesWholeBlocksOnly)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(1);
        f.add_test_devices();
        f.answer(kTransfer, 4096);
        const u32 blk = f.text("blk:"), buf = f.sym("scratch") + 512;
        const std::vector<Result> r = f.run({
            b0(0x32, blk, 1),
            b0(0x33, 0, 2048, 0),
            b0(0x34, 0, buf, 4096 + 100),
            b0(0x33, 0, 100, 0),
            b0(0x34, 0, buf, 4096),
        });
        EXPECT_EQ(r[2], (Result{4096, 0}));
        EXPECT_EQ(r[4], (Result{0xFFFFFFFF, 0})) << "no error code";
        std::vector<LogEntry> transfers;
        for (const LogEntry& e : f.log())
            if (e.tag == kTransfer)
                transfers.push_back(e);
        ASSERT_EQ(transfers.size(), 1u) << "the misaligned read never reaches the device";
        EXPECT_EQ(transfers[0].length, 2u) << "blocks, a remainder dropped";
        EXPECT_EQ(transfers[0].a2, 4196u) << "the byte length";
        EXPECT_EQ(transfers[0].position, 2048u);
        EXPECT_EQ(m.read32(record(0) + 0x10), 100u);
        EXPECT_EQ(m.read32(record(0) + 0x0C), 4096u) << "set before the check";
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kTextMisaligned);
    });
}

// Before every read and write, each record flagged 0x1000 polls its device through the ioctl service,
// which hands the request to the device's ioctl routine.
TEST(FileLayer, ThePreTransferScanPollsTheFlaggedRecords)
{
    run_scenario([](FileLayer& f) {
        f.start(1);
        f.add_test_devices();
        const u32 seq = f.text("seq:"), buf = f.sym("scratch") + 512;
        f.run({b0(0x32, seq, 1), b0(0x32, seq, 0x1001), b0(0x32, seq, 1), b0(0x32, seq, 0x1002), b0(0x34, 0, buf, 0),
               b0(0x35, 2, buf, 1)});
        std::vector<LogEntry> io;
        for (const LogEntry& e : f.log())
            if (e.tag == kIoctlTag)
                io.push_back(e);
        ASSERT_EQ(io.size(), 4u);
        for (u32 i = 0; i < 4; i++) {
            EXPECT_EQ(io[i].a0, record(i % 2 ? 3 : 1));
            EXPECT_EQ(io[i].a1, 0x6602u);
            EXPECT_EQ(io[i].a2, 0u);
        }
    });
}

// --- the abort path --------------------------------------------------------------------------------

// With all 16 records in use, an open takes the abort path: the message reaches the print, A0 0xB2 the
// context resume with the context the program saved at 0xAE58 and 1, and that context's saving call
// returns again with 1. The resume itself is a later issue's; here the test reloads the context as it
// will.
TEST(FileLayer, AFullFileTableAbortsIntoTheSavedContext)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.start(1);
        f.add_test_devices();
        const u32 seq = f.text("seq:");
        const std::vector<Result> r = f.run(std::vector<Call>(16, b0(0x32, seq, 1)));
        for (u32 i = 0; i < 16; i++)
            EXPECT_EQ(r[i].v0, i);
        ASSERT_TRUE(m.call(f.sym("save_context")));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the first return";
        EXPECT_FALSE(m.call(kOpen, {seq, 1})) << "the open does not come back";
        ASSERT_EQ(m.calls(kResume).size(), 1u);
        EXPECT_EQ(m.calls(kResume)[0].gpr[kA0], 0xAE58u);
        EXPECT_EQ(m.calls(kResume)[0].gpr[kA1], 1u);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kTextAbort);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], kTextNoRecord);

        u32 regs[12];
        for (u32 i = 0; i < 12; i++)
            regs[i] = m.read32(0xAE58 + 4 * i);
        m.cpu.gpr[kRa] = regs[0];
        m.cpu.gpr[kSp] = regs[1];
        m.cpu.gpr[kFp] = regs[2];
        for (u32 i = 0; i < 8; i++)
            m.cpu.gpr[16 + i] = regs[3 + i];
        m.cpu.gpr[28] = regs[11];
        m.cpu.gpr[kV0] = 1;
        m.run_from(regs[0]);
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & 0x1FFFFFFF) << "the saving call returned again";
        EXPECT_EQ(m.cpu.gpr[kV0], 1u) << "with 1";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

// Without a saved context to return to, the allocator's caller sees 0 and open reports 24.
TEST(FileLayer, AnAbortThatComesBackGivesNoRecord)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        f.a0_slot(0xB2, kRow3A);
        for (u32 h = 0; h < 16; h++)
            m.cpu.write32(record(h), 1);
        ASSERT_TRUE(m.call(kAllocate));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        m.cpu.write32(record(3), 0);
        ASSERT_TRUE(m.call(kAllocate));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x62BCu) << "the first free record";
        m.cpu.write32(record(3), 1);
        EXPECT_EQ(f.one(b0(0x32, f.text("seq:"), 1)), (Result{0xFFFFFFFF, 24}));
        EXPECT_EQ(m.calls(kRow3A).size(), 2u);
        EXPECT_EQ(m.calls(kRow3A)[0].gpr[kA0], 1u);
    });
}

TEST(FileLayer, TheHandleLookupBoundsTheHandle)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        for (u32 h : {0u, 15u, 16u, 0xFFFFFFFFu}) {
            ASSERT_TRUE(m.call(kHandle, {h}));
            EXPECT_EQ(m.cpu.gpr[kV0], h < 16 ? record(h) : 0u) << "handle " << h;
        }
    });
}

// --- the byte output -------------------------------------------------------------------------------

TEST(FileLayer, TheByteOutputSendsEachByteSignExtended)
{
    run_scenario([](FileLayer& f) {
        BiosMachine& m = f.m;
        const u32 buf = f.text(std::string("A\0\x80\xFF", 4));
        m.cpu.gpr[kV0] = 0x77;
        ASSERT_TRUE(m.call(kByteOutput, {buf, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x77u) << "a count of 0 calls nothing";
        EXPECT_TRUE(m.calls(kRowPutc).empty());
        ASSERT_TRUE(m.call(kByteOutput, {buf, 4}));
        const std::vector<RowCall>& c = m.calls(kRowPutc);
        ASSERT_EQ(c.size(), 4u);
        const u32 want[] = {0x41, 0, 0xFFFFFF80, 0xFFFFFFFF};
        for (u32 i = 0; i < 4; i++) {
            EXPECT_EQ(c[i].gpr[kA0], want[i]);
            EXPECT_EQ(c[i].gpr[kT1], 0x3Du);
        }
    });
}

// --- a block device without a block size -----------------------------------------------------------

// A block size of 0 reaches the divide guard's break, which ends the run as the reported guest trap.
TEST(FileLayerDeathTest, ABlockSizeOfZeroEndsInTheGuestBreak)
{
    TempDir crash_dir;  // the forked child writes its crash note here
    EXPECT_EXIT(
        {
            if (chdir(crash_dir.path().c_str()) != 0)
                std::exit(2);
            BiosMachine m;
            FileLayer f(m);
            f.start(1);
            f.add_test_devices();
            m.cpu.write32(slot(2) + 8, 0);
            f.run({b0(0x32, f.text("blk:"), 1), b0(0x34, 0, f.sym("scratch"), 16)});
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    std::ifstream note(crash_dir.file("psx_crash.txt"));
    std::string line;
    std::getline(note, line);
    EXPECT_EQ(line, "BREAK @ PC=0xBFC04910, code=0x01C00") << "the read's divide guard";
}

}  // namespace KV_TEST_FILE
