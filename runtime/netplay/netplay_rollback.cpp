/*
 * Boils the emulated machine's state down to 32-bit CRCs, so that two machines can be compared by
 * a few numbers. A device digest writes a snapshot into a reused scratch buffer and takes its CRC,
 * while RAM, VRAM and the scratchpad are read in place; the master, aux and baseline digests fold
 * such results together in a fixed order. The scratch buffers are shared static state, so digests
 * must not run concurrently. The rollback and scheduler functions at the end keep no state and
 * mostly answer constants.
 */
#include "netplay/netplay_rollback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_snapshot.h"
#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/env.h"
#include "core/load_timing.h"
#include "core/memory.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_snapshot.h"
#include "mods/mod_netplay_profile.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"

namespace {

// A snapshot buffer kept for the process: it grows to the largest snapshot asked of it and is reused,
// so a digest taken every frame allocates nothing once warm.
struct Scratch {
    u8* bytes = nullptr;
    u32 capacity = 0;
    u8* fit(u32 n)
    {
        if (n > capacity) {
            // A failed realloc leaves the old block valid, so `bytes` and `capacity` change only
            // after success and smaller requests can still be served.
            u8* grown = static_cast<u8*>(std::realloc(bytes, n));
            if (!grown)
                return nullptr;
            bytes = grown;
            capacity = n;
        }
        return bytes;
    }
};

// s_aux_buf serves the SPU, MDEC and DMA digests in turn: each has taken its CRC before the next
// overwrites the bytes.
Scratch s_cdrom_buf, s_gpu_buf, s_sio_buf, s_sio_parts_buf, s_aux_buf;

// Start at all ones, take each value as four little-endian bytes, complement at the end.
struct Combined {
    u32 reg = 0xFFFFFFFF;
    // Storing the value as bytes first makes the result independent of the host's byte order:
    // 0x01020304 goes in as 04 03 02 01. Swapping two different values changes the result.
    void add(u32 v)
    {
        u8 b[4];
        psx_store_le32(b, v);
        reg = crc32_update(reg, b, 4);
    }
    u32 done() const { return ~reg; }
};

// The CRC of a subsystem's snapshot; 0 when it is empty or the buffer cannot grow.
template <class Bytes, class Write>
u32 snapshot_crc(Scratch& buf, Bytes bytes, Write write, u32* size_out = nullptr)
{
    const u32 n = bytes();
    if (size_out)
        *size_out = n;
    if (n == 0)
        return 0;
    u8* b = buf.fit(n);
    if (!b)
        return 0;
    write(b);
    return crc32_compute(b, n);
}

// Fills the SIO scratch buffer with the snapshot; its size, 0 when it could not.
u32 sio_snapshot(Scratch& buf, u32 ends[NETPLAY_SIO_PARTS])
{
    // On a return of 0 `ends` stays as the caller set it, so callers check the size before using
    // the ends.
    const u32 n = sio_snapshot_bytes();
    u8* b = n ? buf.fit(n) : nullptr;
    if (!b)
        return 0;
    sio_snapshot_write(b);
    sio_snapshot_section_ends(ends);
    return n;
}

// The ends must not fall and the last must equal the snapshot size. For a size of 60, ends
// finishing 20, 50, 60 fit, while 20, 10, 60 fail at the 10. Equal neighbours pass as an empty
// section.
bool sio_ends_fit(const u32 ends[NETPLAY_SIO_PARTS], u32 size)
{
    u32 last = 0;
    for (int i = 0; i < NETPLAY_SIO_PARTS; i++) {
        if (ends[i] < last)
            return false;
        last = ends[i];
    }
    return last == size;
}

int s_spu_regs_only = -1;

// The environment is read once, while the cached value is still -1, and only the exact text "1"
// turns the switch on. It changes the SPU, aux and baseline digests, so two machines' values
// compare only under the same setting.
bool spu_regs_only()
{
    if (s_spu_regs_only < 0) {
        const char* v = psx_env_value("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && std::strcmp(v, "1") == 0 ? 1 : 0;
        if (s_spu_regs_only)
            std::fprintf(stderr,
                         "kivrel: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return s_spu_regs_only != 0;
}

}  // namespace

// ---- digests ----

void netplay_core_digest_parts(const CPUState* cpu, u32 parts[NETPLAY_CORE_PARTS])
{
    // A local array is filled first, so a null cpu yields all zeros and a null `parts` is
    // accepted.
    u32 p[NETPLAY_CORE_PARTS] = {};
    if (cpu) {
        u32 c = 0xFFFFFFFF;
        c = crc32_update(c, cpu->gpr, sizeof cpu->gpr);
        const u32 words[6] = {
            cpu->next_pc, cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC]};
        c = crc32_update(c, words, sizeof words);
        c = crc32_update(c, cpu->cop2, sizeof cpu->cop2);  // data registers, then control registers
        p[0] = ~c;

        u8 clk[20];
        psx_store_le32(clk, static_cast<u32>(psx_cycle_count));
        psx_store_le32(clk + 4, static_cast<u32>(psx_cycle_count >> 32));
        psx_store_le32(clk + 8, i_stat);
        psx_store_le32(clk + 12, i_mask);
        psx_store_le32(clk + 16, interrupts_get_cycles_since_vblank());
        u32 k = crc32_update(0xFFFFFFFF, clk, sizeof clk);
        k = crc32_update(k, g_psx_icache_tv, sizeof g_psx_icache_tv);
        p[1] = ~k;

        u16 value[3], target[3];
        u32 mode[3], toggle[3], fraction[3];
        timers_get_snapshot(value, mode, target, toggle, fraction);
        // The sizes add up to 6 + 12 + 6 + 12 + 12 = 48 bytes, which the five loops fill exactly;
        // a wider or longer array needs a larger buffer.
        u8 tim[48], *t = tim;  // three 16-bit values and targets, three 32-bit modes, toggles and fractions
        for (u16 v : value)
            psx_store_le16(t, v), t += 2;
        for (u32 v : mode)
            psx_store_le32(t, v), t += 4;
        for (u16 v : target)
            psx_store_le16(t, v), t += 2;
        for (u32 v : toggle)
            psx_store_le32(t, v), t += 4;
        for (u32 v : fraction)
            psx_store_le32(t, v), t += 4;
        p[2] = crc32_compute(tim, sizeof tim);

        const u8* ram_bytes = memory_get_ram_ptr();
        p[3] = ram_bytes ? crc32_compute(ram_bytes, memory_get_ram_bytes()) : 0;

        // With no bitmap words this part stays 0, and that 0 still goes into the total below.
        const u32 n = dirty_ram_get_bitmap_word_count();
        if (n) {
            u32 d = 0xFFFFFFFF;
            for (u32 i = 0; i < n; i++) {
                u8 b[4];
                psx_store_le32(b, dirty_ram_get_bitmap_word(i));
                d = crc32_update(d, b, 4);
            }
            p[4] = ~d;
        }

        // The mod part enters the total only when a mod offers a digest. Adding a 0 in its absence
        // would change the total, since each add feeds four more bytes to the CRC.
        const bool has_mod = psx_mod_netplay_has_state_digest() != 0;
        p[5] = has_mod ? psx_mod_netplay_state_digest() : 0;
        Combined core;
        for (int i = 0; i < 5; i++)
            core.add(p[i]);
        if (has_mod)
            core.add(p[5]);
        p[6] = core.done();
    }
    if (parts)
        std::memcpy(parts, p, sizeof p);
}

u32 netplay_core_digest(const CPUState* cpu)
{
    u32 p[NETPLAY_CORE_PARTS];
    netplay_core_digest_parts(cpu, p);
    return p[6];
}

// Covers the core parts and the CD-ROM only; GPU, SPU, MDEC, DMA and SIO state have digests of
// their own.
u32 netplay_master_digest(const CPUState* cpu)
{
    if (!cpu)
        return 0;
    Combined m;
    m.add(netplay_core_digest(cpu));
    m.add(netplay_cdrom_digest());
    return m.done();
}

u32 netplay_cdrom_digest() { return snapshot_crc(s_cdrom_buf, cdrom_snapshot_bytes, cdrom_snapshot_write); }

// One CRC runs over the GPU snapshot and then VRAM. A missing one is skipped, and with both
// missing the result is ~0xFFFFFFFF, which is 0.
u32 netplay_av_digest()
{
    u32 c = 0xFFFFFFFF;
    const u32 n = gpu_snapshot_bytes();
    if (u8* b = n ? s_gpu_buf.fit(n) : nullptr) {
        gpu_snapshot_write(b);
        // Blanks the last 12 bytes in the scratch copy, so they cannot affect the digest while the
        // device keeps its values.
        if (n > 11)
            std::memset(b + n - 12, 0, 12);
        c = crc32_update(c, b, n);
    }
    if (const u16* v = gpu_get_vram())
        c = crc32_update(c, v, gpu_get_vram_bytes());
    return ~c;
}

u32 netplay_spu_regs_digest() { return snapshot_crc(s_aux_buf, spu_snapshot_bytes, spu_snapshot_write); }

u32 netplay_spu_digest()
{
    Combined s;
    s.add(netplay_spu_regs_digest());
    // SPU RAM goes into the still open CRC right after the register digest, so `done` must come
    // last.
    if (!spu_regs_only())
        if (const u8* r = spu_get_ram_ptr())
            s.reg = crc32_update(s.reg, r, spu_get_ram_bytes());
    return s.done();
}

u32 netplay_mdec_digest() { return snapshot_crc(s_aux_buf, mdec_snapshot_bytes, mdec_snapshot_write); }

u32 netplay_aux_digest()
{
    Combined a;
    a.add(netplay_spu_digest());
    a.add(netplay_mdec_digest());
    return a.done();
}

u32 netplay_spad_digest()
{
    const u8* s = memory_get_scratchpad_ptr();
    return s ? crc32_compute(s, PSX_SCRATCHPAD_SIZE) : 0;
}

u32 netplay_dma_digest() { return snapshot_crc(s_aux_buf, dma_snapshot_bytes, dma_snapshot_write); }

// When the section ends are consistent, the CRC stops at the end of the fourth section: with
// ends[3] at 80 in a 100-byte snapshot, bytes 80 to 99 are left out. Otherwise the whole snapshot
// counts.
u32 netplay_sio_digest()
{
    u32 ends[NETPLAY_SIO_PARTS] = {};
    const u32 n = sio_snapshot(s_sio_buf, ends);
    if (n == 0)
        return 0;
    return crc32_compute(s_sio_buf.bytes, sio_ends_fit(ends, n) ? ends[3] : n);
}

// A null `parts` asks for the snapshot's size instead of a CRC. Otherwise the result is the last
// section's CRC, or 0 with all parts zeroed when there is no snapshot or its ends do not fit.
u32 netplay_sio_digest_parts(u32 parts[NETPLAY_SIO_PARTS])
{
    if (!parts)
        return sio_snapshot_bytes();
    std::memset(parts, 0, NETPLAY_SIO_PARTS * sizeof(u32));
    u32 ends[NETPLAY_SIO_PARTS] = {};
    const u32 n = sio_snapshot(s_sio_parts_buf, ends);
    if (n == 0 || !sio_ends_fit(ends, n))
        return 0;
    // Ends of 20 and 50 give the sections 0 to 19 and 20 to 49. The subtraction cannot wrap,
    // because sio_ends_fit has ruled out falling ends.
    u32 from = 0;
    for (int i = 0; i < NETPLAY_SIO_PARTS; i++) {
        parts[i] = crc32_compute(s_sio_parts_buf.bytes + from, ends[i] - from);
        from = ends[i];
    }
    return parts[NETPLAY_SIO_PARTS - 1];
}

// Complements the core digest with device state it leaves out. The order of the adds is part of
// the value, and a missing device counts as 0 instead of being skipped.
u32 netplay_baseline_ext_digest()
{
    Combined b;
    b.add(netplay_aux_digest());
    b.add(netplay_cdrom_digest());
    b.add(netplay_spad_digest());
    b.add(netplay_dma_digest());
    b.add(netplay_sio_digest());
    return b.done();
}

// ---- rollback: no engine ----

void psx_netplay_rb_bind() {}
void psx_netplay_rb_start() {}
void psx_netplay_rb_shutdown() {}
void psx_netplay_rb_cold_reset() {}
void psx_netplay_rb_poll() {}
void psx_netplay_rb_flush_resume() {}
void psx_netplay_rb_request_snap() {}
void psx_netplay_rb_clear_fmv_desync_hold() {}
void psx_netplay_rb_request_post_fmv_heal_kf() {}
void psx_netplay_rb_poll_replay_stall() {}
void psx_netplay_rb_pump() {}
void psx_netplay_rb_boot_dig0_note_local() {}
void psx_netplay_rb_boot_dig0_note_peer() {}
void psx_netplay_rb_tip_hold_block_quiet() {}
void psx_netplay_rb_finish_frame() {}
void psx_netplay_rb_ownership_step() {}

int psx_netplay_rb_top_level_resume_active() { return 0; }
i32 psx_netplay_rb_recover_null_pc(CPUState*, u32*) { return 0; }
int psx_netplay_rb_begin_rewind() { return 0; }
int psx_netplay_rb_tip_extend() { return 0; }
int psx_netplay_rb_rewind_suppressed() { return 0; }
int psx_netplay_rb_fmv_defer_rewind() { return 0; }
int psx_netplay_rb_fmv_media_active() { return 0; }
int psx_netplay_rb_lockstep_no_invent() { return 0; }
int psx_netplay_rb_fmv_settle_active() { return 0; }
int psx_netplay_rb_fmv_desync_hold() { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible() { return 0; }
int psx_netplay_rb_fmv_episode_unsafe() { return 0; }
int psx_netplay_rb_media_kf_probe_match() { return 0; }
int psx_netplay_rb_media_kf_on_ready() { return 0; }
int psx_netplay_rb_media_kf_busy() { return 0; }
int psx_netplay_rb_take_promote_sweep() { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active() { return 0; }
int psx_netplay_rb_boot_dig0_gate() { return 0; }
u32 psx_netplay_rb_boot_dig0_mismatch_since_ms() { return 0; }
int psx_netplay_rb_active() { return 0; }
int psx_netplay_rb_is_resimulating() { return 0; }
int psx_netplay_rb_tip_holding() { return 0; }
u32 psx_netplay_rb_episode_target() { return 0; }
int psx_netplay_rb_tip_hold_invent_slack() { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending() { return 0; }
u32 psx_netplay_rb_tip_hold_rereplay_from() { return 0; }
int psx_netplay_rb_tip_runway() { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit() { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch() { return 0; }
int psx_netplay_rb_load_pending() { return 0; }
int psx_netplay_rb_baseline_fork_cap() { return 0; }
int psx_netplay_rb_try_admit() { return 0; }
u32 psx_netplay_rb_confirmed_frontier() { return 0; }
u32 psx_netplay_rb_confirmed_remaining() { return 0; }
u32 psx_netplay_rb_episode_count() { return 0; }
u64 psx_netplay_rb_take_replay_ticks() { return 0; }
u64 psx_netplay_rb_replay_ticks_total() { return 0; }
int psx_netplay_rb_phase() { return 0; }
u32 psx_netplay_rb_snap_count() { return 0; }
u32 psx_netplay_rb_sticky_bb_pc() { return 0; }
u32 psx_netplay_rb_rtt_estimate_ms() { return 0; }

// The core digest takes in next_pc, so clearing it in the copy keeps that field from making two
// otherwise equal CPU states differ. `dst` must be a separate record, or the live next_pc is lost.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src)
{
    if (!dst || !src)
        return;
    *dst = *src;
    dst->next_pc = 0;
}

void np_sched_bind() {}
void np_sched_reset_session() {}
void np_sched_sync_delay_from_session() {}
void np_sched_note_remote_hit() {}
void np_sched_post_admit() {}
void np_sched_set_admit_stall() {}
void np_sched_clear_admit_stall() {}
void np_sched_note_mispredict() {}
void np_sched_note_episode_boundary() {}
void np_sched_arm_absurd_invent_catchup() {}
void psx_netplay_timesync_on_episode_boundary() {}
int np_sched_pre_admit() { return 0; }
// Simulation and wire frames are numbered alike: frame 120 stays 120.
u32 np_sched_wire_for_sim(u32 frame) { return frame; }
int np_sched_real_delay_enabled() { return 1; }

// The answer is 1 whatever the five numbers are, and `tag` may be null when the caller wants no
// label.
int np_sched_on_remote_miss(u32, u32, u32, u32, u32, const char** tag)
{
    if (tag)
        *tag = "stub";
    return 1;
}

const char* np_sched_admit_stall_tag() { return ""; }
