/* guest-base: 0x80100000
 * A frame drawn through the boot program's GPU library: the library reset (mode 3) and the display switched
 * on, a 4-word ordering table cleared back to front by DMA channel 6, the drawing area and offset packets, a
 * tile, a shaded quad and a flat triangle initialised and filled in, linked into the table (the area first,
 * the triangle on top) and the table's head submitted; once the GPU is idle a second tile goes out by the
 * direct send. The program ends by calling DONE, a word of the boot program's data where the test stops it. */
#include "guest.h"

typedef u32 (*routine)(u32, u32, u32, u32);
#define CALL(address, a0, a1, a2, a3) ((routine)(address))((u32)(a0), (u32)(a1), (u32)(a2), (u32)(a3))

#define GPU_RESET 0x801D452C
#define GPU_DISPLAY 0x801D4950
#define GPU_WAIT 0x801D49EC
#define TABLE_CLEAR_REVERSE 0x801D4EF4
#define LIST_SUBMIT 0x801D4FEC
#define PACKET_SEND 0x801D4F8C
#define PACKET_LINK 0x801D3E70
#define INIT_FLAT_TRIANGLE 0x801D3F74
#define INIT_SHADED_QUAD 0x801D3FEC
#define INIT_TILE 0x801D408C
#define PACKET_DRAW_AREA 0x801D5804
#define PACKET_DRAW_OFFSET 0x801D5888
#define DONE 0x801DE1C0

GUEST_RESULT u32 table[4];
GUEST_RESULT u32 area[3];
GUEST_RESULT u32 offset[3];
GUEST_RESULT u32 tile[4];
GUEST_RESULT u32 quad[9];
GUEST_RESULT u32 triangle[5];
GUEST_RESULT u32 sent[4];
GUEST_RESULT u32 results[3]; /* the submission's, the wait's and the direct send's v0 */

static const s16 area_rect[4] = {0, 0, 64, 64};
static const s16 origin[2] = {0, 0};

static void colour(u32* packet, u32 word, u32 rgb)
{
    volatile u8* b = (volatile u8*)&packet[word];
    b[0] = (u8)rgb;
    b[1] = (u8)(rgb >> 8);
    b[2] = (u8)(rgb >> 16);
}

static void vertex(u32* packet, u32 word, u32 x, u32 y) { packet[word] = y << 16 | x; }

int main(void)
{
    CALL(GPU_RESET, 3, 0, 0, 0);
    CALL(GPU_DISPLAY, 1, 0, 0, 0);
    CALL(TABLE_CLEAR_REVERSE, table, 4, 0, 0);

    CALL(PACKET_DRAW_AREA, area, area_rect, 0, 0);
    CALL(PACKET_DRAW_OFFSET, offset, origin, 0, 0);

    CALL(INIT_TILE, tile, 0, 0, 0);
    colour(tile, 1, 0xF80000); /* blue */
    vertex(tile, 2, 2, 2);
    vertex(tile, 3, 16, 8); /* the size */

    CALL(INIT_SHADED_QUAD, quad, 0, 0, 0);
    colour(quad, 1, 0x0080F8); /* orange at all four corners */
    vertex(quad, 2, 20, 24);
    colour(quad, 3, 0x0080F8);
    vertex(quad, 4, 60, 24);
    colour(quad, 5, 0x0080F8);
    vertex(quad, 6, 20, 60);
    colour(quad, 7, 0x0080F8);
    vertex(quad, 8, 60, 60);

    CALL(INIT_FLAT_TRIANGLE, triangle, 0, 0, 0);
    colour(triangle, 1, 0x00F800); /* green */
    vertex(triangle, 2, 30, 14);
    vertex(triangle, 3, 62, 14);
    vertex(triangle, 4, 30, 40);

    /* The walk runs from the last word down: the area and offset first, the
     * triangle last. */
    CALL(PACKET_LINK, &table[3], offset, 0, 0);
    CALL(PACKET_LINK, &table[3], area, 0, 0);
    CALL(PACKET_LINK, &table[2], tile, 0, 0);
    CALL(PACKET_LINK, &table[1], quad, 0, 0);
    CALL(PACKET_LINK, &table[0], triangle, 0, 0);
    results[0] = CALL(LIST_SUBMIT, &table[3], 0, 0, 0);
    results[1] = CALL(GPU_WAIT, 0, 0, 0, 0);

    CALL(INIT_TILE, sent, 0, 0, 0);
    colour(sent, 1, 0xF80000);
    vertex(sent, 2, 2, 48);
    vertex(sent, 3, 16, 8);
    results[2] = CALL(PACKET_SEND, sent, 0, 0, 0);

    ((void (*)(void))DONE)();
    return 0;
}
