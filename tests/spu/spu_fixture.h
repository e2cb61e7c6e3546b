// A fresh console with a fresh SPU, driven through the CPU's bus callbacks as guest code drives it, and
// the tests' own ADPCM encoding and reference arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/cycles.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "support/machine.h"

namespace spu_test {

constexpr u32 kSpu = 0x1F801C00;
constexpr u32 kMainL = 0x1F801D80, kMainR = 0x1F801D82, kVlout = 0x1F801D84, kVrout = 0x1F801D86;
constexpr u32 kKonLo = 0x1F801D88, kKonHi = 0x1F801D8A, kKoffLo = 0x1F801D8C, kKoffHi = 0x1F801D8E;
constexpr u32 kNonLo = 0x1F801D94, kEonLo = 0x1F801D98, kEndxLo = 0x1F801D9C, kEndxHi = 0x1F801D9E;
constexpr u32 kMbase = 0x1F801DA2, kIrqAddr = 0x1F801DA4, kTransferAddr = 0x1F801DA6, kTransferData = 0x1F801DA8;
constexpr u32 kCtrl = 0x1F801DAA, kStatus = 0x1F801DAE, kCdL = 0x1F801DB0, kCdR = 0x1F801DB2;
constexpr u32 kCurMainL = 0x1F801DB8, kCurMainR = 0x1F801DBA;
constexpr u16 kCtrlEnable = 0x8000, kCtrlIrq = 0x0040, kCtrlReverb = 0x0080, kCtrlCd = 0x0001, kCtrlCdReverb = 0x0004;

// Voice register addresses.
constexpr u32 voice_reg(u32 v, u32 offset) { return kSpu + 16 * v + offset; }
enum : u32 { kVolL = 0, kVolR = 2, kPitch = 4, kStart = 6, kAdsrLo = 8, kAdsrHi = 10, kEnv = 12, kLoop = 14 };

using Block = std::array<u8, 16>;

// One ADPCM block from its header byte, flag byte and 28 four-bit samples.
inline Block adpcm_block(u8 header, u8 flags, const std::array<u8, 28>& nibbles)
{
    Block b{};
    b[0] = header;
    b[1] = flags;
    for (int i = 0; i < 28; i++)
        b[2 + i / 2] |= static_cast<u8>((nibbles[i] & 0xF) << ((i & 1) * 4));
    return b;
}

// A block whose 28 samples all decode from nibble `n` with filter 0.
inline Block flat_block(u8 shift, u8 n, u8 flags)
{
    std::array<u8, 28> nib;
    nib.fill(n);
    return adpcm_block(shift, flags, nib);
}

// The decoding rule, done the long way: each nibble is the top four bits of a 16-bit sample, shifted
// down, plus the filter's prediction from the two samples before it.
inline std::vector<int> reference_decode(const Block& b, int& h1, int& h2)
{
    static const int f0[5] = {0, 60, 115, 98, 122};
    static const int f1[5] = {0, 0, -52, -55, -60};
    int shift = b[0] & 0xF;
    if (shift > 12)
        shift = 12;
    int filter = (b[0] >> 4) > 4 ? 0 : b[0] >> 4;
    std::vector<int> out;
    for (int i = 0; i < 28; i++) {
        int n = (b[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
        int s = (n >= 8 ? n - 16 : n) * 4096;  // the nibble as the top of a signed 16-bit value
        s = s >> shift;
        s += (f0[filter] * h1 + f1[filter] * h2 + 32) >> 6;
        s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
        h2 = h1;
        h1 = s;
        out.push_back(s);
    }
    return out;
}

// A halfword of sound RAM, read the way a debugger would, past every register.
inline u16 ram16(u32 a)
{
    u8 b[2] = {0, 0};
    spu_ram_peek(a, b, 2);
    return static_cast<u16>(b[0] | (b[1] << 8));
}

inline int mul15(int gain, int x) { return static_cast<int>((static_cast<long long>(gain) * x) >> 15); }
inline int clamp16(int x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }

class SpuFixture : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        spu_init();
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        i_stat = 0;
    }

    void write(u32 address, u16 value) { cpu.write16(address, value); }
    u16 read(u32 address) { return cpu.read16(address); }

    // Guest time moves on by whole output frames; a register read then renders them.
    void run_frames(u32 frames)
    {
        psx_advance_cycles(frames * SPU_CYCLES_PER_FRAME);
        read(kStatus);
    }

    // Uploads bytes through the transfer port, as a guest driver does without DMA.
    void upload(u32 byte_address, const u8* data, size_t size)
    {
        write(kTransferAddr, static_cast<u16>(byte_address / 8));
        for (size_t i = 0; i + 1 < size; i += 2)
            write(kTransferData, static_cast<u16>(data[i] | (data[i + 1] << 8)));
    }
    void upload(u32 byte_address, const Block& b) { upload(byte_address, b.data(), b.size()); }

    void key_on(u32 v) { write(v < 16 ? kKonLo : kKonHi, static_cast<u16>(1u << (v & 15))); }
    void key_off(u32 v) { write(v < 16 ? kKoffLo : kKoffHi, static_cast<u16>(1u << (v & 15))); }

    // Pops everything rendered so far.
    std::vector<s16> pop_all()
    {
        std::vector<s16> out(2 * spu_output_available());
        u32 n = spu_output_pop(out.data(), static_cast<u32>(out.size() / 2));
        out.resize(2 * n);
        return out;
    }

    TempDir dir;
    CPUState cpu;
};

}  // namespace spu_test
