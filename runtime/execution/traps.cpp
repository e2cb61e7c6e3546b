/*
 * Handles guest conditions that normal execution cannot carry on from. Fatal ones format a report
 * and go through one path that writes the crash note and then halts. Others only redirect the
 * guest: an arithmetic overflow enters the exception vector, and a jump to 0 is counted and leaves
 * 0 in next_pc. A dispatch to an unknown target is first matched against special addresses and
 * short trampolines, whose destination goes into next_pc for the caller to continue at; what
 * remains is recorded and, by default, fatal.
 */
#include "execution/traps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/env.h"
#include "core/memory.h"
#include "execution/crash_report.h"
#include "execution/freeze_watchdog.h"
#include "execution/interpreter.h"
#include "execution/interrupt_check.h"
#include "execution/unknown_dispatch.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "psx_memory_map.h"

u64 g_sentinel_reach_traps = 0;
u32 g_sentinel_reach_async = 0;
u64 g_async_rfe_fire_count = 0;
u32 g_async_rfe_resume_pc = 0;
u64 g_psx_zero_jumps = 0;

// Below 0 means the environment has not been read yet; afterwards it holds 0 or 1 for the rest of
// the process.
static int s_fail_fast = -1;
static int s_unaligned_reports = 0;
// The last guest jump to 0, read when the run's end report is written; empty while none was made.
static char s_stop_reason[64];

namespace {

constexpr u32 kSentinel = 0x80000048;
enum { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kS1 = 17, kS2 = 18, kT9 = 25, kRa = 31 };

bool fail_fast()
{
    if (s_fail_fast < 0) {
        const char* v = psx_env_value("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        // Only a value starting with the character 0 turns fail-fast off; an unset variable leaves
        // it on.
        s_fail_fast = (v && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast != 0;
}

// Widens a 16-bit immediate with its sign, as ADDIU does: 0xFFF0 becomes 0xFFFFFFF0, while 0x00A0
// stays 0x000000A0.
u32 sext16(u32 w) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF))); }

// Appends formatted text while there is room; the buffer is always terminated.
struct Text {
    char* buf;
    size_t cap;
    size_t len = 0;
    template <typename... A>
    void add(const char* fmt, A... args)
    {
        if (len + 1 >= cap)
            return;
        int n = std::snprintf(buf + len, cap - len, fmt, args...);
        // snprintf returns the length it wanted, not what it wrote, so a cut text advances len
        // only to the terminator. With cap 1024 and len 1000, a text of 50 characters moves len to
        // 1023, and later calls add nothing.
        if (n > 0)
            len += static_cast<size_t>(n) < cap - len ? static_cast<size_t>(n) : cap - len - 1;
    }
};

[[noreturn]] void misaligned_target(CPUState* cpu, u32 t, u32 n)
{
    static char report[16384];
    Text out{report, sizeof report};
    out.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
            "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
            "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
            "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
            t, t & ~3u, n, cpu->next_pc, cpu->gpr[kRa], cpu->gpr[kT9], cpu->gpr[kV0], cpu->gpr[kA0], cpu->gpr[kA1],
            cpu->gpr[kA2], cpu->gpr[kA3], cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    // The dispatch trace is not kept in this system, so its tail is empty.
    out.add("\n  dispatch_tail (last %d of %llu):\n", 0, 0ull);
    // Looks for words in RAM holding the bad target or its aligned form, which can show where the
    // pointer came from. Each value lists at most 16 hits, under their KSEG0 addresses.
    for (u32 value : {t, t & ~3u}) {
        out.add("\n  RAM scan for 0x%08X:\n", value);
        int hits = 0;
        // The length limit leaves 65 bytes of the report free, enough for one more hit line of 33
        // characters.
        for (u32 off = 0; off + 4 <= g_psx_ram_size && hits < 16 && out.len <= 16319; off += 4)
            if (psx_load_le32(ram + off) == value) {
                out.add("    RAM[0x%08X] = 0x%08X\n", off + 0x80000000u, value);
                hits++;
            }
        if (hits == 0)
            out.add("    (not found in live PSX RAM)\n");
    }
    std::fputs(report, stderr);
    std::fflush(stderr);
    trap_crash(report);
}

}  // namespace

void psx_write_crash_note(const char* message)
{
    std::string text = message ? message : "";
    text += '\n';
    psx::atomic_write_file("psx_crash.txt", text);  // a note that cannot be written is no reason to stop
}

void trap_crash(const char* message)
{
    // The note has to come first, because the halt does not return.
    psx_write_crash_note(message);
    psx_fatal_halt(message);
}

