/* guest-base: 0x801C8000
 * A textured scene for render passes: `draw` clears the 320 x 240 buffer at (0, draw_y) and draws a
 * mesh of 16 textured triangles projected by the GTE with the camera `camera_z` units from it and
 * `camera_x` to the side, and a flat marker quad; `draw_camera` draws the same with the camera matrix
 * `camera`, a rotation-translation record as a game keeps one. `main` uploads the texture and draws. The other
 * routines are what a pass must not
 * do: `read_cd_status` reads the CD-ROM's status register, `spin` never returns, `touch_state` writes
 * RAM, the scratchpad and a DMA register. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)
#define CD_STATUS (*(volatile u8*)0x1F801800)
#define DMA2_MADR (*(volatile u32*)0x1F8010A0)
#define SCRATCH (*(volatile u32*)0x1F800040)

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word "\n\tnop\n\tnop" ::: "memory")
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))

enum { kColumns = 5, kRows = 3 };

GUEST_RESULT u32 camera_z = 600;
GUEST_RESULT u32 camera_x;
GUEST_RESULT u32 draw_y;
GUEST_RESULT u32 triangles_drawn;
GUEST_RESULT u32 cd_status_seen;
GUEST_RESULT u32 touched;

/* A 3 x 3 rotation, row by row with 4096 = 1.0, two bytes of pad, then the translation. */
typedef struct {
    s16 m[9];
    s16 pad;
    s32 t[3];
} Matrix;
GUEST_RESULT Matrix camera = {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, {0, 0, 600}};

static void mesh_vertex(int i, int j, u32* xy, u32* z)
{
    const int x = -160 + 80 * i, y = -80 + 80 * j, depth = (i * 37 + j * 53) % 40;
    *xy = (u16)x | ((u32)(u16)y << 16);
    *z = (u16)depth;
}

/* Never inlined, so that every projection is called from the same place whoever calls the drawing. */
static __attribute__((noinline)) void project_triangle(int ai, int aj, int bi, int bj, int ci, int cj, u32 uv)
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
    GP0 = 0x25808080; /* raw textured triangle */
    GP0 = s0;
    GP0 = uv;
    GP0 = s1;
    GP0 = (0x010Au << 16) | (uv + 0x0010); /* texture page at 640, 0, direct 15-bit texels */
    GP0 = s2;
    GP0 = uv + 0x1000;
    triangles_drawn++;
}

static void draw_mesh(void)
{
    const u32 y = draw_y;
    int i, j;
    CTC2(160 << 16, 24);
    CTC2(120 << 16, 25);
    CTC2(0x100, 26); /* H */
    GP0 = 0xE3000000u | (y << 10);
    GP0 = 0xE4000000u | ((y + 239) << 10) | 319;
    GP0 = 0xE5000000u | (y << 11);
    GP0 = 0x02102010u; /* clear the buffer to a dark colour */
    GP0 = y << 16;
    GP0 = (240u << 16) | 320;
    triangles_drawn = 0;
    for (j = 0; j + 1 < kRows; j++)
        for (i = 0; i + 1 < kColumns; i++) {
            project_triangle(i, j, i + 1, j, i, j + 1, 0x0000);
            project_triangle(i + 1, j, i + 1, j + 1, i, j + 1, 0x0808);
        }
    GP0 = 0x2800F8F8; /* the marker, at fixed screen positions */
    GP0 = (4u << 16) | 4;
    GP0 = (4u << 16) | 40;
    GP0 = (16u << 16) | 4;
    GP0 = (16u << 16) | 40;
}

int draw(void)
{
    CTC2(0x00001000, 0); /* identity rotation */
    CTC2(0, 1);
    CTC2(0x00001000, 2);
    CTC2(0, 3);
    CTC2(0x1000, 4);
    CTC2(camera_x, 5); /* TRX */
    CTC2(0, 6);        /* TRY */
    CTC2(camera_z, 7); /* TRZ */
    draw_mesh();
    return 0;
}

int draw_camera(void)
{
    const Matrix* c = &camera;
    CTC2((u16)c->m[0] | (u32)(u16)c->m[1] << 16, 0);
    CTC2((u16)c->m[2] | (u32)(u16)c->m[3] << 16, 1);
    CTC2((u16)c->m[4] | (u32)(u16)c->m[5] << 16, 2);
    CTC2((u16)c->m[6] | (u32)(u16)c->m[7] << 16, 3);
    CTC2((s32)c->m[8], 4);
    CTC2(c->t[0], 5);
    CTC2(c->t[1], 6);
    CTC2(c->t[2], 7);
    draw_mesh();
    return 0;
}

/* A 32 x 32 checker of 4-texel squares at (640, 0), so that the textured triangles show. */
static void upload_texture(void)
{
    int i;
    GP0 = 0xA0000000u;
    GP0 = 640;
    GP0 = (32u << 16) | 32;
    for (i = 0; i < 32 * 32 / 2; i++) {
        const int x = (2 * i) % 32, yy = (2 * i) / 32;
        const u32 c = ((x / 4 + yy / 4) & 1) ? 0x7C1Fu : 0x03FFu;
        GP0 = c | (c << 16);
    }
}

int main(void)
{
    upload_texture();
    return draw();
}

int read_cd_status(void)
{
    cd_status_seen = CD_STATUS;
    return 1;
}

int spin(void)
{
    for (;;)
        touched++;
}

int touch_state(void)
{
    touched = 0x12345678;
    SCRATCH = 0xCAFEF00D;
    DMA2_MADR = 0x00123450;
    return 0;
}
