/* guest-base: 0x80100000
 * The program of the session ROM (session_rom_stub.S copies it here from the ROM and enters it with a
 * stack and ra = 0). It sets up the GPU and the SPU, then, on each of its VBlank interrupts, draws a
 * test scene, reads the pad in port 1 and records what it saw, frame by frame; a tone plays on SPU
 * voice 0 throughout. It prints its progress to the console port and, after its frames, returns, which ends the guest. It
 * lives above the game's text window, where RAM code without a compiled function is interpreted. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG16(0x1F801044)
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)
#define CHAR_PORT REG8(0x1F802080)

#define SPU_VOICE0(r) REG16(0x1F801C00 + (r))
#define SPU_MAIN_VOL_L REG16(0x1F801D80)
#define SPU_MAIN_VOL_R REG16(0x1F801D82)
#define SPU_KEY_ON REG16(0x1F801D88)
#define SPU_TRANSFER_ADDR REG16(0x1F801DA6)
#define SPU_DATA REG16(0x1F801DA8)
#define SPU_CTRL REG16(0x1F801DAA)

#define FRAMES 8

/* The frames the program draws before it returns; a test may patch this word in the image. */
volatile u32 frames_wanted = FRAMES;

GUEST_RESULT volatile u32 vblank_count;
GUEST_RESULT u32 result_frames;
GUEST_RESULT u32 result_pad_id;
GUEST_RESULT u32 result_pad_buttons;
GUEST_RESULT u32 result_voice_volume;
/* A word a tool may change while the program runs, and what the program read of it in its last frame. */
GUEST_RESULT volatile u32 poke_cell;
GUEST_RESULT u32 result_poke_seen;
/* The pad word of every frame, frame n at n % 1024. */
GUEST_RESULT u32 result_pad_log[1024];

GUEST_VBLANK_VECTOR(irq_vector_stub, vblank_count);

static void print(const char* text)
{
    while (*text)
        CHAR_PORT = (u8)*text++;
}

static void print_hex4(u32 value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        CHAR_PORT = (u8)digits[(value >> shift) & 15];
}

static void set_sr(u32 value) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(value)); }

static void install_vector(void)
{
    volatile u32* vector = (volatile u32*)0x80000080;
    for (int i = 0; i < 4; i++)
        vector[i] = irq_vector_stub[i];
}

static void gpu_setup(void)
{
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000; /* display area starts at (0, 0) */
    GP1 = 0x03000000; /* display on */
    GP0 = 0xE1000400; /* drawing to the displayed area allowed */
    GP0 = 0xE3000000; /* drawing area (0, 0) ... */
    GP0 = 0xE403BD3F; /* ... (319, 239) */
    GP0 = 0xE5000000; /* no drawing offset */
}

/* One looping ADPCM block (loop start, end and repeat) of a square wave, at sound RAM 0x1000. */
static const u16 tone_block[8] = {0x0700, 0x7777, 0x7777, 0x7777, 0x9999, 0x9999, 0x9999, 0x7799};

static void spu_setup(void)
{
    SPU_CTRL = 0xC000; /* enabled, unmuted */
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_TRANSFER_ADDR = 0x1000 / 8;
    for (int i = 0; i < 8; i++)
        SPU_DATA = tone_block[i];
    SPU_VOICE0(0x0) = 0x3FFF; /* volume left */
    SPU_VOICE0(0x2) = 0x3FFF; /* volume right */
    SPU_VOICE0(0x4) = 0x0800; /* pitch: 22,050 Hz */
    SPU_VOICE0(0x6) = 0x1000 / 8;
    SPU_VOICE0(0x8) = 0x000F; /* fastest attack, sustain at the top */
    SPU_VOICE0(0xA) = 0x0000;
    SPU_KEY_ON = 1;
}

/* One byte of a pad exchange: sent, answered, and (but for the last) acknowledged by the pad. */
static u8 pad_byte(u8 out, int last)
{
    int spins;
    JOY_DATA = out;
    for (spins = 0; spins < 100000 && !(JOY_STAT & 2); spins++)
        ;
    u8 in = JOY_DATA;
    if (!last) {
        for (spins = 0; spins < 100000 && !(I_STAT & 0x80); spins++)
            ;
        I_STAT = ~0x80u;
        JOY_CTRL = JOY_CTRL | 0x10;
    }
    return in;
}

static void read_pad(void)
{
    JOY_CTRL = 0x1003; /* transmit, select port 1, acknowledge interrupt */
    pad_byte(0x01, 0);
    result_pad_id = pad_byte(0x42, 0);
    pad_byte(0x00, 0);
    u32 lo = pad_byte(0x00, 0);
    u32 hi = pad_byte(0x00, 1);
    JOY_CTRL = 0;
    result_pad_buttons = lo | (hi << 8);
}

/* Entered once a frame, never by a branch of its own: the address a test times the frames by. */
__attribute__((noinline)) void draw_scene(u32 frame)
{
    GP0 = 0x02301008; /* fill the screen: dark blue-ish */
    GP0 = 0x00000000;
    GP0 = 0x00F00140;
    u32 x = 40 + frame * 16;
    GP0 = 0x200000FF; /* a red flat triangle moving right */
    GP0 = (40 << 16) | x;
    GP0 = (200 << 16) | x;
    GP0 = (120 << 16) | (x + 60);
    GP0 = 0x3000FF00; /* a gouraud triangle: green, blue, white */
    GP0 = (20 << 16) | 200;
    GP0 = 0x00FF0000;
    GP0 = (20 << 16) | 300;
    GP0 = 0x00FFFFFF;
    GP0 = (100 << 16) | 250;
}

/* Spins until the VBlank count moves past `seen`; returns the new count. A function of its own, so that
 * its loop has an address a test can watch. */
__attribute__((noinline)) u32 wait_vblank(u32 seen)
{
    while (vblank_count == seen)
        ;
    return vblank_count;
}

int main(void)
{
    print("session rom: start\n");
    install_vector();
    gpu_setup();
    spu_setup();
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    vblank_count = 0;
    I_STAT = 0;
    I_MASK = 1;    /* VBlank */
    set_sr(0x401); /* interrupts on, vectors in RAM */

    u32 seen = vblank_count;
    for (u32 frame = 0; frame < frames_wanted; frame++) {
        seen = wait_vblank(seen);
        draw_scene(frame);
        read_pad();
        result_pad_log[frame & 1023] = result_pad_buttons;
        result_poke_seen = poke_cell;
        result_frames = frame + 1;
    }
    set_sr(0);
    result_voice_volume = SPU_VOICE0(0xC);
    print("session rom: pad ");
    print_hex4(result_pad_buttons);
    print("\n");
    print("session rom: done\n");
    return 0;
}
