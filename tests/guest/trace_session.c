/* guest-base: 0x80010000
 * A program that the project's BIOS boots from a disc so that the debug server's trace and kernel commands
 * have something of a real session to show. Every service it uses it calls through the kernel's vectors:
 * it prints a line through the formatted print (A0 0x3F) and a character through B0 0x3D, opens an event
 * (B0 0x08), starts the card services (B0 0x4A, 0x4B) and writes one frame to the card in the first slot
 * (B0 0x4E), waiting until the driver's request slot is ready again; then it writes GP1 once and stores 40 words to the
 * word at 0x80079D44, which the debugger watches. `result_stage` counts the steps done (5 when all are);
 * afterwards it waits for vertical blanks for ever, so the session stays up while a tool asks. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))

#define GP1 REG32(0x1F801814)
#define WATCHED REG32(0x80079D44)
#define CARD_SLOT_STATE (*(volatile u8*)0x80004C4C) /* the driver's first request slot: 1 when ready */
#define CARD_FRAME 64                               /* the first frame of block 1, behind the directory */
#define SPIN_LIMIT 20000000

GUEST_RESULT u32 result_stage;
GUEST_RESULT u32 result_event;
GUEST_RESULT u32 result_card_write;
GUEST_RESULT u32 result_card_idle;
GUEST_RESULT u8 card_frame[128];

GUEST_KERNEL_CALL(print_format, 0xA0, 0x3F);
GUEST_KERNEL_CALL(put_char, 0xB0, 0x3D);
GUEST_KERNEL_CALL(open_event, 0xB0, 0x08);
GUEST_KERNEL_CALL(card_setup, 0xB0, 0x4A);
GUEST_KERNEL_CALL(card_start, 0xB0, 0x4B);
GUEST_KERNEL_CALL(card_write_frame, 0xB0, 0x4E);
GUEST_KERNEL_CALL(card_pass_new_flag, 0xB0, 0x50);
int print_format(const char* format, int value);
void put_char(int c);
u32 open_event(u32 cls, u32 spec, u32 mode, u32 handler);
void card_setup(int with_pads);
void card_start(void);
u32 card_write_frame(int channel, int frame, const u8* buffer);
void card_pass_new_flag(void);

/* Leaves the critical section (system call 2), so that the card driver's interrupts are taken. */
static void interrupts_on(void)
{
    register u32 r_a0 __asm__("a0") = 2;
    __asm__ volatile("syscall\nnop\n"
                     : "+r"(r_a0)
                     :
                     : "v0", "v1", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "ra",
                       "memory");
}

static const char greeting[] = "trace guest %d\n";

int main(void)
{
    print_format(greeting, 184);
    put_char('!');
    result_stage = 1;

    result_event = open_event(0xF0000011u, 0x0004, 0x2000, 0);
    result_stage = 2;

    for (int i = 0; i < 128; i++)
        card_frame[i] = (u8)(0xC0 ^ i);
    card_setup(0);
    card_start();
    card_pass_new_flag(); /* a fresh card reports itself new until written: the write goes on regardless */
    interrupts_on();
    /* The slot takes a request once the driver has started on it, as a game retries until it does. */
    int spins = 0;
    while (!(result_card_write = card_write_frame(0, CARD_FRAME, card_frame)) && spins < SPIN_LIMIT)
        spins++;
    spins = 0;
    while (CARD_SLOT_STATE != 1 && spins < SPIN_LIMIT)
        spins++;
    result_card_idle = CARD_SLOT_STATE == 1;
    result_stage = 3;

    GP1 = 0x03000000; /* display on */
    result_stage = 4;

    for (u32 i = 0; i < 40; i++)
        WATCHED = 0xD4400000u + i;
    result_stage = 5;

    for (;;)
        ;
}
