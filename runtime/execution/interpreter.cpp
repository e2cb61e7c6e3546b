#include "execution/interpreter.h"

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/load_timing.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/gte.h"
#include "devices/pgxp.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/instruction_sites.h"
#include "execution/interpreter_ws.h"
#include "execution/interrupt_check.h"
#include "execution/mixed_calls.h"
#include "execution/run_transfers.h"
#include "execution/scheduler.h"
#include "execution/traps.h"
#include "psx_cycles.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"
#include "widescreen/ws_config.h"

u8 g_unsupported_seen = 0;
u32 g_unsupported_pc = 0;
u32 g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;
u64 g_dirty_ram_aborts = 0;

u32 g_interp_special = 1;  // the instruction cache's switch is read at its first use
// g_interp_special without the widescreen hooks: a straight run goes on in the plain form while they are on,
// testing each word whether a hook may act on it (ws_word_may_hook).
static u32 s_interp_special_but_ws = 1;

static u32 s_ld_pend_armed = 0;
static u32 s_ld_pend_age = 0;  // 0 while its delay-slot instruction has not started, 1 after
static u32 s_ld_pend_rt = 0;
static u32 s_ld_pend_val = 0;
static u8 s_unsupported_in_delay = 0;
// The word as fetched, before an immediate patch: the mod memory-address hook keys on it.
static u32 s_fetched_word = 0;

namespace {

enum : u32 { kSp = 29, kRa = 31 };
enum : u32 { kExcAdEL = 4, kExcAdES = 5, kExcRI = 10, kExcOv = 12 };
constexpr u32 kSR = PSX_COP0_SR, kCause = PSX_COP0_CAUSE;

const char* const kReasonRegimm = "REGIMM rt";
const char* const kReasonCop0 = "COP0 op";
const char* const kReasonCop2 = "COP2 op";
const char* const kReasonOpcode = "primary opcode";

// Register roles by primary opcode and by SPECIAL function: 1 rs, 2 rt, 4 rd, 8 r31.
struct RoleTables {
    u8 op_roles[64];
    u8 special_roles[64];
};

constexpr RoleTables make_role_tables()
{
    RoleTables t{};
    t.op_roles[0x01] = 1;
    t.op_roles[0x03] = 8;
    t.op_roles[0x04] = t.op_roles[0x05] = 3;
    t.op_roles[0x06] = t.op_roles[0x07] = 1;
    for (int i = 0x08; i <= 0x0E; i++)
        t.op_roles[i] = 3;
    t.op_roles[0x0F] = 2;
    for (int i = 0x20; i <= 0x26; i++)
        t.op_roles[i] = 1;
    for (int i = 0x28; i <= 0x2B; i++)
        t.op_roles[i] = 3;
    t.op_roles[0x2E] = 3;
    t.special_roles[0x00] = t.special_roles[0x02] = t.special_roles[0x03] = 6;
    t.special_roles[0x04] = t.special_roles[0x06] = t.special_roles[0x07] = 7;
    t.special_roles[0x08] = t.special_roles[0x09] = 5;
    t.special_roles[0x10] = t.special_roles[0x12] = 4;
    t.special_roles[0x11] = t.special_roles[0x13] = 1;
    for (int i = 0x18; i <= 0x1B; i++)
        t.special_roles[i] = 3;
    for (int i = 0x20; i <= 0x27; i++)
        t.special_roles[i] = 7;
    t.special_roles[0x2A] = t.special_roles[0x2B] = 7;
    return t;
}

constexpr RoleTables k_roles = make_role_tables();

constexpr u32 word_roles(u32 word)
{
    const u32 op = word >> 26;
    return op == 0 ? k_roles.special_roles[word & 0x3F] : k_roles.op_roles[op];
}

inline u32 sext16(u32 w) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF))); }
inline u32 sext8(u32 v) { return static_cast<u32>(static_cast<s32>(static_cast<s8>(v & 0xFF))); }

// The kernel's code in low RAM and the ROM: the only code whose load delay slot is modelled.
inline bool kernel_code(u32 pc)
{
    u32 p = pc & PSX_PHYS_MASK;
    return p < 0x10000 || (p >= PSX_BIOS_BASE && p < PSX_BIOS_BASE + PSX_BIOS_ROM_SIZE);
}

inline void commit_pending(CPUState* ctx)
{
    if (s_ld_pend_rt)
        ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
    s_ld_pend_armed = 0;
    interp_special_refresh();
}

// The charge that fills an open batch to its limit while the clock with it added stays short of the devices'
// deadline. Stands for the commit psx_cyc_charge makes there, which adds the batch to the clock and reaches
// no device, followed by the opening of the empty batch that the next charge would make with the same
// clock and deadline: nothing is called, and the batch is open below its limit again. False, with nothing
// changed, where the commit would reach the deadline (or the deadline is 0, at the next commit).
[[gnu::always_inline]] inline bool interp_commit_short_of_deadline(u32 sum)
{
    const u64 now = psx_cycle_count + sum;
    if (now >= psx_next_service_cycle)
        return false;
    psx_cycle_count = now;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = psx_cyc_compute_batch_limit();
    return true;
}

// A charge of k cycles. Stands for psx_cyc_charge(k) where that ends in the unscaled charge's common cases:
// a batch already open and still below its limit takes the cycles; with no batch open, one opens with the
// limit of the next device deadline, or the cycles are committed at once when they reach it. Those are the
// cases while no generated function counts and no switch of psx_cyc_charge_special_refresh (a scaled
// clock, a local accumulator, device service, a replay, conservative stepping) takes the charge another way.
// True when the cycles opened or joined the batch, or filled it short of the deadline and were committed in
// place (interp_commit_short_of_deadline), none of which calls anything; false when they took any other way,
// which may have reached the devices.
[[gnu::always_inline]] inline bool interp_charge_batched(u32 k)
{
    const u32 batch = g_psx_cyc_batch, sum = batch + k;
    if (sum >= k && g_psx_cyc_bb_defer <= 0 && (g_psx_cyc_charge_special & 1u) == 0) {
        if (batch == 0) {
            g_psx_cyc_batch_limit = psx_cyc_compute_batch_limit();
            if (k < g_psx_cyc_batch_limit) {
                g_psx_cyc_batch = k;
                return true;
            }
            psx_cyc_commit(k);
            return false;
        }
        if (sum < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = sum;
            return true;
        }
        if (interp_commit_short_of_deadline(sum))
            return true;
    }
    psx_cyc_charge(k);
    return false;
}

[[gnu::always_inline]] inline void interp_charge(u32 k) { (void)interp_charge_batched(k); }

// interp_charge_batched right after a charge that stayed in the batch, with nothing called since: the batch
// is open, below its limit, and the switches that charge tested are as it found them, so only the limit is
// left to test.
[[gnu::always_inline]] inline bool interp_charge_batched_again(u32 k)
{
    const u32 sum = g_psx_cyc_batch + k;
    if (sum < g_psx_cyc_batch_limit) [[likely]] {
        g_psx_cyc_batch = sum;
        return true;
    }
    if (interp_commit_short_of_deadline(sum))
        return true;
    psx_cyc_charge(k);
    return false;
}

[[gnu::always_inline]] inline void interp_charge_cycle() { interp_charge(1); }

// MULT, MULTU, DIV and DIVU start the unit. Stands for psx_muldiv_set, whose flush commits the batch first,
// while dirty_ram_batch_short_of_deadline: the ready cycle counts from the clock with the batch added.
// True when it called nothing.
[[gnu::always_inline]] inline bool interp_muldiv_start(CPUState* ctx, u32 latency)
{
    if (dirty_ram_batch_short_of_deadline()) {
        ctx->muldiv_ready_cycle = psx_cycle_count + g_psx_cyc_batch + latency;
        return true;
    }
    psx_muldiv_set(ctx, latency);
    return false;
}

// MFHI and MFLO wait for the unit's result. Stands for psx_muldiv_stall, which flushes the batch and then
// commits the wait, while dirty_ram_batch_short_of_deadline: the clock is read with the batch added, and a wait
// that keeps an open batch below its limit and short of the deadline joins it; any other is committed with
// the batch in one commit, which reaches the devices where the stall's two would. True when it called
// nothing: no wait, or one that joined the batch. A wait pays from a countdown, so a board with none stays so.
[[gnu::always_inline]] inline bool interp_muldiv_wait(CPUState* ctx)
{
    if (!dirty_ram_batch_short_of_deadline()) {
        psx_muldiv_stall(ctx);
        return false;
    }
    const u32 batch = g_psx_cyc_batch;
    const u64 now = psx_cycle_count + batch, d = psx_muldiv_wait_at(ctx, now);
    if (d == 0)
        return true;
    psx_muldiv_wait_pays_credit(ctx, d);
    // An open batch's limit was set when it opened, at the clock it still reads; a wait past it commits.
    if (batch != 0 && g_psx_cyc_bb_defer <= 0 && d < g_psx_cyc_batch_limit - batch &&
        now + d < psx_next_service_cycle) {
        g_psx_cyc_batch = batch + static_cast<u32>(d);
        return true;
    }
    psx_advance_cycles(static_cast<u32>(d));
    return false;
}

