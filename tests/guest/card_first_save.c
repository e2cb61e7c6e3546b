/* guest-base: 0x80010000
 * A game's first save on a card the player has just made: it starts the pad and card driver and the
 * card services, lists the first card (a new card holds no file), creates a save of two blocks
 * "bu00:BESAVE01", writes its first 384 bytes, lists the card again and prints every answer; then it
 * returns to the boot. */
#include "card_program.h"

enum { kPadBytes = 34, kSaveBlocks = 2, kSaveBytes = 384 };

static u8 s_pads[2][kPadBytes];
static u8 s_save[kSaveBytes];
static FileEntry s_entry;

/* Every file the first card lists, one line each, then the count. */
static int list_card(void)
{
    int count = 0;
    for (FileEntry* e = file_first("bu00:*", &s_entry); e; e = file_next(e)) {
        bios_printf("listed %s, %d bytes, from frame %d\n", e->name, (int)e->size, (int)e->first_block);
        count++;
    }
    bios_printf("card: %d files\n", count);
    return count;
}

int main(void)
{
    interrupts_on();
    CARD_DRIVER_SET_UP(1, 0, 0, 0);
    PAD_SET_UP((u32)s_pads[0], kPadBytes, (u32)s_pads[1], kPadBytes);
    CARD_DRIVER_START(0, 0, 0, 0);
    CARD_SERVICES_START(0, 0, 0, 0);

    list_card();
    for (u32 i = 0; i < kSaveBytes; i++)
        s_save[i] = (u8)(i * 13 + 5);
    const int fd = file_open("bu00:BESAVE01", kSaveBlocks << 16 | kFileCreate | kFileWrite);
    if (fd < 0) {
        bios_printf("bu00:BESAVE01: cannot create\n");
        return 0;
    }
    const int written = file_write(fd, s_save, kSaveBytes);
    file_close(fd);
    bios_printf("bu00:BESAVE01: %d bytes written\n", written);
    list_card();
    return 0;
}
