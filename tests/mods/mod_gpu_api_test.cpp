// What plug-ins call for the picture: an image loaded into VRAM on the GPU's ports, texture banks with
// their cap and resolver, and the bank key and precision trailer of the packets in their arenas.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "gpu/gpu_regs.h"
#include "mods/mod_gpu_hooks.h"
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "support/gpu_ports.h"
#include "support/machine.h"

namespace KV_TEST_FILE {

// Every word written to the GPU's ports while a test records them (linked with --wrap): 0 GP0, 1 GP1.
static std::vector<std::pair<int, u32>>* s_port_words = nullptr;
// The linker's --wrap works on the symbol as it stands in the object file, here the mangled C++
// names of gpu_write_gp0(u32) and gpu_write_gp1(u32). extern "C" keeps the compiler from mangling
// these declarations again. If the parameter type of either function changes, its mangled name
// changes too, and the names here and in the link options must follow.
extern "C" void __real__Z13gpu_write_gp0j(u32 word);
extern "C" void __real__Z13gpu_write_gp1j(u32 word);
// Calls to the GP0 port land here. The word is noted first and then passed on to the real
// function, so the GPU still acts on it while a test records.
extern "C" void __wrap__Z13gpu_write_gp0j(u32 word)
{
    if (s_port_words)
        s_port_words->push_back({0, word});
    __real__Z13gpu_write_gp0j(word);
}
extern "C" void __wrap__Z13gpu_write_gp1j(u32 word)
{
    if (s_port_words)
        s_port_words->push_back({1, word});
    __real__Z13gpu_write_gp1j(word);
}

namespace {

constexpr u32 kImage = 0x80040000;
using PortWords = std::vector<std::pair<int, u32>>;

// The mask keeps the offset within the 2 MiB of RAM, so 0x80040000 becomes 0x40000 whatever the
// segment bits are. The size is not checked: the caller keeps the bytes within RAM.
void put_ram(u32 address, const void* bytes, size_t size) { std::memcpy(ram + (address & 0x1FFFFF), bytes, size); }

// The shift binds tighter than the mask, so this gives bits 29 and 30 of GPUSTAT, the DMA
// direction last set by GP1 command 0x04: 0x04000002 reads back as 2.
u32 dma_direction_bits() { return gpu_read_gpustat() >> 29 & 3; }

struct ModVramLoad : testing::Test {
    void SetUp() override { gpu.boot(); }
    // A test may leave the recorder on its own local list; clearing the pointer here keeps later
    // port writes from reaching a list that is gone.
    void TearDown() override { s_port_words = nullptr; }
    // Loads a w x h image whose pixel i is `base` + i; the words written to the GPU's ports.
    PortWords load(u32 x, u32 y, u32 w, u32 h, u16 base, int* result)
    {
        // One halfword more than the image is stored and copied, so with an odd pixel count the
        // unused half of the last word has a known value, 0xDEAD, that expected() can name.
        std::vector<u16> pixels(w * h + 1, 0xDEAD);
        for (u32 i = 0; i < w * h; ++i)
            pixels[i] = static_cast<u16>(base + i);
        put_ram(kImage, pixels.data(), pixels.size() * 2);
        gpu.gp1(0x04000001);  // a direction the load must change
        PortWords words;
        s_port_words = &words;
        *result = psx_mod_psyq_load_image(x, y, w, h, kImage);
        s_port_words = nullptr;
        return words;
    }
    // What the console library writes for the image: DMA off, the cache cleared, the rectangle, the
    // pixels two to a word (the last padded).
    static PortWords expected(u32 x, u32 y, u32 w, u32 h, u16 base)
    {
        PortWords words = {{1, 0x04000000}, {0, 0x01000000}, {0, 0xA0000000}, {0, x | y << 16}, {0, w | h << 16}};
        // The first pixel of a pair is the low half: with base 0x1000 the first word is
        // 0x10011000. For 5 x 5 the last step has i = 24 and no pixel 25, so its high half is the
        // 0xDEAD that load() put after the image.
        for (u32 i = 0; i < w * h; i += 2)
            words.push_back(
                {0, static_cast<u32>(base + i) | (i + 1 < w * h ? static_cast<u32>(base + i + 1) : 0xDEADu) << 16});
        return words;
    }
    GpuPorts gpu;
};

TEST_F(ModVramLoad, AnImageGoesThroughTheGpuPortsIntoVram)
{
    int ok = 0;
    PortWords large = expected(100, 50, 16, 2, 0x1000);
    large.push_back({1, 0x04000002});
    EXPECT_EQ(load(100, 50, 16, 2, 0x1000, &ok), large) << "16 data words; more than 30 pixels end with GP1 0x04000002";
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(dma_direction_bits(), 2u);
    const u16* vram = gpu_get_vram();
    for (u32 i = 0; i < 32; ++i)
        ASSERT_EQ(vram[(50 + i / 16) * 1024 + 100 + i % 16], 0x1000 + i) << i;

    EXPECT_EQ(load(200, 300, 5, 5, 0x2000, &ok), expected(200, 300, 5, 5, 0x2000))
        << "25 pixels round up to 13 words, and no GP1 after them";
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(dma_direction_bits(), 0u) << "a small image leaves the port with DMA off";
    for (u32 i = 0; i < 25; ++i)
        ASSERT_EQ(vram[(300 + i / 5) * 1024 + 200 + i % 5], 0x2000 + i) << i;
    // A 26th pixel would be at row 305, column 200, the start of a sixth row; 0xDEAD there would
    // mean the padding was drawn.
    EXPECT_EQ(vram[305 * 1024 + 200], 0) << "the padding halfword is not a pixel";
}

TEST_F(ModVramLoad, ARectangleOutsideVramOrPixelsOutsideRamAreRefused)
{
    // A 4 x 4 image takes 32 bytes, so from 0x801FFFF8, 8 bytes before the end of RAM, it runs
    // over. The accepted case after the loop needs 16 bytes from 0x801FFFF0 and ends exactly at
    // the limit.
    const struct {
        u32 x, y, w, h, address;
        const char* rule;
    } refused[] = {
        {0, 0, 0, 4, kImage, "no width"},
        {0, 0, 4, 0, kImage, "no height"},
        {1024, 0, 1, 1, kImage, "x past VRAM"},
        {0, 512, 1, 1, kImage, "y past VRAM"},
        {0, 0, 1025, 1, kImage, "wider than VRAM"},
        {0, 0, 1, 513, kImage, "taller than VRAM"},
        {0, 0, 4, 4, kImage + 2, "pixels not word-aligned"},
        {0, 0, 4, 4, 0xC0000000, "above KSEG1"},
        {0, 0, 4, 4, 0x801FFFF8, "runs past the end of RAM"},
        {0, 0, 4, 4, 0x80800000, "the packet arena is not RAM"},
    };
    PortWords words;
    s_port_words = &words;
    for (const auto& r : refused)
        EXPECT_EQ(psx_mod_psyq_load_image(r.x, r.y, r.w, r.h, r.address), 0) << r.rule;
    EXPECT_TRUE(words.empty()) << "nothing reaches the GPU";
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 4, 2, 0x801FFFF0), 1) << "the last 16 bytes of RAM";
}

