/* guest-base: 0x80100000
 * A program of the session ROM that drives each device once so that the debug server's device commands
 * have something to show: it keys on SPU voice 0, clears an ordering table by DMA channel 6, reads the
 * sector at LBA 16 of the disc in the drive (Setloc, ReadN, then DMA channel 3 into RAM, then Pause),
 * writes one memory-card frame to the card in slot 1 over the serial port, and then draws frames with
 * two drawing offsets each until its frame count runs out. `result_stage` counts the steps done (5 when
 * all are); `result_cd_word` is the first word the sector's DMA moved. */
#include "guest.h"

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define DPCR REG32(0x1F8010F0)
#define DMA_MADR(ch) REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) REG32(0x1F801088 + 16 * (ch))
#define CD_INDEX REG8(0x1F801800)
#define CD_REG1 REG8(0x1F801801)
#define CD_REG2 REG8(0x1F801802)
#define CD_REG3 REG8(0x1F801803)
#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG16(0x1F801044)
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)
#define SPU_VOICE0(r) REG16(0x1F801C00 + (r))
#define SPU_MAIN_VOL_L REG16(0x1F801D80)
#define SPU_MAIN_VOL_R REG16(0x1F801D82)
#define SPU_KEY_ON REG16(0x1F801D88)
#define SPU_TRANSFER_ADDR REG16(0x1F801DA6)
#define SPU_DATA REG16(0x1F801DA8)
#define SPU_CTRL REG16(0x1F801DAA)
#define CHAR_PORT REG8(0x1F802080)

#define SPIN_LIMIT 20000000
#define CARD_FRAME 64 /* the first frame of block 1, behind the directory */

volatile u32 frames_wanted = 8;

GUEST_RESULT volatile u32 vblank_count;
GUEST_RESULT u32 result_stage;
GUEST_RESULT u32 result_cd_word;
GUEST_RESULT u32 result_card_status;
GUEST_RESULT u32 ordering_table[16];
GUEST_RESULT u32 sector[512];

GUEST_VBLANK_VECTOR(irq_vector_stub, vblank_count);

static void print(const char* text)
{
    while (*text)
        CHAR_PORT = (u8)*text++;
}

static void set_sr(u32 value) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(value)); }

static void install_vector(void)
{
    volatile u32* vector = (volatile u32*)0x80000080;
    for (int i = 0; i < 4; i++)
        vector[i] = irq_vector_stub[i];
}

/* One looping ADPCM block of a square wave at sound RAM 0x1000, played on voice 0. */
static const u16 tone_block[8] = {0x0700, 0x7777, 0x7777, 0x7777, 0x9999, 0x9999, 0x9999, 0x7799};

static void spu_key_on(void)
{
    SPU_CTRL = 0xC000;
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_TRANSFER_ADDR = 0x1000 / 8;
    for (int i = 0; i < 8; i++)
        SPU_DATA = tone_block[i];
    SPU_VOICE0(0x0) = 0x3FFF;
    SPU_VOICE0(0x2) = 0x3FFF;
    SPU_VOICE0(0x4) = 0x0800;
    SPU_VOICE0(0x6) = 0x1000 / 8;
    SPU_VOICE0(0x8) = 0x000F;
    SPU_VOICE0(0xA) = 0x0000;
    SPU_KEY_ON = 1;
}

/* Waits until channel `ch` is no longer busy (CHCR bit 24); 0 when it did not end in time. */
static int dma_wait(int ch)
{
    for (int spins = 0; spins < SPIN_LIMIT; spins++)
        if (!(DMA_CHCR(ch) & 0x01000000))
            return 1;
    return 0;
}

static int dma_clear_ordering_table(void)
{
    DPCR |= 0x08000000u; /* channel 6 on */
    DMA_MADR(6) = (u32)&ordering_table[15];
    DMA_BCR(6) = 16;
    DMA_CHCR(6) = 0x11000002; /* start, trigger, backwards */
    return dma_wait(6);
}

