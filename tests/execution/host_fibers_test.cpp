// The host-fiber strategy of the thread switch (PSX_HLE_SCHEDULER=0), on hand-written host functions at ROM
// addresses: a switch and the return of the thread switched to, a fiber rebuilt after its code ended, the
// stack size setting and the full table. The strategy switch is read once per process, so every case runs
// in a fresh process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "execution/dispatcher.h"
#include "execution/host_fibers.h"
#include "execution/scheduler.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kPcb = 0x80001100, kT1 = 0x80002000, kT2 = kT1 + 192;

std::vector<int> s_order;

void put(u32 a, u32 v) { psx_store_le32(ram + (a & 0x1FFFFF), v); }

// Thread 1 switches to thread 2 from a nested call; with fibers the switch returns once thread 2 is done.
void t1_switch_fn(CPUState* cpu)
{
    s_order.push_back(1);
    cpu->gpr[kA0] = 3;
    cpu->gpr[kA1] = kT2;
    cpu->gpr[kRa] = 0xBFC00920;
    cpu->next_pc = 0xBFC00910;
    if (psx_syscall(cpu, 0) != 0)
        s_order.push_back(-1);
}
void t1_fn(CPUState* cpu) { psx_dispatch_call(cpu, 0xBFC00908, 0xBFC00904); }
void t2_fn(CPUState* cpu)
{
    s_order.push_back(2);
    cpu->next_pc = 0;
}
void t1_after_fn(CPUState* cpu)
{
    s_order.push_back(3);
    cpu->next_pc = 0;
}

// The scheduler's fixture in the child: two open threads, thread 1 current.
int run_switches(int runs)
{
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    CPUState cpu;
    TempDir dir;
    test_machine_boot(&cpu, dir);
    TestBackend backend;
    backend.add(0x1FC00900, t1_fn);
    backend.add(0x1FC00908, t1_switch_fn);
    backend.add(0x1FC00800, t2_fn);
    backend.add(0x1FC00920, t1_after_fn);
    backend.activate();
    put(0x108, kPcb);
    put(0x110, kT1);
    put(0x114, 4 * 192);
    put(kT1, 0x4000);
    put(kT2, 0x4000);
    put(kT2 + 0x88, 0xBFC00800);
    put(kT2 + 0x7C, 0x801FF000);
    for (int i = 0; i < runs; i++) {
        put(kPcb, kT1);
        put(kT1 + 0x88, 0xBFC00900);
        psx_scheduler_run(&cpu);
    }
    int code = 0;
    for (int step : s_order)
        code = code * 4 + (step < 0 ? 0 : step);
    return psx_find_host_thread(kT2) && psx_find_host_thread(kT1) ? code : 255;
}

// Two threads handing over to each other with ChangeThread as the kernel's routine makes it (SYSCALL 3,
// then a return to ra): ping counts to four, pong answers in between; each keeps a register of its own.
constexpr u32 kCount = 0x80003000, kLogN = 0x80003004, kLog = 0x80003008;
constexpr u32 kPing = 0xBFC00A00, kPong = 0xBFC00A80;
u32 get(u32 a) { return psx_load_le32(ram + (a & 0x1FFFFF)); }

void change_thread(CPUState* cpu, u32 target, u32 ra)
{
    cpu->gpr[kA0] = 3;
    cpu->gpr[kA1] = target;
    cpu->gpr[kRa] = ra;
    if (psx_syscall(cpu, 0) == 0)
        cpu->next_pc = cpu->gpr[kRa];
}
void log_step(CPUState* cpu, u32 thread)
{
    const u32 n = get(kLogN);
    put(kLog + 4 * n, thread << 16 | (cpu->gpr[kS0] & 0xFFFF));
    put(kLogN, n + 1);
}
void ping_fn(CPUState* cpu)
{
    cpu->gpr[kS0] += 1;
    const u32 count = get(kCount) + 1;
    put(kCount, count);
    log_step(cpu, 1);
    if (count >= 4)
        cpu->next_pc = 0;
    else
        change_thread(cpu, kT2, kPing);
}
void pong_fn(CPUState* cpu)
{
    if (get(kCount) >= 4) {
        cpu->next_pc = 0;  // ping is done: nothing more to answer
        return;
    }
    cpu->gpr[kS0] += 100;
    log_step(cpu, 2);
    change_thread(cpu, kT1, kPong);
}

// In the child: the run under the strategy `hle` names; 16 for the full log plus one per step as
// expected, and 64 when thread 2 ran on a fiber of its own.
int run_ping_pong(const char* hle)
{
    setenv("PSX_HLE_SCHEDULER", hle, 1);
    CPUState cpu;
    TempDir dir;
    test_machine_boot(&cpu, dir);
    TestBackend backend;
    backend.add(kPing & 0x1FFFFFFF, ping_fn);
    backend.add(kPong & 0x1FFFFFFF, pong_fn);
    backend.activate();
    put(0x108, kPcb);
    put(kPcb, kT1);
    put(0x110, kT1);
    put(0x114, 4 * 192);
    put(kT1, 0x4000);
    put(kT1 + 0x88, kPing);
    put(kT2, 0x4000);
    put(kT2 + 0x88, kPong);
    put(kT2 + 0x7C, 0x801FF000);
    psx_scheduler_run(&cpu);
    const u32 expect[] = {0x10001, 0x20064, 0x10002, 0x200C8, 0x10003, 0x2012C, 0x10004};
    int code = get(kLogN) == 7 ? 16 : 0;
    for (u32 i = 0; i < 7; i++)
        code += get(kLog + 4 * i) == expect[i] ? 1 : 0;
    return code + (psx_find_host_thread(kT2) ? 64 : 0);
}

class HostFibers : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HostFibers, ASwitchedToThreadReturnsToTheSwitcher)
{
    // Order 1, 2, 3 in base 4: 1*16 + 2*4 + 3.
    EXPECT_EXIT(std::exit(run_switches(1)), testing::ExitedWithCode(27), "");
}

TEST_F(HostFibers, TwoThreadsHandingOverEndAsUnderTheTcbScheduler)
{
    EXPECT_EXIT(std::exit(run_ping_pong("1")), testing::ExitedWithCode(16 + 7), "");
    EXPECT_EXIT(std::exit(run_ping_pong("0")), testing::ExitedWithCode(64 + 16 + 7), "");
}

TEST_F(HostFibers, AFiberWhoseCodeEndedIsRebuiltAtTheNextSwitch)
{
    // 1, 2, 3 twice: thread 2 ran from its resume PC again on a new fiber (27 * 64 + 27 = 1755, mod 256).
    EXPECT_EXIT(std::exit(run_switches(2) & 0xFF), testing::ExitedWithCode(1755 & 0xFF), "");
}

TEST_F(HostFibers, StackSizeSetting)
{
    EXPECT_EXIT(
        {
            setenv("PSX_FIBER_STACK_KB", "100", 1);
            std::exit(psx_fiber_stack_bytes() == 256 * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("PSX_FIBER_STACK_KB", "4096", 1);
            std::exit(psx_fiber_stack_bytes() == 4096 * 1024 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HostFibers, TheThirtyThirdThreadHalts)
{
    EXPECT_EXIT(
        {
            for (int i = 0; i < 33; i++)
                psx_alloc_host_thread()->tcb = kT1 + 192u * static_cast<u32>(i);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

}  // namespace KV_TEST_FILE
