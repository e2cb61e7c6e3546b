// State digests and the netplay rollback interface. The digests are CRC-32s over parts of the console,
// taken from the same snapshot functions that fill a save-state image, so two runs of one window can be
// compared part by part (the determinism self-check does). The rollback and rollback-scheduler entry
// points let the pump, the scheduler and the save-state and rewind polls ask about rollback; this build
// has no rollback engine, so none keeps state and each gives a fixed answer.
#pragma once

#include "psx_types.h"

struct CPUState;

// ---- digests ----

enum : int { NETPLAY_CORE_PARTS = 7, NETPLAY_SIO_PARTS = 5 };
// cpu, clk, tim, ram, dirty, mod, core. A null CPU context leaves the parts zero; `parts` may be null.
void netplay_core_digest_parts(const CPUState* cpu, u32 parts[NETPLAY_CORE_PARTS]);
u32 netplay_core_digest(const CPUState* cpu);
u32 netplay_master_digest(const CPUState* cpu);  // core and CD-ROM combined; 0 for a null context
u32 netplay_cdrom_digest();
// The GPU record with its last 12 bytes (the 24-bit present path's own) left out, then VRAM.
u32 netplay_av_digest();
u32 netplay_spu_regs_digest();
// The SPU's registers, then its RAM unless PSX_RB_SPU_DIG_REGS_ONLY is exactly "1".
u32 netplay_spu_digest();
u32 netplay_mdec_digest();
u32 netplay_aux_digest();  // SPU and MDEC combined
u32 netplay_spad_digest();
u32 netplay_dma_digest();
// The serial port up to its transfer and pacing block (the whole snapshot when its block ends are off).
u32 netplay_sio_digest();
// Registers, pads, cards, transfer and pacing, and the rest; returns the last. With a null array, the
// SIO snapshot's size; with block ends that do not fit the snapshot, the parts stay 0.
u32 netplay_sio_digest_parts(u32 parts[NETPLAY_SIO_PARTS]);
u32 netplay_baseline_ext_digest();

// ---- rollback (no engine: fixed answers) ----

void psx_netplay_rb_bind();
void psx_netplay_rb_start();
void psx_netplay_rb_shutdown();
void psx_netplay_rb_cold_reset();
void psx_netplay_rb_poll();
void psx_netplay_rb_flush_resume();
void psx_netplay_rb_request_snap();
void psx_netplay_rb_clear_fmv_desync_hold();
void psx_netplay_rb_request_post_fmv_heal_kf();
void psx_netplay_rb_poll_replay_stall();
void psx_netplay_rb_pump();
void psx_netplay_rb_boot_dig0_note_local();
void psx_netplay_rb_boot_dig0_note_peer();
void psx_netplay_rb_tip_hold_block_quiet();
void psx_netplay_rb_finish_frame();
void psx_netplay_rb_ownership_step();

int psx_netplay_rb_top_level_resume_active();
// Asked when a guest dispatch ends with nothing pending; a non-zero result with a PC resumes there.
i32 psx_netplay_rb_recover_null_pc(CPUState* cpu, u32* pc);
int psx_netplay_rb_begin_rewind();
int psx_netplay_rb_tip_extend();
int psx_netplay_rb_rewind_suppressed();
int psx_netplay_rb_fmv_defer_rewind();
// What the present routing asks of a rollback: movie media playing, confirmed frames not yet
// resimulated, the episode's target tick, and the replay ticks counted since the last call (taken).
int psx_netplay_rb_fmv_media_active();
int psx_netplay_rb_lockstep_no_invent();
int psx_netplay_rb_fmv_settle_active();
int psx_netplay_rb_fmv_desync_hold();
int psx_netplay_rb_post_fmv_heal_eligible();
int psx_netplay_rb_fmv_episode_unsafe();
int psx_netplay_rb_media_kf_probe_match();
int psx_netplay_rb_media_kf_on_ready();
int psx_netplay_rb_media_kf_busy();
int psx_netplay_rb_take_promote_sweep();
int psx_netplay_rb_fmv_unlock_grace_active();
int psx_netplay_rb_boot_dig0_gate();
// When the boot digest mismatch with the peers began (monotonic milliseconds); 0 when there is none.
u32 psx_netplay_rb_boot_dig0_mismatch_since_ms();
int psx_netplay_rb_active();
int psx_netplay_rb_is_resimulating();
int psx_netplay_rb_tip_holding();
u32 psx_netplay_rb_episode_target();
int psx_netplay_rb_tip_hold_invent_slack();
int psx_netplay_rb_tip_hold_rereplay_pending();
u32 psx_netplay_rb_tip_hold_rereplay_from();
int psx_netplay_rb_tip_runway();
int psx_netplay_rb_ignore_peer_frame_commit();
int psx_netplay_rb_abort_resim_core_mismatch();
int psx_netplay_rb_load_pending();
int psx_netplay_rb_baseline_fork_cap();
int psx_netplay_rb_try_admit();
u32 psx_netplay_rb_confirmed_frontier();
u32 psx_netplay_rb_confirmed_remaining();
u32 psx_netplay_rb_episode_count();
u64 psx_netplay_rb_take_replay_ticks();
u64 psx_netplay_rb_replay_ticks_total();
int psx_netplay_rb_phase();
u32 psx_netplay_rb_snap_count();
// The "sticky" candidate of the save-state and rewind resume-PC choice: never one here.
u32 psx_netplay_rb_sticky_bb_pc();
u32 psx_netplay_rb_rtt_estimate_ms();
// Copies the whole context with the copy's next-PC word 0 (nothing when either pointer is null).
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

void np_sched_bind();
void np_sched_reset_session();
void np_sched_sync_delay_from_session();
void np_sched_note_remote_hit();
void np_sched_post_admit();
void np_sched_set_admit_stall();
void np_sched_clear_admit_stall();
void np_sched_note_mispredict();
void np_sched_note_episode_boundary();
void np_sched_arm_absurd_invent_catchup();
void psx_netplay_timesync_on_episode_boundary();
int np_sched_pre_admit();
u32 np_sched_wire_for_sim(u32 frame);  // its argument
int np_sched_real_delay_enabled();     // 1
// 1, with the tag "stub" when a tag pointer is given.
int np_sched_on_remote_miss(u32 frame, u32 peer, u32 have, u32 want, u32 flags, const char** tag);
const char* np_sched_admit_stall_tag();  // ""