/* The drive's interrupt code (1 to 5) once one is raised, acknowledged; 0 when none came in time. */
static u8 cd_wait_interrupt(void)
{
    for (int spins = 0; spins < SPIN_LIMIT; spins++) {
        CD_INDEX = 1;
        u8 code = CD_REG3 & 7;
        if (code) {
            CD_REG3 = 0x1F;         /* acknowledge */
            while (CD_INDEX & 0x20) /* drain the response */
                (void)CD_REG1;
            CD_INDEX = 0;
            return code;
        }
    }
    return 0;
}

static u8 cd_command(u8 command, const u8* params, int count)
{
    while (CD_INDEX & 0x80) /* busy */
        ;
    CD_INDEX = 0;
    for (int i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_REG1 = command;
    return cd_wait_interrupt();
}

static int cd_read_sector(void)
{
    static const u8 msf[3] = {0x00, 0x02, 0x16}; /* LBA 16 */
    if (cd_command(0x01, 0, 0) != 3)             /* Getstat */
        return 0;
    if (cd_command(0x02, msf, 3) != 3) /* Setloc */
        return 0;
    if (cd_command(0x06, 0, 0) != 3) /* ReadN */
        return 0;
    if (cd_wait_interrupt() != 1) /* the sector is ready */
        return 0;
    CD_INDEX = 0;
    CD_REG3 = 0x80;      /* the data FIFO to the host */
    DPCR |= 0x00008000u; /* channel 3 on */
    DMA_MADR(3) = (u32)sector;
    DMA_BCR(3) = (1u << 16) | 512;
    DMA_CHCR(3) = 0x11000000;
    if (!dma_wait(3))
        return 0;
    result_cd_word = sector[0];
    /* Pause: its first answer, then its second; sectors read meanwhile raise data-ready, passed over. */
    u8 code = cd_command(0x09, 0, 0);
    while (code == 1)
        code = cd_wait_interrupt();
    if (code != 3)
        return 0;
    while ((code = cd_wait_interrupt()) == 1)
        ;
    return code == 2;
}

/* One byte of a card exchange: sent, answered and, but for the last, acknowledged by the card. */
static u8 card_byte(u8 out, int last)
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

/* Writes the frame CARD_FRAME as bytes 0, 1, 2, ... 127; the card's end status (0x47 when good). */
static u8 card_write_frame(void)
{
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0x1003; /* transmit, select port 1, acknowledge interrupt */
    card_byte(0x81, 0);
    card_byte(0x57, 0);
    card_byte(0x00, 0);
    card_byte(0x00, 0);
    const u8 msb = CARD_FRAME >> 8, lsb = CARD_FRAME & 0xFF;
    u8 sum = msb ^ lsb;
    card_byte(msb, 0);
    card_byte(lsb, 0);
    for (int i = 0; i < 128; i++) {
        card_byte((u8)i, 0);
        sum ^= (u8)i;
    }
    card_byte(sum, 0);
    card_byte(0x00, 0);
    card_byte(0x00, 0);
    u8 status = card_byte(0x00, 1);
    JOY_CTRL = 0;
    return status;
}

__attribute__((noinline)) u32 wait_vblank(u32 seen)
{
    while (vblank_count == seen)
        ;
    return vblank_count;
}

int main(void)
{
    print("device session: start\n");
    install_vector();
    GP1 = 0x00000000;
    GP1 = 0x03000000;
    spu_key_on();
    result_stage = 1;
    if (dma_clear_ordering_table())
        result_stage = 2;
    if (result_stage == 2 && cd_read_sector())
        result_stage = 3;
    result_card_status = card_write_frame();
    if (result_stage == 3 && result_card_status == 0x47)
        result_stage = 4;
    vblank_count = 0;
    I_STAT = 0;
    I_MASK = 1;
    set_sr(0x401);
    u32 seen = vblank_count;
    for (u32 frame = 0; frame < frames_wanted; frame++) {
        seen = wait_vblank(seen);
        GP0 = 0xE5000000 | (8u << 11);     /* drawing offset (0, 8) */
        GP0 = 0xE5000000 | (0x7F8u << 11); /* drawing offset (0, -8) */
        if (frame == 2 && result_stage == 4)
            result_stage = 5;
    }
    set_sr(0);
    print("device session: done\n");
    return 0;
}
