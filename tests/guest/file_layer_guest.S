# guest-base: 0x80080000
# A program that drives the kernel's file layer: its script of calls (run_script) reaches the layer
# through the call vectors or the routines' own addresses, and its test devices answer with recording
# routines that log every call and answer what the test asks. It also supplies the services the layer
# calls that this image does not hold yet: the text comparison (A0 0x17), the copy (A0 0x2A) and the
# installer of the standard-stream device (A0 0x98 and 0x99).
        .set    noreorder
        .set    noat

        .equ    ERROR_WORD, 0x4BF0
        .equ    LOG_MAX, 64

        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

# Runs the script: entries of five words (routine, t1, a0, a1, a2), up to one whose routine is 0; after
# each call, v0 and the error word go to results (two words an entry).
        .globl  run_script
run_script:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s1, 24($sp)
        sw      $s0, 20($sp)
        la      $s0, script
        la      $s1, results
.Lscript_next:
        lw      $t9, 0($s0)
        lw      $t1, 4($s0)
        lw      $a0, 8($s0)
        lw      $a1, 12($s0)
        lw      $a2, 16($s0)
        beq     $t9, $zero, .Lscript_done
        nop
        jalr    $t9
        nop
        lw      $t0, ERROR_WORD($zero)
        sw      $v0, 0($s1)
        sw      $t0, 4($s1)
        addiu   $s1, $s1, 8
        b       .Lscript_next
        addiu   $s0, $s0, 20
.Lscript_done:
        lw      $ra, 28($sp)
        lw      $s1, 24($sp)
        lw      $s0, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 32

# Saves ra, sp, fp, s0-s7 and gp at 0xAE58, where the abort path resumes; v0 = 0.
        .globl  save_context
save_context:
        lui     $t0, 0
        ori     $t0, $t0, 0xAE58
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        sw      $fp, 8($t0)
        sw      $s0, 12($t0)
        sw      $s1, 16($t0)
        sw      $s2, 20($t0)
        sw      $s3, 24($t0)
        sw      $s4, 28($t0)
        sw      $s5, 32($t0)
        sw      $s6, 36($t0)
        sw      $s7, 40($t0)
        sw      $gp, 44($t0)
        jr      $ra
        move    $v0, $zero

# A0 0x17: v0 = 0 when the texts at a0 and a1 are equal, else the difference of the first bytes that
# differ.
        .globl  text_compare
text_compare:
        lbu     $t0, 0($a0)
        lbu     $t1, 0($a1)
        addiu   $a0, $a0, 1
        bne     $t0, $t1, .Ltext_differ
        addiu   $a1, $a1, 1
        bne     $t0, $zero, text_compare
        nop
        jr      $ra
        move    $v0, $zero
.Ltext_differ:
        jr      $ra
        subu    $v0, $t0, $t1

# A0 0x2A: copies a2 bytes from a1 to a0, logged as tag 8; v0 = a0.
        .globl  memory_copy
memory_copy:
        move    $v0, $a0
        move    $t7, $ra
        jal     .Llog_call
        addiu   $t8, $zero, 8
        move    $ra, $t7
        move    $a0, $v0
.Lcopy_next:
        beq     $a2, $zero, .Lcopy_done
        nop
        lbu     $t0, 0($a1)
        addiu   $a1, $a1, 1
        sb      $t0, 0($a0)
        addiu   $a2, $a2, -1
        b       .Lcopy_next
        addiu   $a0, $a0, 1
.Lcopy_done:
        jr      $ra
        nop

# A0 0x99 and 0x98: each counts its calls and adds the standard-stream device through B0 0x47.
        .globl  install_console, install_other
install_console:
        la      $t0, installs_99
        b       .Linstall
        nop
install_other:
        la      $t0, installs_98
.Linstall:
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        la      $a0, tty_descriptor
        addiu   $t2, $zero, 0xB0
        jr      $t2                             # the add returns to our caller
        addiu   $t1, $zero, 0x47

# The test devices' routines: each logs its call under its tag (9 the ioctl routine) and answers
# answers[tag]. An open or
# close that does not answer 0, or a transfer that answers a negative value, leaves device_error in
# the record's error code, as a failing device does.
        .globl  device_init, device_open, device_transfer, device_close, device_read, device_write
        .globl  device_remove, device_ioctl
