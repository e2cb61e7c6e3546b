// The GPU library's texture pages and colour tables on the compiled text, in lockstep with the interpreter too: the
// page and table values in both layouts, the texture and table uploads (the rectangle they pass, the value they
// return whatever the upload did), the dumps through the hook as it stands at the call, and the draw-mode packet.
// The variant query is a row answering the variant a case names, the upload's front end a row where a test looks at
// its rectangle. On the emulated GPU: VRAM worked on by a guest program through the library, pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "library_program.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kTextureUpload = 0x801D3978, kTableUpload256 = 0x801D3A64, kTableUpload16 = 0x801D3ACC;
constexpr u32 kPageValue = 0x801D3C40, kTableValue = 0x801D3D10, kPageDump = 0x801D3D28, kTableDump = 0x801D3DF8;
constexpr u32 kDrawModePacket = 0x801D4148;
constexpr u32 kVariant = 0x801D48D4, kUploadFront = 0x801D4CB0, kVsync = 0x801DC3B4;
constexpr u32 kHook = 0x801DE318, kTextPage = 0x801CC1E4, kTextTable = 0x801CC1FC;
// Hooks of the test's own in data words that are never code; the callers' data in free RAM.
constexpr u32 kHookA = 0x801DE100, kHookB = 0x801DE104, kData = 0x80100000, kPacket = 0x80100400;

void expect_saved(GameMachine& m)
{
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
    for (int r = kS0; r <= kS3; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x5A000000u + r) << "register " << r;
}

bool call_saved(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    for (int r = kS0; r <= kS3; r++)
        m.cpu.gpr[r] = 0x5A000000u + r;
    return m.call(entry, args);
}

// ---- the values ------------------------------------------------------------------------------------------

struct PageCase {
    u32 depth, semi, x, y, standard, wide;
};
const PageCase kPages[] = {
    {2, 1, 640, 256, 0x013A, 0x04AA}, {0, 0, 0, 512, 0x0800, 0x0040},  {0, 0, 0, 768, 0x0810, 0x0060},
    {0, 0, 1024, 0, 0x0000, 0x0000},  {7, 6, 1023, 0, 0x01CF, 0x070F},
};

TEST(PageValue, EachVariantGetsItsLayoutAndIsAskedOnceForVariant1TwiceOtherwise)
{
    for (const PageCase& c : kPages)
        for (u32 variant : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " variant " << variant);
            GameMachine m;
            m.replace(kVariant, variant);
            ASSERT_TRUE(call_saved(m, kPageValue, {c.depth, c.semi, c.x, c.y}));
            const bool wide = variant == 1 || variant == 2;
            EXPECT_EQ(m.cpu.gpr[kV0], wide ? c.wide : c.standard);
            const std::vector<RowCall>& asked = m.calls(kVariant);
            ASSERT_EQ(asked.size(), variant == 1 ? 1u : 2u);
            EXPECT_EQ(asked[0].gpr[kRa], 0x801D3C6Cu);
            if (asked.size() == 2) {
                EXPECT_EQ(asked[1].gpr[kRa], 0x801D3C80u);
            }
            expect_saved(m);
        }
}

