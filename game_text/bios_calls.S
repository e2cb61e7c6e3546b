# The boot program's ways into the kernel: one call stub a kernel service, and the two system calls that
# open and close its critical sections.
#
# A table stub loads the table (0xA0 or 0xB0) into t2 and the function number into t1 and jumps to the
# table; the service returns straight to the caller's ra, so the stub's fourth word runs only when
# something dispatches to it, and then goes on into the stub after it. A system-call stub sets a0 to 1
# (interrupts off, v0 := whether they were on) or 2 (interrupts back on) and returns to ra; the interrupt
# check at its return is where an interrupt that came during the section is taken.
        .include "game_text.inc"

.macro table_stub name, start, end, table, number
        game_routine \name, \start, \end
        addiu   $t2, $zero, \table
        jr      $t2
        addiu   $t1, $zero, \number
        nop                             # reached by dispatch alone: it runs on into the next stub
.endm

.macro system_call_stub name, start, end, code
        game_routine \name, \start, \end
        addiu   $a0, $zero, \code
        syscall
        jr      $ra
        nop
.endm

        table_stub kernel_heap_init, 0x801D2344, 0x801D2354, 0xA0, 0x39          # the free memory given to the heap
        table_stub kernel_exec, 0x801D2354, 0x801D2364, 0xA0, 0x43               # start an executable in RAM
        table_stub kernel_flush_cache, 0x801D2364, 0x801D2374, 0xA0, 0x44
        table_stub kernel_a0_70, 0x801D2374, 0x801D2384, 0xA0, 0x70
        table_stub kernel_a0_a1, 0x801D2384, 0x801D2394, 0xA0, 0xA1
        table_stub kernel_open_event, 0x801D2394, 0x801D23A4, 0xB0, 0x08
        table_stub kernel_close_event, 0x801D23A4, 0x801D23B4, 0xB0, 0x09
        table_stub kernel_test_event, 0x801D23B4, 0x801D23C4, 0xB0, 0x0B
        table_stub kernel_enable_event, 0x801D23C4, 0x801D23D4, 0xB0, 0x0C
        table_stub kernel_b0_10, 0x801D23D4, 0x801D23E4, 0xB0, 0x10
        system_call_stub critical_section_enter, 0x801D23E4, 0x801D23F4, 1
        system_call_stub critical_section_leave, 0x801D23F4, 0x801D2404, 2
        table_stub kernel_file_open, 0x801D2404, 0x801D2414, 0xB0, 0x32
        table_stub kernel_file_read, 0x801D2414, 0x801D2424, 0xB0, 0x34
        table_stub kernel_file_close, 0x801D2424, 0x801D2434, 0xB0, 0x36
        table_stub kernel_first_entry, 0x801D2434, 0x801D2444, 0xB0, 0x42
        table_stub kernel_next_entry, 0x801D2444, 0x801D2454, 0xB0, 0x43
        table_stub kernel_b0_5b, 0x801D2454, 0x801D2464, 0xB0, 0x5B
        table_stub kernel_console_write, 0x801D2C8C, 0x801D2C9C, 0xB0, 0x35      # a0 = 1, a1 = the byte, a2 = 1