// psx_cyc_load_word and psx_cyc_load_half with the charges of a main-RAM load made as interp_charge makes
// them, in the same order. `calm`: true when the load read RAM and its charges stayed in the batch, so that
// nothing was called.
[[gnu::always_inline]] inline bool interp_ram_load_timing(CPUState* ctx, u32 address, u32 dest, u32 mask, bool& calm)
{
    calm = false;
    if (!psx_cyc_load_in_ram(address))
        return false;
    calm = true;
    if (psx_cyc_load_delay_on()) {
        if (psx_cyc_take_credit(ctx))
            calm = interp_charge_batched(1);
        psx_cyc_touch(ctx, mask);
        calm &= interp_charge_batched(psx_cyc_ram_load_retire(ctx, dest));
        ctx->load_pending_reg = static_cast<u8>(dest);
    }
    return true;
}

// An armed RAM read watch sends word loads through the bus, which reports them to the watch; the flag is
// one test a load while no watch is armed.
[[gnu::always_inline]] inline u32 interp_load_word(CPUState* ctx, u32 address, u32 dest, u32 mask, bool& calm)
{
    if (g_ram_read_watch_active) [[unlikely]] {
        calm = false;
        return psx_cyc_load_word_slow(ctx, address, dest, mask);
    }
    if (!interp_ram_load_timing(ctx, address, dest, mask, calm))
        return psx_cyc_load_word_slow(ctx, address, dest, mask);
    return psx_load_le32(ram + (address & PSX_PHYS_MASK & g_psx_ram_mask));
}

[[gnu::always_inline]] inline u16 interp_load_half(CPUState* ctx, u32 address, u32 dest, u32 mask, bool& calm)
{
    if (!interp_ram_load_timing(ctx, address, dest, mask, calm))
        return psx_cyc_load_half_slow(ctx, address, dest, mask);
    return psx_load_le16(ram + (address & PSX_PHYS_MASK & g_psx_ram_mask));
}

// psx_cyc_load_byte where its timing path would charge what a main-RAM word load's scoreboard work charges,
// with its cycles committed where interp_charge would commit them, and its read would come straight from
// RAM: no extra poll cycles, every charge the plain one (no scaled clock, local accumulator, device service,
// replay, conservative stepping or frozen time), no generated function counting (whose batch the timing
// path's commit would leave) and nothing watching the read. The load then steps as interp_load_half does;
// any other takes the general path.
[[gnu::always_inline]] inline u8 interp_load_byte(CPUState* ctx, u32 address, u32 dest, u32 mask, bool& calm)
{
    if (g_psx_poll_proof == 0 && g_psx_cyc_charge_special == 0 && g_psx_cyc_bb_defer <= 0 &&
        psx_cyc_direct_ram_read_ok(address) && interp_ram_load_timing(ctx, address, dest, mask, calm))
        return ram[psx_ram_offset(address)];
    calm = false;
    return psx_cyc_load_byte(ctx, address, dest, mask);
}

// The per-instruction step. A lockstep replay charges nothing and a scaled guest clock charges
// through the scaled path; either way the credit, touch and commit steps stay those of compiled code.
[[gnu::always_inline]] inline void interp_step(CPUState* ctx, u32 mask)
{
    u8& credit = ctx->load_countdown[ctx->load_source];
    if (credit == 0 && ((g_ls_replay_active && !psx_cycle_replay_active()) || g_psx_gcs_recip_q16 != 0x10000)) {
        if (!g_ls_replay_active)
            psx_cpu_charge(1);
        credit = 1;  // taken by the step below in place of its own charge
    }
    if (psx_cyc_take_credit(ctx))
        interp_charge_cycle();
    psx_cyc_touch(ctx, mask);
    psx_cyc_commit_pending(ctx);
}

// The step of a plain instruction: no replay and the guest clock at its own rate, so the credit needs no
// test of either.
// True when it called nothing: a countdown paid for the cycle or the charge stayed in the batch.
[[gnu::always_inline]] inline bool plain_step(CPUState* ctx, u32 mask)
{
    bool calm = true;
    if (psx_cyc_take_credit(ctx))
        calm = interp_charge_batched(1);
    psx_cyc_touch(ctx, mask);
    psx_cyc_commit_pending(ctx);
    return calm;
}

// plain_step on a quiet board (psx_board_quiet): no countdown pays for the cycle and none is left to lose,
// so the step is its charge and the commit of the empty pending slot. Stands for plain_step there.
// True when its charge stayed in the batch (interp_charge_batched).
[[gnu::always_inline]] inline bool quiet_step(CPUState* ctx)
{
    const bool batched = interp_charge_batched(1);
    ctx->load_countdown[PSX_LOAD_REG_NONE] = static_cast<u8>(ctx->load_pending_count);
    ctx->load_last = PSX_LOAD_REG_NONE;
    return batched;
}

// True when an instruction starts with nothing that would change how it runs: no delayed kernel load in
// flight, no mod, immediate-patch, draw-distance, PGXP or widescreen hook, no lockstep replay, the guest
// clock at its own rate and the instruction cache modelled, all in the one word. It then runs in its plain
// form.
[[gnu::always_inline]] inline bool plain_instruction_state() { return g_interp_special == 0; }

constexpr u32 role_mask(u32 word)
{
    const u32 op = word >> 26;
    u32 roles = word_roles(word);
    if (op == 1 && ((word >> 16) & 0x1E) == 0x10)
        roles |= 8;
    u32 mask = 0;
    if (roles & 1)
        mask |= 1u << ((word >> 21) & 31);
    if (roles & 2)
        mask |= 1u << ((word >> 16) & 31);
    if (roles & 4)
        mask |= 1u << ((word >> 11) & 31);
    if (roles & 8)
        mask |= 1u << kRa;
    return mask;
}

// The scoreboard masks of the words last run, by address: a word decodes to the same mask every time it
// runs, so the mask is worked out again only when another word stands there.
struct MaskCacheRow {
    u32 word;
    u32 mask;
};
constexpr u32 kMaskCacheRows = 4096;
struct MaskCache {
    MaskCacheRow rows[kMaskCacheRows];
    // Every row starts as the word 0 with its own mask.
    constexpr MaskCache() : rows()
    {
        for (MaskCacheRow& r : rows)
            r = {0, role_mask(0)};
    }
};
constinit MaskCache s_mask_cache;

[[gnu::always_inline]] inline u32 cached_mask(u32 pc, u32 word)
{
    MaskCacheRow& row = s_mask_cache.rows[(pc >> 2) & (kMaskCacheRows - 1)];
    if (row.word != word) [[unlikely]]
        row = {word, role_mask(word)};
    return row.mask;
}

int report_unsupported(u32 pc, u32 word, const char* reason, bool in_delay)
{
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
    s_unsupported_in_delay = in_delay ? 1 : 0;
    g_dirty_ram_aborts++;
    return 1;
}

int raise(CPUState* ctx, u32 code, u32 pc, bool in_delay)
{
    psx_raise_guest_exception(ctx, code, pc, in_delay);
    return 1;
}

int address_error(CPUState* ctx, u32 code, u32 pc, u32 address, bool in_delay)
{
    ctx->cop0[PSX_COP0_BADVADDR] = address;
    return raise(ctx, code, pc, in_delay);
}

// kPlain: the instruction started with every hook and replay off (plain_instruction_state) and has made no
// call out since, so the hooks are still off and their tests are left out.
template <bool kPlain>
inline u32 memory_address(CPUState* ctx, u32 pc, u32 word)
{
    u32 a = ctx->gpr[(word >> 21) & 31] + sext16(word);
    if (!kPlain && g_psx_mod_instruction_hooks)
        a = core_service_mod_memory_address(ctx, pc, s_fetched_word, a);
    return a;
}

template <bool kPlain = false>
inline void alu_note(CPUState* ctx, u32 word, u32 result, u32 a, u32 b)
{
    if (!kPlain && g_pgxp_active)
        psx_pgxp_alu(ctx, word, result, a, b);
}

inline void load_note(CPUState* ctx, u32 word, u32 address, u32 value)
{
    if (g_pgxp_active)
        psx_pgxp_load(ctx, word, address, value);
}

inline void store_note(CPUState* ctx, u32 word, u32 address, u32 value)
{
    if (g_pgxp_active)
        psx_pgxp_store(ctx, word, address, value);
}

inline void cop2_note(CPUState* ctx, u32 word, u32 value, u32 address)
{
    if (g_pgxp_active)
        psx_pgxp_cop2(ctx, word, value, address);
}

