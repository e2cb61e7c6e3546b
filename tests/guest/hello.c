/* guest-base: 0x80010000
 * The program a test disc boots as a game would run: it prints through the kernel's formatted print,
 * reads DATA.BIN from the disc through the file calls and prints its size and CRC-32, starts the pad
 * and card driver and prints the first pad's button word, writes a save "bu00:HELLO" holding the CRC
 * and the button word through the card device, and returns. */
#include "card_program.h"

enum { kSector = 2048, kPadBytes = 34 };

static u8 s_data[4 * kSector];
static u8 s_pads[2][kPadBytes];
static u8 s_save[256];

/* The disc's file in whole sectors: the last read returns what is left of the file. */
static int read_data(u32* crc)
{
    const int fd = file_open("cdrom:\\DATA.BIN;1", kFileRead);
    if (fd < 0)
        return -1;
    u32 total = 0;
    while (total + kSector <= sizeof s_data) {
        const int n = file_read(fd, s_data + total, kSector);
        if (n <= 0)
            break;
        total += (u32)n;
        if (n < kSector)
            break;
    }
    file_close(fd);
    *crc = guest_crc32(s_data, total);
    return (int)total;
}

/* The first pad's button word once a vertical blank has read it (the receive buffer holds the status,
 * the pad's id 0x41 and the word, low byte first); 0 when no exchange came through. */
static u32 read_pad(void)
{
    for (volatile u32 spins = 0; spins < 2000000; spins++)
        if (s_pads[0][0] == 0 && s_pads[0][1] == 0x41)
            return s_pads[0][2] | (u32)s_pads[0][3] << 8;
    return 0;
}

static int write_save(u32 crc, u32 buttons)
{
    for (u32 i = 0; i < sizeof s_save; i++)
        s_save[i] = (u8)(i * 7 + 3);
    for (u32 i = 0; i < 4; i++)
        s_save[i] = (u8)(crc >> 8 * i);
    s_save[4] = (u8)buttons;
    s_save[5] = (u8)(buttons >> 8);
    const int fd = file_open("bu00:HELLO", 1 << 16 | kFileCreate | kFileWrite);
    if (fd < 0)
        return -1;
    const int n = file_write(fd, s_save, sizeof s_save);
    file_close(fd);
    return n;
}

int main(void)
{
    interrupts_on();
    bios_printf("HELLO.EXE runs\n");
    u32 crc = 0;
    const int size = read_data(&crc);
    if (size < 0)
        bios_printf("DATA.BIN: cannot open\n");
    else
        bios_printf("DATA.BIN: %d bytes, CRC-32 %08x\n", size, crc);

    CARD_DRIVER_SET_UP(1, 0, 0, 0);
    PAD_SET_UP((u32)s_pads[0], kPadBytes, (u32)s_pads[1], kPadBytes);
    CARD_DRIVER_START(0, 0, 0, 0);
    const u32 buttons = read_pad();
    bios_printf("pad 1: buttons %04x\n", buttons);

    CARD_SERVICES_START(0, 0, 0, 0);
    const int written = write_save(crc, buttons);
    if (written < 0)
        bios_printf("bu00:HELLO: cannot create\n");
    else
        bios_printf("bu00:HELLO: %d bytes written\n", written);
    bios_printf("HELLO.EXE ends\n");
    return 0;
}