// A w x h image whose pixels all hold `value`.
std::vector<u16> image(u32 w, u32 h, u16 value) { return std::vector<u16>(w * h, value); }

// Banks outlive a test, so they are dropped on both sides of each one; otherwise ids and bytes
// used by an earlier test would count here.
struct ModTextureBanks : testing::Test {
    void SetUp() override { mod_texture_banks_reset_for_tests(); }
    void TearDown() override { mod_texture_banks_reset_for_tests(); }
};

TEST_F(ModTextureBanks, ABankIsDefinedOnceAndTheCapHoldsOverAll)
{
    const std::vector<u16> a = image(64, 64, 0x1234), b = image(64, 64, 0x4321);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 64, 64, a.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 64, 64, a.data()), 1) << "the same image again";
    EXPECT_EQ(psx_mod_define_texture_bank(1, 64, 64, b.data()), 0) << "another image never replaces a bank";
    EXPECT_EQ(psx_mod_define_texture_bank(1, 32, 128, a.data()), 0) << "nor does another size";
    int w = 0, h = 0;
    const u16* pixels = mod_texture_bank_pixels(1, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(std::memcmp(pixels, a.data(), 8192), 0);
    EXPECT_NE(pixels, a.data()) << "the bank holds its own copy";

    const std::vector<u16> one = image(1, 1, 7);
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 1, 1, one.data()), 0) << "its low 16 bits are 0";
    EXPECT_EQ(psx_mod_define_texture_bank(2, 0, 1, one.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(2, 1025, 1, one.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(2, 1, 513, one.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(2, 1, 1, nullptr), 0);
    EXPECT_EQ(mod_texture_bank_pixels(2, &w, &h), nullptr);
    EXPECT_EQ(w, 0) << "no bank is 0 x 0";

    // Bank 1's 8,192 bytes count once: 255 banks of 1 MiB and one of 1 MiB less 8,192 bytes fill the
    // 256 MiB exactly, and then nothing more fits.
    const std::vector<u16> full = image(1024, 512, 0x5555);
    for (u32 id = 2; id < 2 + 255; ++id)
        ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, full.data()), 1) << id;
    EXPECT_EQ(psx_mod_define_texture_bank(300, 1024, 512, full.data()), 0) << "1 MiB more passes the cap";
    // 1024 x 508 pixels at 2 bytes are 1,040,384 bytes, which is 1 MiB less the 8,192 of bank 1.
    // The refused attempt just before left id 300 free, so it can still be defined with this size.
    EXPECT_EQ(psx_mod_define_texture_bank(300, 1024, 508, full.data()), 1) << "what is left fits";
    EXPECT_EQ(psx_mod_define_texture_bank(301, 1, 1, one.data()), 0) << "the cap is reached";
    EXPECT_EQ(psx_mod_define_texture_bank(2, 1024, 512, full.data()), 1) << "a known image still answers 1";
}

