// The SPU register window, sound RAM with its transfer port and DMA channel 4, the IRQ address, key on
// and key off, and the SPU event ring.
#include "spu/spu.h"

#include <cstdlib>
#include <cstring>

#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "core/io_registers.h"
#include "devices/device_ports.h"
#include "devices/interrupts.h"
#include "platform/zero_pages.h"
#include "spu/audio_trace.h"
#include "spu/spu_mixer.h"
#include "spu/spu_shadow.h"
#include "spu/spu_state.h"
#include "spu/spu_voices.h"

// The one state record the register window, voices, mixer and debug readers share. spu_init clears
// it as raw zero bytes, so all-zero has to be a valid idle state for its fields, and memory it
// owns, such as the sample banks' data, has to be freed before that.
SpuState g_spu;

namespace {

// The last 4,096 key and interrupt events (128 KiB), as many as the debug server sends in one reply: a
// ring of a million only grew the session's memory as it filled, with events nobody could read.
constexpr u32 kEventRing = 4096;  // 768 KiB, kept while the debug histories are on

SpuEvent s_events[kEventRing];
[[maybe_unused]] const bool s_events_registered = debug_history_register(s_events, sizeof s_events);
// Both count recorded events. The index picks the slot modulo 4,096; since 4,096 divides 2^32, its
// wrap at 32 bits does not disturb the slot order, while the 64-bit sequence keeps the true total.
u32 s_event_idx = 0;
u64 s_event_seq = 0;

// Registers end here and the current-volume block begins: 24 voices of two halfwords, 0x60 bytes.
constexpr u32 kWindowEnd = 0x1F801E00;
constexpr u32 kCurrentVolumeEnd = 0x1F801E60;

// The bank goes by value because spu_voice_start resets the whole voice, next_bank included.
// Clearing the ENDX bit here leaves it to report only a block end reached after this key-on.
void spu_key_on(u32 v)
{
    spu_voice_start(v, g_spu.voices[v].next_bank);
    g_spu.endx_latch &= ~(1u << v);
}

// Moves the envelope to release with a fresh count; the voice stays active and goes on playing. A
// voice already stopped is left alone and logs no event.
void spu_key_off(u32 v)
{
    SpuVoice& voice = g_spu.voices[v];
    if (!voice.active)
        return;
    spu_event_record(SPU_EVENT_KEYOFF, static_cast<u8>(v), voice.cur_addr);
    voice.env_phase = SPU_ENV_RELEASE;
    voice.env_counter = 0;
}

// Bit i of the low half is voice i, bit i of the high half voice 16 + i; voices in order.
void for_each_keyed_voice(u32 half, u16 bits, void (*act)(u32 v))
{
    // The high half has only eight voices, so its bits 8 to 15 are ignored: 0x0105 written there
    // keys voices 16 and 18.
    for (u32 i = 0; i < (half ? 8u : 16u); i++)
        if (bits & (1u << i))
            act(half * 16 + i);
}

// A write of a fixed volume sets its sweep's level at once; either way the sweep's count restarts.
void volume_written(SpuSweep& sweep, u16 value)
{
    // Bit 15 clear means a fixed volume in the low 15 bits, doubled to the sweep's scale: 0x3FFF
    // becomes 0x7FFE, and 0x4000 becomes -0x8000. With bit 15 set the level stays, so a sweep
    // starts from the volume last in force.
    if (!(value & 0x8000))
        sweep.level = static_cast<s16>(value * 2);
    sweep.counter = 0;
}

// Stores one halfword at the transfer address and steps past it. The address moves on whether or
// not the store fits, and wraps at the end of sound RAM: after 0x7FFFE comes 0.
void transfer_data_write(u16 value)
{
    u32 a = g_spu.transfer_addr;
    spu_irq_check(a, a + 1);
    if (a + 1 < SPU_RAM_BYTES)
        spu_ram_store16(a, value);
    g_spu.transfer_addr = (a + 2) & (SPU_RAM_BYTES - 1);
}

// Most registers read back what was written. The exceptions are values the voices and mixer change
// while running: sweep levels, envelopes, ENDX, status and the current main volume.
u16 register_read(u32 index)
{
    const u16* r = g_spu.spu_regs;
    if (index < SPU_VOICES * 8) {
        u32 v = index >> 3;
        switch (index & 7) {
        case SPU_VOICE_VOL_L:
        case SPU_VOICE_VOL_R:
            return (r[index] & 0x8000) ? static_cast<u16>(g_spu.sweep_voice_env[v][index & 1].level) : r[index];
        case SPU_VOICE_ENV:
            return static_cast<u16>(g_spu.voices[v].env);
        default:
            return r[index];
        }
    }
    switch (index) {
    case SPU_REG_MAIN_L:
    case SPU_REG_MAIN_R:
        return (r[index] & 0x8000) ? static_cast<u16>(g_spu.sweep_main_env[index & 1].level) : r[index];
    case SPU_REG_ENDX_LO:
        return static_cast<u16>(g_spu.endx_latch);
    case SPU_REG_ENDX_HI:
        return static_cast<u16>((g_spu.endx_latch >> 16) & 0xFF);
    // Status is put together on each read: bits 0-5 mirror the control register, bit 6 is the IRQ
    // flag, bit 7 repeats control bit 5, and bit 11 is set while the capture position is in the
    // second half of its 0x400-byte buffers.
    case SPU_REG_STATUS: {
        u16 ctrl = spu_ctrl();
        u16 s = ctrl & 0x3F;
        if (g_spu.irq_flag)
            s |= 1u << 6;
        if (ctrl & (1u << 5))
            s |= 1u << 7;
        if (g_spu.capture_pos & 0x200)
            s |= 1u << 11;
        return s;
    }
    case SPU_REG_CUR_MAIN_L:
    case SPU_REG_CUR_MAIN_R:
        return static_cast<u16>(spu_volume_current(r[SPU_REG_MAIN_L + (index & 1)], g_spu.sweep_main_env[index & 1]));
    default:
        return r[index];
    }
}

// The value is stored before its side effects run, because they read it back: the IRQ check
// compares against the stored IRQ address.
void register_write(u32 index, u16 value)
{
    g_spu.spu_regs[index] = value;
    if (index < SPU_VOICES * 8) {
        u32 v = index >> 3;
        switch (index & 7) {
        case SPU_VOICE_VOL_L:
        case SPU_VOICE_VOL_R:
            volume_written(g_spu.sweep_voice_env[v][index & 1], value);
            break;
        // Moves the loop point of a voice that may already be playing. The mask rounds down to a
        // 16-byte block: 0x1003 gives 0x8018, then 0x8010.
        case SPU_VOICE_LOOP:
            g_spu.voices[v].repeat_addr = (value * 8u) & 0x7FFF0u;
            break;
        default:
            break;
        }
        return;
    }
    switch (index) {
    case SPU_REG_MAIN_L:
    case SPU_REG_MAIN_R:
        volume_written(g_spu.sweep_main_env[index & 1], value);
        break;
    // Voices start inside the write itself; the latch only keeps the last value written for the
    // debug view.
    case SPU_REG_KON_LO:
    case SPU_REG_KON_HI:
        g_spu.kon_latch[index - SPU_REG_KON_LO] = value;
        for_each_keyed_voice(index - SPU_REG_KON_LO, value, spu_key_on);
        break;
    case SPU_REG_KOFF_LO:
    case SPU_REG_KOFF_HI:
        g_spu.koff_latch[index - SPU_REG_KOFF_LO] = value;
        for_each_keyed_voice(index - SPU_REG_KOFF_LO, value, spu_key_off);
        break;
    // Writing the base also puts the reverb's moving position back at the start of its work area.
    case SPU_REG_MBASE:
        g_spu.rev_cur = value * 8u;
        break;
    // A new IRQ address can match where the transfer address already stands, so the check runs
    // without waiting for a transfer.
    case SPU_REG_IRQ_ADDR:
        spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr + 1);
        break;
    // The register counts 8-byte units; its largest value, 0xFFFF, gives 0x7FFF8, still inside
    // sound RAM.
    case SPU_REG_TRANSFER_ADDR:
        g_spu.transfer_addr = value * 8u;
        spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr + 1);
        break;
    case SPU_REG_TRANSFER_DATA:
        transfer_data_write(value);
        break;
    // Clearing the enable bit is what acknowledges an SPU interrupt. Writing with it set keeps a
    // raised flag and checks the transfer address again.
    case SPU_REG_CTRL:
        if (!(value & SPU_CTRL_IRQ_ENABLE))
            g_spu.irq_flag = 0;
        else
            spu_irq_check(g_spu.transfer_addr, g_spu.transfer_addr + 1);
        break;
    default:
        break;
    }
}

}  // namespace