// What a control transfer does after its delay slot. A straight run (exec_straight) runs the slot itself,
// with the same copy of the word code as its other words, where exec_delay_slot would run it: the
// transfer's word then leaves this record and answers kSlotToRun.
enum : u8 { kSlotBranch = 0, kSlotJump = 1, kSlotCall = 2 };
struct SlotTransfer {
    u32 target;  // a jump's target, or where a conditional branch goes on as it decided
    u32 link;    // the link register a call wrote (0: none)
    u32 carry;   // what the transfer's word leaves its slot, as a run's word leaves the next (kRunCalm, kRunQuiet)
    u8 kind;     // kSlotBranch, kSlotJump (J or JR) or kSlotCall (JAL or JALR)
    u8 is_jalr;
};
// kRunStops: a straight run's word, not in a delay slot, that went on sequentially but wrote SR, after which
// the RAM-code loop makes its interrupt check: the run ends there as it ends at any word it leaves to the loop.
enum : int { kSlotToRun = 2, kRunStops = 3 };
// What a straight run's word leaves the next one in *carry (kRunWord in the plain form; null elsewhere), for
// a word that went on and whose effect was a register operation, a store straight into RAM or a load of RAM
// (no coprocessor, multiply unit, transfer, exception or other access). kRunCalm: its step and access called
// nothing (a countdown paid or the charges stayed in the batch), so every switch, flag and count the run
// tests between its words is as the last test found it. kRunQuiet as well: the step was a quiet step and the
// word no load, so the board is still quiet, with the slot and last-load values that step wrote, and the
// batch is open below its limit.
// kRunBusy as well: the step found the board quiet but for the credit's source (psx_board_quiet_but) and
// the word was no load, so it still is, with the slot and last-load values a step writes.
constexpr u32 kRunCalm = 1, kRunQuiet = 2, kRunBusy = 4;

template <bool kPlain, bool kUserRam = false, bool kRunWord = false>
inline int exec_word(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay, SlotTransfer* transfer = nullptr,
                     u32* carry = nullptr, const u32* icache_tag = nullptr);

// A conditional branch after its delay slot, `slot` as exec_delay_slot answered: an exception in the
// delay slot wins over the branch.
int branch_after_slot(CPUState* ctx, u32 pc, int slot, bool taken, u32 target)
{
    if (slot == 1)
        return 1;
    ctx->next_pc = taken ? target : pc + 8;
    return 1;
}

// A conditional branch: decided before its delay slot, which runs next.
int branch(CPUState* ctx, u32 pc, bool taken, u32 target)
{
    return branch_after_slot(ctx, pc, exec_delay_slot(ctx, pc + 4), taken, target);
}

// A jump or a call after its delay slot: a jump goes to its target and a call follows the call policy. A
// jump to 0 stops the run there, with no interrupt check, as compiled code's does.
int jump_after_slot(CPUState* ctx, u32 pc, int slot, u32 target, u32 link, bool is_call, int is_jalr, u32* out_next)
{
    if (slot == 1)
        return 1;
    if (target == 0) [[unlikely]] {
        psx_guest_jump_to_zero(ctx, pc);
        return 1;
    }
    if (!is_call) {
        ctx->next_pc = target;
        return 1;
    }
    return interp_call_policy(ctx, pc, target, link, is_jalr, out_next);
}

// A jump or a call. The link register (0: none) is written before the delay slot.
int jump(CPUState* ctx, u32 pc, u32 target, u32 link, bool is_call, int is_jalr, u32* out_next)
{
    if (link)
        ctx->gpr[link] = pc + 8;
    return jump_after_slot(ctx, pc, exec_delay_slot(ctx, pc + 4), target, link, is_call, is_jalr, out_next);
}

// branch and jump as a straight run's word takes them (kRunWord): the part before the delay slot, with the
// rest left in *transfer for the run to finish (finish_transfer) once it has run the slot.
// The word's part before the slot calls nothing, so the slot finds what its step left (step_carry).
template <bool kRunWord>
[[gnu::always_inline]] inline int take_branch(CPUState* ctx, u32 pc, bool taken, u32 target, SlotTransfer* transfer,
                                              u32 step_carry)
{
    if constexpr (kRunWord) {
        *transfer = {taken ? target : pc + 8, 0, step_carry, kSlotBranch, 0};
        return kSlotToRun;
    } else {
        return branch(ctx, pc, taken, target);
    }
}

template <bool kRunWord>
[[gnu::always_inline]] inline int take_jump(CPUState* ctx, u32 pc, u32 target, u32 link, bool is_call, int is_jalr,
                                            u32* out_next, SlotTransfer* transfer, u32 step_carry)
{
    if constexpr (kRunWord) {
        if (link)
            ctx->gpr[link] = pc + 8;
        *transfer = {target, link, step_carry, is_call ? kSlotCall : kSlotJump, static_cast<u8>(is_jalr)};
        return kSlotToRun;
    } else {
        return jump(ctx, pc, target, link, is_call, is_jalr, out_next);
    }
}

[[gnu::always_inline]] inline int finish_transfer(CPUState* ctx, u32 pc, int slot, const SlotTransfer& t, u32* out_next)
{
    if (t.kind != kSlotBranch)
        return jump_after_slot(ctx, pc, slot, t.target, t.link, t.kind == kSlotCall, t.is_jalr, out_next);
    // A conditional branch after its delay slot, as branch_after_slot finishes it.
    if (slot != 1)
        ctx->next_pc = t.target;
    return 1;
}

// A word whose effect called nothing and changed no switch, flag or code the run tests (a store that went
// straight into RAM, psx_store_word_plain and its kin, a start of the multiply unit, a move to HI or LO)
// leaves *carry as a register operation does.
template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline void run_word_went_on(u32* carry, u32 step_carry)
{
    if constexpr (kPlain && kRunWord)
        *carry = step_carry;
}

// A branch or jump in the delay slot of another takes its step and nothing else, as compiled code runs it:
// no operand is read, no link written and control stays with the transfer it follows.
template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline int slot_transfer_stepped(u32* carry, u32 step_carry)
{
    run_word_went_on<kPlain, kRunWord>(carry, step_carry);
    return 0;
}

// True when it called nothing.
bool muldiv(CPUState* ctx, u32 word, u32 funct, u32 a, u32 b)
{
    bool calm;
    switch (funct) {
    case 0x18: {
        u64 p = static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
        ctx->lo = static_cast<u32>(p);
        ctx->hi = static_cast<u32>(p >> 32);
        calm = interp_muldiv_start(ctx, psx_mult_latency_s(a));
        break;
    }
    case 0x19: {
        u64 p = static_cast<u64>(a) * b;
        ctx->lo = static_cast<u32>(p);
        ctx->hi = static_cast<u32>(p >> 32);
        calm = interp_muldiv_start(ctx, psx_mult_latency_u(a));
        break;
    }
    case 0x1A:
        if (b == 0) {
            ctx->lo = static_cast<s32>(a) >= 0 ? 0xFFFFFFFFu : 1u;
            ctx->hi = a;
        } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
            ctx->lo = 0x80000000u;
            ctx->hi = 0;
        } else {
            ctx->lo = static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
            ctx->hi = static_cast<u32>(static_cast<s32>(a) % static_cast<s32>(b));
        }
        calm = interp_muldiv_start(ctx, 37);
        break;
    default:
        if (b == 0) {
            ctx->lo = 0xFFFFFFFFu;
            ctx->hi = a;
        } else {
            ctx->lo = a / b;
            ctx->hi = a % b;
        }
        calm = interp_muldiv_start(ctx, 37);
        break;
    }
    if (g_pgxp_active) {
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        calm = false;
    }
    return calm;
}

