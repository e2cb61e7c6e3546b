// The SPU's state, shared by its files: the register image, sound RAM, the 48 voice records (24 guest
// voices, then 24 plug-in voices), volume sweeps, latches, noise and reverb state. Only the SPU's own
// files include this header; everyone else goes through spu.h.
#pragma once

#include "spu/spu.h"

enum : u32 {
    SPU_VOICES = 24,      // guest voices
    SPU_ALL_VOICES = 48,  // guest voices, then plug-in voices
    SPU_REG_BASE = 0x1F801C00,
};

// Indexes into spu_regs: (guest address - 0x1F801C00) / 2.
enum : u32 {
    SPU_VOICE_VOL_L = 0,
    SPU_VOICE_VOL_R = 1,
    SPU_VOICE_PITCH = 2,
    SPU_VOICE_START = 3,
    SPU_VOICE_ADSR_LO = 4,
    SPU_VOICE_ADSR_HI = 5,
    SPU_VOICE_ENV = 6,
    SPU_VOICE_LOOP = 7,
    SPU_REG_MAIN_L = 0xC0,
    SPU_REG_MAIN_R = 0xC1,
    SPU_REG_VLOUT = 0xC2,
    SPU_REG_VROUT = 0xC3,
    SPU_REG_KON_LO = 0xC4,
    SPU_REG_KON_HI = 0xC5,
    SPU_REG_KOFF_LO = 0xC6,
    SPU_REG_KOFF_HI = 0xC7,
    SPU_REG_PMON_LO = 0xC8,
    SPU_REG_NON_LO = 0xCA,
    SPU_REG_NON_HI = 0xCB,
    SPU_REG_EON_LO = 0xCC,
    SPU_REG_EON_HI = 0xCD,
    SPU_REG_ENDX_LO = 0xCE,
    SPU_REG_ENDX_HI = 0xCF,
    SPU_REG_MBASE = 0xD1,
    SPU_REG_IRQ_ADDR = 0xD2,
    SPU_REG_TRANSFER_ADDR = 0xD3,
    SPU_REG_TRANSFER_DATA = 0xD4,
    SPU_REG_CTRL = 0xD5,
    SPU_REG_TRANSFER_CTRL = 0xD6,
    SPU_REG_STATUS = 0xD7,
    SPU_REG_CD_L = 0xD8,
    SPU_REG_CD_R = 0xD9,
    SPU_REG_CUR_MAIN_L = 0xDC,
    SPU_REG_CUR_MAIN_R = 0xDD,
    SPU_REG_REVERB = 0xE0,
};

// Control register bits.
enum : u16 {
    SPU_CTRL_CD_ENABLE = 1u << 0,
    SPU_CTRL_CD_REVERB = 1u << 2,
    SPU_CTRL_IRQ_ENABLE = 1u << 6,
    SPU_CTRL_REVERB_WRITE = 1u << 7,
    SPU_CTRL_ENABLE = 1u << 15,
};

// One volume sweep: in sweep mode `level` is the current volume, negative in the negative phase.
struct SpuSweep {
    s16 level;
    i32 counter;
};

// Envelope phases.
enum : u8 { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };

// Block flag bits.
enum : u8 { SPU_BLOCK_LOOP_END = 1u << 0, SPU_BLOCK_REPEAT = 1u << 1, SPU_BLOCK_LOOP_START = 1u << 2 };

struct SpuVoice {
    i32 active;       // from key-on until the envelope has released to 0
    u32 cur_addr;     // byte address of the next ADPCM block
    u32 repeat_addr;  // where a loop-end block jumps to
    u32 bank;         // 0 = sound RAM, 1-31 = a plug-in sample bank
    // Everything from here on is cleared by a key-on.
    u32 next_bank;     // bank the next key-on takes over
    s16 samples[28];   // the decoded current block
    s16 prev[3];       // samples 25, 26 and 27 of the block before
    i32 sample_idx;    // 0-28; 28 = decode the next block first
    u32 phase;         // pitch counter: whole samples from bit 12, fraction in bits 0-11
    s16 hist1, hist2;  // ADPCM prediction history
    u8 flags;          // flag byte of the block in `samples`
    s16 env;           // envelope level 0..0x7FFF
    i32 env_counter;
    u8 env_phase;
};

struct SpuSampleBank {
    u8* data;
    u32 length;
};

struct SpuState {
    u8 spu_ram[SPU_RAM_BYTES];
    u16 spu_regs[256];
    SpuVoice voices[SPU_ALL_VOICES];
    SpuSweep sweep_voice_env[SPU_ALL_VOICES][2];
    SpuSweep sweep_main_env[2];
    u32 transfer_addr;  // always below 0x80000
    u32 key_on_count;
    u32 endx_latch;  // guest voices only
    u16 kon_latch[2];
    u16 koff_latch[2];
    u8 irq_flag;  // interrupt 9 raised and not yet acknowledged
    u16 noise_lfsr;
    i32 noise_timer;
    u32 capture_pos;  // capture-buffer offset 0x000-0x3FE
    // Plug-in voices: their register blocks (laid out like a guest voice's), mode bits (bit 0 noise,
    // bit 1 reverb send), whether any has played, and the sample banks they read.
    u16 private_regs[SPU_VOICES][8];
    u8 private_modes[SPU_VOICES];
    u8 private_enabled;
    SpuSampleBank sample_banks[32];
    // Reverb: work-area position and the mixer's half-rate pairing.
    u32 rev_cur;
    u8 rev_phase;
    i32 rev_in_hold_l, rev_in_hold_r;
    i32 rev_out_l, rev_out_r;
};

extern SpuState g_spu;

static inline u16 spu_ctrl() { return g_spu.spu_regs[SPU_REG_CTRL]; }

// The register block of a voice: the guest window for 0-23, the private block for 24-47.
static inline u16* spu_voice_regs(u32 v)
{
    return v < SPU_VOICES ? &g_spu.spu_regs[v * 8] : g_spu.private_regs[v - SPU_VOICES];
}

static inline s16 spu_clamp16(i32 x) { return static_cast<s16>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

// The IRQ address check over sound-RAM bytes a..b (spu.cpp).
void spu_irq_check_slow(u32 a, u32 b);
static inline void spu_irq_check(u32 a, u32 b)
{
    if ((spu_ctrl() & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag)
        spu_irq_check_slow(a, b);
}

// A key-on of voice v (0-47) reading `bank`: its record starts afresh from its start and loop registers,
// with the key-on counted and recorded (spu.cpp).
void spu_voice_start(u32 v, u32 bank);

// Records an event; for key-on, key-off and block ends the register fields come from voice `v`.
void spu_event_record(u8 kind, u8 v, u32 addr);

// A 16-bit little-endian store into sound RAM at an even byte address.
static inline void spu_ram_store16(u32 a, u16 value)
{
    g_spu.spu_ram[a] = static_cast<u8>(value);
    g_spu.spu_ram[a + 1] = static_cast<u8>(value >> 8);
}
static inline s16 spu_ram_load16(u32 a) { return static_cast<s16>(g_spu.spu_ram[a] | (g_spu.spu_ram[a + 1] << 8)); }
