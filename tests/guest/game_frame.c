/* guest-base: 0x801C8000
 * A workload shaped like a game's frame loop, for the benchmarks and the lockstep runs: each frame moves
 * a few thousand objects through a world of a few hundred KiB (loads and stores with calls and returns
 * per object), turns a rotation matrix a step and transforms the frame's vertices with the GTE (MVMVA, one
 * vertex at a time), writes a GP0 packet per triangle into RAM and links it into an ordering table by
 * depth. Root counter 0 interrupts it at a fixed period; the handler acknowledges, counts and returns,
 * touching only k0 and k1, so the results are those of a run without interrupts. Built natively, the GTE
 * step is the same integer product in C (the inputs never saturate) and no interrupt fires. */
#include "guest.h"

#define FRAME_OBJECTS 2048
#define FRAME_VERTICES 384
#define FRAME_TRIANGLES (FRAME_VERTICES / 3)
#define FRAME_OT 256
#define FRAME_FILLER_WORDS 57344 /* with the objects, about 300 KiB of world */

struct frame_object {
    s32 x, y, z;
    s32 vx, vy, vz;
    u32 colour;
    u32 hits;
};

struct frame_world {
    struct frame_object objects[FRAME_OBJECTS];
    u32 filler[FRAME_FILLER_WORDS];
    s16 vertices[FRAME_VERTICES][4];
    s16 screen[FRAME_VERTICES][4];
    u32 packets[FRAME_TRIANGLES][5];
    u32 ot[FRAME_OT];
};

GUEST_RESULT u32 frame_count = 2;
GUEST_RESULT u32 frame_result;
GUEST_RESULT u32 frame_irq_period = 2000;
GUEST_RESULT u32 frame_irq_count;

#ifdef __mips__
/* The world lives below the text, in RAM no image covers. */
#define WORLD ((struct frame_world*)0x80100000u)

void frame_irq_handler(void);
__asm__(".set push\n\t.set noreorder\n\t.set noat\n"
        ".globl frame_irq_handler\n"
        "frame_irq_handler:\n\t"
        "lui $k0, 0x1F80\n\t"
        "addiu $k1, $zero, -17\n\t" /* acknowledge timer 0 (bit 4) in I_STAT */
        "sw $k1, 0x1070($k0)\n\t"
        "lui $k0, %hi(frame_irq_count)\n\t"
        "lw $k1, %lo(frame_irq_count)($k0)\n\t"
        "nop\n\t"
        "addiu $k1, $k1, 1\n\t"
        "sw $k1, %lo(frame_irq_count)($k0)\n\t"
        "mfc0 $k0, $14\n\t"
        "nop\n\t"
        "jr $k0\n\t"
        "rfe\n\t"
        ".set pop");

#define IO(a) (*(volatile u32*)(a))

static void frame_irq_start(void)
{
    u32 h = (u32)frame_irq_handler;
    IO(0x80000080u) = 0x3C1A0000u | ((h + 0x8000u) >> 16); /* lui k0, %hi(handler) */
    IO(0x80000084u) = 0x275A0000u | (h & 0xFFFFu);         /* addiu k0, k0, %lo(handler) */
    IO(0x1F801070u) = 0;
    IO(0x1F801074u) = 0x10;             /* I_MASK: timer 0 */
    IO(0x1F801108u) = frame_irq_period; /* target */
    IO(0x1F801104u) = 0x58;             /* reset at the target, interrupt there, repeat */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0x401u));
}

static void frame_irq_stop(void)
{
    __asm__ volatile("mtc0 $0, $12");
    IO(0x1F801104u) = 0;
    IO(0x1F801074u) = 0;
}

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))

static void gte_set_rotation(const s32* m)
{
    CTC2(((u32)m[1] << 16) | ((u32)m[0] & 0xFFFF), 0);
    CTC2(((u32)m[3] << 16) | ((u32)m[2] & 0xFFFF), 1);
    CTC2(((u32)m[5] << 16) | ((u32)m[4] & 0xFFFF), 2);
    CTC2(((u32)m[7] << 16) | ((u32)m[6] & 0xFFFF), 3);
    CTC2((u32)m[8] & 0xFFFF, 4);
}

/* MVMVA with the rotation matrix and V0, shifted by 12, no translation. */
static void gte_transform(const s16* v, s16* out)
{
    s32 a, b, c;
    MTC2(((u32)(u16)v[1] << 16) | (u16)v[0], 0);
    MTC2((u32)(u16)v[2], 1);
    __asm__ volatile("nop\n\tnop\n\tcop2 0x0486012\n\tnop\n\tnop" ::: "memory");
    MFC2(a, 9);
    MFC2(b, 10);
    MFC2(c, 11);
    out[0] = (s16)a;
    out[1] = (s16)b;
    out[2] = (s16)c;
}
#else
static struct frame_world native_world;
#define WORLD (&native_world)
static void frame_irq_start(void) {}
static void frame_irq_stop(void) {}
static s32 s_rotation[9];
static void gte_set_rotation(const s32* m)
{
    for (int i = 0; i < 9; i++)
        s_rotation[i] = (s32)(s16)m[i];
}
static void gte_transform(const s16* v, s16* out)
{
    for (int r = 0; r < 3; r++)
        out[r] = (s16)((s_rotation[3 * r] * v[0] + s_rotation[3 * r + 1] * v[1] + s_rotation[3 * r + 2] * v[2]) >> 12);
}
#endif