template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline int special(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay,
                                          SlotTransfer* transfer, u32* carry, u32 step_carry)
{
    u32* r = ctx->gpr;
    const u32 rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31, sa = (word >> 6) & 31;
    const u32 a = r[rs], b = r[rt];
    const u32 funct = word & 0x3F;
    u32 v;
    switch (funct) {
    case 0x00:
        v = b << sa;
        alu_note<kPlain>(ctx, word, v, b, sa);
        break;
    case 0x02:
        v = b >> sa;
        alu_note<kPlain>(ctx, word, v, b, sa);
        break;
    case 0x03:
        v = static_cast<u32>(static_cast<s32>(b) >> sa);
        alu_note<kPlain>(ctx, word, v, b, sa);
        break;
    case 0x04:
        v = b << (a & 31);
        alu_note<kPlain>(ctx, word, v, b, a);
        break;
    case 0x06:
        v = b >> (a & 31);
        alu_note<kPlain>(ctx, word, v, b, a);
        break;
    case 0x07:
        v = static_cast<u32>(static_cast<s32>(b) >> (a & 31));
        alu_note<kPlain>(ctx, word, v, b, a);
        break;
    case 0x08:
    case 0x09:
        if (in_delay)
            return slot_transfer_stepped<kPlain, kRunWord>(carry, step_carry);
        // The kernel's and the ROM's register jumps mean what their compiled code does: a misaligned
        // target goes to the dispatcher, which reports it. Other code takes the address error.
        if ((a & 3) && !kernel_code(pc))
            return address_error(ctx, kExcAdEL, pc, a, in_delay);
        return take_jump<kRunWord>(ctx, pc, a, funct == 0x09 ? rd : 0, funct == 0x09, 1, out_next, transfer,
                                   kPlain ? step_carry : 0);
    case 0x0C:
        ctx->next_pc = pc;
        psx_syscall(ctx, (word >> 6) & 0xFFFFF);
        return ctx->next_pc != 0 ? 1 : 0;
    case 0x0D:
        psx_break(ctx, (word >> 6) & 0xFFFFF, pc);
        return 1;
    case 0x10:
    case 0x12:
        if (!interp_muldiv_wait(ctx))
            step_carry = 0;  // the wait committed the batch
        v = funct == 0x10 ? ctx->hi : ctx->lo;
        alu_note(ctx, word, v, v, 0);
        break;
    case 0x11:
    case 0x13:
        (funct == 0x11 ? ctx->hi : ctx->lo) = a;
        alu_note<kPlain>(ctx, word, a, a, 0);
        run_word_went_on<kPlain, kRunWord>(carry, step_carry);
        return 0;
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
        if (muldiv(ctx, word, funct, a, b))
            run_word_went_on<kPlain, kRunWord>(carry, step_carry);
        return 0;
    case 0x20:
    case 0x22: {
        s32 sum;
        bool overflow = funct == 0x20 ? __builtin_add_overflow(static_cast<s32>(a), static_cast<s32>(b), &sum)
                                      : __builtin_sub_overflow(static_cast<s32>(a), static_cast<s32>(b), &sum);
        if (overflow)
            return raise(ctx, kExcOv, pc, in_delay);
        v = static_cast<u32>(sum);
        if (!kPlain && g_psx_ws_hooks && funct == 0x22 && rs == 0) [[unlikely]]
            v = ws_interp_negsub(pc, b, v);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    }
    case 0x21:
        if (!kPlain && g_psx_ws_hooks && ws_interp_backdrop(ctx, pc, word)) [[unlikely]]
            return 0;
        v = a + b;
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x23:
        v = a - b;
        if (!kPlain && g_psx_ws_hooks && rs == 0) [[unlikely]]
            v = ws_interp_negsub(pc, b, v);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x24:
        v = a & b;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_and(ctx, pc, word, v);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x25:
        if (!kPlain && g_psx_ws_hooks && ws_interp_backdrop(ctx, pc, word)) [[unlikely]]
            return 0;
        v = a | b;
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x26:
        v = a ^ b;
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x27:
        v = ~(a | b);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x2A:
        v = static_cast<s32>(a) < static_cast<s32>(b) ? 1 : 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_slt(ctx, pc, word, v);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    case 0x2B:
        v = a < b ? 1 : 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_sltu(pc, word, a, b, v);
        alu_note<kPlain>(ctx, word, v, a, b);
        break;
    // The other SPECIAL functions do nothing. Every function number has its case, so that the jump into
    // them needs no range test.
    case 0x01:
    case 0x05:
    case 0x0A:
    case 0x0B:
    case 0x0E:
    case 0x0F:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x28:
    case 0x29:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
        return 0;
    default:
        __builtin_unreachable();  // funct has six bits
    }
    if constexpr (kPlain && kRunWord)
        *carry = step_carry;
    r[rd] = v;
    return 0;
}

