/* What a guest program that saves on a memory card the way a game does calls: the formatted print, the
 * file calls and the directory search through the kernel's call vectors, the system call that leaves
 * the critical section the boot starts a program in, and the driver start-ups that no call table names.
 * Include it once per program: the calls are defined here. */
#ifndef KV_CARD_PROGRAM_H
#define KV_CARD_PROGRAM_H

#include "guest.h"

int bios_printf(const char* format, ...);
GUEST_KERNEL_CALL(bios_printf, 0xA0, 0x3F);
int file_open(const char* path, u32 mode);
GUEST_KERNEL_CALL(file_open, 0xB0, 0x32);
int file_read(int fd, void* buffer, u32 length);
GUEST_KERNEL_CALL(file_read, 0xB0, 0x34);
int file_write(int fd, const void* buffer, u32 length);
GUEST_KERNEL_CALL(file_write, 0xB0, 0x35);
int file_close(int fd);
GUEST_KERNEL_CALL(file_close, 0xB0, 0x36);

/* One file of a device's listing as the directory search fills it. */
typedef struct {
    char name[20];
    u32 attributes;
    u32 size; /* bytes */
    u32 next;
    u32 first_block; /* the frame its first block begins at */
    u8 system[4];
} FileEntry;

/* The first file whose name matches `pattern` ("bu00:*"), the record given back; 0 when none does. */
FileEntry* file_first(const char* pattern, FileEntry* entry);
GUEST_KERNEL_CALL(file_first, 0xB0, 0x42);
FileEntry* file_next(FileEntry* entry);
GUEST_KERNEL_CALL(file_next, 0xB0, 0x43);

/* The boot starts a program inside a critical section; its first act is to leave it (system call 2), as
 * a game's start-up does, so that the drivers' interrupts are taken. */
void interrupts_on(void);
__asm__(".set push\n.set noreorder\n"
        ".globl interrupts_on\ninterrupts_on:\n"
        "  addiu $a0, $zero, 2\n"
        "  syscall\n"
        "  jr    $ra\n"
        "  nop\n"
        ".set pop\n");

/* The pad and card driver of the RAM kernel and the card services' start-up in ROM, which the call
 * tables do not name: called at their own addresses. */
typedef u32 (*Routine)(u32, u32, u32, u32);
#define CARD_DRIVER_SET_UP ((Routine)0x00004278) /* a0 = pads read at vertical blank */
#define PAD_SET_UP ((Routine)0x000040C4)         /* the two receive buffers and their lengths */
#define CARD_DRIVER_START ((Routine)0x0000435C)
#define CARD_SERVICES_START ((Routine)0xBFC00C48) /* both ports idle, both cards loaded */

/* File modes of file_open; a create also names its size in blocks in the top half. */
enum { kFileRead = 1, kFileWrite = 2, kFileCreate = 0x200 };

#endif