u64 s_resolved_key = 0;
int s_resolver_calls = 0;
void define_from_key(u64 key, int* width, int* height)
{
    ++s_resolver_calls;
    s_resolved_key = key;
    int w = 0, h = 0;
    // A lookup from inside the resolver does not call it again.
    EXPECT_EQ(mod_texture_bank_pixels(key, &w, &h), nullptr);
    // For key 0x0000ABCD00000009 the fill is 0xABCD, from the upper half, and the bank id is 9,
    // from the lower half. The fill is how the test sees that the key reached the resolver uncut.
    const std::vector<u16> px = image(2, 3, static_cast<u16>(key >> 32));
    psx_mod_define_texture_bank(static_cast<u32>(key), 2, 3, px.data());
    *width = *height = -1;  // the lookup writes the bank's own size
}

TEST_F(ModTextureBanks, AnUndefinedBankGoesToTheResolverWithTheWholeKey)
{
    int w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(5, nullptr, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(0x700000000ull, &w, &h), nullptr) << "the low 16 bits name no bank";
    psx_mod_set_texture_bank_resolver(define_from_key);
    EXPECT_EQ(mod_texture_bank_pixels(0x700000000ull, &w, &h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0);

    const u16* pixels = mod_texture_bank_pixels(0x0000ABCD00000009ull, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(s_resolver_calls, 1);
    EXPECT_EQ(s_resolved_key, 0x0000ABCD00000009ull);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pixels[5], 0xABCD);
    // The id alone finds the bank that was made under the longer key, at the same address, so the
    // upper bits play no part once it is defined.
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), pixels);
    EXPECT_EQ(s_resolver_calls, 1) << "a defined bank needs no resolver";
    psx_mod_set_texture_bank_resolver(nullptr);
}

