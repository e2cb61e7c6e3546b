/* guest-base: 0x80010000
 * A list that ends on purpose in an empty node linked to itself: a drawing packet, two empty nodes, then
 * the self-linked node, sent by DMA channel 2 in linked-list mode. The channel never meets the end marker:
 * it reads the last node again and again up to its node limit and completes all the same. The program
 * waits for it and leaves DICR and MADR2 in result_dicr and result_madr. */
#include "guest.h"

#define DPCR (*(volatile u32*)0x1F8010F0)
#define DICR (*(volatile u32*)0x1F8010F4)
#define D2_MADR (*(volatile u32*)0x1F8010A0)
#define D2_BCR (*(volatile u32*)0x1F8010A4)
#define D2_CHCR (*(volatile u32*)0x1F8010A8)
#define GP1 (*(volatile u32*)0x1F801814)

GUEST_RESULT u32 result_dicr;
GUEST_RESULT u32 result_madr;

/* The packet: its tag (four words; the link is filled in below), the drawing area (0, 0)-(63, 63) at
 * offset (0, 0), then a blue 16 x 16 rectangle at (4, 4). */
GUEST_RESULT u32 packet[] = {
    0x06000000, 0xE3000000, 0xE400FC3F, 0xE5000000, 0x60F80000, 0x00040004, 0x00100010,
};
GUEST_RESULT u32 empty_nodes[2];
GUEST_RESULT u32 last_node;

static u32 link_to(const u32* node) { return (u32)node & 0x00FFFFFFu; }

int main(void)
{
    packet[0] = (packet[0] & 0xFF000000u) | link_to(&empty_nodes[0]);
    empty_nodes[0] = link_to(&empty_nodes[1]);
    empty_nodes[1] = link_to(&last_node);
    last_node = link_to(&last_node);
    DPCR |= 0x00000800; /* channel 2 */
    DICR = 0x00840000;  /* master enable, channel 2 */
    GP1 = 0x04000002;   /* DMA direction: CPU to GP0 */
    D2_MADR = (u32)packet;
    D2_BCR = 0;
    D2_CHCR = 0x01000401; /* start, linked list, from RAM */
    while (D2_CHCR & 0x01000000)
        ;
    result_dicr = DICR;
    result_madr = D2_MADR;
    return 0;
}
