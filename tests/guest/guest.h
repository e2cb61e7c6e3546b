/* Shared by the guest test programs: for C, fixed-width types and the result cells a test reads back; for
 * assembly, the result-cursor and exception-vector macros. */
#ifndef KV_GUEST_H
#define KV_GUEST_H

#ifdef __ASSEMBLER__
/* Assembly programs: store a register at the result cursor s7 and advance it. */
.macro  PUT reg
        sw      \reg, 0($s7)
        addiu   $s7, $s7, 4
        .endm

/* Assembly programs: make the exception vector at 0x80000080 jump to `handler` (j handler; nop). Uses
 * t0-t2. Synchronous exceptions enter the vector itself; interrupts need the kernel's lui/addiu form. */
        .macro  VECTOR_JUMP handler
        la      $t0, \handler
        srl     $t0, $t0, 2
        lui     $t1, 0x03FF
        ori     $t1, $t1, 0xFFFF
        and     $t0, $t0, $t1
        lui     $t1, 0x0800
        or      $t0, $t0, $t1
        lui     $t2, 0x8000
        sw      $t0, 0x80($t2)
        sw      $zero, 0x84($t2)
        .endm

/* Assembly programs: fill s0-s7 with 0x5A000010-0x5A000017 and fp with 0x5A00001E, the marks a test
 * finds again after interrupts. */
        .macro  REGISTER_MARKS
        lui     $s0, 0x5A00
        ori     $s0, $s0, 0x0010
        lui     $s1, 0x5A00
        ori     $s1, $s1, 0x0011
        lui     $s2, 0x5A00
        ori     $s2, $s2, 0x0012
        lui     $s3, 0x5A00
        ori     $s3, $s3, 0x0013
        lui     $s4, 0x5A00
        ori     $s4, $s4, 0x0014
        lui     $s5, 0x5A00
        ori     $s5, $s5, 0x0015
        lui     $s6, 0x5A00
        ori     $s6, $s6, 0x0016
        lui     $s7, 0x5A00
        ori     $s7, $s7, 0x0017
        lui     $fp, 0x5A00
        ori     $fp, $fp, 0x001E
        .endm

/* Assembly programs on the boot program's interrupt environment: its start-up called through entry +12
 * of the operation table, whose address the word at 0x801DF8C4 holds; the result stored at `result`. */
        .macro  ENVIRONMENT_START result
        lui     $t0, 0x801E
        lw      $t0, -0x073C($t0)       /* 0x801DF8C4 */
        nop
        lw      $t0, 12($t0)
        nop
        jalr    $t0
        nop
        la      $t0, \result
        sw      $v0, 0($t0)
        .endm

/* Assembly programs that drive the CD-ROM drive through its registers with interrupts off, s7 holding
 * the I/O page 0x1F800000 and CD_INDEX, CD_COMMAND and CD_REQUEST the low halves of its registers:
 * cd_command (or cd_wait) waits for the next interrupt, answers its type in v0, reads its response away
 * and acknowledges it; cd_ack acknowledges every pending interrupt. Use t0. */
        .macro  CD_POLL_ROUTINES
cd_command:
cd_wait:
        li      $t0, 1
        sb      $t0, CD_INDEX($s7)
cd_wait_loop:
        lbu     $v0, CD_REQUEST($s7)
        nop
        andi    $v0, $v0, 7
        beq     $v0, $zero, cd_wait_loop
        nop
cd_drain_loop:
        lbu     $t0, CD_INDEX($s7)
        nop
        andi    $t0, $t0, 0x20
        beq     $t0, $zero, cd_ack
        nop
        lbu     $t0, CD_COMMAND($s7)
        b       cd_drain_loop
        nop
cd_ack:
        li      $t0, 1
        sb      $t0, CD_INDEX($s7)
        li      $t0, 0x1F
        sb      $t0, CD_REQUEST($s7)
        jr      $ra
        nop
        .endm
#else

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

/* A kernel call as a C function: `name` jumps to the call vector (0xA0, 0xB0 or 0xC0) with the function
 * number in t1, so its arguments and result are the call's own. Declare the function's type beside it. */
#define GUEST_KERNEL_CALL(name, vector, number) \
    __asm__(".set push\n.set noreorder\n"       \
            ".globl " #name "\n" #name ":\n"    \
            "  lui   $t0, 0x8000\n"             \
            "  ori   $t0, $t0, " #vector "\n"   \
            "  jr    $t0\n"                     \
            "  addiu $t1, $zero, " #number "\n" \
            ".set pop\n")

/* The standard CRC-32 of n bytes, bit by bit (the host's crc32_compute gives the same). */
static inline u32 guest_crc32(const u8* p, u32 n)
{
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* Results live in .data so that they sit inside the image at an address the symbol list gives. */
#define GUEST_RESULT __attribute__((section(".data"), used))

/* An exception vector in the kernel's form (the interrupt entry needs it) named `vector`, four words to
 * copy to 0x80000080, and its handler, which counts VBlanks in the u32 `counter`, acknowledges only
 * VBlank and returns through RFE, using k0 and k1 alone. */
#define GUEST_VBLANK_VECTOR(vector, counter)               \
    __asm__(".set push\n.set noreorder\n.set noat\n"       \
            ".globl " #vector "\n" #vector ":\n"           \
            "  lui   $k0, %hi(" #vector "_handler)\n"      \
            "  addiu $k0, $k0, %lo(" #vector "_handler)\n" \
            "  jr    $k0\n"                                \
            "  nop\n" #vector "_handler:\n"                \
            "  lui   $k1, %hi(" #counter ")\n"             \
            "  lw    $k0, %lo(" #counter ")($k1)\n"        \
            "  nop\n"                                      \
            "  addiu $k0, $k0, 1\n"                        \
            "  sw    $k0, %lo(" #counter ")($k1)\n"        \
            "  lui   $k1, 0x1F80\n"                        \
            "  addiu $k0, $zero, -2\n"                     \
            "  sw    $k0, 0x1070($k1)\n"                   \
            "  mfc0  $k0, $14\n"                           \
            "  nop\n"                                      \
            "  jr    $k0\n"                                \
            "  rfe\n"                                      \
            ".set pop\n");                                 \
    extern u32 vector[4]
#endif

#endif
