/* guest-base: 0x80100000
 * VRAM worked on through the boot program's GPU library: the library reset (mode 3), the drawing area (0, 0) to
 * (127, 63) and offset 0 sent, a background filled by the fill command, a 16 x 16 4-bit texture and its 16-colour
 * table uploaded with their page and table values kept, a 65-pixel-wide band filled as a rectangle (drawing into
 * the displayed area allowed), a rectangle copied, and the texture drawn as two raw sprites with those values, the
 * second one across the area's right edge; then the texture's rectangle downloaded and the GPU waited for. The
 * program ends by calling DONE, a word of the boot program's data where the test stops it. */
#include "guest.h"

typedef u32 (*routine)(u32, u32, u32, u32);
typedef u32 (*routine7)(u32, u32, u32, u32, u32, u32, u32);
#define CALL(address, a0, a1, a2, a3) ((routine)(address))((u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3))

#define GPU_RESET 0x801D452C
#define GPU_DISPLAY 0x801D4950
#define GPU_WAIT 0x801D49EC
#define PACKET_SEND 0x801D4F8C
#define PACKET_DRAW_AREA 0x801D5804
#define PACKET_DRAW_OFFSET 0x801D5888
#define PACKET_DRAW_MODE 0x801D4148
#define PACKET_RAW_TEXTURE 0x801D3F4C
#define INIT_SPRITE 0x801D403C
#define TEXTURE_UPLOAD 0x801D3978
#define TABLE_UPLOAD_16 0x801D3ACC
#define VRAM_FILL 0x801D4B80
#define VRAM_FILL_DISPLAY 0x801D4C14
#define VRAM_DOWNLOAD 0x801D4D14
#define VRAM_COPY 0x801D4D78
#define DONE 0x801DE1C0

GUEST_RESULT u32 texels[32];     /* 16 rows of 16 4-bit texels: texel (u, v) is (u ^ v) & 15 */
GUEST_RESULT u16 table[16];      /* colour 0 transparent */
GUEST_RESULT u32 downloaded[32]; /* the texture's rectangle read back */
GUEST_RESULT u32 results[14];    /* see main */
GUEST_RESULT u32 area[3];
GUEST_RESULT u32 offset[3];
GUEST_RESULT u32 mode[2];
GUEST_RESULT u32 sprites[2][5];
GUEST_RESULT s16 background[4] = {0, 0, 64, 64};
GUEST_RESULT s16 band[4] = {0, 40, 65, 8};
GUEST_RESULT s16 copied[4] = {40, 36, 32, 16};
GUEST_RESULT s16 texture[4] = {64, 0, 4, 16};

static const s16 area_rect[4] = {0, 0, 128, 64};
static const s16 origin[2] = {0, 0};

static u16 rgb(u32 r, u32 g, u32 b) { return (u16)((r & 31) | (g & 31) << 5 | (b & 31) << 10); }

static u32 sprite(u32* packet, u32 x, u32 y, u32 page_table)
{
    volatile u8* b = (volatile u8*)packet;
    CALL(INIT_SPRITE, packet, 0, 0, 0);
    CALL(PACKET_RAW_TEXTURE, packet, 1, 0, 0);
    b[4] = b[5] = b[6] = 0x80;
    packet[2] = y << 16 | x;
    packet[3] = page_table << 16; /* u 0, v 0, the table value */
    packet[4] = 16u << 16 | 16u;
    return CALL(PACKET_SEND, packet, 0, 0, 0);
}

int main(void)
{
    u32 u, v, i;
    for (v = 0; v < 16; v++)
        for (i = 0; i < 2; i++) {
            u32 word = 0;
            for (u = 0; u < 8; u++)
                word |= ((8 * i + u) ^ v) << (4 * u);
            texels[2 * v + i] = word;
        }
    table[0] = 0;
    for (i = 1; i < 16; i++)
        table[i] = rgb(2 * i + 1, 31 - 2 * i, 5 * i);

    CALL(GPU_RESET, 3, 0, 0, 0);
    CALL(GPU_DISPLAY, 1, 0, 0, 0);
    CALL(PACKET_DRAW_AREA, area, area_rect, 0, 0);
    CALL(PACKET_DRAW_OFFSET, offset, origin, 0, 0);
    results[0] = CALL(PACKET_SEND, area, 0, 0, 0);
    results[1] = CALL(PACKET_SEND, offset, 0, 0, 0);

    results[2] = CALL(VRAM_FILL, background, 0x10, 0x20, 0x80);
    results[3] = ((routine7)TEXTURE_UPLOAD)((u32)texels, 0, 0, 64, 0, 16, 16); /* the page value */
    results[4] = CALL(TABLE_UPLOAD_16, table, 64, 32, 0);                      /* the table value */
    results[5] = CALL(VRAM_FILL_DISPLAY, band, 0xF8, 0x80, 0x00);
    results[6] = CALL(VRAM_COPY, copied, 80, 44, 0);

    CALL(PACKET_DRAW_MODE, mode, 0, 0, results[3]);
    results[7] = CALL(PACKET_SEND, mode, 0, 0, 0);
    results[8] = sprite(sprites[0], 8, 8, results[4]);
    results[9] = sprite(sprites[1], 120, 20, results[4]);

    results[10] = CALL(VRAM_DOWNLOAD, texture, downloaded, 0, 0);
    results[11] = CALL(GPU_WAIT, 0, 0, 0, 0);

    ((void (*)(void))DONE)();
    return 0;
}