// Compares in the IRQ register's 8-byte units, so an access matches if any of its bytes share the
// unit: bytes 0x1006 to 0x1009 touch units 0x200 and 0x201. The first match raises the interrupt
// once and ends the search.
void spu_irq_check_slow(u32 a, u32 b)
{
    u16 irq_unit = g_spu.spu_regs[SPU_REG_IRQ_ADDR];
    for (u32 u = a >> 3; u <= (b >> 3); u++) {
        if (static_cast<u16>(u) != irq_unit)
            continue;
        g_spu.irq_flag = 1;
        u32 addr = static_cast<u32>(static_cast<u16>(u)) * 8;
        psx_irq_raise(PSX_IRQ_SPU, addr);
        spu_event_record(SPU_EVENT_IRQ, 0xFF, addr);
        return;
    }
}

void spu_event_record(u8 kind, u8 v, u32 addr)
{
    if (!debug_histories_on())
        return;
    SpuEvent& e = s_events[s_event_idx % kEventRing];
    e = SpuEvent{};
    e.seq = s_event_seq;
    e.frame = static_cast<u32>(s_frame_count);
    e.kind = kind;
    e.v = v;
    e.addr = addr;
    // An interrupt belongs to no voice and carries 0xFF, which must not index the voice registers;
    // its register fields stay zero.
    if (kind != SPU_EVENT_IRQ && v < SPU_ALL_VOICES) {
        const u16* r = spu_voice_regs(v);
        e.pitch = r[SPU_VOICE_PITCH];
        e.adsr_lo = r[SPU_VOICE_ADSR_LO];
        e.adsr_hi = r[SPU_VOICE_ADSR_HI];
        e.vol_l = r[SPU_VOICE_VOL_L];
        e.vol_r = r[SPU_VOICE_VOL_R];
    }
    s_event_idx++;
    s_event_seq++;
}

