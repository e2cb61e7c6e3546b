# The ROM's report of a kernel call that has no routine: the RAM kernel's stub (0x2AFC), which every
# call-table slot without a routine names, jumps here with a0 = the vector, a1 = the function number
# and a2 = the caller's return address. It prints them, then the registers saved in the first thread
# control block, signals on the expansion port and stops: the loop at its end never returns, though
# interrupts still come in there.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    REPORT_PRINT, 0xBFC091EC        # the formatted print to the character port
        .equ    STOP_BYTE, 0x2081               # in expansion region 2, from 0x1F800000

        rom_routine unimplemented_call_report, 0xBFC05C8C, 0xBFC05E10
        addiu   $sp, $sp, -40
        sw      $s0, 28($sp)
        sw      $ra, 36($sp)
        sw      $s1, 32($sp)
        addu    $a3, $a2, $zero                 # the caller's return address
        addu    $a2, $a1, $zero                 # the function number
        lw      $s0, DIR_THREADS($zero)         # the dump shows thread block 0
        addu    $a1, $a0, $zero                 # the vector
        lui     $a0, %hi(0xBFC09830)
        nop
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09830)
        placed_at 0xBFC05CBC
        mfc0    $s1, $8                         # the bad virtual address
        lw      $a1, THREAD_RESUME_PC($s0)
        sw      $s1, 16($sp)
        lw      $a2, THREAD_STATUS($s0)
        lw      $a3, THREAD_CAUSE($s0)
        lui     $a0, %hi(0xBFC09860)
        nop
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09860)
        placed_at 0xBFC05CE0
        lw      $v0, THREAD_REGS + 4 * 3($s0)        # four registers a line, the fourth through the stack
        lw      $a1, THREAD_REGS + 4 * 0($s0)
        lw      $a2, THREAD_REGS + 4 * 1($s0)
        lw      $a3, THREAD_REGS + 4 * 2($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC09894)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09894)
        placed_at 0xBFC05D00
        lw      $v0, THREAD_REGS + 4 * 7($s0)
        lw      $a1, THREAD_REGS + 4 * 4($s0)
        lw      $a2, THREAD_REGS + 4 * 5($s0)
        lw      $a3, THREAD_REGS + 4 * 6($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC098BC)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC098BC)
        placed_at 0xBFC05D20
        lw      $v0, THREAD_REGS + 4 * 11($s0)
        lw      $a1, THREAD_REGS + 4 * 8($s0)
        lw      $a2, THREAD_REGS + 4 * 9($s0)
        lw      $a3, THREAD_REGS + 4 * 10($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC098E4)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC098E4)
        placed_at 0xBFC05D40
        lw      $v0, THREAD_REGS + 4 * 15($s0)
        lw      $a1, THREAD_REGS + 4 * 12($s0)
        lw      $a2, THREAD_REGS + 4 * 13($s0)
        lw      $a3, THREAD_REGS + 4 * 14($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC0990C)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC0990C)
        placed_at 0xBFC05D60
        lw      $v0, THREAD_REGS + 4 * 19($s0)
        lw      $a1, THREAD_REGS + 4 * 16($s0)
        lw      $a2, THREAD_REGS + 4 * 17($s0)
        lw      $a3, THREAD_REGS + 4 * 18($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC09934)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09934)
        placed_at 0xBFC05D80
        lw      $v0, THREAD_REGS + 4 * 23($s0)
        lw      $a1, THREAD_REGS + 4 * 20($s0)
        lw      $a2, THREAD_REGS + 4 * 21($s0)
        lw      $a3, THREAD_REGS + 4 * 22($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC0995C)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC0995C)
        placed_at 0xBFC05DA0
        lw      $v0, THREAD_REGS + 4 * 27($s0)
        lw      $a1, THREAD_REGS + 4 * 24($s0)
        lw      $a2, THREAD_REGS + 4 * 25($s0)
        lw      $a3, THREAD_REGS + 4 * 26($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC09984)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09984)
        placed_at 0xBFC05DC0
        lw      $v0, THREAD_REGS + 4 * 31($s0)
        lw      $a1, THREAD_REGS + 4 * 28($s0)
        lw      $a2, THREAD_REGS + 4 * 29($s0)
        lw      $a3, THREAD_REGS + 4 * 30($s0)
        sw      $v0, 16($sp)
        lui     $a0, %hi(0xBFC099AC)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC099AC)
        placed_at 0xBFC05DE0
        lw      $a1, THREAD_RESUME_PC($s0)
        lw      $a2, THREAD_HI($s0)
        lui     $a0, %hi(0xBFC099D4)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC099D4)
        placed_at 0xBFC05DF4
        lui     $a0, %hi(0xBFC09670)
        jal     REPORT_PRINT
        addiu   $a0, $a0, %lo(0xBFC09670)
        placed_at 0xBFC05E00
        lui     $v0, 0x1F80
        sb      $zero, STOP_BYTE($v0)
        stops_here 0xBFC05E08
report_stop:
        b       report_stop
        nop

# The report's texts: the call, the saved exception state, thread 0's registers four to a line, and
# the resume address with hi. The last line is the stop's own text, which the card halts print too.
        rom_data report_text_1, 0xBFC09830, 0xBFC09860
        .asciz  "kernel call %x:%x has no routine, from %p\n"
        .fill   0xBFC09860 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_2, 0xBFC09860, 0xBFC09894
        .asciz  "epc %p status %p cause %p badvaddr %p\n"
        .fill   0xBFC09894 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_3, 0xBFC09894, 0xBFC098BC
        .asciz  "zero at v0 v1: %p %p %p %p\n"
        .fill   0xBFC098BC - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_4, 0xBFC098BC, 0xBFC098E4
        .asciz  "a0 a1 a2 a3: %p %p %p %p\n"
        .fill   0xBFC098E4 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_5, 0xBFC098E4, 0xBFC0990C
        .asciz  "t0 t1 t2 t3: %p %p %p %p\n"
        .fill   0xBFC0990C - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_6, 0xBFC0990C, 0xBFC09934
        .asciz  "t4 t5 t6 t7: %p %p %p %p\n"
        .fill   0xBFC09934 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_7, 0xBFC09934, 0xBFC0995C
        .asciz  "s0 s1 s2 s3: %p %p %p %p\n"
        .fill   0xBFC0995C - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_8, 0xBFC0995C, 0xBFC09984
        .asciz  "s4 s5 s6 s7: %p %p %p %p\n"
        .fill   0xBFC09984 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_9, 0xBFC09984, 0xBFC099AC
        .asciz  "t8 t9 k0 k1: %p %p %p %p\n"
        .fill   0xBFC099AC - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_10, 0xBFC099AC, 0xBFC099D4
        .asciz  "gp sp fp ra: %p %p %p %p\n"
        .fill   0xBFC099D4 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data report_text_11, 0xBFC099D4, 0xBFC099E8
        .asciz  "epc %p hi %p\n"
        .fill   0xBFC099E8 - kv_block_base - (. - kv_block_start), 1, 0
        rom_data stop_text, 0xBFC09670, 0xBFC09684
        .asciz  "machine stopped\n"
        .fill   0xBFC09684 - kv_block_base - (. - kv_block_start), 1, 0
