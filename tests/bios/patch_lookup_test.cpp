// The library-code patch lookup: the signature of a code run against the documented mixing, the patched
// site left alone, an unknown site reported and either passed or stopped by the kernel's switch word,
// and, on an image whose tables carry the signatures of the test's own code runs, a site patched once
// in the handler's write order before A0 0x44, a declined one, and an answer of 0 that repeats the
// entry until the count runs out. Compiled and interpreted alike.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kSignature = 0xBFC07DBC, kLookup = 0xBFC07E84, kPrint = 0xBFC06990;
constexpr u32 kFound = 0xBFC09D2C, kUnknown = 0xBFC09D6C, kPassed = 0xBFC09DA0, kStopped = 0xBFC09DC8;
constexpr u32 kTableC = 0xBFC0A420, kTableB = 0xBFC0A480, kMasks = 0xBFC0A4F8, kSwitch = kernel::PATCH_SWITCH;
constexpr u32 kCode = 0x80120000, kMaskBytes = 0x80121000, kHalt = 0xBFC08030;

// The signature as the documents give it, for the runs the tests make.
u32 reference_signature(const std::vector<u32>& words, const std::vector<u8>& mask)
{
    u32 h = 0x5810D659, b = 1;
    size_t next = 0;
    for (u32 w : words) {
        if (b == 1)
            b = mask[next++] | 0x100u;
        static const u32 keep[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFC000000, 0};
        w &= keep[b & 3];
        u32 t = (w >> 16) ^ w ^ 0x3D;
        t *= 9;
        t ^= t >> 4;
        t *= 0x27D4EB2F;
        t ^= t >> 15;
        h = (h + t) * 0xB503198F;
        b >>= 2;
    }
    return h;
}

std::vector<u32> run_of(u32 first, u32 step)
{
    std::vector<u32> words;
    for (u32 i = 0; i < 16; i++)
        words.push_back(first + step * i);
    return words;
}

std::vector<u32> first_words(std::vector<u32> words, size_t n)
{
    words.resize(n);
    return words;
}

void put_words(BiosMachine& m, u32 address, const std::vector<u32>& words)
{
    for (size_t i = 0; i < words.size(); i++)
        m.cpu.write32(address + 4 * static_cast<u32>(i), words[i]);
}

TEST(PatchLookup, TheSignatureMixesEachWordUnderItsMaskCode)
{
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::vector<u8> mask;
        u32 expected;  // 0: the reference's
    };
    const std::vector<u32> mixed = run_of(0x24010000, 0x1111);
    std::vector<u32> other_halves = mixed;
    for (u32& w : other_halves)
        w ^= 0x0000BEEF;
    const Case cases[] = {
        {"no words", {}, {}, 0x5810D659},
        {"16 zero words", std::vector<u32>(16, 0), {0, 0, 0, 0}, 0x516A3159},
        {"code 3 on every word", mixed, {0xFF, 0xFF, 0xFF, 0xFF}, 0x516A3159},
        {"codes 0, 1, 2, 3", mixed, {0xE4, 0xE4, 0xE4, 0xE4}, 0},
        {"code 1: the upper halves", mixed, {0x55, 0x55, 0x55, 0x55}, 0},
        {"code 1: other low halves", other_halves, {0x55, 0x55, 0x55, 0x55}, 0},
        {"five words, two mask bytes", first_words(run_of(0x8C420000, 0x0203), 5), {0x1B, 0x02}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u32>& words = c.words;
        const u32 expected = c.expected ? c.expected : reference_signature(words, c.mask);
        expect_lockstep([&](BiosMachine& m) {
            put_words(m, kCode, words);
            for (size_t i = 0; i < c.mask.size(); i++)
                m.cpu.write8(kMaskBytes + static_cast<u32>(i), c.mask[i]);
            ASSERT_TRUE(m.call(kSignature, {kCode, kMaskBytes, static_cast<u32>(words.size())}));
            EXPECT_EQ(m.cpu.gpr[kV0], expected);
            EXPECT_EQ(m.cpu.gpr[kA0], kCode + 4 * static_cast<u32>(words.size()) + 4) << "one word more";
            EXPECT_EQ(m.cpu.gpr[kA1], kMaskBytes + static_cast<u32>(c.mask.size()));
            EXPECT_EQ(m.cpu.gpr[kA2], 0u);
        });
    }
    EXPECT_EQ(reference_signature(mixed, {0x55, 0x55, 0x55, 0x55}),
              reference_signature(other_halves, {0x55, 0x55, 0x55, 0x55}));
}