int cop0(CPUState* ctx, u32 pc, u32 word, u32 read_value, bool in_delay)
{
    const u32 rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    u32& sr = ctx->cop0[kSR];
    u32& cause = ctx->cop0[kCause];
    switch (rs) {
    case 0:
    case 2:
        ctx->gpr[rt] = read_value;
        psx_cyc_cop0_move_pending(ctx, rt);
        return 0;
    case 4:
    case 6: {
        const u32 v = ctx->gpr[rt];
        if (rd == kCause)
            cause = (cause & ~0x300u) | (v & 0x300u);
        else
            ctx->cop0[rd] = v;
        if ((rd == kSR || rd == kCause) && (cause & sr & 0x300) && (sr & 1)) {
            // A software interrupt became deliverable: it is taken after this instruction.
            ctx->next_pc = pc + 4;
            g_dirty_safe_resume_pc = pc + 4;
            exec_check_interrupts(ctx);
            g_dirty_safe_resume_pc = 0;
            if (ctx->next_pc != pc + 4)
                return 1;
        }
        return 0;
    }
    case 16:
        if ((word & 0x3F) == 16) {
            sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    default:
        break;
    }
    return report_unsupported(pc, word, kReasonCop0, in_delay);
}

int cop2(CPUState* ctx, u32 pc, u32 word, bool in_delay)
{
    const u32 rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const u8 rd = static_cast<u8>((word >> 11) & 31);
    if (rs & 0x10) {
        gte_execute(ctx, word & 0x1FFFFFF);
        return 0;
    }
    u32 v;
    switch (rs) {
    case 0:
        psx_gte_read(ctx, rt);
        v = psx_gte_read_data_at(ctx, rd);
        ctx->gpr[rt] = v;
        break;
    case 2:
        psx_gte_read(ctx, rt);
        v = psx_gte_read_ctrl_at(ctx, rd);
        ctx->gpr[rt] = v;
        break;
    case 4:
        psx_gte_stall(ctx);
        v = ctx->gpr[rt];
        gte_write_data(ctx, rd, v);
        break;
    case 6:
        psx_gte_stall(ctx);
        v = ctx->gpr[rt];
        gte_write_ctrl(ctx, rd, v);
        break;
    default:
        return report_unsupported(pc, word, kReasonCop2, in_delay);
    }
    cop2_note(ctx, word, v, 0);
    return 0;
}

// What a move from coprocessor 0 reads, as it reads it before its step; 0 for any other word.
[[gnu::always_inline]] inline u32 cop0_move_value(const CPUState* ctx, u32 word)
{
    const u32 op = word >> 26, rs = (word >> 21) & 31;
    return op == 0x10 && (rs == 0 || rs == 2) ? ctx->cop0[(word >> 11) & 31] : 0;
}

// plain_step on a board quiet but for the credit's source (kRunBusy): only the source's countdown can pay
// for the cycle or lose what is left of it, and no load is pending. A source with nothing left leaves the
// board quiet, where the step is a quiet step. Stands for plain_step there; answers as word_step does.
[[gnu::always_inline]] inline u32 busy_step(CPUState* ctx, u32 pc, u32 word)
{
    const u32 source = ctx->load_source;
    u8& credit = ctx->load_countdown[source];
    if (credit == 0)
        return quiet_step(ctx) ? kRunCalm | kRunQuiet : 0;
    credit--;
    if (((cached_mask(pc, word) & ~1u) >> source) & 1)
        credit = 0;
    ctx->load_countdown[PSX_LOAD_REG_NONE] = static_cast<u8>(ctx->load_pending_count);
    ctx->load_last = PSX_LOAD_REG_NONE;
    return kRunCalm | kRunBusy;
}

// The step of an instruction that is not a load, and what it leaves a straight run's next word (see
// exec_word): kRunCalm | kRunQuiet after a quiet step that kept its charge in the batch, kRunCalm after a
// plain step that called nothing, with kRunBusy where it left the board quiet but for the credit's source
// (a run's word only: nothing else reads it). carry_in: what the run's word before left this one.
template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline u32 word_step(CPUState* ctx, u32 pc, u32 word, u32 carry_in)
{
    // Stands for quiet_step after the run's word before, whose quiet step stored what this one would.
    if (carry_in & kRunQuiet)
        return interp_charge_batched_again(1) ? kRunCalm | kRunQuiet : 0;
    if (kPlain && kRunWord && (carry_in & kRunBusy))
        return busy_step(ctx, pc, word);
    if (kPlain && psx_board_quiet(ctx))
        return quiet_step(ctx) ? kRunCalm | kRunQuiet : 0;
    if constexpr (kPlain) {
        if (!plain_step(ctx, cached_mask(pc, word)))
            return 0;
        // A step that commits a load's countdown leaves it the only one, the common board after a load.
        if (kRunWord && ctx->load_source < 32 && psx_board_quiet_but(ctx, ctx->load_source))
            return kRunCalm | kRunBusy;
        return kRunCalm;
    } else {
        interp_step(ctx, cached_mask(pc, word));
        return 0;
    }
}

// The instruction's effect after its fetch, with its step. kRunWord: a straight run's word, whose control
// transfer leaves its delay slot to the run (take_branch, take_jump).
template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline int execute_op(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay,
                                             u32 cop0_read, SlotTransfer* transfer, u32* carry = nullptr)
{
    u32* r = ctx->gpr;
    const u32 op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    bool load_calm = false;
    u32 carry_in = 0, step_carry = 0;
    if constexpr (kPlain && kRunWord) {
        carry_in = *carry;
        *carry = 0;
    }
    // Every word but a load steps first, in its case, so that the jump into the cases makes the test; loads
    // step in their timing. COP0 in the plain form steps in its case, after the read of its register that
    // the general form made before the fetch: the step's charge may reach the devices. `a`: rs, read after
    // the step.
    u32 a = 0;
    auto step = [&]() __attribute__((always_inline))
    {
        step_carry = word_step<kPlain, kRunWord>(ctx, pc, word, carry_in);
        a = r[rs];
    };

    const u32 imm = sext16(word), uimm = word & 0xFFFF;
    u32 v, addr;
    switch (op) {
    case 0x00:
        step();
        return special<kPlain, kRunWord>(ctx, pc, word, out_next, in_delay, transfer, carry, step_carry);
    case 0x01: {
        step();
        if (in_delay)
            return slot_transfer_stepped<kPlain, kRunWord>(carry, step_carry);
        const u32 kind = rt;
        if (kind != 0 && kind != 1 && kind != 16 && kind != 17)
            return report_unsupported(pc, word, kReasonRegimm, in_delay);
        bool taken = (kind & 1) ? static_cast<s32>(a) >= 0 : static_cast<s32>(a) < 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            taken = ws_interp_branch(pc, word, a, taken);
        if (kind & 16)
            r[kRa] = pc + 8;
        return take_branch<kRunWord>(ctx, pc, taken, pc + 4 + (imm << 2), transfer, kPlain ? step_carry : 0);
    }
    case 0x02:
    case 0x03:
        step();
        if (in_delay)
            return slot_transfer_stepped<kPlain, kRunWord>(carry, step_carry);
        return take_jump<kRunWord>(ctx, pc, ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2),
                                   op == 0x03 ? u32{kRa} : 0u, op == 0x03, 0, out_next, transfer,
                                   kPlain ? step_carry : 0);
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: {
        step();
        if (in_delay)
            return slot_transfer_stepped<kPlain, kRunWord>(carry, step_carry);
        bool taken = op == 0x04   ? a == r[rt]
                     : op == 0x05 ? a != r[rt]
                     : op == 0x06 ? static_cast<s32>(a) <= 0
                                  : static_cast<s32>(a) > 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            taken = ws_interp_branch(pc, word, a, taken);
        return take_branch<kRunWord>(ctx, pc, taken, pc + 4 + (imm << 2), transfer, kPlain ? step_carry : 0);
    }
    case 0x08: {
        step();
        if (!kPlain && g_psx_ws_hooks && ws_interp_backdrop(ctx, pc, word)) [[unlikely]]
            return 0;
        s32 sum;
        if (__builtin_add_overflow(static_cast<s32>(a), static_cast<s32>(imm), &sum))
            return raise(ctx, kExcOv, pc, in_delay);
        v = static_cast<u32>(sum);
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_addi(pc, word, v);
        alu_note<kPlain>(ctx, word, v, a, imm);
        break;
    }
    case 0x09:
        step();
        if (!kPlain && g_psx_ws_hooks && ws_interp_backdrop(ctx, pc, word)) [[unlikely]]
            return 0;
        v = a + imm;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_addi(pc, word, v);
        alu_note<kPlain>(ctx, word, v, a, imm);
        break;
    case 0x0A:
        step();
        v = static_cast<s32>(a) < static_cast<s32>(imm) ? 1 : 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_slti(ctx, pc, word, a, v);
        alu_note<kPlain>(ctx, word, v, a, imm);
        break;
    case 0x0B:
        step();
        v = a < imm ? 1 : 0;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_sltiu(pc, word, a, v);
        alu_note<kPlain>(ctx, word, v, a, imm);
        break;
    case 0x0C:
        step();
        v = a & uimm;
        alu_note<kPlain>(ctx, word, v, a, uimm);
        break;
    case 0x0D:
        step();
        v = a | uimm;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_ori(pc, word, v);
        alu_note<kPlain>(ctx, word, v, a, uimm);
        break;
    case 0x0E:
        step();
        v = a ^ uimm;
        alu_note<kPlain>(ctx, word, v, a, uimm);
        break;
    case 0x0F:
        step();
        v = uimm << 16;
        if (!kPlain && g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_lui(pc, word, v);
        alu_note<kPlain>(ctx, word, v, 0, uimm);
        break;
    case 0x10: {
        if constexpr (!kPlain)
            step();
        if constexpr (kPlain) {
            cop0_read = cop0_move_value(ctx, word);
            // Takes the step as from an unknown board, which ends as the quiet word's would: the run's
            // word before is then not kept across the dispatch for a word this rare.
            word_step<kPlain, false>(ctx, pc, word, 0);
        }
        const int moved = cop0(ctx, pc, word, cop0_read, in_delay);
        return kRunWord && !in_delay && moved == 0 && exec_word_writes_sr(word) ? kRunStops : moved;
    }
    case 0x12:
        step();
        return cop2(ctx, pc, word, in_delay);
    case 0x20:
        addr = memory_address<kPlain>(ctx, pc, word);
        v = sext8(interp_load_byte(ctx, addr, rt, 1u << rs, load_calm));
        load_note(ctx, word, addr, v);
        break;
    case 0x24:
        addr = memory_address<kPlain>(ctx, pc, word);
        v = interp_load_byte(ctx, addr, rt, 1u << rs, load_calm);
        load_note(ctx, word, addr, v);
        break;
    case 0x21:
    case 0x25:
        addr = memory_address<kPlain>(ctx, pc, word);
        if (addr & 1)
            return address_error(ctx, kExcAdEL, pc, addr, in_delay);
        v = interp_load_half(ctx, addr, rt, 1u << rs, load_calm);
        if (op == 0x21)
            v = sext16(v);
        if (g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_load_half(pc, v);
        load_note(ctx, word, addr, v);
        break;
    case 0x23:
        addr = memory_address<kPlain>(ctx, pc, word);
        if (addr & 3)
            return address_error(ctx, kExcAdEL, pc, addr, in_delay);
        v = interp_load_word(ctx, addr, rt, 1u << rs, load_calm);
        if (g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_load_word(pc, v);
        load_note(ctx, word, addr, v);
        break;
    case 0x22:
        addr = memory_address<kPlain>(ctx, pc, word);
        v = psx_lwl_merge(interp_load_word(ctx, addr & ~3u, rt, 1u << rs, load_calm), r[rt], addr);
        load_note(ctx, word, addr, v);
        break;
    case 0x26:
        addr = memory_address<kPlain>(ctx, pc, word);
        v = psx_lwr_merge(interp_load_word(ctx, addr & ~3u, rt, 1u << rs, load_calm), r[rt], addr);
        load_note(ctx, word, addr, v);
        break;
    case 0x28:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        g_debug_last_store_pc = pc;
        if (psx_store_byte_plain<false>(ctx, addr, static_cast<u8>(r[rt])))
            run_word_went_on<kPlain, kRunWord>(carry, step_carry);
        else
            ctx->write8(addr, static_cast<u8>(r[rt]));
        store_note(ctx, word, addr, r[rt]);
        return 0;
    case 0x29:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        if (addr & 1)
            return address_error(ctx, kExcAdES, pc, addr, in_delay);
        g_debug_last_store_pc = pc;
        v = r[rt];
        if (g_psx_ws_hooks) [[unlikely]]
            v = ws_interp_store_half(pc, v);
        if (psx_store_half_plain<false>(ctx, addr, static_cast<u16>(v)))
            run_word_went_on<kPlain, kRunWord>(carry, step_carry);
        else
            ctx->write16(addr, static_cast<u16>(v));
        store_note(ctx, word, addr, v);
        return 0;
    case 0x2B:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        if (addr & 3)
            return address_error(ctx, kExcAdES, pc, addr, in_delay);
        g_debug_last_store_pc = pc;
        if (psx_store_word_plain<false>(ctx, addr, r[rt]))
            run_word_went_on<kPlain, kRunWord>(carry, step_carry);
        else
            ctx->write32(addr, r[rt]);
        store_note(ctx, word, addr, r[rt]);
        return 0;
    case 0x2A:
    case 0x2E:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        g_debug_last_store_pc = pc;
        if (op == 0x2A)
            psx_swl(ctx, addr, r[rt]);
        else
            psx_swr(ctx, addr, r[rt]);
        store_note(ctx, word, addr, r[rt]);
        return 0;
    case 0x32:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        psx_gte_stall(ctx);
        v = psx_cyc_lwc2_read(ctx, addr);
        gte_write_data(ctx, static_cast<u8>(rt), v);
        cop2_note(ctx, word, v, addr);
        return 0;
    case 0x3A:
        step();
        addr = memory_address<kPlain>(ctx, pc, word);
        psx_gte_stall(ctx);
        v = psx_gte_read_data_at(ctx, static_cast<u8>(rt));
        g_debug_last_store_pc = pc;
        psx_store_word(ctx, addr, v);
        gte_precision_store_word(addr, rt);
        cop2_note(ctx, word, v, addr);
        return 0;
    // Every opcode has its case, so that the jump into them needs no range test.
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x27:
    case 0x2C:
    case 0x2D:
    case 0x2F:
    case 0x30:
    case 0x31:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
        step();
        return report_unsupported(pc, word, kReasonOpcode, in_delay);
    default:
        __builtin_unreachable();  // op has six bits
    }
    // A load took its step in its timing: at most calm, as the board holds its countdown.
    if constexpr (kPlain && kRunWord)
        *carry = op >= 0x20 ? (load_calm ? kRunCalm : 0) : step_carry;
    r[rt] = v;
    return 0;
}

// Marks the RAM word at physical `phys` as run: `bit` of `words`, its word of the executed-word map. A word
// already marked has its page marked too: a page's mark is cleared only with its words'.
[[gnu::always_inline]] inline void mark_executed(u32& words, u32 bit, u32 phys)
{
    if (!(words & bit)) {
        words |= bit;
        dirty_ram_mark_page_run(phys);
    }
}

// mark_executed for a word of a straight run's page, whose words of the map are `page_words`; answers the
// map's word of `at` with the mark. Out of line: a run marks a word only the first time it runs.
[[gnu::noinline]] u32 mark_run_word(u32* page_words, u32 at)
{
    u32& words = page_words[(at >> 7) & 31];
    mark_executed(words, 1u << ((at >> 2) & 31), at & PSX_PHYS_MASK);
    return words;
}

// The general form of an instruction whose fetch missed the instruction cache in the plain form: the miss
// called out, so the hooks are read again. Out of line, so that the plain forms hold no second copy of the
// word code for their misses.
template <bool kRunWord>
[[gnu::noinline]] int execute_op_after_miss(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay,
                                            u32 cop0_read, SlotTransfer* transfer)
{
    return execute_op<false, kRunWord>(ctx, pc, word, out_next, in_delay, cop0_read, transfer);
}

// Everything after the load-delay bookkeeping: the prologue every instruction takes, then its effect. The
// plain form makes the instruction fetch's test of its own; a cache miss calls out, after which the hooks
// are read again. kRunWord as for execute_op; the word is then not marked here either: a straight run marks
// its words itself, and passes the cache's tag of the word's line in `icache_tag`.
template <bool kPlain, bool kRunWord>
[[gnu::always_inline]] inline int execute(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay,
                                          SlotTransfer* transfer, u32* carry, const u32* icache_tag)
{
    const u32 phys = pc & PSX_PHYS_MASK;
    if (!kRunWord && !(pc & 3) && phys < g_psx_ram_size)
        mark_executed(g_dirty_ram_exec_pc_bitmap[phys >> 7], 1u << ((phys >> 2) & 31), phys);
    *out_next = pc + 4;
    if constexpr (kPlain) {
        if ((kRunWord ? *icache_tag : g_psx_icache_tv[(pc & 0xFFC) >> 2]) != pc) [[unlikely]] {
            if constexpr (kRunWord)
                *carry = 0;
            const u32 cop0_read = cop0_move_value(ctx, word);
            psx_icache_fetch_miss(ctx, pc);
            s_fetched_word = word;  // the hooks are read again below; a plain word is never patched
            return execute_op_after_miss<kRunWord>(ctx, pc, word, out_next, in_delay, cop0_read, transfer);
        }
        // A hit calls nothing, so the plain form reads the register at its step.
        return execute_op<true, kRunWord>(ctx, pc, word, out_next, in_delay, 0, transfer, carry);
    }
    const u32 cop0_read = cop0_move_value(ctx, word);
    if (!g_ls_replay_active || psx_cycle_replay_active()) {
        if (g_psx_icache_active < 0)
            psx_icache_fetch(ctx, pc);
        else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc & 0xFFC) >> 2] != pc)
            psx_icache_fetch_miss(ctx, pc);
    }
    return execute_op<false, kRunWord>(ctx, pc, word, out_next, in_delay, cop0_read, transfer, carry);
}

