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
#else

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

/* Results live in .data so that they sit inside the image at an address the symbol list gives. */
#define GUEST_RESULT __attribute__((section(".data"), used))
#endif

#endif
