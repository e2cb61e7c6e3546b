/* Shared by the guest test programs: fixed-width types and the result cells a test reads back. */
#ifndef KV_GUEST_H
#define KV_GUEST_H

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
