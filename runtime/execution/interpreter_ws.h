// The interpreter's widescreen and backdrop hooks: which instructions consult which widescreen site
// table, in which order, and how the answer replaces the instruction's own result; the per-PC caches
// that run the automatic cull detectors over the function around an instruction; and the backdrop site
// classifier that recognises a backdrop computation by its shape. The interpreter calls these only
// while g_psx_ws_hooks is set, so with widescreen off each hooked instruction costs one test.
#pragma once

#include "psx_code_tracking.h"
#include "psx_cpu.h"
#include "widescreen/ws_cull_sites.h"

// ---- the per-PC caches (answers keyed by PC, code generation and the word at the PC) ----

// 1 when the BLTZ at `pc` is an automatically detected screen cull.
int ws_cull_bltz_site(u32 pc);
// 1 when the function around `pc` compares with both a screen width and a screen height.
int ws_cull_site(u32 pc);
// The value a clip-edge load site loads on a wider screen (`value` elsewhere).
u32 ws_clip_edge_load(u32 pc, u32 value);
// The RAM word at a physical address below 8 MiB (folded with the RAM mask); 0xFFFFFFFF above.
u32 sxy_fold_word(u32 address);

// The backdrop classifier's backward tracers over a window of words: the constant `reg` holds before
// words[index] (scanning no lower than `low`), and whether `reg` derives from the camera half-word.
int psx_ws_bd_constant(const u32* words, int count, int index, int low, u32 reg, int depth, u32* out);
int psx_ws_bd_camera(const u32* words, int count, int index, int low, u32 reg, int depth);
// The backdrop site kind of `pc` (0 none, 1 left edge, 2 right edge) with its extent, from the cache.
int ws_backdrop_site_kind(u32 pc, s32* extent);

extern u32 g_ws_backdrop_lo, g_ws_backdrop_hi;  // the backdrop bounds published for the GPU side

// ---- the instruction hooks: each returns the instruction's result on a wider screen ----

// ADDI, ADDIU, ADDU and OR at a recognised backdrop site: 1 when the hook wrote the destination itself.
int ws_interp_backdrop(CPUState* ctx, u32 pc, u32 word);
u32 ws_interp_negsub(u32 pc, u32 rt_value, u32 result);
u32 ws_interp_and(CPUState* ctx, u32 pc, u32 word, u32 result);
u32 ws_interp_slt(CPUState* ctx, u32 pc, u32 word, u32 result);
u32 ws_interp_sltu(u32 pc, u32 word, u32 rs_value, u32 rt_value, u32 result);
// REGIMM, BEQ, BNE, BLEZ and BGTZ: the branch decision.
bool ws_interp_branch(u32 pc, u32 word, u32 rs_value, bool taken);
// ADDI and ADDIU: `sum` is rs + immediate.
u32 ws_interp_addi(u32 pc, u32 word, u32 sum);
u32 ws_interp_slti(CPUState* ctx, u32 pc, u32 word, u32 rs_value, u32 result);
u32 ws_interp_sltiu(u32 pc, u32 word, u32 rs_value, u32 result);
u32 ws_interp_ori(u32 pc, u32 word, u32 result);
u32 ws_interp_lui(u32 pc, u32 word, u32 result);
u32 ws_interp_load_half(u32 pc, u32 value);
u32 ws_interp_load_word(u32 pc, u32 value);
u32 ws_interp_store_half(u32 pc, u32 value);

// ---- the words a hook may act on ----

// The automatic detectors' part of ws_word_may_hook for `word`, the word RAM holds at `pc`: true unless each
// detector that would be asked about the word has its answer for `pc` kept (the same PC, code generation and
// word) and that answer is no site. It only reads the detectors' caches, so that the hooks fill them as they
// did before.
bool ws_word_auto_may_hook(u32 pc, u32 word);

// What ws_word_auto_may_hook answered false for the words of one page (the full address's, as the
// detectors' caches key on the full PC), while nothing it read moves: the code generation, the detectors'
// caches (g_ws_detector_fills, moved at every fill) and the tables and switches (g_ws_site_pages_stamp).
// A word's answer stands while RAM holds the same word there.
struct WsQuietWords {
    u32 page, gen, fills, stamp;
    u32 known[32];  // one bit a word of the page
    u32 words[1024];
};
extern WsQuietWords g_ws_quiet;
extern u32 g_ws_detector_fills;
// ws_word_auto_may_hook, kept in g_ws_quiet when it answers false.
bool ws_word_auto_may_hook_kept(u32 pc, u32 word);

// Whether running `word`, the word RAM holds at `pc`, with the widescreen hooks (g_psx_ws_hooks) may differ
// from running it without them: false where no hook can act, so that the word runs in the plain form even
// while the hooks are on. The plain form makes the load and store hooks itself; the other hooked kinds are
// the ALU words, immediates, branches and LUI below. Such a word is hooked where its page holds a site of
// some table or an automatic detector may take it.
[[gnu::always_inline]] inline bool ws_word_may_hook(u32 pc, u32 word)
{
    // BLTZ and the other REGIMM branches, BEQ to BGTZ, ADDI, ADDIU, SLTI, SLTIU, ORI and LUI; and of SPECIAL,
    // ADDU, SUB, SUBU, AND, OR, SLT and SLTU.
    constexpr u64 kHookedOps = (1ull << 0x01) | (0xFull << 0x04) | (0xFull << 0x08) | (1ull << 0x0D) | (1ull << 0x0F);
    constexpr u64 kHookedSpecial = (0x1Full << 0x21) | (3ull << 0x2A);
    const u32 op = word >> 26;
    if (!(((op ? kHookedOps >> op : kHookedSpecial >> (word & 0x3F)) & 1)))
        return false;
    if (ws_page_may_hold_site(pc))
        return true;
    const WsQuietWords& q = g_ws_quiet;
    const u32 i = (pc >> 2) & 1023;
    if (q.page == (pc >> 12) && q.gen == g_dirty_ram_code_gen && q.fills == g_ws_detector_fills &&
        q.stamp == g_ws_site_pages_stamp && ((q.known[i >> 5] >> (i & 31)) & 1) && q.words[i] == word)
        return false;
    return ws_word_auto_may_hook_kept(pc, word);
}