// kUserRam: the word lies in RAM above the kernel's, where no load is delayed, so the delayed-load test
// of kernel code is left out. kRunWord and transfer as for execute_op.
template <bool kPlain, bool kUserRam, bool kRunWord>
[[gnu::always_inline]] inline int exec_word(CPUState* ctx, u32 pc, u32 word, u32* out_next, bool in_delay,
                                            SlotTransfer* transfer, u32* carry, const u32* icache_tag)
{
    if (!kPlain && s_ld_pend_armed) {
        // An LWL or LWR into the register still loading merges into the loaded value.
        if (s_ld_pend_age || ((word & 0xEC000000u) == 0x88000000u && ((word >> 16) & 31) == s_ld_pend_rt))
            commit_pending(ctx);
        else
            s_ld_pend_age = 1;
    }
    if (!kPlain && g_psx_mod_instruction_hooks)
        core_service_mod_instruction(ctx, pc, word);
    // Only the hooks read the word as fetched; the plain form, which reads none, keeps it at the miss.
    if (!kPlain)
        s_fetched_word = word;
    if (!kPlain && g_psx_mod_immediate_live)
        word = psx_mod_immediate_patch(pc, word);

    const u32 op = word >> 26, rt = (word >> 16) & 31;
    const bool delayed = !kUserRam && op >= 0x20 && op <= 0x26 && rt != 0 && kernel_code(pc);
    const u32 before = ctx->gpr[rt];
    if (!kPlain && g_psx_draw_distance_clamp_live) {
        const DrawDistanceClampSite* site = psx_draw_distance_clamp_find(pc, word);
        if (site && psx_game_address_in_text(pc) && static_cast<i32>(ctx->gpr[site->reg]) > site->max)
            ctx->gpr[site->reg] = static_cast<u32>(site->max);
    }
    // A game option's declared initialising store (sb, sh or sw) stores the value a previous run saved:
    // the register is swapped for the one instruction. A store whose base is its own value register is
    // left alone, since the swap would move its address.
    const u32 option_rs = (word >> 21) & 31;
    const bool option_store = !kPlain && g_psx_game_option_store_live && (op == 0x28 || op == 0x29 || op == 0x2B) &&
                              option_rs != rt && psx_game_option_store_site(pc);
    const u32 option_kept = ctx->gpr[rt];
    if (option_store) {
        const u32 ea = ctx->gpr[option_rs] + static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFF)));
        ctx->gpr[rt] = core_service_game_option_store(ea, option_kept);
    }
    int result = execute<kPlain, kRunWord>(ctx, pc, word, out_next, in_delay, transfer, carry, icache_tag);
    if (option_store)
        ctx->gpr[rt] = option_kept;
    ctx->gpr[0] = 0;
    if (delayed && ctx->gpr[rt] != before) {
        // The loaded value reaches rt only after the next instruction, which still sees the old one.
        if (s_ld_pend_armed && s_ld_pend_rt != rt)
            commit_pending(ctx);
        s_ld_pend_val = ctx->gpr[rt];
        ctx->gpr[rt] = before;
        s_ld_pend_rt = rt;
        s_ld_pend_age = 0;
        s_ld_pend_armed = 1;
        interp_special_refresh();
    }
    return result;
}

// A straight run's word at `at` (kInSlot: a transfer's delay slot), with the mark execute makes, in the page's
// words of the executed-word map; a word already marked needs only the test. `marks`: that word of the map as
// the run last read it, kept up to date with the mark. `icache_tags`: the instruction cache's tags less the
// page's address, so that the tag of `at`'s line is found from `at` alone (see straight_run's page_fetch).
template <bool kInSlot>
[[gnu::always_inline]] inline int run_word(CPUState* ctx, u32* page_words, u32& marks, uintptr_t icache_tags, u32 at,
                                           u32 w, SlotTransfer* transfer, u32* carry)
{
    if (!((marks >> ((at >> 2) & 31)) & 1)) [[unlikely]]
        marks = mark_run_word(page_words, at);
    // A run's word goes on at the next word as far as exec_word is concerned: it leaves a transfer to the
    // run, so what it writes there is not read.
    u32 word_next;
    return exec_word<true, true, true>(ctx, at, w, &word_next, kInSlot, transfer, carry,
                                       reinterpret_cast<const u32*>(icache_tags + at));
}

template <bool kInSlot>
[[gnu::always_inline]] inline int run_word(CPUState* ctx, u32* page_words, uintptr_t icache_tags, u32 at, u32 w,
                                           SlotTransfer* transfer, u32* carry)
{
    u32 marks = page_words[(at >> 7) & 31];
    return run_word<kInSlot>(ctx, page_words, marks, icache_tags, at, w, transfer, carry);
}

// How a straight run's control transfer to a word of its page was taken.
enum Follow { kFollowLeft, kFollowed, kFollowHandedOff };