TEST(TableValue, XBy16AndYMakeTheValueWithAnArithmeticShift)
{
    const struct {
        u32 x, y, value, a0;
    } cases[] = {{0, 480, 0x7800, 0}, {0xFFFFFFF0, 0, 0x003F, 0x3F}, {64, 32, 0x0804, 4}, {1008, 1023, 0xFFFF, 63}};
    for (const auto& c : cases) {
        GameMachine m;
        ASSERT_TRUE(m.call(kTableValue, {c.x, c.y}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.value);
        EXPECT_EQ(m.cpu.gpr[kA0], c.a0);
    }
}

// ---- the uploads -----------------------------------------------------------------------------------------

struct Upload {
    u32 rect[4] = {};  // x, y, w, h as the upload's front end found them
    u32 data = 0, ra = 0;
};

// The upload's front end a row that keeps its rectangle and answers -1; the page value a row answering 0x12345678.
void texture_scenario(GameMachine& m, Upload& seen, u32 depth, u32 width)
{
    m.replace(kUploadFront, [&seen](CPUState& cpu) {
        for (u32 i = 0; i < 4; i++)
            seen.rect[i] = cpu.read16(cpu.gpr[kA0] + 2 * i);
        seen.data = cpu.gpr[kA1];
        seen.ra = cpu.gpr[kRa];
        return 0xFFFFFFFFu;
    });
    m.replace(kPageValue, 0x12345678);
    psx_write_word(BiosMachine::kStack + 16, 48);  // y, the width, the height
    psx_write_word(BiosMachine::kStack + 20, width);
    psx_write_word(BiosMachine::kStack + 24, 12);
    psx_write_half(BiosMachine::kStack - 48 + 20, 0xBEEF);  // what the stack held at the width
    ASSERT_TRUE(call_saved(m, kTextureUpload, {kData, depth, 3, 320}));
}

// A depth mode the library does not know would upload with whatever the stack held as the width: it takes
// width 0, so nothing is uploaded, and still returns the page value.
TEST(TextureUpload, TheWidthIn16BitUnitsFollowsTheDepthModeAndAnUnknownModeUploadsNothing)
{
    const struct {
        u32 depth, width;
        u16 want;
    } cases[] = {{0, 0xFFFFFFFB, 0xFFFF},
                 {0, 7, 1},
                 {0, 16, 4},
                 {1, 0xFFFFFFFD, 0xFFFF},
                 {1, 9, 4},
                 {2, 9, 9},
                 {3, 64, 0},
                 {0xFFFFFFFF, 64, 0},
                 {0x80000000, 64, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.depth << " width " << s32(c.width));
        GameMachine m;
        Upload seen;
        texture_scenario(m, seen, c.depth, c.width);
        EXPECT_EQ(seen.rect[0], 320u);
        EXPECT_EQ(seen.rect[1], 48u);
        EXPECT_EQ(seen.rect[2], c.want);
        EXPECT_EQ(seen.rect[3], 12u);
        EXPECT_EQ(seen.data, kData);
        EXPECT_EQ(seen.ra, 0x801D3A2Cu);
        const RowCall& value = m.calls(kPageValue).at(0);
        EXPECT_EQ(value.gpr[kA0], c.depth);
        EXPECT_EQ(value.gpr[kA1], 3u);
        EXPECT_EQ(value.gpr[kA2], 320u);
        EXPECT_EQ(value.gpr[kA3], 48u);
        EXPECT_EQ(value.gpr[kRa], 0x801D3A40u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x5678u) << "the value's low half, whatever the upload did";
        expect_saved(m);
    }
}

TEST(TableUpload, EachTableIsOneRowAndTheValueOfItsCornerComesBackWhateverTheUploadDid)
{
    const struct {
        u32 entry;
        u32 width, upload_ra, value_ra;
    } cases[] = {{kTableUpload256, 256, 0x801D3AA4, 0x801D3AB0}, {kTableUpload16, 16, 0x801D3B0C, 0x801D3B18}};
    for (const auto& c : cases)
        for (u32 result : {0u, 0xFFFFFFFFu}) {
            GameMachine m;
            Upload seen;
            m.replace(kUploadFront, [&seen, result](CPUState& cpu) {
                for (u32 i = 0; i < 4; i++)
                    seen.rect[i] = cpu.read16(cpu.gpr[kA0] + 2 * i);
                seen.data = cpu.gpr[kA1];
                seen.ra = cpu.gpr[kRa];
                return result;
            });
            ASSERT_TRUE(call_saved(m, c.entry, {kData, 64, 32}));
            EXPECT_EQ(seen.rect[0], 64u);
            EXPECT_EQ(seen.rect[1], 32u);
            EXPECT_EQ(seen.rect[2], c.width);
            EXPECT_EQ(seen.rect[3], 1u);
            EXPECT_EQ(seen.data, kData);
            EXPECT_EQ(seen.ra, c.upload_ra);
            EXPECT_EQ(m.cpu.gpr[kV0], 0x0804u);
            expect_saved(m);
        }
}

// ---- the dumps -------------------------------------------------------------------------------------------

struct Printed {
    u32 hook, format, a1, a2, a3, fifth, ra;
};

struct Hooks {
    std::vector<Printed> printed;
    explicit Hooks(GameMachine& m)
    {
        for (u32 hook : {kHookA, kHookB})
            m.replace(hook, [this, hook](CPUState& cpu) {
                printed.push_back({hook, cpu.gpr[kA0], cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3],
                                   cpu.read32(cpu.gpr[kSp] + 16), cpu.gpr[kRa]});
                return 0u;
            });
    }
};

