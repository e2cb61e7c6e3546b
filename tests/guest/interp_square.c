/* A white 32 x 32 square on black that jumps 32 pixels to the right each real frame. Each call of main
 * draws frame `frame_index` into the buffer that is not shown (0, 0 or 0, 256) and then shows it; the
 * test calls main once a VBlank for a 60 Hz game, or every second VBlank for a game that flips at 30. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)

enum { kWidth = 320, kHeight = 240, kSquare = 32, kSquareTop = 96 };

GUEST_RESULT u32 frame_index;

int main(void)
{
    const u32 y = (frame_index & 1) ? 256 : 0;
    const u32 x = (kSquare * frame_index) & 0x3FF;
    GP0 = 0xE3000000u | (y << 10);                                /* drawing area top left */
    GP0 = 0xE4000000u | ((y + kHeight - 1) << 10) | (kWidth - 1); /* bottom right */
    GP0 = 0xE5000000u | (y << 11);                                /* offset (0, y) */
    GP0 = 0x02000000u;                                            /* the buffer black */
    GP0 = y << 16;
    GP0 = ((u32)kHeight << 16) | kWidth;
    GP0 = 0x60FFFFFFu; /* the square: an opaque white rectangle */
    GP0 = ((u32)kSquareTop << 16) | x;
    GP0 = ((u32)kSquare << 16) | kSquare;
    GP1 = 0x05000000u | (y << 10); /* show the buffer just drawn */
    frame_index++;
    return 0;
}