// One call of the print: its text and the letter, signature and further word it was given.
struct Printed {
    u32 text, letter, signature, word3, stack16;
};
std::vector<Printed> printed(BiosMachine& m)
{
    std::vector<Printed> out;
    for (const RowCall& c : m.calls(kPrint))
        out.push_back({c.gpr[kA0], c.gpr[kA1], c.gpr[kA2], c.gpr[kA3], 0});
    return out;
}

void serve_print(BiosMachine& m, std::vector<u32>* stack_words = nullptr, u32 result = 0x77)
{
    m.replace(kPrint, [stack_words, result](CPUState& cpu) -> u32 {
        if (stack_words)
            stack_words->push_back(cpu.read32(cpu.gpr[kSp] + 16));
        return result;
    });
}

TEST(PatchLookup, APatchedSiteReturns0WithoutASignatureOrAMessage)
{
    expect_lockstep([](BiosMachine& m) {
        serve_print(m);
        put_words(m, kCode, {0, 0, 0x12345678, 0});
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kLookup, {kCode, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_TRUE(m.calls(kPrint).empty());
        EXPECT_EQ(m.stores().size(), before) << "no frame either";
    });
}

// The shipped tables know no site: the code is reported with the kind's letter and the signature under
// the kind's mask; with the switch word set the lookup returns what the second message's print does.
TEST(PatchLookup, AnUnknownSiteIsReportedAndPassedWhenTheSwitchWordIsSet)
{
    const std::vector<u32> code = run_of(0x27BDFFE8, 0x00010004);
    struct Case {
        u32 kind, letter;
        std::vector<u8> mask;
    };
    const Case cases[] = {
        {0, 'B', {0x00, 0x55, 0x55, 0x00}},
        {1, 'C', {0x00, 0x55, 0x55, 0x00}},
        {2, 'x', {0x21, 0x43, 0x65, 0x87}},  // the mask bytes read from address 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const u32 signature = reference_signature(code, c.mask);
        expect_lockstep([&](BiosMachine& m) {
            serve_print(m);
            put_words(m, kCode, code);
            m.cpu.write32(0, 0x87654321);
            m.cpu.write32(kSwitch, 1);
            for (u32 s = 0; s < 5; s++)
                m.cpu.gpr[kS0 + s] = 0x5000 + s;
            ASSERT_TRUE(m.call(kLookup, {kCode, c.kind}));
            const std::vector<Printed> p = printed(m);
            ASSERT_EQ(p.size(), 2u);
            EXPECT_EQ(p[0].text, kUnknown);
            EXPECT_EQ(p[0].letter, c.letter);
            EXPECT_EQ(p[0].signature, signature);
            EXPECT_EQ(p[0].word3, kCode);
            EXPECT_EQ(p[1].text, kPassed);
            EXPECT_EQ(p[1].letter, c.letter);
            EXPECT_EQ(p[1].signature, signature);
            EXPECT_EQ(m.cpu.gpr[kV0], 0x77u) << "the print's result";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            for (u32 s = 0; s < 5; s++)
                EXPECT_EQ(m.cpu.gpr[kS0 + s], 0x5000 + s);
            EXPECT_EQ(m.read32(kCode), code[0]) << "nothing patched";
        });
    }
}

TEST(PatchLookup, AnUnknownSiteStopsTheConsoleWhenTheSwitchWordIs0)
{
    BiosMachine m;
    KernelLayout::place(m);
    serve_print(m);
    put_words(m, kCode, run_of(0x27BDFFE8, 0x00010004));
    m.cpu.gpr[kA0] = kCode;
    m.cpu.gpr[kA1] = 0;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.cpu.gpr[31] = BiosMachine::kReturn;
    check_recorder_start();
    ASSERT_TRUE(m.run_for(kLookup, 200000)) << "it never returns";
    const std::vector<u32> pcs = check_pcs(check_recorder_stop());
    const std::vector<Printed> p = printed(m);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].text, kUnknown);
    EXPECT_EQ(p[1].text, kStopped);
    EXPECT_EQ(p[1].letter, u32{'B'});
    ASSERT_GT(pcs.size(), 100u);
    EXPECT_EQ(pcs.back(), kHalt) << "the halt loop, checking interrupts";
    EXPECT_EQ(m.cpu.cop0[12] & 1, 0u) << "interrupts off";
    bool stop_byte = false;
    for (const StoreRecord& s : m.stores())
        stop_byte |= s.address == 0x1F802081 && s.size == 1 && s.value == 0;
    EXPECT_TRUE(stop_byte);
}