void psx_break(CPUState*, u32 code, u32 pc)
{
    char msg[128];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

// A generated host function `name`<first> entered at a place it does not know (`places`): a fault of the
// generated code.
[[noreturn]] static void bad_generated_entry(CPUState* cpu, const char* kind, const char* name, u32 first, u32 at,
                                             const char* places)
{
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "FAIL-FAST %s entry: %s%08X entered at 0x%08X, none of its %s (ra=0x%08X next_pc=0x%08X); a fault "
                  "of the generated code, regenerate the game text",
                  kind, name, first, at, places, cpu->gpr[kRa], cpu->next_pc);
    trap_crash(msg);
}

void psx_alias_body_bad_entry(CPUState* cpu, u32 body, u32 entry)
{
    bad_generated_entry(cpu, "alias body", "psx_alias_body_", body, entry, "labels");
}

void psx_shared_blocks_bad_entry(CPUState* cpu, u32 first, u32 place)
{
    bad_generated_entry(cpu, "shared blocks", "psx_shared_blocks_", first, place, "places");
}

void psx_arith_overflow(CPUState* cpu)
{
    // Compiled code cannot say whether the instruction sat in a delay slot; a branch or jump right
    // before it means it did (delay slots are only ever reached from their branch).
    const u32 pc = cpu->next_pc;
    u32 before = 0;
    const bool delay_slot = psx_peek_word(pc - 4, &before) && exec_word_is_control_transfer(before);
    // Exception code 12 is arithmetic overflow. If the preceding word cannot be read, the
    // instruction counts as not being in a delay slot.
    psx_raise_guest_exception(cpu, 12, pc, delay_slot);
}

u32 psx_raise_guest_exception(CPUState* cpu, u32 code, u32 pc, bool delay_slot)
{
    u32& sr = cpu->cop0[PSX_COP0_SR];
    u32& cause = cpu->cop0[PSX_COP0_CAUSE];
    // Replaces only the exception code in bits 2 to 6 and the delay slot flag in bit 31; the
    // pending interrupt bits survive. Code 12 is stored as 0x30.
    cause = (cause & 0x7FFFFF83u) | ((code & 31) << 2) | (delay_slot ? 0x80000000u : 0u);
    // Returning to a delay slot alone would lose its branch, so the branch is what gets restarted:
    // a fault at 0x80010008 in a delay slot gives EPC 0x80010004.
    cpu->cop0[PSX_COP0_EPC] = delay_slot ? pc - 4 : pc;
    // The low six bits hold three pairs of mode and interrupt-enable bits. The shift moves each
    // pair up one place, drops the oldest and leaves the current pair 0, which is kernel mode with
    // interrupts off. Low bits 000001 become 000100.
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    // Bit 22 selects the boot vectors in ROM over the ones in RAM; the shift above does not touch
    // it.
    cpu->next_pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
    return cpu->next_pc;
}

void psx_unaligned_access(CPUState* cpu, u32 address, u32 pc)
{
    char msg[1024];
    Text out{msg, sizeof msg};
    s_unaligned_reports++;
    out.add(
        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at 0x800DFEE0:",
        address, pc, cpu->gpr[kRa], cpu->gpr[kV0], cpu->gpr[kA0], cpu->gpr[kT9], s_unaligned_reports);
    // Eleven words, ending at 0x800DFF08; the mask printed below is the word right after them.
    for (u32 i = 0; i <= 10; i++)
        out.add(" [%d]=0x%08X", static_cast<int>(i), cpu->read32(0x800DFEE0 + 4 * i));
    out.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", cpu->read32(0x800DFF0C), cpu->gpr[kS0], cpu->gpr[kS1],
            cpu->gpr[kS2]);
    trap_crash(msg);
}

// Does not halt: it keeps the reason for the end report, moves the counter and returns to its
// caller with next_pc 0. The counter is what tells this 0 from one left by an ordinary return.
void psx_guest_jump_to_zero(CPUState* cpu, u32 from)
{
    std::snprintf(s_stop_reason, sizeof s_stop_reason, "guest jump to 0x00000000 from 0x%08X", from);
    std::fprintf(stderr, "kivrel: %s\n", s_stop_reason);
    std::fflush(stderr);
    g_psx_zero_jumps++;
    cpu->next_pc = 0;
}

const char* psx_guest_stop_reason() { return s_stop_reason[0] ? s_stop_reason : nullptr; }
void psx_guest_stop_reason_clear() { s_stop_reason[0] = '\0'; }

