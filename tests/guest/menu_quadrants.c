/* guest-base: 0x80010000
 * The boot program of the in-game menu's disc: it shows a 320 x 240 display with four coloured quadrants
 * (red, green, blue and yellow from the top left, clockwise) and counts vertical blanks for ever. It keeps
 * the critical section the boot left it in, so the kernel takes no interrupt and the program polls and
 * acknowledges the VBlank bit itself: the count stands exactly while the emulation stands. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)
#define GPUSTAT GP1
#define I_STAT (*(volatile u32*)0x1F801070)

#define VBLANK_BIT 1u

GUEST_RESULT u32 vblank_count;

static void gpu_wait_ready(void)
{
    while (!(GPUSTAT & 0x04000000))
        ;
}

/* GP0 0x02: a rectangle filled with a 24-bit colour (0xBBGGRR). */
static void fill(u32 x, u32 y, u32 w, u32 h, u32 bgr)
{
    gpu_wait_ready();
    GP0 = 0x02000000 | bgr;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

static void draw_quadrants(void)
{
    fill(0, 0, 160, 120, 0x0000FF);     /* red */
    fill(160, 0, 160, 120, 0x00FF00);   /* green */
    fill(160, 120, 160, 120, 0xFF0000); /* blue */
    fill(0, 120, 160, 120, 0x00FFFF);   /* yellow */
}

int main(void)
{
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000; /* display from VRAM (0, 0) */
    GP1 = 0x06C60260; /* the standard horizontal range */
    GP1 = 0x07040010; /* lines 16 to 256: 240 lines */
    draw_quadrants();
    GP1 = 0x03000000; /* display on */
    I_STAT = ~VBLANK_BIT;
    for (;;) {
        while (!(I_STAT & VBLANK_BIT))
            ;
        I_STAT = ~VBLANK_BIT;
        vblank_count++;
        draw_quadrants();
    }
}
