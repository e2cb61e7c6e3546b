/* guest-base: 0x80100000
 * A session's program that only lets frames pass, for a test whose session must be long (support/session_rom.h
 * builds the ROM around it). It never returns; each turn of its loop is a divide whose result it waits
 * for, so that the interpreter runs a few instructions for every 36 cycles of the frame. */
#include "guest.h"

/* Set by the ROM's builder, as in every session program; the program runs until the session ends. */
volatile u32 frames_wanted;

int main(void)
{
    u32 a = 7;
    for (;;)
        __asm__ volatile("divu $0, %0, %1\n\tmflo %0" : "+r"(a) : "r"(3u));
    return 0;
}