void psx_unknown_dispatch(CPUState* cpu, u32 t, u32 n)
{
    // The sentinel has three outcomes: inside an exception it leaves through the exception's
    // longjmp, with a pending resume PC it continues there, and with neither it goes through the
    // checks below like any other target.
    if (t == kSentinel) {
        if (psx_get_in_exception()) {
            cpu->next_pc = 0;
            psx_exception_longjmp();
        }
        g_sentinel_reach_traps++;
        // Stores the pending resume PC of the latest arrival, or 0 when none was pending.
        g_sentinel_reach_async = g_async_rfe_resume_pc;
        if (g_async_rfe_resume_pc) {
            g_async_rfe_fire_count++;
            cpu->next_pc = g_async_rfe_resume_pc;
            return;
        }
    }
    if (t == 0 || n == 0x00000E10) {
        cpu->next_pc = 0;
        return;
    }
    if (t & 3)
        misaligned_target(cpu, t, n);

    // Simple trampolines: a jump, a constant loaded and jumped to, or a jump table.
    u32 w0 = cpu->read32(t), w1 = cpu->read32(t + 4), w2 = cpu->read32(t + 8);
    // The decoding below reads the instruction words at the target and works out where they would
    // lead, without running them. A pattern must match completely; otherwise control falls through
    // to the unknown-target record.
    u32 op = w0 >> 26;
    // JR through a register: the destination is the register's present value.
    if (op == 0 && (w0 & 0x3F) == 8) {
        cpu->next_pc = cpu->gpr[(w0 >> 21) & 31];
        return;
    }
    if (op == 2) {
        // J carries 26 bits of word address and keeps the top four bits of its own: 0x08004000 at
        // 0x80000100 leads to 0x80010000.
        cpu->next_pc = (t & 0xF0000000) | ((w0 & 0x03FFFFFF) << 2);
        return;
    }
    // ADDIU from register zero, then JR through the loaded register, the form of a BIOS call stub.
    // Words 0x240A00A0, 0x01400008 and 0x24090019 put 0x19 into register 9 and go to 0xA0.
    if (op == 9 && ((w0 >> 21) & 31) == 0) {
        u32 rt = (w0 >> 16) & 31;
        if ((w1 & 0xFC1FFFFF) == 8 && ((w1 >> 21) & 31) == rt) {
            // The third word is the jump's delay slot, so its constant load must take effect too.
            // Register 0 is excluded because it has to stay 0.
            if ((w2 & 0xFFE00000) == 0x24000000 && ((w2 >> 16) & 31) != 0)
                cpu->gpr[(w2 >> 16) & 31] = sext16(w2);
            cpu->next_pc = sext16(w0);
            return;
        }
    }
    // LUI with ORI or ADDIU on the same register builds a 32-bit constant. ADDIU sign-extends its
    // half, so 0x8002 with 0x8000 gives 0x80018000, where ORI gives 0x80028000.
    if (op == 15) {
        u32 r = (w0 >> 16) & 31;
        u32 hi = (w0 & 0xFFFF) << 16;
        bool rs_rt_r = ((w1 >> 21) & 31) == r && ((w1 >> 16) & 31) == r;
        u32 value = 0;
        bool have = false;
        if (rs_rt_r && (w1 >> 26) == 13) {
            value = hi | (w1 & 0xFFFF);
            have = true;
        } else if (rs_rt_r && (w1 >> 26) == 9) {
            value = hi + sext16(w1);
            have = true;
        }
        if (have) {
            u32 jr_r = 8 | (r << 21);
            if ((w2 & 0xFC1FFFFF) == 8 && ((w2 >> 21) & 31) == r) {
                cpu->next_pc = value;
                return;
            }
            u32 w3 = cpu->read32(t + 12), w4 = cpu->read32(t + 16), w5 = cpu->read32(t + 20);
            // The jump table form scales an index register by 4, adds it to the constant, loads
            // the word there and jumps to it. With the constant 0x80020000 and index 3, the
            // destination is read from 0x8002000C.
            u32 d = (w2 >> 11) & 31, s = (w2 >> 16) & 31;
            bool sll = (w2 & 0xFC0007FF) == 0x80;
            bool add =
                (w3 & 0xFC0007FE) == 0x20 && ((w3 >> 21) & 31) == r && ((w3 >> 16) & 31) == d && ((w3 >> 11) & 31) == r;
            bool lw = (w4 >> 16) == ((0x8C000000u | r * 0x210000u) >> 16);
            // The jump may follow the load directly or after one NOP, which fills the load delay
            // slot.
            bool jr = w5 == jr_r || (w5 == 0 && cpu->read32(t + 24) == jr_r);
            if (sll && add && lw && jr) {
                cpu->next_pc = cpu->read32(value + 4 * cpu->gpr[s]);
                return;
            }
        }
    }

    // Recorded before the fail-fast choice, so the target is noted even when the guest is merely
    // stopped with next_pc 0.
    psx_unknown_dispatch_record(t, n, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1]);
    if (!fail_fast()) {
        cpu->next_pc = 0;
        return;
    }
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    char msg[1024];
    std::snprintf(
        msg, sizeof msg,
        "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
        "psx_last_run_report.json\nThe game went to a part of its program that this build does not hold, so it "
        "cannot go on. The disc is probably not the one this build was made for, or its image is damaged: check "
        "that you chose the right disc, or make the image again from the disc. If it is the right disc, please "
        "report the problem and include psx_last_run_report.json.\n",
        t, n, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1]);
    trap_crash(msg);
}