// x is decoded with the page's four x bits: a standard value whose bit 4 (y's bit 8) is set gives 256 to y alone.
TEST(PageDump, TheFieldsOfEitherLayoutGoToTheHookThatIsInPlaceAtTheCall)
{
    const struct {
        u32 variant, value, depth, semi, x, y, ra;
    } cases[] = {{0, 0x013A, 2, 1, 640, 256, 0x801D3DE4},
                 {2, 0x04AA, 2, 1, 640, 256, 0x801D3D98},
                 {1, 0x0040, 0, 0, 0, 512, 0x801D3D98},
                 {3, 0x0810, 0, 0, 0, 768, 0x801D3DE4},
                 {0, 0xFFFF001F, 0, 0, 960, 256, 0x801D3DE4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " variant " << c.variant);
        GameMachine m;
        Hooks h(m);
        m.replace(kVariant, c.variant);
        for (u32 hook : {kHookA, kHookB}) {
            psx_write_word(kHook, hook);
            ASSERT_TRUE(call_saved(m, kPageDump, {c.value}));
        }
        ASSERT_EQ(h.printed.size(), 2u) << "one print a call";
        for (u32 i = 0; i < 2; i++) {
            const Printed& p = h.printed[i];
            EXPECT_EQ(p.hook, i ? kHookB : kHookA);
            EXPECT_EQ(p.format, kTextPage);
            EXPECT_EQ(p.a1, c.depth);
            EXPECT_EQ(p.a2, c.semi);
            EXPECT_EQ(p.a3, c.x);
            EXPECT_EQ(p.fifth, c.y);
            EXPECT_EQ(p.ra, c.ra);
        }
        EXPECT_EQ(m.calls(kVariant).size(), c.variant == 1 ? 2u : 4u) << "no other call";
        expect_saved(m);
    }
    GameMachine m;
    EXPECT_EQ(guest_text(m.cpu, kTextPage), "page %d/%d at %d,%d\n");
    EXPECT_EQ(guest_text(m.cpu, kTextTable), "clut at %d,%d\n");
}

TEST(TableDump, XAndYGoToTheHookThatIsInPlaceAtTheCall)
{
    GameMachine m;
    Hooks h(m);
    for (u32 hook : {kHookB, kHookA}) {
        psx_write_word(kHook, hook);
        ASSERT_TRUE(call_saved(m, kTableDump, {0xABCD0804}));
    }
    ASSERT_EQ(h.printed.size(), 2u);
    for (u32 i = 0; i < 2; i++) {
        EXPECT_EQ(h.printed[i].hook, i ? kHookA : kHookB);
        EXPECT_EQ(h.printed[i].format, kTextTable);
        EXPECT_EQ(h.printed[i].a1, 64u);
        EXPECT_EQ(h.printed[i].a2, 32u);
        EXPECT_EQ(h.printed[i].ra, 0x801D3E28u);
    }
    expect_saved(m);
}

// ---- the draw-mode packet --------------------------------------------------------------------------------

struct ModeCase {
    u32 variant, display, dither, page, word, v1, a3;
};
const ModeCase kModes[] = {
    {0, 1, 1, 0x1234, 0xE1000634, 2, 0xE1000200},      {2, 1, 1, 0x1234, 0xE1001A34, 0xE1000800, 0x1234},
    {1, 1, 1, 0x1234, 0xE1001A34, 0xE1000800, 0x1234}, {1, 0, 0, 0xFFFFFFFF, 0xE10027FF, 0xE1000000, 0xFFFFFFFF},
    {3, 0, 7, 0xFFFFFFFF, 0xE1000BFF, 2, 0xE1000200},  {0, 5, 0, 0x0001, 0xE1000401, 2, 0xE1000000},
};

void mode_scenario(GameMachine& m, const ModeCase& c)
{
    m.replace(kVariant, c.variant);
    psx_write_word(kPacket, 0x0F123456);
    psx_write_word(kPacket + 4, 0);
    psx_write_word(kPacket + 8, 0x55555555);
    ASSERT_TRUE(call_saved(m, kDrawModePacket, {kPacket, c.display, c.dither, c.page}));
}

TEST(DrawModePacket, TheWordTakesTheVariantsLayoutAndTheLengthIsOne)
{
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " " << c.display << c.dither);
        GameMachine m;
        mode_scenario(m, c);
        EXPECT_EQ(m.read32(kPacket), 0x01123456u) << "the link kept";
        EXPECT_EQ(m.read32(kPacket + 4), c.word);
        EXPECT_EQ(m.read32(kPacket + 8), 0x55555555u);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
        EXPECT_EQ(m.cpu.gpr[kV1], c.v1);
        EXPECT_EQ(m.cpu.gpr[kA3], c.a3);
        const std::vector<RowCall>& asked = m.calls(kVariant);
        ASSERT_EQ(asked.size(), c.variant == 1 ? 1u : 2u);
        EXPECT_EQ(asked[0].gpr[kRa], 0x801D417Cu);
        EXPECT_EQ(m.cpu.read8(kPacket + 3), 1u);
        if (asked.size() == 2) {
            EXPECT_EQ(asked[1].gpr[kRa], 0x801D4190u);
        }
        expect_saved(m);
    }
}

// ---- VRAM on the emulated GPU ------------------------------------------------------------------------------

// The run of the guest program gpu_vram_picture, called as a function (library_program.h): the VRAM region 160 x 64
// at the origin, the cycle count at its end and what it kept.
struct VramRun {
    std::vector<u16> pixels;
    u64 cycles = 0;
    std::vector<u32> results, texels, downloaded;
    std::vector<u16> table;
};