// Stands for the RAM-code loop's round after a control transfer (dirty_ram_dispatch) to `target`, a word of
// the straight run's page, when the loop would go on there: the transfer's count, the interrupt check at
// the target when the quick check answers it (pump_at), the function trace and dispatch-target mark of a
// clean text target and the overlay loader's turn, in the loop's order. kFollowLeft when the loop has to
// make the round: it would stop there, call out or poll the debugger, or the check needs the full call;
// what was done of the round then is what the loop does again to no further effect (a flushed batch).
// `carry`: what the transfer and its delay slot leave the target's word, as a run's word leaves the next
// (0 when either called out); when followed, what the target's word starts from. `known`: the last check
// this made was answered by the quick check with no flush, and every word since was calm; kept up to date.
// `marked`: the clean text target whose function trace and marks the last transfer followed made.
// `in_window`: 1 when the transfer word's step is to be counted among the text window's here, else 0.
// `run_page`: the run's page in the spelling of its words, which a followed transfer keeps, so that the
// run's words share their segment. `dispatch_page`: the dispatch-target maps' words of that page, found again
// here unless the last transfer followed found them with nothing called since (the RAM size the page's
// offset depends on is then unchanged).
[[gnu::always_inline]] inline int follow_in_page(CPUState* ctx, u32 in_window, u32 target, u32 run_page, u32 stop_pc,
                                                 u32 gen, int follow, u64& count, u32& carry, bool& known, u32& marked,
                                                 DirtyRamDispatchPage& dispatch_page)
{
    if (carry == 0)
        known = false;
    const bool was_known = known;
    // No branch or jump of the page's code lands on another page or off a word; none lands on 0 either,
    // as the page lies above the kernel's. One into another segment leaves the run to the loop.
    if (((target ^ run_page) & 0xFFFFF003u) != 0 || target == stop_pc || (count + 1) % 4096 == 0)
        return kFollowLeft;
    bool dirty;
    if (known) {
        // The last transfer followed found the switches below off and its target's answer, which is the
        // page's: nothing called since could change them.
        dirty = follow == EXEC_FOLLOW_DIRTY;
    } else {
        if (g_psx_call_bail || g_rfe_escape_pending || g_psx_mod_function_entry_hooks)
            return kFollowLeft;
        // The page's words all come back from the dispatcher as clean text (EXEC_FOLLOW_CLEAN_TEXT) while the
        // hooks it tries first stay off.
        dirty = dirty_ram_is_dirty(target) != 0;
        if (dirty ? follow != EXEC_FOLLOW_DIRTY : follow != EXEC_FOLLOW_CLEAN_TEXT || !psx_dispatch_first_hooks_off())
            return kFollowLeft;
    }
    g_dirty_ram_insns_run++;
    g_dirty_ram_window_insns += in_window;
    count++;
    // Stands for the test whether a check ran at this cycle, the flush and the quick check below. Since the
    // last quick check, which needed no flush, every word called nothing and kept its charges in the batch,
    // below the limit it opened with, so no full check has run, whose cycle the test would find, the clock
    // with the batch added is still short of the devices' deadline and nothing that check read (SR, CAUSE,
    // I_STAT, I_MASK, the idle-loop watch, the switches of a full check) has changed.
    bool answered = true;
    if (known) {
        answered = psx_check_interrupts_quick_again();
    } else if (!psx_interrupts_checked_at_current_cycle(target)) {
        answered = false;
        if (!g_psx_guest_time_frozen) {
            // Devices brought up to now may have written code: the loop then looks at the target again.
            known = dirty_ram_flush_for_quick_check();
            if (!known)
                carry = 0;
            answered = g_dirty_ram_code_gen == gen && psx_check_interrupts_quick(ctx);
        }
    }
    if (!answered) {
        g_dirty_ram_insns_run--;
        g_dirty_ram_window_insns -= in_window;
        count--;
        known = false;
        return kFollowLeft;
    }
    if (!dirty) {
        // While known, the last transfer followed had a clean text target too, whose record took the short
        // way, and nothing called since could have set the watches that way tests; the marks it made of its
        // target stand as well, so a transfer back to it has nothing to mark.
        if (was_known) {
            fntrace_record_short_rings(target, ctx->gpr[29], ctx->gpr[31]);
        } else if (!fntrace_record(ctx, target)) {
            carry = 0;
            known = false;
        }
        if (!was_known)
            dispatch_page = dirty_ram_dispatch_page(target, psx_ram_offset(target));
        if (!was_known || target != marked)
            dirty_ram_mark_on_dispatch_page(dispatch_page, target);
        marked = target;
    }
    if (g_overlay_loader_live) {
        carry = 0;
        known = false;
    }
    return core_service_overlay_dispatch(ctx, target) ? kFollowHandedOff : kFollowed;
}

// The first word from `at` on that a straight run's sequential words leave to the sequential test: the next
// page, `stop_pc`, or the word after which `count` reaches `n_limit`. `at` lies on the run's page, whose words
// share its segment, so the next page begins where `at`'s page ends.
[[gnu::always_inline]] inline u32 calm_run_end(u32 at, u32 stop_pc, u64 count, u64 n_limit)
{
    u32 end = (at | 0xFFFu) + 1;
    if (stop_pc > at && stop_pc - at < end - at)
        end = stop_pc;
    if (count < n_limit && n_limit - count < (end - at) / 4)
        end = at + static_cast<u32>(n_limit - count) * 4;
    return end;
}

}  // namespace

u32 psx_cyc_dep_res_mask(u32 word) { return role_mask(word); }

void interp_special_refresh()
{
    s_interp_special_but_ws =
        s_ld_pend_armed |
        static_cast<u32>(g_psx_mod_instruction_hooks | g_psx_mod_immediate_live | g_psx_draw_distance_clamp_live |
                         g_psx_game_option_store_live | g_pgxp_active | g_ls_replay_active) |
        static_cast<u32>(g_psx_gcs_recip_q16 != 0x10000) | static_cast<u32>(g_psx_icache_active <= 0);
    g_interp_special = s_interp_special_but_ws | static_cast<u32>(g_psx_ws_hooks);
}

int exec_one_fetched(CPUState* ctx, u32 pc, u32 word, u32* out_next)
{
    return plain_instruction_state() ? exec_word<true>(ctx, pc, word, out_next, false)
                                     : exec_word<false>(ctx, pc, word, out_next, false);
}

