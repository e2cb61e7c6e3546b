// GPU diagnostics: the upload history and the read ring with their limits, the guest context an upload
// records, the register text and VRAM peeks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/guest_position.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_regs.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"

namespace {

// debug_cpu_ptr is global and one of the tests points it at its own CPU. The old value is taken
// when the fixture is constructed and put back in TearDown, so later tests do not see that CPU.
class GpuDiag : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        // Follows the boot, so that a test starts from an empty history whatever the boot sent.
        gpu_diag_reset();
    }
    void TearDown() override { debug_cpu_ptr = saved_cpu; }
    GpuPorts gpu;
    CPUState* saved_cpu = debug_cpu_ptr;
};

TEST_F(GpuDiag, TheReadRingKeepsTheLast256AndStoresFourWordsOfEachRead)
{
    // Each command uses its own number as x, which later tells which entries survived. 300
    // commands in a ring of 256 push out the first 44.
    for (u32 i = 0; i < 300; i++)
        gpu.gp0({0xC0000000, gp0_xy(static_cast<int>(i), 1), gp0_xy(1, 1)});
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256u);
    u16 x = 0, w = 0;
    // Outputs the caller does not want may be null.
    ASSERT_EQ(gpu_get_c0_history(0, &x, nullptr, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(x, 44) << "index 0 is the 45th command";
    ASSERT_EQ(
        gpu_get_c0_history(255, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    EXPECT_EQ(x, 299);
    EXPECT_EQ(
        gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(gpu_get_c0_frame(256), 0u);

    // Twelve pixels make six words, more than the four that an entry stores. The low half holds
    // the left pixel, so the first word is 0x01010100.
    for (int i = 0; i < 12; i++)
        vram[7 * VRAM_WIDTH + 30 + i] = static_cast<u16>(0x100 + i);
    gpu.gp0({0xC0000000, gp0_xy(30, 7), gp0_xy(12, 1)});
    for (int i = 0; i < 6; i++)
        gpu.gpuread();
    u32 first = 0, second = 0, reads = 0;
    ASSERT_EQ(
        gpu_get_c0_history(255, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second, &reads),
        1);
    // The new read has taken the newest slot, 255. Its count goes on to 6 although only the first
    // four words are kept.
    EXPECT_EQ(first, 0x01010100u);
    EXPECT_EQ(second, 0x01030102u);
    EXPECT_EQ(reads, 6u);
    gpu.gpuread();  // the latch, after the transfer ended: not counted
    gpu_get_c0_history(255, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &reads);
    EXPECT_EQ(reads, 6u);
}

TEST_F(GpuDiag, TheUploadHistoryHoldsTheFirst128WithTheirGuestContext)
{
    CPUState& cpu = gpu.cpu;
    debug_cpu_ptr = &cpu;
    cpu.gpr[29] = 0x80001000;
    cpu.gpr[31] = 0x80020000;
    cpu.gpr[4] = 0xA0;
    // Ten marked words at the guest stack pointer; address 0x80001000 is offset 0x1000 in RAM.
    for (u32 k = 0; k < 10; k++)
        psx_store_le32(ram + 0x1000 + 4 * k, 0x5000 + k);
    g_debug_current_func_addr = 0x80031234;
    // An upload of 2 by 1 pixels carries exactly one data word, and adding i makes it different
    // for each upload. Unlike the read ring, this history stops when full, so index 127 is the
    // 128th upload and not the last.
    for (int i = 0; i < 130; i++)
        gpu.gp0({0xA0000000, gp0_xy(i, 2), gp0_xy(2, 1), 0x00070006u + static_cast<u32>(i)});
    EXPECT_EQ(gpu_get_a0_count(), 128u);
    u16 x = 0, w = 0;
    u32 word = 0, words = 0;
    ASSERT_EQ(gpu_get_a0_history(127, &x, nullptr, &w, nullptr, &word, nullptr, &words), 1);
    EXPECT_EQ(x, 127);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(word, 0x00070006u + 127);
    EXPECT_EQ(words, 1u) << "the 129th and 130th uploads' words went nowhere";
    EXPECT_EQ(gpu_get_a0_history(128, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    u32 func = 0, sp = 0, ra = 0, stack[10] = {}, a0 = 0;
    ASSERT_EQ(gpu_get_a0_extra(0, &func, &sp, &ra, nullptr, stack), 1);
    EXPECT_EQ(func, 0x80031234u);
    EXPECT_EQ(sp, 0x80001000u);
    EXPECT_EQ(ra, 0x80020000u);
    EXPECT_EQ(stack[0], 0x5000u);
    EXPECT_EQ(stack[9], 0x5009u);
    ASSERT_EQ(gpu_get_a0_src(0, nullptr, &a0, nullptr, nullptr), 1);
    EXPECT_EQ(a0, 0xA0u);

    // A stack at the top of RAM: only the words that lie inside it are read.
    gpu_diag_reset();
    // Eight bytes below the end of RAM leave room for two of the ten stack words.
    cpu.gpr[29] = 0x80000000 + g_psx_ram_size - 8;
    psx_store_le32(ram + g_psx_ram_size - 8, 1);
    psx_store_le32(ram + g_psx_ram_size - 4, 2);
    psx_store_le32(ram + g_psx_ram_size, 3);  // the guard bytes past RAM
    gpu.gp0({0xA0000000, 0, gp0_xy(2, 1), 0});
    ASSERT_EQ(gpu_get_a0_extra(0, nullptr, nullptr, nullptr, nullptr, stack), 1);
    EXPECT_EQ(stack[0], 1u);
    EXPECT_EQ(stack[1], 2u);
    // The array still held 0x5002 here from the first upload, so 0 shows that the entry was
    // written, and with neither the old value nor the guard's 3.
    EXPECT_EQ(stack[2], 0u);
}

TEST_F(GpuDiag, TheRegisterTextIsCutShortButTerminated)
{
    char small[16];
    std::memset(small, 'x', sizeof small);
    gpu_cosim_dump(small, sizeof small);
    // Sixteen bytes hold 15 characters and the terminator, so the text stops in the middle of the
    // second name.
    EXPECT_EQ(std::string(small), " texpage_x 0 te");
    char one[1] = {'x'};
    gpu_cosim_dump(one, 1);
    EXPECT_EQ(one[0], 'x') << "below two bytes nothing is written";

    gpu.gp0(0xE5000000 | 0x7FEu);  // draw offset x -2
    // Four pixels need two data words and none is sent, so the dump catches an upload with 2 words
    // remaining. Values are printed in hexadecimal, which is why an offset of -2 reads fffffffe.
    gpu.gp0({0xA0000000, gp0_xy(3, 4), gp0_xy(2, 2)});
    std::string text(4096, '\0');
    gpu_cosim_dump(text.data(), static_cast<u32>(text.size()));
    text.resize(std::strlen(text.c_str()));
    EXPECT_NE(text.find(" draw_offset_x fffffffe draw_offset_y 0 hres1 0"), std::string::npos) << text;
    EXPECT_NE(text.find(" gp0_cmd_buf0 a0000000 gp0_cmd_buf1 00040003"), std::string::npos) << text;
    EXPECT_NE(text.find(" vram_write_remaining 2 vram_read_active 0"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // The searched text is 17 characters long, so this position means that it ends the dump.
    EXPECT_EQ(text.rfind(" vram_read_row 0\n"), text.size() - 17);
}

TEST_F(GpuDiag, PeeksReadVramInsideItsBoundsOnly)
{
    vram[6 * VRAM_WIDTH + 5] = 0x7C1F;
    EXPECT_EQ(gpu_vram_peek(5, 6), 0x7C1F);
    // A peek that wrapped would return this value for both positions below; 0 shows that they are
    // refused.
    vram[0] = 0x1234;
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
    i32 area[6];
    gpu.gp0(0xE4000000 | 200u << 10 | 300u);
    gpu_get_draw_area(area);
    EXPECT_EQ(area[2], 300);
    EXPECT_EQ(area[3], 200);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    // Neither 9 may survive: with nothing in the ring, both ends of the span are set to 0.
    u32 oldest = 9, newest = 9;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    EXPECT_EQ(oldest + newest, 0u);
}

}  // namespace