static u32 frame_next(u32* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

/* One object's step: it moves, bounces off the box walls and scatters a word into the world. */
__attribute__((noinline)) static u32 frame_move_object(struct frame_world* w, struct frame_object* o)
{
    o->x += o->vx;
    o->y += o->vy;
    o->z += o->vz;
    if (o->x < -4096 || o->x > 4096) {
        o->vx = -o->vx;
        o->hits++;
    }
    if (o->y < -4096 || o->y > 4096) {
        o->vy = -o->vy;
        o->hits++;
    }
    if (o->z < 0 || o->z > 8192) {
        o->vz = -o->vz;
        o->hits++;
    }
    u32 slot = ((u32)o->x * 7u + (u32)o->y * 13u + (u32)o->z) % FRAME_FILLER_WORDS;
    w->filler[slot] += o->colour;
    return w->filler[(slot + 4099u) % FRAME_FILLER_WORDS];
}

/* The rotation of frame `f`: a small turn about z with a tilt, entries in 4.12 fixed point. */
static void frame_rotation(u32 f, s32* m)
{
    s32 c = 4096 - (s32)((f * 37u) % 256u), s = (s32)((f * 91u) % 512u) - 256;
    m[0] = c, m[1] = -s, m[2] = 64;
    m[3] = s, m[4] = c, m[5] = -64;
    m[6] = -32, m[7] = 32, m[8] = 4096;
}

__attribute__((noinline)) static void frame_emit_triangle(struct frame_world* w, u32 t)
{
    const s16* a = w->screen[3 * t];
    const s16* b = w->screen[3 * t + 1];
    const s16* c = w->screen[3 * t + 2];
    u32* p = w->packets[t];
    p[1] = 0x20000000u | (t * 0x010203u & 0xFFFFFFu); /* flat triangle, its colour */
    p[2] = ((u32)(u16)a[1] << 16) | (u16)a[0];
    p[3] = ((u32)(u16)b[1] << 16) | (u16)b[0];
    p[4] = ((u32)(u16)c[1] << 16) | (u16)c[0];
    u32 depth = ((u32)(a[2] + b[2] + c[2]) >> 5) % FRAME_OT;
    p[0] = 0x04000000u | (w->ot[depth] & 0x00FFFFFFu);
    /* Links name packets by their offset in the world, the same in both builds. */
    w->ot[depth] = (w->ot[depth] & 0xFF000000u) | ((u32)((const u8*)p - (const u8*)w) & 0x00FFFFFFu);
}

static void frame_setup(struct frame_world* w)
{
    u32 state = 0x1234567u, i;
    for (i = 0; i < FRAME_OBJECTS; i++) {
        struct frame_object* o = &w->objects[i];
        o->x = (s32)(frame_next(&state) >> 20) - 2048;
        o->y = (s32)(frame_next(&state) >> 20) - 2048;
        o->z = (s32)(frame_next(&state) >> 20);
        o->vx = (s32)(frame_next(&state) >> 26) - 32;
        o->vy = (s32)(frame_next(&state) >> 26) - 32;
        o->vz = (s32)(frame_next(&state) >> 26) - 32;
        o->colour = frame_next(&state) >> 8;
        o->hits = 0;
    }
    for (i = 0; i < FRAME_FILLER_WORDS; i++)
        w->filler[i] = i;
    for (i = 0; i < FRAME_VERTICES; i++) {
        w->vertices[i][0] = (s16)((s32)(frame_next(&state) >> 22) - 512);
        w->vertices[i][1] = (s16)((s32)(frame_next(&state) >> 22) - 512);
        w->vertices[i][2] = (s16)((frame_next(&state) >> 22) + 256);
    }
}

static u32 frame_run(struct frame_world* w)
{
    u32 fold = 0, f, i;
    s32 m[9];
    for (f = 0; f < frame_count; f++) {
        for (i = 0; i < FRAME_OBJECTS; i++)
            fold = fold * 31u + frame_move_object(w, &w->objects[i]);
        frame_rotation(f, m);
        gte_set_rotation(m);
        for (i = 0; i < FRAME_VERTICES; i++)
            gte_transform(w->vertices[i], w->screen[i]);
        for (i = 0; i < FRAME_OT; i++)
            w->ot[i] = 0x00FFFFFFu;
        for (i = 0; i < FRAME_TRIANGLES; i++)
            frame_emit_triangle(w, i);
        for (i = 0; i < FRAME_OT; i++)
            fold = fold * 31u + (w->ot[i] & 0xFFFFu);
        for (i = 0; i < FRAME_TRIANGLES; i++)
            fold = fold * 31u + w->packets[i][2] + w->packets[i][4];
    }
    for (i = 0; i < FRAME_OBJECTS; i += 5)
        fold = fold * 31u + w->objects[i].hits + (u32)w->objects[i].x;
    return fold;
}

int main(void)
{
    frame_setup(WORLD);
    frame_irq_start();
    frame_result = frame_run(WORLD);
    frame_irq_stop();
    return 0;
}