namespace {

// exec_straight's run; kWs: the widescreen hooks are on. The run then goes on in the plain form while the rest
// of the plain state holds, and ends before a word a hook may act on (ws_word_may_hook), which the loop runs
// in the general form; such a delay slot runs as exec_delay_slot runs it. kWindowPage: the text window
// reaches into the page without holding it whole, so each step's address is tested for the window's count;
// every other page counts its steps there at once (see leave).
template <bool kWs, bool kWindowPage>
[[gnu::noinline]] int straight_run(CPUState* ctx, u32* pc, u32* word, u32* next, int* moved, u32 page, u32 stop_pc,
                                   u64* n, u64 n_limit, int follow)
{
    // The plain state as far as the run tests it: with the hooks on, all of it but them.
    const u32& unplain = kWs ? s_interp_special_but_ws : g_interp_special;
    const u32 gen = g_dirty_ram_code_gen;
    u32 at = *pc;
    u64 count = *n;
    // The page's words of the executed-word map. A page past the RAM has no words in the map: it reads words
    // with every bit set, which no mark writes.
    static u32 s_past_ram_words[32] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
                                       ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    const u32 page_phys = page & PSX_PHYS_MASK & ~0xFFFu;
    u32* const page_words =
        page_phys < g_psx_ram_size ? &g_dirty_ram_exec_pc_bitmap[(page_phys >> 12) * 32] : s_past_ram_words;
    // A page the window holds whole counts every step of the run there, added once the run leaves.
    constexpr bool window_page = kWindowPage;
    const bool window_whole = !kWindowPage && psx_game_address_in_text(page & ~0xFFFu) != 0;
    // Before *n takes the run's count: the steps counted since the run began.
    auto leave = [&](int how) {
        if (psx_game_address_in_text(page & ~0xFFFu) && psx_game_address_in_text(page | 0xFFCu))
            g_dirty_ram_window_insns += count - *n;
        *n = count;
        return how;
    };
    // What the run's last control transfer does after its delay slot.
    SlotTransfer transfer{};
    // As follow_in_page keeps them.
    bool check_known = false;
    u32 marked = 0;
    // As exec_word leaves it: while calm, the plain state, the unsupported flag and the code generation are
    // as the last word's tests found them, so only the page, the stop and the count are tested again.
    u32 carry = 0;
    // The tests after a word start from a clear unsupported flag, which the loop's word run alone stops at;
    // the page tests take its words to be aligned, which the loop's word run alone reports otherwise.
    if (g_unsupported_seen || (at & 3) != 0) [[unlikely]]
        return EXEC_STRAIGHT_NONE;
    // Where the test after a calm word stops it: the page's end, the stop or the count's end, whichever
    // comes first. It holds while the run's words and its count go on together, up to a transfer it follows.
    u32 calm_end = calm_run_end(at, stop_pc, count, n_limit);
    // The page's bytes as a word fetch finds them. The mask keeps its low 12 bits whatever the RAM size, and
    // the run stays on its page in one spelling, so only the offset in the page moves from word to word; a word
    // that is not calm may set another size, so the page is found again after one.
    // Kept as the page's bytes less the page's address, so that a word's bytes are found from `at` alone.
    auto fetch_base = [](u32 a) {
        return reinterpret_cast<uintptr_t>(ram + (a & PSX_PHYS_MASK & g_psx_ram_mask & ~0xFFFu)) - (a & ~0xFFFu);
    };
    uintptr_t page_fetch = fetch_base(at);
    // The instruction cache's tags of the page's words the same way: the cache holds a tag for each word of
    // a page's span, found from the word's offset in the page.
    const uintptr_t icache_tags = reinterpret_cast<uintptr_t>(g_psx_icache_tv) - (at & ~0xFFFu);
    const u32 run_page = at & ~0xFFFu;
    // A followed transfer's calm stretch ends at the page's end (calm_run_end) unless the stop lies on the
    // page or the count's end is nearer than a page of words.
    const bool page_ends_calm = stop_pc - run_page >= 0x1000u;
    const u64 count_near_end = n_limit > 1024 ? n_limit - 1024 : 0;
    // As follow_in_page keeps it.
    DirtyRamDispatchPage dispatch_page = dirty_ram_dispatch_page(at, psx_ram_offset(at));
    while (count < n_limit && (carry != 0 || unplain == 0)) {
        u32 w, nx;
        int mv;
        // The map's word of `at`'s 32 words: calm words change no mark but their own, so it is read again
        // only for the next 32.
        u32 marks = page_words[(at >> 7) & 31];
        for (;;) {
            w = psx_load_le32(reinterpret_cast<const u8*>(page_fetch + at));
            if constexpr (kWs)
                if (ws_word_may_hook(at, w))
                    goto hooked;
            nx = at + 4;
            mv = run_word<false>(ctx, page_words, marks, icache_tags, at, w, &transfer, &carry);
            // A calm word goes on where the sequential test below would let it: it called nothing. The
            // word before the count's end is left to that test.
            if (carry == 0 || nx == calm_end) [[unlikely]]
                break;
            dirty_ram_count_step(at, window_page);
            count++;
            at = nx;
            if ((at & 0x7F) == 0) [[unlikely]]
                marks = page_words[(at >> 7) & 31];
        }
        // What the transfer below and its slot leave its target's word: nothing unless both were calm.
        u32 transfer_carry = 0;
        if (mv == kSlotToRun) {
            // A slot on the page that starts in the plain state runs here, next; any other runs as
            // exec_delay_slot runs it, which tests the plain state at the same point. After a calm transfer
            // word the state is as the last test found it. The run's words lie on its page, so the word after
            // one leaves the page exactly where it starts the next.
            const u32 slot_pc = at + 4;
            int slot;
            // The slot's word, read only where it lies on the page.
            auto slot_word = [slot_pc] { return psx_load_le32(ram + (slot_pc & PSX_PHYS_MASK & g_psx_ram_mask)); };
            if ((slot_pc & 0xFFFu) == 0 || (transfer.carry == 0 && unplain != 0) ||
                (kWs && ws_word_may_hook(slot_pc, slot_word()))) {
                slot = exec_delay_slot(ctx, slot_pc);
            } else {
                // As exec_delay_slot runs it, through the same word code as the run's other words.
                const u32 sw = slot_word();
                carry = transfer.carry;
                slot = run_word<true>(ctx, page_words, icache_tags, slot_pc, sw, &transfer, &carry) ? 1 : 0;
                // A slot's step is no step of the run's count, so the page's count at the run's end leaves it out.
                // On a page the window holds whole the slot lies in the window.
                dirty_ram_count_step(slot_pc, window_page);
                if (window_whole)
                    g_dirty_ram_window_insns++;
                // A jump or a branch finishes without a call; a call follows the call policy.
                if (transfer.carry != 0 && transfer.kind != kSlotCall)
                    transfer_carry = carry;
                carry = 0;  // the transfer's finish may call out
            }
            u32 after = nx;
            mv = finish_transfer(ctx, at, slot, transfer, &after);
            nx = after;
        }
        // An unsupported word is reported as moving control. A call made in place comes back as not moved, yet
        // the code it ran may have left the flag set; the loop raises the exception right after such a call.
        bool goes_on = false;
        if (mv == kRunStops) {
            mv = 0;
        } else if (mv) {
            // A calm transfer and slot (transfer_carry) called nothing: the word is a transfer, and the flag
            // and the generation are as the last test found them.
            if (transfer_carry != 0 ||
                (!g_unsupported_seen && g_dirty_ram_code_gen == gen && exec_word_is_control_transfer(w))) {
                const u32 target = ctx->next_pc;
                const u32 in_window = window_page ? static_cast<u32>(psx_game_address_in_text(at)) : 0u;
                const int how = follow_in_page(ctx, in_window, target, run_page, stop_pc, gen, follow, count,
                                               transfer_carry, check_known, marked, dispatch_page);
                if (how == kFollowHandedOff) {
                    *pc = target;
                    return leave(EXEC_STRAIGHT_HANDED_OFF);
                }
                goes_on = how == kFollowed;
                if (goes_on) {
                    nx = target;
                    carry = transfer_carry;
                    calm_end = page_ends_calm && count < count_near_end ? run_page + 0x1000u
                                                                        : calm_run_end(target, stop_pc, count, n_limit);
                }
            }
        } else if (!g_unsupported_seen && (nx & 0xFFFu) != 0 && nx != stop_pc && g_dirty_ram_code_gen == gen) {
            dirty_ram_count_step(at, window_page);
            count++;
            goes_on = true;
            check_known = false;  // the word may have called out
        }
        if (!goes_on) {
            *pc = at;
            *word = w;
            *next = nx;
            *moved = mv;
            return leave(EXEC_STRAIGHT_LAST);
        }
        if (carry == 0)
            page_fetch = fetch_base(nx);
        at = nx;
    }
    // A word a widescreen hook may act on ends the run before it, as the loop's end does.
hooked:
    __attribute__((unused));
    if (count == *n)
        return EXEC_STRAIGHT_NONE;
    *pc = at;
    return leave(EXEC_STRAIGHT_DONE);
}

}  // namespace

int exec_straight(CPUState* ctx, u32* pc, u32* word, u32* next, int* moved, u32 page, u32 stop_pc, u64* n, u64 n_limit,
                  int follow)
{
    // A run stays in its page, so only a page the text window reaches into tests each step's address for the
    // window's count; the window is longer than a page, so such a page holds its first or its last word.
    const bool window_page =
        (psx_game_address_in_text(page & ~0xFFFu) != 0) != (psx_game_address_in_text(page | 0xFFCu) != 0);
    if (window_page) [[unlikely]]
        return g_psx_ws_hooks
                   ? straight_run<true, true>(ctx, pc, word, next, moved, page, stop_pc, n, n_limit, follow)
                   : straight_run<false, true>(ctx, pc, word, next, moved, page, stop_pc, n, n_limit, follow);
    if (g_psx_ws_hooks) [[unlikely]]
        return straight_run<true, false>(ctx, pc, word, next, moved, page, stop_pc, n, n_limit, follow);
    return straight_run<false, false>(ctx, pc, word, next, moved, page, stop_pc, n, n_limit, follow);
}

int exec_delay_slot(CPUState* ctx, u32 pc)
{
    // A delay slot in RAM above the kernel's, the common case, is fetched from RAM in place and runs
    // without the delayed-load test of kernel code, as a straight run's words do.
    const bool user_ram = !kernel_code(pc);
    const u32 word = user_ram ? psx_load_le32(ram + (pc & PSX_PHYS_MASK & g_psx_ram_mask & ~3u)) : fetch_word(pc);
    u32 next;
    int result;
    if (!plain_instruction_state())
        result = exec_word<false>(ctx, pc, word, &next, true);
    else if (user_ram)
        result = exec_word<true, true>(ctx, pc, word, &next, true);
    else
        result = exec_word<true>(ctx, pc, word, &next, true);
    dirty_ram_count_step(pc);
    return result ? 1 : 0;
}

void exec_raise_unsupported(CPUState* ctx)
{
    psx_raise_guest_exception(ctx, kExcRI, g_unsupported_pc, s_unsupported_in_delay != 0);
}

void exec_check_interrupts(CPUState* ctx)
{
    DirtyRamLdDelay held;
    dirty_ram_ld_delay_save(&held);
    dirty_ram_ld_delay_discard();
    psx_check_interrupts(ctx);
    dirty_ram_ld_delay_restore(&held);
}

void dirty_ram_ld_delay_commit(CPUState* ctx)
{
    if (s_ld_pend_armed)
        commit_pending(ctx);
}

void dirty_ram_ld_delay_discard()
{
    s_ld_pend_armed = s_ld_pend_age = s_ld_pend_rt = s_ld_pend_val = 0;
    interp_special_refresh();
}

int dirty_ram_ld_delay_pending() { return s_ld_pend_armed ? 1 : 0; }

void dirty_ram_ld_delay_save(DirtyRamLdDelay* out)
{
    if (out)
        *out = {s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in)
{
    if (!in)
        return;
    s_ld_pend_rt = in->rt & 31;
    s_ld_pend_val = in->value;
    s_ld_pend_age = in->age;
    s_ld_pend_armed = in->armed;
    interp_special_refresh();
}

void interp_init() {}
int interp_step() { return 0; }
int interp_run() { return 0; }
int interp_hit_breakpoint() { return 0; }
int interp_break_add() { return -1; }
int interp_break_remove() { return 0; }
void interp_break_clear_all() {}
void interp_trace_enable() {}
int interp_trace_count() { return 0; }
int interp_trace_get() { return 0; }