device_ioctl:
        b       .Ldevice_answer
        addiu   $t8, $zero, 9
device_init:
        b       .Ldevice_answer
        addiu   $t8, $zero, 1
device_open:
        b       .Ldevice_answer
        addiu   $t8, $zero, 2
device_transfer:
        b       .Ldevice_answer
        addiu   $t8, $zero, 3
device_close:
        b       .Ldevice_answer
        addiu   $t8, $zero, 4
device_read:
        b       .Ldevice_answer
        addiu   $t8, $zero, 5
device_write:
        b       .Ldevice_answer
        addiu   $t8, $zero, 6
device_remove:
        addiu   $t8, $zero, 7
.Ldevice_answer:
        move    $t7, $ra
        jal     .Llog_call
        nop
        move    $ra, $t7
        la      $t0, answers
        sll     $t1, $t8, 2
        addu    $t0, $t0, $t1
        lw      $v0, 0($t0)
        addiu   $t1, $t8, -2
        sltiu   $t1, $t1, 5                     # tags 2-6 have a record in a0
        beq     $t1, $zero, .Lanswer_done
        addiu   $t1, $zero, 2
        beq     $t8, $t1, .Lanswer_nonzero_fails
        addiu   $t1, $zero, 4
        beq     $t8, $t1, .Lanswer_nonzero_fails
        nop
        bgez    $v0, .Lanswer_done
        nop
        b       .Lanswer_failed
        nop
.Lanswer_nonzero_fails:
        beq     $v0, $zero, .Lanswer_done
        nop
.Lanswer_failed:
        la      $t0, device_error
        lw      $t1, 0($t0)
        nop
        sw      $t1, 0x18($a0)
.Lanswer_done:
        jr      $ra
        nop

# Logs the call under tag t8: tag, a0-a2 and, for a record in a0 (tags 2-6), its buffer, length,
# position and unit words; 32 bytes an entry, the first LOG_MAX calls. Changes t0-t6.
.Llog_call:
        la      $t0, log_count
        lw      $t1, 0($t0)
        nop
        sltiu   $t2, $t1, LOG_MAX
        beq     $t2, $zero, .Llog_done
        sll     $t2, $t1, 5
        la      $t3, log
        addu    $t3, $t3, $t2
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        sw      $t8, 0($t3)
        sw      $a0, 4($t3)
        sw      $a1, 8($t3)
        sw      $a2, 12($t3)
        addiu   $t2, $t8, -2
        sltiu   $t2, $t2, 5
        beq     $t2, $zero, .Llog_done
        nop
        lw      $t4, 0x08($a0)
        lw      $t5, 0x0C($a0)
        lw      $t6, 0x10($a0)
        lw      $t2, 0x04($a0)
        sw      $t4, 16($t3)
        sw      $t5, 20($t3)
        sw      $t6, 24($t3)
        sw      $t2, 28($t3)
.Llog_done:
        jr      $ra
        nop

        .data
        .balign 4
# Device descriptors, laid out as device records: name, flags, block size, description, init, open,
# transfer, close, ioctl, direct read, direct write, six further routine words, remove, one more.
.macro descriptor label, name, flags, block
        .globl  \label
\label:
        .word   \name, \flags, \block, description
        .word   device_init, device_open, device_transfer, device_close, device_ioctl, device_read
        .word   device_write
        .word   0, 0, 0, 0, 0, 0, 0, device_remove, 0
.endm
        descriptor direct_descriptor, direct_name, 0x12, 0
        descriptor stream_descriptor, stream_name, 0, 0
        descriptor block_descriptor, block_name, 0x4, 2048
        descriptor tty_descriptor, tty_name, 0, 0

        .globl  direct_name, stream_name, block_name, tty_name
direct_name:    .asciz  "dir"
stream_name:    .asciz  "seq"
block_name:     .asciz  "blk"
tty_name:       .asciz  "tty"
description:    .asciz  "a test device"

        .bss
        .balign 4
        .globl  script, results, answers, device_error, log, log_count, installs_99, installs_98
        .globl  scratch
script:         .space  64 * 20
results:        .space  64 * 8
answers:        .space  10 * 4
device_error:   .space  4
log:            .space  LOG_MAX * 32
log_count:      .space  4
installs_99:    .space  4
installs_98:    .space  4
scratch:        .space  1024