TEST_F(ModTextureBanks, ARenderThreadSeesABankWholeOrNotAtAll)
{
    // Bank i is (i % 61 + 1) x 4 pixels, all holding i. The reader checks every bank it sees against
    // that while the writer defines them; the last round sees all of them.
    constexpr u32 kBanks = 3000;
    std::atomic<bool> written{false};
    std::atomic<u32> torn{0}, seen{0};
    std::thread reader([&] {
        bool last = false;
        while (!last) {
            // The flag is read before the pass, not after it, so a pass that saw it set starts
            // when all banks are defined and must find all 3,000. The acquire load pairs with the
            // release store below, which makes the defined banks visible to this thread.
            last = written.load(std::memory_order_acquire);
            u32 found = 0;
            for (u32 id = 1; id <= kBanks; ++id) {
                int w = 0, h = 0;
                const u16* px = mod_texture_bank_pixels(id, &w, &h);
                if (!px) {
                    if (w != 0 || h != 0)
                        torn.fetch_add(1);
                    continue;
                }
                ++found;
                // Widths run from 1 to 61 and change with each id (id 60 gives 61, id 61 gives 1),
                // so a size paired with the pixels of a neighbouring bank would show.
                if (w != static_cast<int>(id % 61 + 1) || h != 4)
                    torn.fetch_add(1);
                for (int i = 0; i < w * h; ++i)
                    if (px[i] != static_cast<u16>(id))
                        torn.fetch_add(1);
            }
            seen.store(found);
        }
    });
    for (u32 id = 1; id <= kBanks; ++id) {
        const std::vector<u16> px = image(id % 61 + 1, 4, static_cast<u16>(id));
        ASSERT_EQ(psx_mod_define_texture_bank(id, id % 61 + 1, 4, px.data()), 1);
    }
    written.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(seen.load(), kBanks);
}

TEST_F(ModTextureBanks, OnlyTranslucentBankTrianglesWithoutMaskCheckBatch)
{
    // The first five rows vary semi alone: 0, 1 and 3 can be batched, 2 and -1 cannot. The last
    // three start from the first row and change one of the other inputs each, so every condition
    // is seen to block by itself.
    const struct {
        int batching, selected, mask, semi, expected;
    } cases[] = {
        {1, 1, 0, 0, 1},  {1, 1, 0, 1, 1}, {1, 1, 0, 3, 1}, {1, 1, 0, 2, 0},
        {1, 1, 0, -1, 0}, {1, 1, 1, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        psx_mod_set_texture_bank_batching(c.batching);
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.semi), c.expected)
            << c.batching << c.selected << c.mask << " semi " << c.semi;
    }
}

// The nine words of a shaded textured triangle naming bank `key` (command 0x34..0x37).
std::vector<u32> packet_words(u32 command, u32 key)
{
    // The low byte of the key goes into the top byte of the second vertex's colour word and the
    // next byte into the third's: key 0x1234 gives 0x34808080 and 0x12808080. Anything above 16
    // bits is shifted out.
    return {command << 24 | 0x808080,    0x00100010, 0x00000000, (key & 0xFF) << 24 | 0x808080, 0x00100020, 0x00000010,
            (key >> 8) << 24 | 0x808080, 0x00200010, 0x00001010};
}

void write_packet(u32 address, const std::vector<u32>& words)
{
    for (size_t i = 0; i < words.size(); ++i)
        psx_mod_write_word(address + static_cast<u32>(4 * i), words[i]);
}

void write_float(u32 address, float value)
{
    // The bits are copied, not the value converted: 0.5f is written as 0x3F000000, where a cast
    // would give 0.
    u32 word;
    std::memcpy(&word, &value, 4);
    psx_mod_write_word(address, word);
}

// A trailer after the packet at `address`: the tag, three perspective values, six positions.
void write_trailer(u32 address, const float (&w)[3], const float (&xy)[6])
{
    // The packet is nine words, so the trailer starts at byte 36. Three floats from byte 40 and
    // six from byte 52 end at byte 76, the space a packet and its trailer need in an arena.
    psx_mod_write_word(address + 36, 0x48545031);
    for (int i = 0; i < 3; ++i)
        write_float(address + 40 + 4 * i, w[i]);
    for (int i = 0; i < 6; ++i)
        write_float(address + 52 + 4 * i, xy[i]);
}

