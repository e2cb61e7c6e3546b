/* guest-base: 0x80100000
 * A 4:3 game with a HUD for the session ROM (session_rom_stub.S enters main with a stack and ra = 0).
 * On each VBlank interrupt it clears the screen and sends an ordering table by DMA: a full-screen
 * rectangle in the back slot and, in the front slot, a left-HUD quad, a quad at the right edge, one at
 * the centre and a rectangle in the left third, each in a node of its own. The first frames are its boot
 * screen; then it enters game_main, the game's entry, from kernel code as a console's BIOS starts its
 * program, and game_main sets the gameplay state word and draws the game's frames. After each frame it
 * reads back one pixel of the right-edge quad's 4:3 extent, so the trace says which frames drew the HUD
 * unsqueezed. After its frames it returns, which ends the guest. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define DPCR REG32(0x1F8010F0)
#define D2_MADR REG32(0x1F8010A0)
#define D2_BCR REG32(0x1F8010A4)
#define D2_CHCR REG32(0x1F8010A8)
#define CHAR_PORT (*(volatile u8*)0x1F802080)
#define GPUREAD REG32(0x1F801810)

#define BOOT_FRAMES 2

/* The game's frames; a test may patch this word in the image. */
volatile u32 frames_wanted = 6;

GUEST_RESULT volatile u32 vblank_count;
GUEST_RESULT u32 result_frames;
GUEST_RESULT u32 result_boot_frames;
GUEST_RESULT volatile u32 game_state;
GUEST_RESULT u32 result_hud_trace; /* bit f: frame f drew the right-edge quad at its 4:3 place */

GUEST_VBLANK_VECTOR(ws_irq_vector, vblank_count);

/* The ordering table: nodes of a header word and their command words, one after another. */
u32 hud_list[64] __attribute__((aligned(16)));

static void print(const char* text)
{
    while (*text)
        CHAR_PORT = (u8)*text++;
}

static void set_sr(u32 value) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(value)); }

static u32 xy(s32 x, s32 y) { return ((u32)y & 0xFFFF) << 16 | ((u32)x & 0xFFFF); }

static u32* cursor;
static u32* open_node;

/* Starts a node; the previous one is linked to it. */
static void node(void)
{
    if (open_node)
        *open_node = (u32)(cursor - open_node - 1) << 24 | ((u32)cursor & 0xFFFFFF);
    open_node = cursor++;
}

static void quad(u32 colour, s32 x0, s32 y0, s32 x1, s32 y1)
{
    node();
    *cursor++ = 0x28000000 | colour;
    *cursor++ = xy(x0, y0);
    *cursor++ = xy(x1, y0);
    *cursor++ = xy(x0, y1);
    *cursor++ = xy(x1, y1);
}

static void rect(u32 colour, s32 x, s32 y, s32 w, s32 h)
{
    node();
    *cursor++ = 0x60000000 | colour;
    *cursor++ = xy(x, y);
    *cursor++ = (u32)h << 16 | (u32)w;
}

/* The table as the test's in-process HUD lays it out: colours are 24-bit BGR. */
static void lay_out_hud(void)
{
    cursor = hud_list;
    open_node = 0;
    node();                             /* the back slot */
    rect(0x602010, 0, 0, 320, 240);     /* the backdrop */
    node();                             /* the front slot */
    quad(0x00F800, 10, 200, 30, 210);   /* left HUD: the packet range game.toml lists */
    quad(0x0000F8, 280, 200, 300, 210); /* right edge */
    quad(0x00F8F8, 150, 10, 170, 20);   /* centre */
    rect(0xF8F800, 40, 100, 20, 10);    /* left third */
    *open_node = (u32)(cursor - open_node - 1) << 24 | 0xFFFFFF;
}

static void send_hud(void)
{
    GP1 = 0x04000002; /* DMA direction CPU to GPU */
    DPCR = DPCR | 0x0800;
    D2_MADR = (u32)hud_list;
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* linked list, from RAM, start */
}

static void draw_frame(void)
{
    GP0 = 0xE3000000; /* drawing area (0, 0) .. (319, 239), no offset */
    GP0 = 0xE403BD3F;
    GP0 = 0xE5000000;
    GP0 = 0x02000000; /* clear to black */
    GP0 = 0x00000000;
    GP0 = 0x00F00140;
    send_hud();
}

/* Pixel (282, 205): inside the right-edge quad's 280..300, outside its squeezed 290..305. */
static void trace_hud(u32 frame)
{
    GP0 = 0xC0000000; /* VRAM to CPU: one word of two pixels */
    GP0 = xy(282, 205);
    GP0 = 1u << 16 | 2u;
    if ((GPUREAD & 0xFFFF) == 0x001F)
        result_hud_trace |= 1u << frame;
}

static u32 seen;

static void next_vblank(void)
{
    while (vblank_count == seen)
        ;
    seen = vblank_count;
}

int game_main(void)
{
    game_state = 2;
    for (u32 frame = 0; frame < frames_wanted; frame++) {
        next_vblank();
        draw_frame();
        trace_hud(BOOT_FRAMES + frame);
        result_frames = frame + 1;
    }
    return 0;
}

/* Kernel code enters the game: two words in the kernel's part of RAM that jump to the address in a0. */
static void enter_game(int (*entry)(void))
{
    volatile u32* trampoline = (volatile u32*)0x8000EF00;
    trampoline[0] = 0x00800008; /* jr $a0 */
    trampoline[1] = 0x00000000; /* nop */
    ((void (*)(int (*)(void)))0x8000EF00)(entry);
}

int main(void)
{
    print("ws session: start\n");
    volatile u32* vector = (volatile u32*)0x80000080;
    for (int i = 0; i < 4; i++)
        vector[i] = ws_irq_vector[i];
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260; /* horizontal range */
    GP1 = 0x07040010; /* vertical range */
    GP1 = 0x05000000; /* display area starts at (0, 0) */
    GP1 = 0x03000000; /* display on */
    GP0 = 0xE1000400; /* drawing to the displayed area allowed */
    lay_out_hud();
    vblank_count = 0;
    I_STAT = 0;
    I_MASK = 1; /* VBlank */
    set_sr(0x401);
    seen = vblank_count;
    for (u32 frame = 0; frame < BOOT_FRAMES; frame++) {
        next_vblank();
        draw_frame();
        trace_hud(frame);
        result_boot_frames = frame + 1;
    }
    enter_game(game_main);
    next_vblank(); /* the last frame is presented */
    set_sr(0);
    print("ws session: done\n");
    return 0;
}
