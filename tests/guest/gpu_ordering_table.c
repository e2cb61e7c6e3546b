/* guest-base: 0x80010000
 * A frame the way games send one: DMA channel 6 clears an ordering table, the drawing packets are linked
 * into its slots (deeper slots are drawn first; a slot's packets in the reverse order of linking), and
 * DMA channel 2 walks the table in linked-list mode into GP0. The program waits for both channels and
 * leaves DICR in result_dicr. */
#include "guest.h"

#define DPCR (*(volatile u32*)0x1F8010F0)
#define DICR (*(volatile u32*)0x1F8010F4)
#define D2_MADR (*(volatile u32*)0x1F8010A0)
#define D2_BCR (*(volatile u32*)0x1F8010A4)
#define D2_CHCR (*(volatile u32*)0x1F8010A8)
#define D6_MADR (*(volatile u32*)0x1F8010E0)
#define D6_BCR (*(volatile u32*)0x1F8010E4)
#define D6_CHCR (*(volatile u32*)0x1F8010E8)
#define GP1 (*(volatile u32*)0x1F801814)

#define OT_SLOTS 8
#define PACKETS 4

GUEST_RESULT u32 ot[OT_SLOTS];
GUEST_RESULT u32 result_dicr;

/* Each packet: a tag word (payload count in the top byte; the link is filled in by link_packet), then its
 * GP0 words. */
GUEST_RESULT u32 packets[] = {
    /* 0: drawing area (0, 0)-(63, 63), offset (0, 0) */
    0x03000000,
    0xE3000000,
    0xE400FC3F,
    0xE5000000,
    /* 1: a blue 32 x 32 rectangle at (8, 8) */
    0x03000000,
    0x60F80000,
    0x00080008,
    0x00200020,
    /* 2: a red flat triangle over it */
    0x04000000,
    0x200000F8,
    0x000C000C,
    0x000C0030,
    0x0030000C,
    /* 3: a green 8 x 8 rectangle at (40, 40) */
    0x02000000,
    0x7000F800,
    0x00280028,
};
/* Word offset of each packet in packets[] and the ordering-table slot it is linked into. */
GUEST_RESULT u32 packet_offset[PACKETS] = {0, 4, 8, 13};
GUEST_RESULT u32 packet_slot[PACKETS] = {7, 5, 2, 2};

static void link_packet(u32* slot, u32* packet)
{
    packet[0] = (packet[0] & 0xFF000000u) | (*slot & 0x00FFFFFFu);
    *slot = (*slot & 0xFF000000u) | ((u32)packet & 0x00FFFFFFu);
}

int main(void)
{
    u32 i;
    DPCR |= 0x08000800; /* channels 2 and 6 */
    DICR = 0x00C40000;  /* master enable, channels 2 and 6 */
    D6_MADR = (u32)&ot[OT_SLOTS - 1];
    D6_BCR = OT_SLOTS;
    D6_CHCR = 0x11000002; /* start, trigger, backwards */
    while (D6_CHCR & 0x01000000)
        ;
    for (i = 0; i < PACKETS; i++)
        link_packet(&ot[packet_slot[i]], &packets[packet_offset[i]]);
    GP1 = 0x04000002; /* DMA direction: CPU to GP0 */
    D2_MADR = (u32)&ot[OT_SLOTS - 1];
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* start, linked list, from RAM */
    while (D2_CHCR & 0x01000000)
        ;
    result_dicr = DICR;
    return 0;
}