const char* spu_event_kind_text(u8 kind)
{
    switch (kind) {
    case SPU_EVENT_KEYON:
        return "KEYON";
    case SPU_EVENT_KEYOFF:
        return "KEYOFF";
    case SPU_EVENT_END_STOP:
        return "END_STOP";
    case SPU_EVENT_END_LOOP:
        return "END_LOOP";
    case SPU_EVENT_IRQ:
        return "IRQ";
    default:
        return "?";
    }
}

u64 spu_event_total() { return s_event_seq; }

u32 spu_event_get(SpuEvent* out, u32 count)
{
    if (!out)
        return 0;
    u64 n = count;
    if (n > s_event_seq)
        n = s_event_seq;
    if (n > kEventRing)
        n = kEventRing;
    // With 5,000 events recorded and 100 asked for, this is 4,900, slot 804; the modulo in the
    // loop carries the copy over the ring's end.
    u32 first = s_event_idx - static_cast<u32>(n);
    for (u32 i = 0; i < n; i++)
        out[i] = s_events[(first + i) % kEventRing];
    return static_cast<u32>(n);
}

void spu_event_reset()
{
    // Only slots that were ever written can hold anything.
    u64 used = s_event_seq < kEventRing ? s_event_seq : kEventRing;
    std::memset(s_events, 0, used * sizeof(SpuEvent));
    s_event_idx = 0;
    s_event_seq = 0;
}

// The banks are freed first because zeroing the state wipes the only pointers to them held here;
// it also leaves them null, so a repeated call frees nothing twice. The sample event is reposted
// last, once everything it could depend on is reset.
void spu_init()
{
    spu_install_registers();
    for (SpuSampleBank& bank : g_spu.sample_banks)
        std::free(bank.data);
    platform_zero_pages(&g_spu, sizeof g_spu);
    spu_event_reset();
    spu_mixer_reset();
    spu_shadow_reset();
    psx_spu_sample_event_repost();
}

u32 spu_read(u32 address)
{
    spu_catch_up();
    if (address >= kWindowEnd && address < kCurrentVolumeEnd) {
        // Each voice has four bytes, left then right: 0x1F801E0E is offset 0x0E, so voice 3, right
        // side.
        u32 v = (address - kWindowEnd) / 4;
        u32 side = (address >> 1) & 1;
        return static_cast<u16>(spu_volume_current(g_spu.spu_regs[v * 8 + side], g_spu.sweep_voice_env[v][side]));
    }
    if (address < SPU_REG_BASE || address >= kWindowEnd)
        return 0;
    return register_read((address - SPU_REG_BASE) >> 1);
}