// An image whose tables carry the signatures of three code runs of the test's: the first is patched by
// the trailer-byte handler, the second declined, the third answered 0 by a handler of the test's at
// position 4 of the B table, with a later entry for it that the count must never reach; the C table's
// first entry declines the first run under its own mask.
const std::vector<u32> kRun1 = run_of(0x24010000, 0x1111), kRun2 = run_of(0x8C420000, 0x0203),
                       kRun3 = run_of(0x00851021, 0x00100000);
const std::vector<u8> kMaskB = {0xE4, 0xE4, 0xE4, 0xE4}, kMaskC = {0, 0, 0, 0};
constexpr u32 kAnswers0 = 0xBFC7EA00, kNeverReached = 0xBFC7EA10;  // free ROM: rows of the test's

const BiosModule& patch_test_bios()
{
    static const BiosModule s_module = [] {
        BiosModule module = shipped_bios();
        auto put = [&module](u32 address, u32 word) {
            for (u32 i = 0; i < 4; i++)
                module.image[(address & 0x7FFFF) + i] = static_cast<unsigned char>(word >> (8 * i));
        };
        auto entry = [&put](u32 table, u32 n, u32 signature, u32 handler, u32 name) {
            put(table + 12 * n, signature);
            put(table + 12 * n + 4, handler);
            put(table + 12 * n + 8, name);
        };
        for (u32 n = 0; n < 10; n++)
            entry(kTableB, n, 0, 0, 0);
        for (u32 n = 0; n < 8; n++)
            entry(kTableC, n, 0, 0, 0);
        entry(kTableB, 0, reference_signature(kRun1, kMaskB), 0xBFC08078, 0xBFC09E00);
        entry(kTableB, 1, reference_signature(kRun2, kMaskB), 0xBFC08060, 0xBFC09E10);
        entry(kTableB, 3, reference_signature(kRun3, kMaskB), kAnswers0, 0xBFC09DF0);
        entry(kTableB, 5, reference_signature(kRun3, kMaskB), kNeverReached, 0xBFC09DF0);
        entry(kTableC, 0, reference_signature(kRun1, kMaskC), 0xBFC08060, 0xBFC09E10);
        put(kMasks, 0);
        put(kMasks + 4, 0xE4E4E4E4);
        return module;
    }();
    return s_module;
}

TEST(PatchLookup, AKnownSiteIsPatchedOnceThenA0Call0x44)
{
    expect_lockstep(
        [](BiosMachine& m) {
            std::vector<u32> stack_words;
            serve_print(m, &stack_words);
            m.serve(kernel::A0_VECTOR, [](CPUState& cpu) -> u32 { return cpu.gpr[kT1] == 0x44 ? 0x55 : 0; });
            put_words(m, kCode, kRun1);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kLookup, {kCode, 0}));
            const std::vector<Printed> p = printed(m);
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].text, kFound);
            EXPECT_EQ(p[0].letter, u32{'B'});
            EXPECT_EQ(p[0].signature, reference_signature(kRun1, kMaskB));
            EXPECT_EQ(p[0].word3, 0xBFC09E00u) << "the entry's name";
            EXPECT_EQ(stack_words, std::vector<u32>{kCode}) << "the code as the fifth argument";
            ASSERT_EQ(m.calls(kernel::A0_VECTOR).size(), 1u);
            EXPECT_EQ(m.cpu.gpr[kV0], 0x55u) << "A0 0x44 returns to the lookup's caller";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            // The handler's writes, then the lookup's: the site reads as patched.
            std::vector<std::pair<u32, u32>> ram_stores;
            for (size_t i = before; i < m.stores().size(); i++)
                if (m.stores()[i].address == 0x4BFC || m.stores()[i].address - kCode < 64)
                    ram_stores.push_back({m.stores()[i].address, m.stores()[i].value});
            const u32 code = kCode;
            EXPECT_EQ(ram_stores, (std::vector<std::pair<u32, u32>>{{code + 8, 0x10000000},
                                                                    {0x4BFC, 1},
                                                                    {code + 12, 0},
                                                                    {code + 20, 0},
                                                                    {code + 0, 0},
                                                                    {code + 4, 0}}));
            ASSERT_TRUE(m.call(kLookup, {kCode, 0}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "a second call finds the site patched";
            EXPECT_EQ(m.calls(kPrint).size(), 1u);
        },
        patch_test_bios());
}