constexpr int kWidth = 160, kHeight = 64;

void vram_run(GameMachine& m, VramRun& r)
{
    GuestImage program;
    run_library_program(m, "gpu_vram_picture", program);
    r.pixels = vram_region(0, 0, kWidth, kHeight);
    r.cycles = psx_get_cycle_count();
    for (u32 i = 0; i < 14; i++)
        r.results.push_back(m.read32(program.symbol("results") + 4 * i));
    for (u32 i = 0; i < 32; i++) {
        r.texels.push_back(m.read32(program.symbol("texels") + 4 * i));
        r.downloaded.push_back(m.read32(program.symbol("downloaded") + 4 * i));
    }
    for (u32 i = 0; i < 16; i++)
        r.table.push_back(m.cpu.read16(program.symbol("table") + 2 * i));
}

// The region as the rules give it, from VRAM cleared to 0: the background filled, the texture's words as pixels,
// the table's row, the band, the copy of a snapshot, and two sprites of the texture through the table (colour 0
// transparent), clipped to the drawing area put back after the band.
std::vector<u16> vram_by_the_rules(const VramRun& r)
{
    std::vector<u16> want(kWidth * kHeight, 0);
    auto at = [&want](int x, int y) -> u16& { return want[y * kWidth + x]; };
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            at(x, y) = rgb555(2, 4, 16);
    for (int v = 0; v < 16; v++)
        for (int k = 0; k < 4; k++)
            at(64 + k, v) = u16(r.texels[2 * v + k / 2] >> (16 * (k % 2)));
    for (int i = 0; i < 16; i++)
        at(64 + i, 32) = r.table[i];
    for (int y = 40; y < 48; y++)
        for (int x = 0; x < 65; x++)
            at(x, y) = rgb555(31, 16, 0);
    const std::vector<u16> snapshot = want;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            at(80 + x, 44 + y) = snapshot[(36 + y) * kWidth + 40 + x];
    const int starts[2][2] = {{8, 8}, {120, 20}};
    for (const auto& s : starts)
        for (int v = 0; v < 16; v++)
            for (int u = 0; u < 16; u++) {
                const u16 c = r.table[(u ^ v) & 15];
                if (c && s[0] + u < 128 && s[1] + v < 64)
                    at(s[0] + u, s[1] + v) = c;
            }
    return want;
}

TEST(VramOnTheGpu, FillsUploadsACopyAndSpritesOfTheUploadedTextureDrawAsTheRulesGive)
{
    GameMachine m;
    VramRun run;
    vram_run(m, run);
    const std::vector<u32> results = {0, 0, 0, 0x0001, 0x0804, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(run.results, results) << "every operation ran at once; the page and table values of (64, 0), (64, 32)";
    EXPECT_EQ(run.downloaded, run.texels) << "the download returns the uploaded words";
    EXPECT_EQ(picture_differences(run.pixels, vram_by_the_rules(run), kWidth, kHeight), "");
    EXPECT_TRUE(golden_matches("game/gpu_vram", run.pixels, kWidth, kHeight));
    // In lockstep (cycles, stores and RAM compared there), both runs leave the same VRAM.
    static std::vector<VramRun> runs;
    runs.clear();
    expect_game_lockstep([](GameMachine& g) {
        runs.emplace_back();
        vram_run(g, runs.back());
    });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].pixels, runs[0].pixels);
    EXPECT_EQ(runs[1].cycles, runs[0].cycles);
    EXPECT_EQ(runs[0].pixels, run.pixels);
}

// ---- lockstep ---------------------------------------------------------------------------------------------

TEST(GpuTexture, CompiledAndInterpretedAgreeInLockstep)
{
    for (const PageCase& c : kPages)
        for (u32 variant : {0u, 1u, 2u})
            expect_game_lockstep([&c, variant](GameMachine& m) {
                Hooks h(m);
                m.replace(kVariant, variant);
                psx_write_word(kHook, kHookA);
                m.call(kPageValue, {c.depth, c.semi, c.x, c.y});
                m.call(kTableValue, {c.x, c.y});
                m.call(kPageDump, {c.standard});
                m.call(kTableDump, {c.y});
            });
    for (u32 depth : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
        for (u32 width : {7u, 0xFFFFFFFBu})
            expect_game_lockstep([depth, width](GameMachine& m) {
                static Upload seen;
                texture_scenario(m, seen, depth, width);
            });
    for (u32 entry : {kTableUpload256, kTableUpload16})
        expect_game_lockstep([entry](GameMachine& m) {
            m.replace(kUploadFront, 0xFFFFFFFF);
            m.call(entry, {kData, 64, 32});
        });
    for (const ModeCase& c : kModes)
        expect_game_lockstep([&c](GameMachine& m) { mode_scenario(m, c); });
}

}  // namespace KV_TEST_FILE