// Owed frames are rendered with the old register values before the new one lands, which places the
// change at the right guest cycle. The trace records the write even when the address is outside
// the register window.
void spu_write(u32 address, u32 value)
{
    spu_catch_up();
    audio_trace_event(AUDIO_EVENT_REG, address, value & 0xFFFF);
    if (address < SPU_REG_BASE || address >= kWindowEnd)
        return;
    register_write((address - SPU_REG_BASE) >> 1, static_cast<u16>(value));
    psx_spu_sample_event_repost();
}

u32 spu_ctrl_read() { return spu_ctrl(); }

// Resets the voice and points it at its start block. Addresses lose their lowest unit bit to align
// to 16 bytes: 0x1235 becomes 0x91A0. Sample index 28 is one past an ADPCM block's 28 samples, so
// the voice begins with no block in progress. ENDX is left to the caller.
void spu_voice_start(u32 v, u32 bank)
{
    SpuVoice& voice = g_spu.voices[v];
    const u16* regs = spu_voice_regs(v);
    voice = SpuVoice{};
    voice.bank = bank;
    voice.active = 1;
    voice.cur_addr = (regs[SPU_VOICE_START] & 0xFFFEu) * 8;
    voice.repeat_addr = (regs[SPU_VOICE_LOOP] & 0xFFFEu) * 8;
    voice.sample_idx = 28;
    g_spu.key_on_count++;
    spu_event_record(SPU_EVENT_KEYON, static_cast<u8>(v), voice.cur_addr);
}

u32 spu_dma_write(u32 word)
{
    spu_catch_up();
    u32 a = g_spu.transfer_addr;
    spu_irq_check(a, a + 3);
    // A word that would cross the end of sound RAM is dropped whole, yet the address still
    // advances and wraps.
    if (a + 3 < SPU_RAM_BYTES) {
        spu_ram_store16(a, static_cast<u16>(word));
        spu_ram_store16(a + 2, static_cast<u16>(word >> 16));
    }
    g_spu.transfer_addr = (a + 4) & (SPU_RAM_BYTES - 1);
    return g_spu.transfer_addr;
}

u32 spu_dma_read()
{
    spu_catch_up();
    u32 a = g_spu.transfer_addr;
    spu_irq_check(a, a + 3);
    u32 word = 0;
    // The low half is narrowed to unsigned before joining, so a negative sample cannot spread its
    // sign into the high half.
    if (a + 3 < SPU_RAM_BYTES)
        word = static_cast<u16>(spu_ram_load16(a)) | (static_cast<u32>(static_cast<u16>(spu_ram_load16(a + 2))) << 16);
    g_spu.transfer_addr = (a + 4) & (SPU_RAM_BYTES - 1);
    return word;
}

int spu_dma_ready() { return 1; }

u8* spu_get_ram() { return g_spu.spu_ram; }
u8* spu_get_ram_ptr() { return g_spu.spu_ram; }
u32 spu_get_ram_bytes() { return SPU_RAM_BYTES; }

u32 spu_ram_peek(u32 address, u8* dst, u32 len)
{
    if (address >= SPU_RAM_BYTES || !dst)
        return 0;
    // Subtracting from the RAM size avoids the overflow that address + len could have; 64 bytes
    // asked for at 0x7FFF0 give 16.
    u32 n = len < SPU_RAM_BYTES - address ? len : SPU_RAM_BYTES - address;
    std::memcpy(dst, g_spu.spu_ram + address, n);
    return n;
}

namespace {

// The sound processor's registers are halfwords and take no byte accesses.
u32 spu_register_read(u32 a, u32 width) { return width == 1 ? io_unassigned_read() : spu_read(a); }

void spu_register_write(u32 a, u32 value, u32 width)
{
    if (width == 1)
        io_unassigned_write();
    else
        spu_write(a, value);
}

}  // namespace

// The range runs past the current-volume block; from 0x1F801E60 on, halfword reads give 0 and
// writes change no register.
void spu_install_registers()
{
    io_registers_install({"spu", 0x1F801C00, 0x1F801FFF, spu_register_read, spu_register_write});
}

namespace {
// DMA channel 4 moves sound RAM's words, and the sample events follow SPUCNT, from the first access on:
// the SPU's port is filled as the program loads.
const bool s_spu_port_filled =
    (g_device_ports.spu = {spu_dma_write, spu_dma_read, spu_ctrl_read, audio_trace_event}, true);
}  // namespace