struct ModTexturePackets : ModTextureBanks {
    void SetUp() override
    {
        ModTextureBanks::SetUp();
        test_machine_boot(&cpu, dir);
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(ModTexturePackets, APacketInAnArenaCarriesItsBankKey)
{
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "shorter than a packet and a bit";
    const u32 small = psx_mod_alloc_texture_packet_memory(40, 4);
    ASSERT_NE(small, 0u);
    const std::vector<u32> words = packet_words(0x34, 0x1234);
    write_packet(small, words);
    // The packet takes 36 bytes of the 40. At an offset of 4 it ends exactly at the arena's end;
    // at 8 it would need 44.
    EXPECT_EQ(mod_texture_packet_bank(small, words.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank(small + 4, words.data(), 9), 0x1234u) << "the packet still fits";
    EXPECT_EQ(mod_texture_packet_bank(small + 8, words.data(), 9), 0u) << "its last word would pass the arena";
    EXPECT_EQ(mod_texture_packet_bank(small & 0x1FFFFFFF, words.data(), 9), 0x1234u) << "any segment";
    for (u32 command : {0x35u, 0x36u, 0x37u})
        EXPECT_EQ(mod_texture_packet_bank(small, packet_words(command, 0x0102).data(), 9), 0x0102u) << command;
    EXPECT_EQ(mod_texture_packet_bank(small, packet_words(0x30, 0x1234).data(), 9), 0u) << "untextured";
    EXPECT_EQ(mod_texture_packet_bank(small, packet_words(0x3C, 0x1234).data(), 9), 0u) << "a quad";
    EXPECT_EQ(mod_texture_packet_bank(small, words.data(), 12), 0u) << "not nine words";
    EXPECT_EQ(mod_texture_packet_bank(small, nullptr, 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(0x80010000, words.data(), 9), 0u) << "outside every texture arena";

    float w[3], xy[6];
    write_trailer(small, {0.5f, 0.5f, 0.5f}, {0, 0, 1, 1, 2, 2});
    EXPECT_EQ(mod_texture_packet_precision(small, w, xy), 0) << "a 40-byte arena has no room for a trailer";
}

TEST_F(ModTexturePackets, APrecisionTrailerIsCheckedValueByValue)
{
    // 76 bytes for packet and trailer plus one spare word, so the trailer checks below can shift
    // the start by 4 and still fit.
    const u32 arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    write_packet(arena, packet_words(0x34, 3));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The first row sits on the limits: 1 for perspective, -2048 and 2048 for positions. Each
    // other row spoils a single value, at differing places, so a check that looked at only the
    // first one would fail.
    const struct {
        float w[3];
        float xy[6];
        int expected;
        const char* rule;
    } cases[] = {
        {{1.0f, 0.25f, 0.001f}, {-2048, 2048, 10.5f, -3.25f, 0, 100}, 1, "the limits pass"},
        {{0.0f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, 0}, 0, "a perspective value of 0"},
        {{0.5f, 1.5f, 0.5f}, {0, 0, 0, 0, 0, 0}, 0, "a perspective value above 1"},
        {{0.5f, 0.5f, nan}, {0, 0, 0, 0, 0, 0}, 0, "not a number"},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 3000, 0, 0, 0}, 0, "a position of 3,000 pixels"},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, -inf}, 0, "an infinite position"},
    };
    for (const auto& c : cases) {
        write_trailer(arena, c.w, c.xy);
        float w[3] = {}, xy[6] = {};
        ASSERT_EQ(mod_texture_packet_precision(arena, w, xy), c.expected) << c.rule;
        if (c.expected) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(w[i], c.w[i]);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(xy[i], c.xy[i]);
        }
    }
    write_trailer(arena, {0.5f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, 0});
    // Only the tag changes here and is then put back, so the two answers differ by the tag alone.
    psx_mod_write_word(arena + 36, 0x48545032);
    float w[3], xy[6];
    EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), 0) << "no trailer tag";
    psx_mod_write_word(arena + 36, 0x48545031);
    EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), 1);
    // 4 + 76 = 80 is the arena's size exactly; from offset 8 the end would be 84.
    write_trailer(arena + 4, {0.5f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(mod_texture_packet_precision(arena + 4, w, xy), 1) << "the trailer's last word is the arena's";
    write_trailer(arena + 8, {0.5f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(mod_texture_packet_precision(arena + 8, w, xy), 0) << "it would pass the arena";
}

TEST_F(ModTexturePackets, SixteenArenasAtMost)
{
    u32 made = 0;
    // The loop ends when an allocation returns 0. The assertion stops it at a 17th arena, so a
    // lost limit fails the test instead of looping on.
    while (psx_mod_alloc_texture_packet_memory(40, 4))
        ASSERT_LE(++made, 16u);
    EXPECT_EQ(made, 16u);
}

}  // namespace
}  // namespace KV_TEST_FILE
