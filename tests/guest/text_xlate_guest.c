/* guest-base: 0x80010000
 * The boot program of the translation test disc. It hands two Japanese strings to print_line, which
 * copies its argument into a buffer as a print routine would, keeps a label of 16-bit character codes at
 * a fixed address while it makes enough calls for the translator's sweeps to find it, and uploads a 4x2
 * font glyph into the displayed area of VRAM. Then it returns, which ends the run. */
#include "guest.h"

#define GP0 (*(volatile u32*)0x1F801810)
#define GP1 (*(volatile u32*)0x1F801814)
#define GPUSTAT GP1

/* "こんにちは", ended by NUL, and "さようなら", ended by the pair 0xFF 0xFF. */
static const u8 greeting[] = {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD, 0x00};
static const u8 farewell[] = {0x82, 0xB3, 0x82, 0xE6, 0x82, 0xA4, 0x82, 0xC8, 0x82, 0xE7, 0xFF, 0xFF};

/* The label "たいりょく" as the game keeps it: character codes, low byte first, in 12 bytes. */
GUEST_RESULT u16 status_label[6] = {0x82BD, 0x82A2, 0x82E8, 0x82E5, 0x82AD, 0x0000};

GUEST_RESULT u8 greeting_line[64];
GUEST_RESULT u8 farewell_line[64];

/* The translator looks at a routine's arguments where the dispatcher dispatches it, as it does every
 * routine of the compiled game. A program loaded into RAM runs in the interpreter, which follows its
 * calls from one to the next without the dispatcher, except a call into the low 64 KiB: so print_line
 * and tick are copied to LOW_ROUTINES and called there. Their code uses no absolute address. */
#define LOW_ROUTINES 0x8000F000
#define LOW_TICK_COUNT 0x8000FFF0
void print_line(const u8* text, u8* out);
void tick(void);
void routines_end(void);
typedef void (*print_fn)(const u8*, u8*);
typedef void (*tick_fn)(void);
#define LOW(f) (LOW_ROUTINES + ((u32)(f) - (u32)print_line))

static void place_low_routines(void)
{
    const u32* from = (const u32*)print_line;
    volatile u32* to = (volatile u32*)LOW_ROUTINES;
    for (u32 i = 0; i < ((u32)routines_end - (u32)print_line) / 4; i++)
        to[i] = from[i];
}

static void gpu_wait_ready(void)
{
    while (!(GPUSTAT & 0x04000000))
        ;
}

/* The glyph's pixels: two rows of four. */
static const u16 glyph[8] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0001};

static void upload_glyph(void)
{
    gpu_wait_ready();
    GP0 = 0xA0000000;
    GP0 = (32 << 16) | 64; /* at (64, 32) */
    GP0 = (2 << 16) | 4;   /* 4 x 2 */
    for (int i = 0; i < 8; i += 2)
        GP0 = glyph[i] | ((u32)glyph[i + 1] << 16);
}

int main(void)
{
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000; /* display area starts at (0, 0) */
    GP1 = 0x03000000; /* display on */
    place_low_routines();
    ((print_fn)LOW(print_line))(greeting, greeting_line);
    ((print_fn)LOW(print_line))(farewell, farewell_line);
    /* The label waits at its address through more than one round of the translator's sweeps. */
    for (u32 i = 0; i < 1200; i++)
        ((tick_fn)LOW(tick))();
    upload_glyph();
    return 0;
}

/* Copies a string with its terminator (NUL, or the pair 0xFF 0xFF) into `out`. */
__attribute__((noinline)) void print_line(const u8* text, u8* out)
{
    for (u32 i = 0; i < 62; i++) {
        out[i] = text[i];
        if (text[i] == 0)
            return;
        if (text[i] == 0xFF && text[i + 1] == 0xFF) {
            out[i + 1] = 0xFF;
            return;
        }
    }
}

/* Through a pointer: the copy must not reach back to the word's address in the program. */
__attribute__((noinline)) void tick(void) { (*(volatile u32*)LOW_TICK_COUNT)++; }

__attribute__((noinline)) void routines_end(void) {}
