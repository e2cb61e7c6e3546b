/* guest-base: 0x80010000
 * The benchmark workload (bench_workload.h) with a timer interrupt firing: root counter 0 interrupts at a
 * fixed period while one round runs; the handler acknowledges it, counts it and logs the address at which it arrived (EPC). It
 * touches only k0 and k1, and the exception return gives the workload back its registers, so the results
 * are those of a run without interrupts. */
#include "guest.h"

#include "bench_workload.h"

#define IRQ_LOG 64

GUEST_RESULT u32 irq_period = 1500;
GUEST_RESULT u32 irq_count;
GUEST_RESULT u32 irq_epc[IRQ_LOG];
GUEST_RESULT u32 irq_result;
static struct bench_workload irq_work;

#ifdef __mips__
void irq_handler(void);
__asm__(".set push\n\t.set noreorder\n\t.set noat\n"
        ".globl irq_handler\n"
        "irq_handler:\n\t"
        "lui $k0, 0x1F80\n\t"
        "addiu $k1, $zero, -17\n\t" /* acknowledge timer 0 (bit 4) in I_STAT */
        "sw $k1, 0x1070($k0)\n\t"
        "lui $k0, %hi(irq_count)\n\t"
        "lw $k1, %lo(irq_count)($k0)\n\t"
        "nop\n\t"
        "addiu $k1, $k1, 1\n\t"
        "sw $k1, %lo(irq_count)($k0)\n\t"
        "addiu $k1, $k1, -1\n\t"
        "andi $k1, $k1, 63\n\t"
        "sll $k1, $k1, 2\n\t"
        "lui $k0, %hi(irq_epc)\n\t"
        "addu $k0, $k0, $k1\n\t"
        "mfc0 $k1, $14\n\t"
        "nop\n\t"
        "sw $k1, %lo(irq_epc)($k0)\n\t"
        "mfc0 $k0, $14\n\t"
        "nop\n\t"
        "jr $k0\n\t"
        "rfe\n\t"
        ".set pop");

#define IO(a) (*(volatile u32*)(a))

static void irq_start(void)
{
    u32 h = (u32)irq_handler;
    IO(0x80000080u) = 0x3C1A0000u | ((h + 0x8000u) >> 16); /* lui k0, %hi(handler) */
    IO(0x80000084u) = 0x275A0000u | (h & 0xFFFFu);         /* addiu k0, k0, %lo(handler) */
    IO(0x1F801070u) = 0;                                   /* nothing pending */
    IO(0x1F801074u) = 0x10;                                /* I_MASK: timer 0 */
    IO(0x1F801108u) = irq_period;                          /* target */
    IO(0x1F801104u) = 0x58;                                /* reset at the target, interrupt there, repeat */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0x401u));      /* IEc and the hardware interrupt line */
}

static void irq_stop(void)
{
    __asm__ volatile("mtc0 $0, $12");
    IO(0x1F801104u) = 0;
    IO(0x1F801074u) = 0;
}
#else
static void irq_start(void) {}
static void irq_stop(void) {}
#endif

int main(void)
{
    irq_start();
    irq_result = bench_workload_run(&irq_work, 0x2545F491u);
    irq_stop();
    return 0;
}
