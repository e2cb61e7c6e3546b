# The boot's fatal stop (POST 0x0F, then A0 0xA1 with the boot's class and the error code) and A0 0xA1
# itself, the report of a system error. The CD-ROM services report a disc error through A0 0xA1 and go
# on; the boot's class never comes back.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    POST_HI, 0xBF80                 # the POST display, 0xBF802041
        .equ    POST_LO, 0x2041
        .equ    POST_FATAL, 0x0F
        .equ    CLASS_BOOT, 0x42                # 'B': the boot cannot go on
        .equ    STOP_LOOP, 0xBFC08390

# a0 = the error code. Shows 0x0F on the POST display and reports the code through A0 0xA1, which does
# not return for the boot's class: nothing follows the call, whose return address is the next routine.
        rom_routine fatal_stop, 0xBFC06A10, 0xBFC06A38
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        addu    $a1, $a0, $zero
        lui     $t0, POST_HI
        addiu   $v1, $zero, POST_FATAL
        sb      $v1, POST_LO($t0)
        addiu   $v0, $zero, A0_VECTOR
        addiu   $a0, $zero, CLASS_BOOT
        jalr    $v0
        addiu   $t1, $zero, 0xA1

# A0 0xA1 (a0 = the class, a character; a1 = the code): prints both, then returns the print's result,
# except for the boot's class, which stops in the stop loop.
        rom_routine system_error, 0xBFC26000
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        addu    $a2, $a1, $zero
        addu    $a1, $a0, $zero
        lui     $a0, %hi(system_error_text)
        jal     FORMAT_PRINT
        addiu   $a0, $a0, %lo(system_error_text)
        addiu   $v1, $zero, CLASS_BOOT
        beq     $s0, $v1, system_error_stop
        nop
        lw      $ra, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 24
system_error_stop:
        j       STOP_LOOP
        nop

        rom_data system_error_text, 0xBFC26080
        .asciz  "system error %c %x\n"
