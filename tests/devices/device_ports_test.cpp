/*
 * Checks g_device_ports, the global table of function pointers through which the DMA channels and
 * timers reach the drive, SPU and GPU. The tests take it in three states: as filled at program
 * load, with the drive and SPU entries emptied, and with the SPU write entry swapped for a
 * recorder. Because the table outlives a test, the fixture copies it first and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cdrom/cdrom.h"
#include "core/cycles.h"
#include "devices/device_ports.h"
#include "devices/dma.h"
#include "gpu/gp0.h"
#include "gpu/vblank.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/gpu_ports.h"

namespace KV_TEST_FILE {

constexpr u32 kDpcr = 0x1F8010F0, kMadr4 = 0x1F8010C0, kBcr4 = 0x1F8010C4, kChcr4 = 0x1F8010C8;
// Bit 24 starts the channel, bit 9 selects block sync and bit 0 the direction from RAM to the
// device.
constexpr u32 kStartBlockFromRam = 0x01000201;

std::vector<u32> s_spu_words;
u32 recorded_spu_write(u32 word)
{
    s_spu_words.push_back(word);
    return 0;
}

// Every test leaves the ports as the devices above filled them.
class DevicePorts : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        dma_init();
        saved = g_device_ports;
        s_spu_words.clear();
    }
    void TearDown() override
    {
        g_device_ports = saved;
        dma_init();
    }
    GpuPorts gpu;
    ::DevicePorts saved;
};

TEST_F(DevicePorts, TheDevicesAboveFillTheirPortsAsTheProgramLoads)
{
    EXPECT_EQ(g_device_ports.cdrom.read, cdrom_dma_read) << "channel 3 reads the drive's sector stream";
    EXPECT_EQ(g_device_ports.cdrom.ready, cdrom_dma_ready);
    EXPECT_NE(g_device_ports.cdrom.sector, nullptr) << "the transfer history notes the sector";
    EXPECT_EQ(g_device_ports.spu.write, spu_dma_write) << "channel 4 writes sound RAM";
    EXPECT_EQ(g_device_ports.spu.read, spu_dma_read);
    EXPECT_EQ(g_device_ports.spu.ctrl, spu_ctrl_read) << "the sample events follow SPUCNT";
    EXPECT_EQ(g_device_ports.gpu.gp0_write, gpu_write_gp0) << "channel 2 feeds GP0";
    EXPECT_EQ(g_device_ports.gpu.vblank_tick, gpu_vblank_tick) << "the timers' VBlank is the GPU's tick";
}

TEST_F(DevicePorts, AnEmptyPortAnswersAsAnAbsentDevice)
{
    g_device_ports.cdrom = {};
    g_device_ports.spu = {};
    EXPECT_EQ(device_port_cdrom_ready(), 0) << "no word is ever ready";
    EXPECT_EQ(device_port_cdrom_read(), 0u);
    EXPECT_EQ(device_port_cdrom_sector_words(), 0u);
    EXPECT_EQ(device_port_cdrom_setloc_lba(), 0);
    DmaCdromSector sector;
    // A nonzero mark, so that the zero expected below can only come from the call clearing the
    // record.
    sector.lba = 77;
    device_port_cdrom_sector(&sector);
    EXPECT_EQ(sector.lba, 0) << "no sector: the history notes zeros, not what the caller's record held";
    EXPECT_EQ(device_port_spu_read(), 0u);
    EXPECT_EQ(device_port_spu_ctrl(), 0u) << "SPUCNT 0: no sample boundary pumps";
    // These two return nothing to compare; the test passes if they come back without calling
    // through a null pointer.
    device_port_spu_write(0x12345678);
    device_port_spu_trace(8, 1, 2);
}

TEST_F(DevicePorts, ChannelFourMovesSoundWordsThroughTheSpusPort)
{
    g_device_ports.spu.write = recorded_spu_write;
    const std::vector<u32> words = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // 0x80020000 is the cached mirror of physical 0x20000, the address MADR4 gets below.
    for (u32 i = 0; i < words.size(); i++)
        gpu.cpu.write32(0x80020000 + 4 * i, words[i]);
    // Each channel has four bits in DPCR with its enable on top, so channel 4's is 4 * 4 + 3 = 19.
    gpu.cpu.write32(kDpcr, 1u << 19);
    gpu.cpu.write32(kMadr4, 0x20000);
    // One block of four words, which must match the size of the list above.
    gpu.cpu.write32(kBcr4, 0x00010004);
    gpu.cpu.write32(kChcr4, kStartBlockFromRam);
    psx_advance_cycles(1000);
    EXPECT_EQ(s_spu_words, words) << "every word, in RAM order, to the port and nowhere else";
    EXPECT_EQ(gpu.cpu.read32(kChcr4) & 0x01000000, 0u) << "the transfer completed";
}

}  // namespace KV_TEST_FILE