// The boot program's geometry set-up after its B0 0x56 (whose table is the C0 table here): the shipped
// image knows the code, and its handler branches over the destination's load and the copy loop to the
// cache flush, so the kernel routine the table's seventh entry names is never overwritten.
TEST(PatchLookup, TheBootProgramsKernelCopyIsBranchedToItsCacheFlush)
{
    const std::vector<u32> code = {0x3C0A801E, 0x254A8EE8, 0x3C09801E, 0x8C420018, 0x25298F20, 0x8D430000,
                                   0x254A0004, 0x24420004, 0x1549FFFC, 0xAC43FFFC, 0x0C0748D9, 0x00000000,
                                   0x0C0748FD, 0x00000000, 0x3C01801E, 0x8C3F01B8};
    expect_lockstep([&code](BiosMachine& m) {
        serve_print(m);
        m.serve(kernel::A0_VECTOR, [](CPUState& cpu) -> u32 { return cpu.gpr[kT1] == 0x44 ? 0x55 : 0; });
        put_words(m, kCode, code);
        ASSERT_TRUE(m.call(kLookup, {kCode, 1}));
        const std::vector<Printed> p = printed(m);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].text, kFound);
        EXPECT_EQ(p[0].letter, u32{'C'});
        EXPECT_EQ(p[0].signature, reference_signature(code, {0x00, 0x55, 0x55, 0x00}));
        EXPECT_EQ(p[0].word3, 0xBFC26318u) << "the entry's name";
        ASSERT_EQ(m.calls(kernel::A0_VECTOR).size(), 1u) << "the flush after the patch";
        EXPECT_EQ(m.cpu.gpr[kV0], 0x55u);
        // The branch at code+8 lands on the flush's call: code+12 + 4 * 7 = code+40.
        std::vector<u32> want = code;
        want[0] = want[1] = want[3] = 0;
        want[2] = 0x10000007;
        for (u32 i = 0; i < 16; i++)
            EXPECT_EQ(m.read32(kCode + 4 * i), want[i]) << "word " << i;
        ASSERT_TRUE(m.call(kLookup, {kCode, 1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "patched once";
    });
}

TEST(PatchLookup, ADeclinedSiteIsLeftAsItIsWith2)
{
    struct Case {
        const std::vector<u32>* run;
        u32 kind, letter;
    };
    for (const Case& c : {Case{&kRun2, 0, 'B'}, Case{&kRun1, 1, 'C'}}) {
        SCOPED_TRACE(c.kind);
        expect_lockstep(
            [&c](BiosMachine& m) {
                serve_print(m);
                put_words(m, kCode, *c.run);
                ASSERT_TRUE(m.call(kLookup, {kCode, c.kind}));
                EXPECT_EQ(m.cpu.gpr[kV0], 2u);
                const std::vector<Printed> p = printed(m);
                ASSERT_EQ(p.size(), 1u);
                EXPECT_EQ(p[0].text, kFound);
                EXPECT_EQ(p[0].letter, c.letter);
                for (u32 i = 0; i < 16; i++)
                    EXPECT_EQ(m.read32(kCode + 4 * i), (*c.run)[i]);
                EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            },
            patch_test_bios());
    }
}

TEST(PatchLookup, AnAnswerOf0RunsTheEntryAgainUntilTheCountRunsOut)
{
    expect_lockstep(
        [](BiosMachine& m) {
            serve_print(m);
            m.stand_in(kAnswers0, 0);
            m.stand_in(kNeverReached, 1);
            m.cpu.write32(kSwitch, 1);
            put_words(m, kCode, kRun3);
            ASSERT_TRUE(m.call(kLookup, {kCode, 0}));
            EXPECT_EQ(m.calls(kAnswers0).size(), 7u) << "the seven entries left at position 4";
            EXPECT_TRUE(m.calls(kNeverReached).empty());
            for (const RowCall& c : m.calls(kAnswers0))
                EXPECT_EQ(c.gpr[kA0], kCode);
            const std::vector<Printed> p = printed(m);
            ASSERT_EQ(p.size(), 9u) << "seven found, then the unknown site's two";
            EXPECT_EQ(p[6].text, kFound);
            EXPECT_EQ(p[7].text, kUnknown);
            EXPECT_EQ(p[8].text, kPassed);
        },
        patch_test_bios());
}

}  // namespace KV_TEST_FILE
