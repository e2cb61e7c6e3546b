/* guest-base: 0x801C8000
 * A double-buffered 3D scene for frame generation: each call of main draws frame `frame_index` into the
 * buffer that is not shown (0, 0 or 0, 256), a textured mesh of 40 triangles whose vertices the GTE
 * projects with RTPT, the camera moving `camera_step` units forward a frame, and a HUD quad at fixed
 * screen positions; `flip` then shows that buffer. The test calls flip every second VBlank. With
 * `camera_half` set the camera stands half a step back. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word "\n\tnop\n\tnop" ::: "memory")
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))

enum { kColumns = 6, kRows = 5, kStartDepth = 700 };

GUEST_RESULT u32 frame_index;
GUEST_RESULT u32 camera_step = 6;
/* Set by a test: main draws its camera half a step short of frame_index, where a frame generated
 * half-way between frame_index - 1 and frame_index sees it. */
GUEST_RESULT u32 camera_half;
GUEST_RESULT u32 triangles_drawn;

/* The mesh's vertex (i, j) in model space: a plane with a little relief, so the points are not all at
 * one depth. */
static void mesh_vertex(int i, int j, u32* xy, u32* z)
{
    const int x = -150 + 60 * i, y = -100 + 50 * j, depth = (i * 37 + j * 53) % 40;
    *xy = (u16)x | ((u32)(u16)y << 16);
    *z = (u16)depth;
}

static void textured_triangle(u32 s0, u32 s1, u32 s2, u32 uv)
{
    GP0 = 0x25808080; /* raw textured triangle */
    GP0 = s0;
    GP0 = (0x0000u << 16) | uv; /* CLUT 0, texture coordinates */
    GP0 = s1;
    GP0 = (0x010Au << 16) | (uv + 0x0010); /* texture page at 640, 0, direct 15-bit texels */
    GP0 = s2;
    GP0 = uv + 0x1000;
}

static void project_triangle(int ai, int aj, int bi, int bj, int ci, int cj, u32 uv)
{
    u32 xy, z, s0, s1, s2;
    mesh_vertex(ai, aj, &xy, &z);
    MTC2(xy, 0);
    MTC2(z, 1);
    mesh_vertex(bi, bj, &xy, &z);
    MTC2(xy, 2);
    MTC2(z, 3);
    mesh_vertex(ci, cj, &xy, &z);
    MTC2(xy, 4);
    MTC2(z, 5);
    COP2(0x0280030); /* RTPT, sf */
    MFC2(s0, 12);
    MFC2(s1, 13);
    MFC2(s2, 14);
    textured_triangle(s0, s1, s2, uv);
    triangles_drawn++;
}

int main(void)
{
    const u32 y = (frame_index & 1) ? 256 : 0;
    int i, j;
    CTC2(0x00001000, 0); /* identity rotation */
    CTC2(0, 1);
    CTC2(0x00001000, 2);
    CTC2(0, 3);
    CTC2(0x1000, 4);
    CTC2(0, 5);                                                                             /* TRX */
    CTC2(0, 6);                                                                             /* TRY */
    CTC2(kStartDepth - camera_step * frame_index + (camera_half ? camera_step / 2 : 0), 7); /* TRZ: forward */
    CTC2(160 << 16, 24);                                                                    /* OFX */
    CTC2(120 << 16, 25);                                                                    /* OFY */
    CTC2(0x100, 26);                                                                        /* H */

    GP0 = 0xE3000000u | (y << 10);               /* drawing area top left */
    GP0 = 0xE4000000u | ((y + 239) << 10) | 319; /* bottom right */
    GP0 = 0xE5000000u | (y << 11);               /* offset (0, y) */
    GP0 = 0x02000000u;                           /* clear the buffer */
    GP0 = y << 16;
    GP0 = (240u << 16) | 320;
    triangles_drawn = 0;
    for (j = 0; j + 1 < kRows; j++)
        for (i = 0; i + 1 < kColumns; i++) {
            project_triangle(i, j, i + 1, j, i, j + 1, 0x0000);
            project_triangle(i + 1, j, i + 1, j + 1, i, j + 1, 0x0808);
        }
    /* The HUD: a flat quad in the top-left corner, drawn at fixed screen positions. */
    GP0 = 0x2800F8F8;
    GP0 = (4u << 16) | 4;
    GP0 = (4u << 16) | 40;
    GP0 = (16u << 16) | 4;
    GP0 = (16u << 16) | 40;
    return 0;
}

/* Uploads the mesh's texture: a 32 x 32 checker of 4-texel squares at (640, 0), so that the mesh's
 * triangles show on screen (a texel of 0 would leave them transparent). */
int upload_texture(void)
{
    int i;
    GP0 = 0xA0000000u;
    GP0 = 640;
    GP0 = (32u << 16) | 32;
    for (i = 0; i < 32 * 32 / 2; i++) {
        const int x = (2 * i) % 32, y = (2 * i) / 32;
        const u32 c = ((x / 4 + y / 4) & 1) ? 0x7C1Fu : 0x03FFu;
        GP0 = c | (c << 16);
    }
    return 0;
}

/* Shows the buffer main drew last. */
int flip(void)
{
    const u32 y = (frame_index & 1) ? 256 : 0;
    GP1 = 0x05000000u | (y << 10);
    frame_index++;
    return 0;
}
