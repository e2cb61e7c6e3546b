/* guest-base: 0x801C8000
 * A frame whose vertices the GTE projects between pixels: RTPT projects one triangle and SWC2 stores its
 * three screen words straight into a GP0 packet; RTPS projects the three vertices of a second triangle,
 * whose screen words travel by MFC2 and SW. Both packets are linked into an ordering table that DMA
 * channel 2 walks into GP0. With an identity rotation, H 0x100 and depth 0x200, a vertex (x, y) lands
 * at (160 + x / 2, 120 + y / 2): odd coordinates sit half a pixel off the grid. */
#include "guest.h"

#define DPCR (*(volatile u32*)0x1F8010F0)
#define DICR (*(volatile u32*)0x1F8010F4)
#define D2_MADR (*(volatile u32*)0x1F8010A0)
#define D2_BCR (*(volatile u32*)0x1F8010A4)
#define D2_CHCR (*(volatile u32*)0x1F8010A8)
#define GP1 (*(volatile u32*)0x1F801814)

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word "\n\tnop\n\tnop" ::: "memory")
#define SWC2(reg, address) __asm__ volatile("swc2 $" #reg ", 0(%0)" ::"r"(address) : "memory")
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))

GUEST_RESULT u32 ot[4];
GUEST_RESULT u32 result_sxy[6];
GUEST_RESULT u32 result_mac0;

/* Tag, then GP0 words. */
GUEST_RESULT u32 area_packet[4] = {0x03000000, 0xE3000000, 0xE403C27F, 0xE5000000};
GUEST_RESULT u32 swc2_packet[5] = {0x04000000, 0x20F80000, 0, 0, 0}; /* blue flat triangle */
GUEST_RESULT u32 sw_packet[5] = {0x04000000, 0x2000F800, 0, 0, 0};   /* green flat triangle */

/* VX, VY, VZ of the six vertices. */
GUEST_RESULT s16 vertices[6][3] = {
    {11, 21, 0x200},   {61, 23, 0x200},  {13, 81, 0x200},  /* RTPT, stored by SWC2 */
    {-41, -19, 0x200}, {-7, -37, 0x200}, {-45, 15, 0x200}, /* RTPS, moved by MFC2 and SW */
};

static void link_packet(u32* slot, u32* packet)
{
    packet[0] = (packet[0] & 0xFF000000u) | (*slot & 0x00FFFFFFu);
    *slot = (*slot & 0xFF000000u) | ((u32)packet & 0x00FFFFFFu);
}

static void load_vertex(int n, const s16* v)
{
    u32 xy = (u16)v[0] | ((u32)(u16)v[1] << 16);
    u32 z = (u16)v[2];
    if (n == 0) {
        MTC2(xy, 0);
        MTC2(z, 1);
    } else if (n == 1) {
        MTC2(xy, 2);
        MTC2(z, 3);
    } else {
        MTC2(xy, 4);
        MTC2(z, 5);
    }
}

int main(void)
{
    int i;
    CTC2(0x00001000, 0); /* RT11 1.0, RT12 0 */
    CTC2(0, 1);
    CTC2(0x00001000, 2); /* RT22 1.0 */
    CTC2(0, 3);
    CTC2(0x1000, 4); /* RT33 1.0 */
    CTC2(0, 5);
    CTC2(0, 6);
    CTC2(0, 7);
    CTC2(160 << 16, 24); /* OFX */
    CTC2(120 << 16, 25); /* OFY */
    CTC2(0x100, 26);     /* H */

    for (i = 0; i < 3; i++)
        load_vertex(i, vertices[i]);
    COP2(0x0280030); /* RTPT, sf */
    SWC2(12, &swc2_packet[2]);
    SWC2(13, &swc2_packet[3]);
    SWC2(14, &swc2_packet[4]);
    COP2(0x1400006); /* NCLIP */
    MFC2(result_mac0, 24);

    for (i = 0; i < 3; i++) {
        u32 sxy;
        load_vertex(0, vertices[3 + i]);
        COP2(0x0180001); /* RTPS, sf */
        MFC2(sxy, 14);
        sw_packet[2 + i] = sxy;
    }
    for (i = 0; i < 3; i++) {
        result_sxy[i] = swc2_packet[2 + i];
        result_sxy[3 + i] = sw_packet[2 + i];
    }

    for (i = 0; i < 4; i++)
        ot[i] = i == 0 ? 0x00FFFFFF : ((u32)&ot[i - 1] & 0x00FFFFFF);
    link_packet(&ot[3], area_packet);
    link_packet(&ot[1], sw_packet);
    link_packet(&ot[1], swc2_packet);
    DPCR |= 0x00000800; /* channel 2 */
    GP1 = 0x04000002;   /* DMA direction: CPU to GP0 */
    D2_MADR = (u32)&ot[3];
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* start, linked list, from RAM */
    while (D2_CHCR & 0x01000000)
        ;
    return 0;
}
