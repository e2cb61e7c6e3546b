/* guest-base: 0x80100000
 * A double buffer set up and swapped through the boot program's GPU library: the defaults of both buffers'
 * drawing and display records (drawing at (0, 0) shown from (0, 240) and the other way round, 320 by 240),
 * a background colour to clear with, then two frames: the buffer's drawing environment applied (the clear
 * with it), a triangle reaching past the clip drawn through an ordering table, the display set to show
 * what was just drawn, and the swap marked by a call of SWAP, a word of the boot program's data where the
 * test looks at the presented frame. The program ends by calling DONE there too. */
#include "guest.h"

typedef u32 (*routine)(u32, u32, u32, u32, u32);
#define CALL(address, a0, a1, a2, a3) ((routine)(address))((u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3), 0)
#define CALL5(address, a0, a1, a2, a3, a4) ((routine)(address))((u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3), (u32)(a4))

#define VIDEO_MODE_SET 0x801DD158
#define GPU_RESET 0x801D452C
#define GPU_DISPLAY 0x801D4950
#define GPU_WAIT 0x801D49EC
#define DRAW_DEFAULTS 0x801D3B34
#define DISPLAY_DEFAULTS 0x801D3C04
#define DRAW_APPLY 0x801D5060
#define DISPLAY_SET 0x801D52B8
#define TABLE_CLEAR_REVERSE 0x801D4EF4
#define LIST_SUBMIT 0x801D4FEC
#define PACKET_LINK 0x801D3E70
#define INIT_FLAT_TRIANGLE 0x801D3F74
#define SWAP 0x801DE1C4
#define DONE 0x801DE1C0

GUEST_RESULT u32 draw[2][23];
GUEST_RESULT u32 disp[2][5];
GUEST_RESULT u32 table[2];
GUEST_RESULT u32 triangle[5];
GUEST_RESULT u32 results[2]; /* the waits' v0 */

static void vertex(u32 word, u32 x, u32 y) { triangle[word] = y << 16 | x; }

int main(void)
{
    u32 k;
    CALL(VIDEO_MODE_SET, 0, 0, 0, 0);
    CALL(GPU_RESET, 3, 0, 0, 0);
    CALL(GPU_DISPLAY, 1, 0, 0, 0);
    for (k = 0; k < 2; k++) {
        volatile u8* bytes = (volatile u8*)draw[k];
        CALL5(DRAW_DEFAULTS, draw[k], 0, 240 * k, 320, 240);
        CALL5(DISPLAY_DEFAULTS, disp[k], 0, 240 * (1 - k), 320, 240);
        bytes[24] = 1;    /* clear the clip area */
        bytes[25] = 0x30; /* red */
        bytes[26] = 0x60; /* green */
        bytes[27] = 0x90; /* blue */
    }
    for (k = 0; k < 2; k++) {
        CALL(DRAW_APPLY, draw[k], 0, 0, 0);
        CALL(TABLE_CLEAR_REVERSE, table, 2, 0, 0);
        CALL(INIT_FLAT_TRIANGLE, triangle, 0, 0, 0);
        triangle[1] = 0x2000F8F8; /* yellow */
        vertex(2, 40, 30);
        vertex(3, 300, 120);
        vertex(4, 100, 300); /* below the clip */
        CALL(PACKET_LINK, &table[0], triangle, 0, 0);
        CALL(LIST_SUBMIT, &table[1], 0, 0, 0);
        results[k] = CALL(GPU_WAIT, 0, 0, 0, 0);
        CALL(DISPLAY_SET, disp[1 - k], 0, 0, 0);
        ((void (*)(void))SWAP)();
    }
    ((void (*)(void))DONE)();
    return 0;
}
